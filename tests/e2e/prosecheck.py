#!/usr/bin/env python3
"""prosecheck.py: checks of a typed-text run (tests/e2e/test_prose.sh).

    prosecheck.py texts DIAG
        the before and after texts of the "Macro .pb." and "Macro .pa."
        lines of DIAG (a rebuild writes the two in that order), repeats
        merged, must be exactly the texts the subject's keys make.
    prosecheck.py screen DIAG SHOWINGS SECONDS
        waits until the item has been drawn SHOWINGS
        times (a cursor bottom with a value in DIAG) and that showing's
        fixation colour is on the screen, reads the screen until two reads
        agree, and judges that picture against the position
        macros DIAG holds then: every inked pixel lies within two pixels of
        a word's or the cursor's rectangle, every word and the cursor have
        ink, and each word's ink starts and ends within two pixels of its
        rectangle's left and right edges.  Rectangles are screen fractions
        scaled to the screen's size.  The waits end when the job has
        ended (its last line in DIAG) or, as a guard against a hang, after
        SECONDS: a busy machine may make the run as slow as it likes.

Exit status 0 when the check holds; the faults go to standard error.
"""
import ctypes
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from xlib import X, grab, ink  # noqa: E402

X.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]

# The subject's keys, showing by showing (tests/e2e/data/pointer2d/
# prose.subject), and the (before, after) texts each leaves.
EXPECTED = [
    ("", ""),
    ("a", ""), ("ab", ""),                                  # type ab
    ("ab\r", ""), ("ab\rc", ""), ("ab\rcd", ""),            # Return, type cd
    ("ab\rc", "d"),                                         # Left
    ("ab\r", "cd"),                                         # Home: line 2's start
    ("ab\rx", "cd"),                                        # type x
    ("ab\rxcd", ""),                                        # End
    ("ab\rxc", ""),                                         # BackSpace
]

BACKGROUND = (16, 16, 16)
FIXATION = (8, 8, 8)
SLACK = 2
MACRO = re.compile(rb"^Macro (\.\$[abc][0-9]*[ltrb]\.) <([^>]*)>$")


def lines(path):
    """The file's lines; none while it does not exist yet."""
    try:
        with open(path, "rb") as f:
            return f.read().split(b"\r\n")
    except FileNotFoundError:
        return []


def texts(path):
    pairs, before = [], None
    for line in lines(path):
        if line.startswith(b"Macro .pb. <") and line.endswith(b">"):
            before = line[12:-1].decode("latin-1")
        elif line.startswith(b"Macro .pa. <") and line.endswith(b">") and before is not None:
            pair = (before, line[12:-1].decode("latin-1"))
            if not pairs or pairs[-1] != pair:
                pairs.append(pair)
            before = None
    if pairs != EXPECTED:
        print("texts: got\n  %s\nwant\n  %s" % ("\n  ".join(map(repr, pairs)),
                                              "\n  ".join(map(repr, EXPECTED))), file=sys.stderr)
        return 1
    return 0


def positions(path):
    """The latest value of every position macro, and how many times the
    cursor's bottom got a value."""
    values, drawn = {}, 0
    for line in lines(path):
        m = MACRO.match(line)
        if m:
            name, value = m.group(1).decode(), m.group(2).decode()
            values[name] = value
            drawn += name == ".$cb." and value != ""
    return values, drawn


def rectangles(values, width, height):
    """name: (left, top, right, bottom) in pixels, for the words and the
    cursor that have all four values; "c" is the cursor."""
    rects = {}
    for name in values:
        if not name.endswith("l."):
            continue
        stem = name[:-2]
        try:
            l, t, r, b = (float(values[stem + k + "."]) for k in "ltrb")
        except (KeyError, ValueError):
            continue
        rects[stem[2:]] = (round(l * width), round(t * height), round(r * width),
                           round(b * height))
    return rects


class waiting:
    """Whether a wait for the run should go on: until the job has ended,
    or for at most the guard's seconds."""
    def __init__(self, path, seconds):
        self.path, self.guard = path, time.time() + seconds

    def over(self):
        return time.time() > self.guard or any(
            l in (b"JOB STOPPED", b"JOB ABORTED") for l in lines(self.path))


