#!/usr/bin/env python3
"""The columns qeb2columns writes, made with plain dicts of lists: the
benchmark's reference and the end-to-end test's independent check.

    reference.py [-s] [-d] [-w WIDTH] [-p PRECISION] INPUT OUTPUT

Run order (default): row i holds each subject's i-th item as "%6d %7.2f",
item 0 with RT 0 where a subject has fewer items; as many rows as the
longest subject has items.  -s: one row per item
number, ascending, "%6d " then " %*.*f" per subject (0 where it lacks the
item).  CR LF line ends.

A file qeb2columns refuses raises Refused with the reason it prints: a
line longer than 16 MiB, an item number outside a 32-bit int, an RT that
is not a finite number (nan and inf included, which C's number reading
takes).
"""
import math
import re
import sys

NUM = (r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
       r"|[+-]?(?:[nN][aA][nN]|[iI][nN][fF](?:[iI][nN][iI][tT][yY])?)")
KEYED = re.compile(r"[ \t\n\v\f\r]*([+-]?\d+)[ \t\n\v\f\r]+(" + NUM + ")")
ZILLION = re.compile(r"Item[ \t\n\v\f\r]*([+-]?\d+),[ \t\n\v\f\r]*(" + NUM + ")")
ATOI = re.compile(r"[ \t\n\v\f\r]*([+-]?\d+)")
LINEMAX = 16 << 20


class Refused(Exception):
    """What qeb2columns says when it refuses a file."""


def columns(path, discard):
    subjects = []           # [ {item: rt} in insertion order ]
    distinct = {}           # item -> None, first-seen order
    current = None
    pending = None
    errors = 0
    with open(path, "rb") as f:
        data = f.read()
    if data.endswith(b"\x1a"):
        data = data[:-1]
    for number, raw in enumerate(data.split(b"\n"), 1):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if len(line) > LINEMAX:
            raise Refused("line %d longer than %d bytes, not a result-file line"
                          % (number, LINEMAX))
        text = line.decode("latin-1")
        m = KEYED.match(text) or ZILLION.match(text)
        if m:
            item, rt = int(m.group(1)), float(m.group(2))
            if not -2**31 <= item < 2**31:
                raise Refused("item number outside -2147483648 to 2147483647")
            if not math.isfinite(rt):
                raise Refused("RT not a finite number")
            if current is None:
                raise SystemExit("data before subject")
            if item == pending:
                errors += 1
                if discard:
                    rt = 0.0
            pending = None
            distinct.setdefault(item, None)
            current.setdefault(item, rt)
        elif text.startswith("Subject ") and len(text) > 8 and text[8] in "0123456789":
            current = {}
            subjects.append(current)
            pending = None
        elif " Display error " in text:
            at = text.find(" item ")
            if at < 0:
                raise SystemExit("display error without item")
            m = ATOI.match(text, at + 6)
            pending = int(m.group(1)) if m else 0
        elif text.startswith("********"):
            current = None
    return subjects, list(distinct), errors


def layout(subjects, distinct, sort, width=7, precision=2):
    """The output text of the columns."""
    out = []
    if not sort:
        # As many rows as the longest subject has items.
        rows = [list(s.items()) for s in subjects]
        for i in range(max((len(r) for r in rows), default=0)):
            cells = ["%6d %7.2f" % (r[i] if i < len(r) else (0, 0.0)) for r in rows]
            out.append(" ".join(cells) + "\r\n")
    else:
        for item in sorted(distinct):
            out.append("%6d " % item +
                       "".join(" %*.*f" % (width, precision, s.get(item, 0.0)) for s in subjects) +
                       "\r\n")
    return "".join(out)


def main():
    args = sys.argv[1:]
    sort = discard = False
    width, precision = 7, 2
    while args[0].startswith("-"):
        opt = args.pop(0)
        if opt == "-s":
            sort = True
        elif opt == "-d":
            discard = True
        elif opt == "-w":
            width = int(args.pop(0))
        elif opt == "-p":
            precision = int(args.pop(0))
    try:
        subjects, distinct, _ = columns(args[0], discard)
    except Refused as e:
        sys.exit("refused: %s" % e)
    with open(args[1], "w", newline="") as f:
        f.write(layout(subjects, distinct, sort, width, precision))


if __name__ == "__main__":
    main()
