#!/usr/bin/python3
"""Stands in for live download workers: holds the lock of every job named, as a worker holds its
job's lock for its whole life, until it is killed or its standard input ends.

Usage: hold_locks.py LIST      (LIST: lock files, one a line; made by fixture.py)

Opens each existing lock file (never creating it) and takes an exclusive flock on it; then
checks, through a second open of each file, that the lock is seen as held from outside, prints
"ready" and waits. Standard input is a pipe from status_batch.sh, so the holder goes when the
script goes, however the script ends.
"""

import fcntl
import os
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    held = []
    for path in paths:
        fd = os.open(path, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.append(fd)
    # A flock belongs to an open file: another open of the same file must find it taken.
    for path in paths:
        fd = os.open(path, os.O_RDWR | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            sys.exit("hold_locks: the lock of %s is not held" % path)
        except BlockingIOError:
            pass
        finally:
            os.close(fd)
    print("ready", flush=True)
    sys.stdin.buffer.read()  # until the script ends or kills us


if __name__ == "__main__":
    main()
