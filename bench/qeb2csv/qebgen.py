#!/usr/bin/env python3
"""Writes a large result file as Vorn writes it, and the truth about it.

    qebgen.py keyed|zillion OUT [--subjects N] [--items N] [--truth FILE]

keyed: a .qeb file of N subjects (default 100,000) x 20 items, every
subject with an ID (some holding commas and quotes), a comment line now
and then.  zillion: a .mrw-style file whose item lines carry every
response ("Item n, rt t,+key t,-key ..."), several hundred bytes long.
Both use CR LF line ends.  --truth writes one line per subject:
"subject<TAB>rows<TAB>sum of RTs in hundredths<TAB>ID".  Deterministic.
"""
import argparse
import random

STARS = "*" * 70


def subjectid(n):
    if n % 7 == 0:
        return 'Doe, "J" %d' % n
    if n % 5 == 0:
        return "p%d, left" % n
    return "p%d" % n


def subjectline(n, sid):
    return ("Subject %d, 12/17/2026 10:%02d:%02d on LAB1, VORN 6.3.5.1, Windows 10.0.19041, "
            "refresh 16.67ms, ID %s" % (n, n // 60 % 60, n % 60, sid))


def keyed(rng, subjects, items, out, truth):
    out.write("\r\nSubjects incorporated to date: %03d\r\nData file started on machine LAB1\r\n"
              % (subjects % 1000))
    for s in range(1, subjects + 1):
        sid = subjectid(s)
        lines = ["", STARS, subjectline(s, sid), "  Item       RT"]
        if s % 11 == 0:
            lines.append("!  Job is running in TESTMODE 1")
        total = 0
        for i in range(1, items + 1):
            cents = rng.randint(20000, 150000) * (1 if rng.random() < 0.9 else -1)
            total += cents
            lines.append("%6d %9.2f" % (i, cents / 100))
        lines.append("")
        out.write("\r\n".join(lines) + "\r\n")
        if truth:
            truth.write("%d\t%d\t%d\t%s\n" % (s, items, total, sid))


def zillion(rng, subjects, items, out, truth):
    out.write("\r\nSubjects incorporated to date: %03d\r\nData file started on machine LAB1\r\n"
              % (subjects % 1000))
    for s in range(1, subjects + 1):
        sid = subjectid(s)
        lines = ["", STARS, subjectline(s, sid)]
        total = 0
        for i in range(1, items + 1):
            cents = rng.randint(20000, 150000)
            total += cents
            t = cents
            parts = ["Item %d, %.2f" % (i, cents / 100)]
            for r in range(rng.randint(20, 40)):
                t += rng.randint(5000, 30000)
                parts.append(" %.2f,%sk%d" % (t / 100, "+" if r % 2 == 0 else "-", r % 26))
            lines.append("".join(parts))
        lines.append("")
        out.write("\r\n".join(lines) + "\r\n")
        if truth:
            truth.write("%d\t%d\t%d\t%s\n" % (s, items, total, sid))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["keyed", "zillion"])
    ap.add_argument("out")
    ap.add_argument("--subjects", type=int, default=100000)
    ap.add_argument("--items", type=int, default=20)
    ap.add_argument("--truth")
    a = ap.parse_args()
    rng = random.Random(20)
    truth = open(a.truth, "w") if a.truth else None
    with open(a.out, "w", newline="") as out:
        (keyed if a.kind == "keyed" else zillion)(rng, a.subjects, a.items, out, truth)
    if truth:
        truth.close()


if __name__ == "__main__":
    main()
