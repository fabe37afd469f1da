#!/usr/bin/env python3
"""kill_at.py LOG PID SECONDS [LINE] | kill_at.py LOG PID measure

Waits until the installer log LOG shows the Writing phase of the install
that process PID runs (or, given, LINE), then either kills the process
outright SECONDS later and prints where it was ("writing", or "late" when
Writing had already ended), or, with "measure", prints how long Writing
lasted. Prints "gone" if the process ended before Writing began.
"""
import os
import signal
import sys
import time

WRITING = "install phase Writing"
AFTER = "install phase Registering"


def text(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def wait_for(log, pid, line, deadline):
    while line not in text(log):
        if not alive(pid) or time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    log, pid, what = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    start = sys.argv[4] if len(sys.argv) == 5 else WRITING
    deadline = time.monotonic() + 120
    if not wait_for(log, pid, start, deadline):
        print("gone")
        return 0
    started = time.monotonic()
    if what == "measure":
        if not wait_for(log, pid, AFTER, deadline):
            print("gone")
            return 0
        print("%.3f" % (time.monotonic() - started))
        return 0
    time.sleep(max(float(what) - (time.monotonic() - started), 0))
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        print("late")
        return 0
    # Read once the kill has landed: nothing can be logged any more.
    time.sleep(0.05)
    print("late" if AFTER in text(log) else "writing")
    return 0


if __name__ == "__main__":
    sys.exit(main())
