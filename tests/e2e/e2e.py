"""Runs the journeys on a desktop of their own.

usage: /usr/bin/python3 e2e.py BIN_DIR ARTIFACTS_DIR [unittest names or -k patterns...]

Debian's python3 is meant: it has the accessibility bindings (pyatspi, gi)."""

import os
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave the source folder clean

from desktop import Desktop  # noqa: E402
import xlib  # noqa: E402
from xtools import X  # noqa: E402


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, artifacts = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):  # what an earlier run left
        if old.endswith((".png", ".log")):
            os.remove(os.path.join(artifacts, old))
    for program in ("Tovanel", "Nubrick", "tovanel-run"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            print(f"{program} is not built in {bin_dir}", file=sys.stderr)
            return 2

    # A time-out's SIGTERM ends the run through the finally below, which stops the desktop.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    desktop_logs = os.path.join(artifacts, "desktop")
    os.makedirs(desktop_logs, exist_ok=True)
    desktop = Desktop(log_dir=desktop_logs)
    started = time.monotonic()
    desktop.start()
    try:
        # This process is the user's session: its own tools talk to the same desktop.
        os.environ.update(desktop.env)
        import accessibility
        import journeys
        xlib.bind_characters(desktop.env["DISPLAY"], "".join(journeys.TYPED_NAMES))
        access = accessibility.Accessibility()
        journeys.context = journeys.Context(desktop, X(desktop.env), access, bin_dir, artifacts)
        import all_journeys
        program = unittest.main(module=all_journeys, argv=[argv[0], *argv[3:]], exit=False,
                                verbosity=2)
        result = program.result
    finally:
        desktop.stop()
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    print(f"desktop and journeys took {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {failed} failed")
    return 0 if result.wasSuccessful() and result.testsRun else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
