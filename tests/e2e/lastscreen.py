#!/usr/bin/env python3
"""Watches the X screen while a run shows its items and tells whether the
last item's picture stays once it is shown.

    lastscreen.py W H BACKGROUND FRAMEINK LASTINK SECONDS MODE STOPFILE

BACKGROUND, FRAMEINK and LASTINK are "r,g,b": the run's background, the
writing colour of every item but the last, and the last item's writing
colour; a grab holds an ink when some pixel has exactly its colour (the
glyphs' cores; anti-aliased edges are mixtures).  Each grab is one of:
  other  the run's screen is not shown (its top-left pixel is not the
         background): before the run, and once the display has gone
  blank  the run's background with no ink
  frame  an earlier item's ink
  last   the last item's ink
  mixed  both inks at once
The grabs go on for at most SECONDS; MODE "gone" ends them once the
screen shows something else after the last item (the run has ended) or
STOPFILE exists, MODE "hold:S" once the last item has stood S seconds
(the job waits for the experimenter's Esc then).  Prints each change of
the screen with its time; exit status 1 when the last item was never
seen, or when after it an earlier item's ink showed (MODE gone), or
anything but the last item (MODE hold).  A run from the command line
that ends may show the bare background for a few grabs as its window goes
(Wine uncovers the window's own paint after the display mode is given
back: seen after every step of the display's take-down, not from a flip),
so MODE gone does not count "blank"; its runs are made so that every back
buffer holds an earlier item's picture by the last item, and a flip of
one shows that ink.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlib import X, grab  # noqa: E402

W, H = int(sys.argv[1]), int(sys.argv[2])
background, frameink, lastink = (tuple(map(int, a.split(","))) for a in sys.argv[3:6])
deadline = time.time() + float(sys.argv[6])
mode = sys.argv[7]
stopfile = sys.argv[8]
hold = float(mode[5:]) if mode.startswith("hold:") else None
if len({background, frameink, lastink}) != 3:
    sys.exit("the three colours must differ")


def present(raw, colour):
    """Whether any pixel of the grab has exactly this colour: one byte
    per pixel and channel, 1 where the channel matches, and the three
    ANDed."""
    hit = -1
    for channel, value in zip((2, 1, 0), colour):
        table = bytes(1 if v == value else 0 for v in range(256))
        hit &= int.from_bytes(raw[channel::4].translate(table), "little")
        if not hit:
            return False
    return True


def classify(raw):
    if (raw[2], raw[1], raw[0]) != background:
        return "other"
    earlier, last = present(raw, frameink), present(raw, lastink)
    if earlier and last:
        return "mixed"
    return "frame" if earlier else "last" if last else "blank"


dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)
start = time.time()
seen = []                   # (time, kind) at each change
lastsince = None            # when the last item came
after = []                  # what showed after it while the run's screen stood
while time.time() < deadline:
    shot = grab(dpy, root, W, H)
    if shot is None:
        sys.exit("not 32 bits per pixel")
    kind = classify(shot[0])
    now = time.time()
    if not seen or seen[-1][1] != kind:
        seen.append((now - start, kind))
    if lastsince is None and kind == "last":
        lastsince = now
    elif lastsince is not None:
        if kind == "other" and hold is None:
            break
        if kind in ("frame", "mixed") or (kind != "last" and hold is not None):
            after.append(kind)
    if hold is not None and lastsince is not None and now - lastsince >= hold:
        break
    if hold is None and os.path.exists(stopfile):
        break
for t, kind in seen:
    print("%7.3f %s" % (t, kind))
if lastsince is None:
    print("the last item's picture was never seen")
    sys.exit(1)
if after:
    print("after the last item's picture the screen showed: %s" % " ".join(sorted(set(after))))
    sys.exit(1)
if hold is not None and time.time() - lastsince < hold:
    print("the last item's picture stood %.1f s, not %.1f" % (time.time() - lastsince, hold))
    sys.exit(1)
