#!/usr/bin/env python3
"""videoclock.py: answers a DVCLOCKON video item at a known delay after
the retrace on which a chosen picture became visible, reading the pixel
probe's lines (tools/pixelprobe) as they come.

    pixelprobe ... | videoclock.py LOG --vblank FILE --picture N
                                   --delay MS --key KEY

A picture is presented one retrace ahead of the retrace that counts for
it (under Wine it shows at once), so its retrace is the first blank edge
after the probe saw it; the grid is tools/vblank's, on the performance
counter (CLOCK_MONOTONIC_RAW in 100 ns units), the clock of the probe's
stamps and of the send stamp.  The key goes through one `xdotool -`
started beforehand.  LOG gets the probe's lines, then
"seen STAMP PICTURE EDGE" for the first picture at or after N and
"sent KEY DUE SENT".  Single-threaded.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subject import nextedge, now, retracegrid  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("--vblank", required=True)
    ap.add_argument("--picture", type=int, required=True)
    ap.add_argument("--delay", type=int, required=True)
    ap.add_argument("--key", required=True)
    a = ap.parse_args()
    period, phase = retracegrid(a.vblank)
    sender = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = open(a.log, "w")
    due = None
    for line in sys.stdin:
        log.write(line)
        f = line.split()
        if due is None and len(f) == 3 and f[0] == "pic" and int(f[2]) >= a.picture:
            edge = nextedge(int(f[1]), period, phase)
            log.write("seen %s %s %d\n" % (f[1], f[2], edge))
            due = edge + a.delay * 10000
            # The probe keeps writing only on changes: the send is timed
            # here, not by the next line.
            while now() < due - 20000:
                time.sleep(0.001)
            while now() < due:
                pass
            sender.stdin.write(("key %s\n" % a.key).encode())
            sender.stdin.flush()
            log.write("sent %s %d %d\n" % (a.key, due, now()))
            log.flush()
    sender.stdin.close()
    sender.wait()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
