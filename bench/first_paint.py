#!/usr/bin/python3
"""Starts a program and prints the seconds until it reports "first paint" on standard error,
then ends it. Usage: first_paint.py PROGRAM [ARGS...]"""
import os
import signal
import subprocess
import sys
import time

start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, start_new_session=True)
elapsed = None
for line in child.stderr:
    if line.strip() == b"first paint":
        elapsed = time.monotonic() - start
        break
os.killpg(child.pid, signal.SIGKILL)
child.wait()
if elapsed is None:
    sys.exit("no first paint reported")
print("%.3f" % elapsed)
