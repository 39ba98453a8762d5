#!/usr/bin/env python3
"""videoclock.py: answers DVCLOCKON video items at a known delay after
the retrace on which a chosen picture became visible, reading the pixel
probe's lines (tools/pixelprobe) as they come.

    pixelprobe ... | videoclock.py LOG --vblank FILE --delay MS --key KEY
                                   --answer PLAY:PICTURE [--answer ...]

The plays are counted as the probe sees them (playcount); in each PLAY
named, the first picture at or after PICTURE is answered.  A picture is
presented one retrace ahead of the retrace that counts for it (under
Wine it shows at once), so its retrace is the first blank edge after the
probe saw it; the grid is tools/vblank's, on the performance counter
(CLOCK_MONOTONIC_RAW in 100 ns units), the clock of the probe's stamps
and of the send stamps.  The keys go through one `xdotool -` started
beforehand.  LOG gets the probe's lines, and for each answer
"seen PLAY STAMP PICTURE EDGE" and "sent PLAY KEY DUE SENT".
Single-threaded.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subject import Sender, nextedge, now, retracegrid  # noqa: E402


class playcount:
    """Counts the plays in the probe's pictures: a new play wherever the
    number goes down, or comes back after the video was gone."""

    def __init__(self):
        self.play, self.last, self.gap = 0, None, False

    def see(self, number):
        """The play of a picture number read (-1: no picture), or 0."""
        if number < 0:
            self.gap = self.last is not None
            return 0
        if self.last is None or number < self.last or (self.gap and number <= self.last):
            self.play += 1
        self.last, self.gap = number, False
        return self.play


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("--vblank", required=True)
    ap.add_argument("--delay", type=int, required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--answer", action="append", required=True)
    a = ap.parse_args()
    period, phase = retracegrid(a.vblank)
    sender = Sender()
    log = open(a.log, "w")
    answers = dict((int(p), int(n)) for p, n in (x.split(":") for x in a.answer))
    plays = playcount()
    for line in sys.stdin:
        log.write(line)
        f = line.split()
        if len(f) != 3 or f[0] != "pic":
            continue
        play = plays.see(int(f[2]))
        if play not in answers or int(f[2]) < answers[play]:
            continue
        del answers[play]
        edge = nextedge(int(f[1]), period, phase)
        log.write("seen %d %s %s %d\n" % (play, f[1], f[2], edge))
        due = edge + a.delay * 10000
        # The probe writes only on changes: the send is timed here.
        while now() < due - 20000:
            time.sleep(0.001)
        while now() < due:
            pass
        sender.send("key %s" % a.key)
        log.write("sent %d %s %d %d\n" % (play, a.key, due, now()))
        log.flush()
    sender.close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
