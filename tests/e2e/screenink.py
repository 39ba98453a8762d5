#!/usr/bin/env python3
"""screenink.py: reads the X display while a run lasts and tells, for
each screen background seen, the ink drawn on it and how well it stands
out, as a person in front of the screen would see it.

    screenink.py OUT [--shots DIR]

Grabs the 1024 x 768 screen about every 200 ms until SIGTERM (a grab
costs the X server, which also carries the subject's keys, a few ms).  A screen's
background is the colour of the pixel at (4, 4), where the experiments'
frames draw nothing; ink is every pixel of another colour.  Only a steady
screen counts (a grab equal to the one before it: a grab taken while the
screen changed holds parts of two frames); of the steady grabs of each
background the one with the most inked rows is kept.  At the end OUT
gets one line per background seen steady:

    R,G,B ink R,G,B pixels N contrast C

with the ink's commonest colour, the number of inked pixels and the
contrast ratio of that colour to the background (relative luminance as
sRGB defines it: (L1 + 0.05) / (L2 + 0.05), 1 for none, 21 for white on
black); "R,G,B ink none" for a screen without ink.  With --shots the kept
grabs are saved there as PNG files named by their background.
"""
import argparse
import os
import signal
import sys
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from introsubject import savepng  # noqa: E402
from xlib import X, grab  # noqa: E402

W, H = 1024, 768


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def background(raw, stride):
    o = 4 * stride + 16
    return (raw[o + 2], raw[o + 1], raw[o])


def inkedrows(raw, stride, bg):
    blank = bytes((bg[2], bg[1], bg[0])) + raw[4 * stride + 19:4 * stride + 20]
    blank *= W
    return [y for y in range(H) if raw[y * stride:y * stride + 4 * W] != blank]


def inkcolours(raw, stride, bg, rows):
    count = Counter()
    for y in rows:
        row = raw[y * stride:y * stride + 4 * W]
        count.update(row[o:o + 3] for o in range(0, 4 * W, 4))
    count.pop(bytes((bg[2], bg[1], bg[0])), None)
    return count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--shots")
    a = ap.parse_args()
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    dpy = X.XOpenDisplay(None)
    if not dpy:
        sys.exit("screenink: cannot open the display")
    root = X.XDefaultRootWindow(dpy)
    kept = {}           # background -> [inked rows, raw, stride]
    last = None
    while not stop:
        shot = grab(dpy, root, W, H)
        if shot is None:
            sys.exit("screenink: the screen is not 32 bits a pixel")
        raw, stride = shot
        steady, last = raw == last, raw
        if not steady:
            time.sleep(0.15)
            continue
        bg = background(raw, stride)
        k = kept.setdefault(bg, [[], None, stride])
        rows = inkedrows(raw, stride, bg)
        if k[1] is None or len(rows) > len(k[0]):
            k[0], k[1] = rows, raw
        time.sleep(0.2)
    with open(a.out, "w") as out:
        for bg, (rows, raw, stride) in kept.items():
            name = "%d,%d,%d" % bg
            count = inkcolours(raw, stride, bg, rows)
            if not count:
                out.write("%s ink none\n" % name)
            else:
                ink = count.most_common(1)[0][0]
                ink = (ink[2], ink[1], ink[0])
                out.write("%s ink %d,%d,%d pixels %d contrast %.2f\n"
                          % ((name,) + ink + (sum(count.values()), contrast(bg, ink))))
            if a.shots:
                savepng(os.path.join(a.shots, name.replace(",", "-") + ".png"), raw, stride, W, H)
    return 0


if __name__ == "__main__":
    sys.exit(main())