def steadypicture(dpy, root, width, height, wait):
    """The first picture two reads in a row agree on that has the item's
    background and something drawn on it."""
    previous = None
    while not wait.over():
        shot = grab(dpy, root, width, height)
        if shot is None:
            sys.exit("screen: not 32 bits per pixel")
        raw, stride = shot
        if (raw[0:3] == bytes(reversed(BACKGROUND)) and raw == previous
                and ink(raw, stride, width, height, BACKGROUND)):
            return raw, stride
        previous = raw
        time.sleep(0.05)
    return None


def judge(inked, rects):
    bad, owned = [], {k: [] for k in rects}
    stray = []
    for x, y, _ in inked:
        home = [k for k, (l, t, r, b) in rects.items() if l <= x < r and t <= y < b]
        if not home:
            home = [k for k, (l, t, r, b) in rects.items()
                    if l - SLACK <= x < r + SLACK and t - SLACK <= y < b + SLACK]
        if home:
            owned[home[0]].append(x)
        else:
            stray.append((x, y))
    if stray:
        bad.append("%d inked pixels outside every word and the cursor, first at %s"
                   % (len(stray), stray[0]))
    for k, (l, t, r, b) in sorted(rects.items()):
        xs = owned[k]
        if r <= l:
            if xs:
                bad.append("ink in the empty frame %s" % k)
            continue
        if not xs:
            bad.append("no ink in %s at %s" % (k, (l, t, r, b)))
        elif k != "c" and (abs(min(xs) - l) > SLACK or abs(max(xs) + 1 - r) > SLACK):
            bad.append("%s spans %d..%d, its ink %d..%d" % (k, l, r, min(xs), max(xs) + 1))
    return bad


def screen(path, showings, seconds):
    wait = waiting(path, seconds)
    while positions(path)[1] < showings:
        if wait.over():
            print("screen: the item was not drawn %d times" % showings, file=sys.stderr)
            return 1
        time.sleep(0.05)
    dpy = X.XOpenDisplay(None)
    root = X.XDefaultRootWindow(dpy)
    width = X.XDisplayWidth(dpy, 0)
    height = X.XDisplayHeight(dpy, 0)
    # The frames are drawn while the item is prepared, when the previous
    # showing may still be on the screen: its picture ends with this
    # showing's fixation.
    while grab(dpy, root, 1, 1)[0][0:3] != bytes(reversed(FIXATION)):
        if wait.over():
            print("screen: the last showing's fixation was not seen", file=sys.stderr)
            return 1
    picture = steadypicture(dpy, root, width, height, wait)
    if picture is None:
        print("screen: no steady picture of the item", file=sys.stderr)
        return 1
    if os.environ.get("PROSE_SHOT"):     # the picture as a PPM file, when a run needs looking into
        raw, stride = picture
        with open(os.environ["PROSE_SHOT"], "wb") as f:
            f.write(b"P6 %d %d 255\n" % (width, height))
            for y in range(height):
                row = raw[y * stride:y * stride + 4 * width]
                f.write(bytes(row[i + c] for i in range(0, 4 * width, 4) for c in (2, 1, 0)))
    values, drawn = positions(path)
    if drawn != showings:
        print("screen: the item was drawn again while the screen was read", file=sys.stderr)
        return 1
    rects = rectangles(values, width, height)
    words = sorted(k for k, (l, t, r, b) in rects.items() if k != "c" and r > l)
    if len(words) < 2 or "c" not in rects:
        print("screen: too few words and no cursor in %s" % rects, file=sys.stderr)
        return 1
    bad = judge(ink(picture[0], picture[1], width, height, BACKGROUND), rects)
    for b in bad:
        print("screen: " + b, file=sys.stderr)
    print("screen: %s judged against %s" % (" ".join(words), rects), file=sys.stderr)
    return 1 if bad else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "texts":
        return texts(sys.argv[2])
    if len(sys.argv) == 5 and sys.argv[1] == "screen":
        return screen(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
