"""Bounded waits and commands: nothing in the suite may hang."""

import subprocess
import time


def wait_until(predicate, timeout, interval=0.1, what="a condition"):
    """Polls predicate until it returns a true value, which is returned; raises TimeoutError
    naming what was awaited once timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def run(args, env=None, timeout=15, check=True, input=None):
    """Runs a command and returns its standard output as text."""
    result = subprocess.run(args, env=env, input=input, capture_output=True, timeout=timeout)
    out = result.stdout.decode("utf-8", "replace")
    if check and result.returncode != 0:
        err = result.stderr.decode("utf-8", "replace").strip()
        raise RuntimeError(f"{args[0]} failed ({result.returncode}): {err}")
    return out
