#!/usr/bin/python3
"""Runs a server program of the tests (nginx, tinyproxy) for as long as the test that started
it: the program is ended when the test ends, however it ends, or when this is told to end.

    supervise.py [--output FILE] PROGRAM ARGS...

--output FILE receives the program's standard output and error.
"""
import os
import signal
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    output = subprocess.DEVNULL
    if len(args) >= 2 and args[0] == "--output":
        output = open(args[1], "ab")
        args = args[2:]
    parent = os.getppid()
    child = subprocess.Popen(args, stdout=output, stderr=subprocess.STDOUT)

    def stop(*_):
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while child.poll() is None:
        if os.getppid() != parent:
            stop()
        time.sleep(0.2)
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
