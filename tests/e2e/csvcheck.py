#!/usr/bin/env python3
"""Reads a CSV file written by qeb2csv with Python's csv module and checks
what any CSV reader needs: one known header, every row with the header's
field count, whole subject and item numbers, RTs that parse as floats.

    csvcheck.py CSV [--rows N] [--id SUBJECT=TEXT]... [--truth FILE]

--rows: the number of rows.  --id: every row of the subject has this ID.
--truth: qebgen.py's truth file; per subject the row count, the sum of
the RTs (in hundredths) and the ID must match it.  Exit code 1 with a
line on stderr at the first difference.
"""
import argparse
import csv
import sys

HEADERS = (["subject", "item", "rt"], ["subject", "ID", "item", "rt"],
           ["subject", "item", "rt", "signal"], ["subject", "ID", "item", "rt", "signal"])


def fail(msg):
    print("csvcheck: " + msg, file=sys.stderr)
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("csv")
    ap.add_argument("--rows", type=int)
    ap.add_argument("--id", action="append", default=[])
    ap.add_argument("--truth")
    a = ap.parse_args()
    wantids = {}
    for spec in a.id:
        subject, _, text = spec.partition("=")
        wantids[int(subject)] = text
    counts, sums, ids = {}, {}, {}
    rows = 0
    with open(a.csv, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header not in HEADERS:
            fail("unknown header %r" % (header,))
        hasid = "ID" in header
        rtcol = header.index("rt")
        for row in reader:
            if row == []:
                continue            # the file's closing line end
            rows += 1
            if len(row) != len(header):
                fail("line %d has %d fields, the header %d: %r"
                     % (reader.line_num, len(row), len(header), row))
            try:
                subject = int(row[0])
                int(row[rtcol - 1])
                rt = float(row[rtcol])
            except ValueError:
                fail("line %d: not numbers: %r" % (reader.line_num, row))
            counts[subject] = counts.get(subject, 0) + 1
            sums[subject] = sums.get(subject, 0) + round(rt * 100)
            if hasid:
                if ids.setdefault(subject, row[1]) != row[1]:
                    fail("subject %d has two IDs: %r and %r" % (subject, ids[subject], row[1]))
    if a.rows is not None and rows != a.rows:
        fail("%d rows, want %d" % (rows, a.rows))
    for subject, text in wantids.items():
        if ids.get(subject) != text:
            fail("subject %d: ID %r, want %r" % (subject, ids.get(subject), text))
    if a.truth:
        want = 0
        with open(a.truth) as f:
            for line in f:
                subject, n, total, sid = line.rstrip("\n").split("\t")
                subject, n, total = int(subject), int(n), int(total)
                want += 1
                if counts.get(subject) != n or sums.get(subject) != total:
                    fail("subject %d: %r rows summing to %r, want %d summing to %d"
                         % (subject, counts.get(subject), sums.get(subject), n, total))
                if hasid and ids.get(subject) != sid:
                    fail("subject %d: ID %r, want %r" % (subject, ids.get(subject), sid))
        if len(counts) != want:
            fail("%d subjects, want %d" % (len(counts), want))


if __name__ == "__main__":
    main()
