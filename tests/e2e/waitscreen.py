#!/usr/bin/env python3
"""Reads a test mode's waiting screen off the X display and checks where
its lines stand.

    waitscreen.py W H ROWS WANT SECONDS

ROWS holds one line per text row, "row top bottom" (the rectangle a
one-line frame of the report's size occupies in that row, from
tools/textbox); WANT is "rows:A..B" (every row from A to B, each inked)
"histogram" (the rows 0, 1, -1, 2, -2 ... of some count of at least
two: the mean line and one line per bin) or "sleeping" (n rows from
-n/2 on, one per requested sleep).  The screen is grabbed (for at most SECONDS) until a grab holds ink in
which every inked pixel lies in the rectangle of a wanted row, every
wanted row holds ink, and each row's ink is centred (the lines have no X).
Prints the rows found; exit status 1 when the screen is not as wanted.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xlib import X, grab, ink  # noqa: E402

W, H = int(sys.argv[1]), int(sys.argv[2])
rows = {}
for line in open(sys.argv[3]):
    r, top, bottom = map(int, line.split())
    rows[r] = (top, bottom)
want = sys.argv[4]
deadline = time.time() + float(sys.argv[5])
SLACK = 3           # pixels a line's ink may stray from its centre

def judge(inked):
    byrow, stray = {}, []
    for x, y, c in inked:
        r = next((r for r, (t, b) in rows.items() if t <= y < b), None)
        if r is None:
            stray.append((x, y))
        else:
            byrow.setdefault(r, []).append(x)
    found = sorted(byrow)
    bad = ["rows inked: " + " ".join(map(str, found))]
    if stray:
        bad.append("%d inked pixels outside the report's rows, first at %s" % (len(stray), stray[0]))
    if want.startswith("rows:"):
        a, b = map(int, want[5:].split(".."))
        if found != list(range(a, b + 1)):
            bad.append("rows %s, not %d to %d" % (found, a, b))
    elif want == "sleeping":
        n = len(found)
        if n < 1 or found != list(range(-(n // 2), n - n // 2)):
            bad.append("rows %s are not %d rows from %d on" % (found, n, -(n // 2)))
    else:
        # 0, 1, -1, 2, -2 ...: a run about 0 with at most one more row
        # below than above, unless a screen edge cuts it
        onscreen = [r for r, (t, b) in rows.items() if t >= 0 and b <= H]
        a, b = (found[0], found[-1]) if found else (1, 0)
        if (len(found) < 2 or found != list(range(a, b + 1)) or not a <= 0 <= b
                or not (b in (-a, -a + 1) or a == min(onscreen) or b == max(onscreen))):
            bad.append("rows %s are not the first %d of 0, 1, -1, 2, -2 ..." % (found, len(found)))
    for r, xs in byrow.items():
        middle = (min(xs) + max(xs) + 1) / 2
        if abs(middle - W / 2) > SLACK:
            bad.append("row %d is centred at %.1f, not %.1f" % (r, middle, W / 2))
    return bad


# The timing display is made again whenever its frames have been shown, so
# the screen may be caught while it changes: the first grab that holds ink
# and passes ends the wait; otherwise the last grab's faults are told.
dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)
bad = ["the waiting screen showed nothing"]
inked = []
while time.time() < deadline:
    shot = grab(dpy, root, W, H)
    if shot is None:
        sys.exit("not 32 bits per pixel")
    raw = shot[0]
    background = (raw[2], raw[1], raw[0])      # the top-left pixel: no row reaches it
    inked = ink(raw, shot[1], W, H, background)
    if inked:
        bad = judge(inked)
        if len(bad) == 1:
            print(bad[0])
            sys.exit(0)
    time.sleep(0.3)
for b in bad:
    print(b)
if inked:
    # the last grab, beside ROWS, for whoever reads the failure
    out = os.path.join(os.path.dirname(os.path.abspath(sys.argv[3])), "waitscreen.ppm")
    with open(out, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (W, H))
        stride = shot[1]
        f.write(b"".join(bytes((raw[y * stride + 4 * x + 2], raw[y * stride + 4 * x + 1],
                                raw[y * stride + 4 * x])) for y in range(H) for x in range(W)))
    print("the screen is in", out)
sys.exit(1)
