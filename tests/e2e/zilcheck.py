#!/usr/bin/env python3
"""Independent readers for the zillion filters' end-to-end test.

  zilcheck.py gen FILE.zil            a multi-line zillion file with responses,
                                      comments, 2D-log lines and long items
  zilcheck.py same FILE.zil FILE.mrw  both hold the same items, responses and
                                      other lines; every item with responses
                                      is one line in FILE.mrw
  zilcheck.py typed FILE.zil          a one-line typed-response file
  zilcheck.py times FILE.zil OUT.txt  OUT.txt's times are the first response
                                      and the last one before +Enter
"""
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench",
                                "zillion"))
import zilgen  # noqa: E402  (the benchmark's generators of zillion items)

ITEM = re.compile(rb"^Item [0-9]")


def gen(path):
    rnd = random.Random(7)
    lines = [b"", b"Subjects incorporated to date: 002", b"Data file started on machine LAB1"]
    for s in (1, 2):
        lines += [b"*" * 70, b"Subject %d, 12/17/2026 10:00:00 on LAB1, ID s%d" % (s, s)]
        for item in range(1, 41):
            lines += zilgen.multiitem(rnd, item, 6)
        lines.append(b"")
    open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")


def summary(path):
    """Items (the words of the item line and of its responses) and the
    other non-empty lines, in order.  Vorn writes "Item 3" and, in the
    generated files, "Item 3, 512.00" before the responses."""
    items, others = [], []
    for line in open(path, "rb").read().split(b"\r\n"):
        if ITEM.match(line):
            items.append(line.split(b" "))
        elif line.startswith(b" ") and items:
            items[-1] += line.split(b" ")[1:]
        elif line:
            others.append(line)
    return items, others


def answered(path):
    """The items followed by at least one continuation line."""
    n, afteritem = 0, False
    for line in open(path, "rb").read().split(b"\r\n"):
        n += afteritem and line.startswith(b" ")
        afteritem = bool(ITEM.match(line))
    return n


def same(zil, mrw):
    a, b = summary(zil), summary(mrw)
    if a != b:
        sys.exit("items or other lines differ: %d/%d items, %d/%d other lines"
                 % (len(a[0]), len(b[0]), len(a[1]), len(b[1])))
    joined = sum(1 for l in open(mrw, "rb").read().split(b"\r\n") if ITEM.match(l)
                 and b"No Responses" not in l)
    withresp = answered(zil)
    if joined != withresp:
        sys.exit("%d item lines with responses, %d items have responses" % (joined, withresp))
    print(withresp)


def typed(path):
    rnd = random.Random(11)
    lines = [b"Subject 1, 12/17/2026 10:00:00 on LAB1"]
    lines += [zilgen.typeditem(rnd, item, "abcde", 5) for item in range(1, 201)]
    open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")


def times(zil, out):
    want = []
    for line in open(zil, "rb").read().decode().split("\r\n")[:-1]:
        if not line.startswith("Item "):
            want.append(line)
            continue
        head, rest = line.split(") ", 1)
        first = last = None
        for r in rest.split(" "):
            t, key = r.split(",", 1)
            t = float(t)
            if not first:
                first = t
            if key.startswith("+Enter"):
                break
            last = t
        want.append("%s) %.2f %.2f" % (head, first, first if last is None else last))
    got = open(out, "rb").read().decode().split("\r\n")
    if got != want + [""]:
        bad = [(w, g) for w, g in zip(want, got) if w != g][:3]
        sys.exit("typing times differ: %r" % bad)


if __name__ == "__main__":
    cmd = sys.argv[1]
    {"gen": gen, "same": same, "typed": typed, "times": times}[cmd](*sys.argv[2:])
