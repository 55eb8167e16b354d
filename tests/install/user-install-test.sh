#!/bin/sh
# Installs into a temporary HOME, checks the programs and both entries, then uninstalls and
# checks that only the settings database is left.
#   user-install-test.sh <source-dir> <build-dir>
set -eu
source_dir=$1
build_dir=$2
home=$(mktemp -d /tmp/tovanel-user-install-XXXXXX)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME TOVANEL_PREFIX
prefix=$home/.local/opt/tovanel
menu=$home/.local/share/applications/tovanel.desktop
autostart=$home/.config/autostart/tovanel.desktop

"$source_dir/scripts/user-install" install "$build_dir" >/dev/null
units=$home/.config/systemd/user
for program in Tovanel Nubrick tovanel-run; do
    [ -x "$prefix/bin/$program" ] || fail "$program not installed"
done
for entry in "$menu" "$autostart"; do
    [ -f "$entry" ] || fail "no entry $entry"
    grep -qx "Exec=\"$prefix/bin/Tovanel\"" "$entry" || fail "$entry does not start the install"
    grep -qx "Type=Application" "$entry" || fail "$entry is not an application entry"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$icon" ] || fail "$entry names a missing icon"
    grep -qx "Name=Tovanel" "$entry" || fail "$entry lost its default name"
    grep -qx "Name\[ja\]=ブレヴァロ" "$entry" || fail "$entry has no Japanese name"
    grep -q "^Comment\[ja\]=." "$entry" || fail "$entry has no Japanese comment"
done
grep -qx "ExecStart=\"$prefix/bin/tovanel-run\"" "$units/tovanel-run.service" ||
    fail "the service does not run the install's tovanel-run"
grep -qx "Persistent=true" "$units/tovanel-run.timer" || fail "no timer unit"
# Tovanel's default schedule is daily at 12:00: the timer must not meet it.
grep -q "^OnCalendar=.* 12:00" "$units/tovanel-run.timer" && fail "the timer runs at Tovanel's default time"

echo settings >"$prefix/bin/kwbackup.db" # as a run of the program leaves it
"$source_dir/scripts/user-install" uninstall "$build_dir" >/dev/null
[ ! -e "$menu" ] && [ ! -e "$autostart" ] || fail "an entry is left"
[ ! -e "$units/tovanel-run.service" ] && [ ! -e "$units/tovanel-run.timer" ] ||
    fail "a systemd unit is left"
left=$(cd "$home" && find . -type f | sort)
[ "$left" = "./.local/opt/tovanel/bin/kwbackup.db" ] || fail "left behind: $left"
echo "user install and uninstall: ok"
