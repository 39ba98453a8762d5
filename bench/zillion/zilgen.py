#!/usr/bin/env python3
"""Large zillion files for the Merrow and plinket benchmark.

    zilgen.py multi|typed OUT [--mb N]

multi: the multi-line form Vorn writes, about N MB (default 100): subjects
of 40 items, each item line followed by its responses on continuation
lines, an item without responses now and then, display-error comments,
2D-log lines, and one item per subject with 400 responses (a joined line
far past 1023 characters).  typed: the one-line form of typed responses
("Item n, (word) t,+K t,-K ... t,+Enter t,-Enter"), about N MB, some first
times of 0 and some items answered with Enter alone.  CR LF line ends.
Deterministic.
"""
import argparse
import random

STARS = b"*" * 70


def multiitem(rnd, item, most):
    """One item in the multi-line form: every ninth without responses,
    every seventh after a display-error comment, item 5 with 400 responses
    (else 1 to most), every fourth followed by a 2D-log line."""
    if item % 9 == 0:
        return [b"Item %d, No Responses." % item]
    lines = []
    if item % 7 == 0:
        lines.append(b"!  Display error at msec 5.00, tick 1 in item %d" % item)
    t = rnd.randint(200, 900)
    lines.append(b"Item %d, %d.00" % (item, t))
    for _ in range(400 if item == 5 else rnd.randint(1, most)):
        lines.append(b" %d.00,+Key%d %d.50,-Key%d" % (t, item, t + 40, item))
        t += rnd.randint(50, 200)
    if item % 4 == 0:
        lines.append(b"12.50,0.500000,0.250000")
    return lines


def typeditem(rnd, item, letters, longest):
    """One typed item in the one-line form: a word of 0 to longest letters,
    each pressed and released, then Enter; every tenth item's first time
    is 0."""
    t = 0 if item % 10 == 0 else rnd.randint(300, 900)
    word = "".join(rnd.choice(letters) for _ in range(rnd.randint(0, longest)))
    resp = []
    for ch in word:
        resp.append("%d.%02d,+%s" % (t, rnd.randint(0, 99), ch.upper()))
        t += rnd.randint(40, 300)
        resp.append("%d.%02d,-%s" % (t, rnd.randint(0, 99), ch.upper()))
        t += rnd.randint(40, 300)
    resp.append("%d.00,+Enter" % t)
    resp.append("%d.00,-Enter" % (t + 80))
    return ("Item %d, (%s) %s" % (item, word, " ".join(resp))).encode()


def multi(rnd, out, limit):
    out.write(b"\r\nSubjects incorporated to date: 001\r\nData file started on machine LAB1\r\n")
    s = 0
    while out.tell() < limit:
        s += 1
        lines = [STARS, b"Subject %d, 12/17/2026 10:00:00 on LAB1, ID s%d" % (s, s)]
        for item in range(1, 41):
            lines += multiitem(rnd, item, 8)
        lines.append(b"")
        out.write(b"\r\n".join(lines) + b"\r\n")


def typed(rnd, out, limit):
    s = 0
    while out.tell() < limit:
        s += 1
        lines = [STARS, b"Subject %d, 12/17/2026 10:00:00 on LAB1" % s]
        lines += [typeditem(rnd, item, "abcdefgh", 12) for item in range(1, 101)]
        out.write(b"\r\n".join(lines) + b"\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["multi", "typed"])
    ap.add_argument("out")
    ap.add_argument("--mb", type=int, default=100)
    a = ap.parse_args()
    rnd = random.Random(17)
    with open(a.out, "wb") as out:
        (multi if a.kind == "multi" else typed)(rnd, out, a.mb * 1000000)


if __name__ == "__main__":
    main()
