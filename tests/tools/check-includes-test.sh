#!/bin/sh
# The include check names an upward edge and passes a tree without one.
set -u
checker="$1/scripts/check-includes"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tovanel/store" "$tree/tovanel/engine" "$tree/tovanel/ui/qt" "$tree/tovanel/cli" \
    "$tree/tovanel/ui/win32" "$tree/nubrick/win32"
printf '#pragma once\n' >"$tree/tovanel/engine/Run.h"
printf '#include "store/Table.h"\n' >"$tree/tovanel/engine/Run.cpp"
printf '#pragma once\n' >"$tree/tovanel/store/Table.h"
printf '#include <X11/Xlib.h>\n' >"$tree/tovanel/ui/qt/Window.cpp"
printf '#include "Table.h"\n#include "engine/Run.h"\n' >"$tree/tovanel/store/Table.cpp"
printf '#include <string>\n#include <engine/Run.h>\n' >"$tree/tovanel/store/Query.cpp"
printf '#pragma once\n' >"$tree/tovanel/ui/Rules.h"
printf '#include "engine/Run.h"\n#include "ui/Rules.h"\n' >"$tree/tovanel/cli/Command.cpp"
printf '#pragma once\n' >"$tree/tovanel/ui/win32/Forms.h"
printf '#include "Forms.h"\n' >"$tree/nubrick/win32/Window.cpp"

status=0
output=$(python3 "$checker" "$tree") && { echo "FAIL: an upward edge passed"; status=1; }
for expected in \
    "tovanel/store/Table.cpp:2: store includes engine: tovanel/store/Table.cpp -> tovanel/engine/Run.h" \
    "tovanel/store/Query.cpp:2: store includes engine: tovanel/store/Query.cpp -> tovanel/engine/Run.h" \
    "tovanel/ui/qt/Window.cpp:1: X11 header <X11/Xlib.h> outside a system's folder" \
    "tovanel/cli/Command.cpp:2: cli includes ui: tovanel/cli/Command.cpp -> tovanel/ui/Rules.h" \
    "nubrick/win32/Window.cpp:1: nubrick includes windows: nubrick/win32/Window.cpp -> tovanel/ui/win32/Forms.h"; do
    echo "$output" | grep -qxF "$expected" || { echo "FAIL: not named: $expected"; status=1; }
done
[ "$(echo "$output" | wc -l)" -eq 5 ] || { echo "FAIL: not exactly the five edges named:"; echo "$output"; status=1; }

rm "$tree/tovanel/store/Table.cpp" "$tree/tovanel/store/Query.cpp" "$tree/tovanel/ui/qt/Window.cpp" \
    "$tree/tovanel/cli/Command.cpp" "$tree/nubrick/win32/Window.cpp"
python3 "$checker" "$tree" >/dev/null || { echo "FAIL: a tree without upward edges failed"; status=1; }
exit $status
