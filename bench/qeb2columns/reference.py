#!/usr/bin/env python3
"""The columns qeb2columns writes, made with plain dicts of lists: the
benchmark's reference and the end-to-end test's independent check.

    reference.py [-s] [-d] [-w WIDTH] [-p PRECISION] INPUT OUTPUT

Run order (default): row i holds each subject's i-th item as "%6d %7.2f",
item 0 with RT 0 where a subject has fewer items; as many rows as the
longest subject has items.  -s: one row per item
number, ascending, "%6d " then " %*.*f" per subject (0 where it lacks the
item).  CR LF line ends.
"""
import re
import sys

NUM = r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
KEYED = re.compile(r"[ \t\n\v\f\r]*([+-]?\d+)[ \t\n\v\f\r]+(" + NUM + ")")
ZILLION = re.compile(r"Item[ \t\n\v\f\r]*([+-]?\d+),[ \t\n\v\f\r]*(" + NUM + ")")
ATOI = re.compile(r"[ \t\n\v\f\r]*([+-]?\d+)")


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
    for raw in data.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        text = line.decode("latin-1")
        m = KEYED.match(text) or ZILLION.match(text)
        if m:
            if current is None:
                raise SystemExit("data before subject")
            item, rt = int(m.group(1)), float(m.group(2))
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
    subjects, distinct, _ = columns(args[0], discard)
    with open(args[1], "w", newline="") as f:
        f.write(layout(subjects, distinct, sort, width, precision))


if __name__ == "__main__":
    main()
