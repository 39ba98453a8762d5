#!/usr/bin/env python3
"""videogrid.py: checks that a video's pictures came on whole retraces.

    videogrid.py PROBE VBLANK [--least FRACTION] [--play P]

PROBE is tools/pixelprobe's output, VBLANK tools/vblank's, both stamped on
the performance counter.  Each picture's first sighting is placed within
the retrace period it fell in.  Pictures presented right after a retrace
all land in one narrow part of the period (how far into it depends only
on the drawing and the probe); pictures presented whenever they came
spread over all of it (0.4 of them in such a window).  At least FRACTION
(0.6) of the sightings must lie within one window of 0.4 of a period:
under load some presents and some screen reads come late.  With P only
the P-th play counts (videoclock.playcount).  Prints
the fraction and the window in ms; exits 1 when too few lie in it.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subject import retracegrid  # noqa: E402
from videoclock import playcount  # noqa: E402

WINDOW = 0.4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("probe")
    ap.add_argument("vblank")
    ap.add_argument("--least", type=float, default=0.6)
    ap.add_argument("--play", type=int, default=0)
    a = ap.parse_args()
    period, phase = retracegrid(a.vblank)
    seen, plays = [], playcount()
    for f in (line.split() for line in open(a.probe)):
        if len(f) != 3 or f[0] != "pic":
            continue
        play = plays.see(int(f[2]))
        if play and (not a.play or play == a.play):
            seen.append(int(f[1]))
    if len(seen) < 10:
        sys.exit("videogrid: only %d pictures seen" % len(seen))
    offsets = sorted((q - phase) % period / period for q in seen)
    # The densest window, wrapping round the period's end.
    wrapped = offsets + [o + 1 for o in offsets]
    best, j = 0, 0
    for i, o in enumerate(offsets):
        while wrapped[j] < o + WINDOW:
            j += 1
        best = max(best, j - i)
    fraction = best / len(offsets)
    print("%d of %d pictures (%.0f%%) within %.1f ms of the period" %
          (best, len(offsets), fraction * 100, WINDOW * period / 1e4))
    return 0 if fraction >= a.least else 1


if __name__ == "__main__":
    sys.exit(main())
