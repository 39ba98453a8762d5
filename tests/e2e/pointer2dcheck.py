#!/usr/bin/env python3
"""pointer2dcheck.py: checks the zillion files of the 2D pointer runs.

    pointer2dcheck.py clicks ZIL      region names and the click log
    pointer2dcheck.py relative ZIL    the region-relative, normalised log
    pointer2dcheck.py pathplan        prints the subject's plan of a path
    pointer2dcheck.py path ZIL LOG    the movement log on the 100 ms grid

A zillion item is "Item N", its responses on the next line (" T,+name"
each) and then one line of the device's log ("T,X,Y" entries joined by
commas).  Exits 1 with a message on any mismatch.
"""
import re
import sys

# The path: a move every 25 ms from 100 ms to 1975 ms after the clock on.
PATH = [(100 + 10 * i, 200 + 5 * i, 100 + 25 * i) for i in range(76)]
INTERVAL = 100


def item(path, number):
    """The response line and the log line of item NUMBER."""
    lines = open(path, "rb").read().decode("utf-8").split("\r\n")
    for i, line in enumerate(lines):
        if re.match(r"Item %d\b" % number, line):
            rest = lines[i + 1:i + 3] + ["", ""]
            return rest[0], rest[1]
    sys.exit("no item %d in %s" % (number, path))


def names(line):
    return [r.split(",", 1)[1] for r in line.split()]


def entries(line):
    f = line.split(",")
    if len(f) % 3:
        sys.exit("log line is not whole entries: %r" % line)
    return [(float(f[i]), f[i + 1], f[i + 2]) for i in range(0, len(f), 3)]


def check(what, got, want):
    if got != want:
        sys.exit("%s: got %r, want %r" % (what, got, want))


def clicks(path):
    responses, log = item(path, 2)
    check("names", names(responses), ["+west", "-west", "+east", "-east"] * 2)
    points = [(x, y) for _, x, y in entries(log)]
    want = [("100", "200"), ("700", "300"), ("511", "767"), ("512", "0")]
    check("clicked points", points, [p for p in want for _ in (0, 1)])


def relative(path):
    _, log = item(path, 2)
    points = [(x, y) for _, x, y in entries(log)]
    want = [("0.500000", "0.500000"), ("0.500000", "0.250000")]
    check("relative points", points, [p for p in want for _ in (0, 1)])


def pathplan():
    print("^ - -")
    print("+ - " + ",".join("m:%d:%d@%d" % p for p in PATH))


def path(zil, log):
    _, line = item(zil, 2)
    got = entries(line)
    sent = [(str(x), str(y)) for x, y, _ in PATH]
    if len(got) < 15:
        sys.exit("only %d movement entries" % len(got))
    last = -1
    for k, (t, x, y) in enumerate(got):
        # Sample k is the first position reported at or after k intervals.
        if t < k * INTERVAL:
            sys.exit("entry %d at %.2f ms is before its grid point" % (k, t))
        if (x, y) not in sent:
            sys.exit("entry %d: %s,%s was never visited" % (k, x, y))
        at = sent.index((x, y))
        if at <= last:
            sys.exit("entry %d: %s,%s is out of order" % (k, x, y))
        last = at
    # While the pointer moves every 25 ms, each grid point is taken by
    # the next move, well within the interval.
    for k, (t, _, _) in enumerate(got[1:19], 1):
        if t >= (k + 1) * INTERVAL:
            sys.exit("entry %d at %.2f ms missed its grid point" % (k, t))


if __name__ == "__main__":
    mode = sys.argv[1]
    {"clicks": lambda: clicks(sys.argv[2]), "relative": lambda: relative(sys.argv[2]),
     "pathplan": pathplan, "path": lambda: path(sys.argv[2], sys.argv[3])}[mode]()
