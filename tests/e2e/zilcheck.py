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
import random
import re
import sys

ITEM = re.compile(rb"^Item [0-9]")


def gen(path):
    rnd = random.Random(7)
    lines = [b"", b"Subjects incorporated to date: 002", b"Data file started on machine LAB1"]
    for s in (1, 2):
        lines += [b"*" * 70, b"Subject %d, 12/17/2026 10:00:00 on LAB1, ID s%d" % (s, s)]
        for item in range(1, 41):
            if item % 9 == 0:
                lines.append(b"Item %d, No Responses." % item)
                continue
            if item % 7 == 0:
                lines.append(b"!  Display error at msec 5.00, tick 1 in item %d" % item)
            t = rnd.randint(200, 900)
            lines.append(b"Item %d, %d.00" % (item, t))
            n = 400 if item == 5 else rnd.randint(1, 6)  # item 5: a line far past 1023 characters
            for _ in range(n):
                lines.append(b" %d.00,+Key%d %d.50,-Key%d" % (t, item, t + 40, item))
                t += rnd.randint(50, 200)
            if item % 4 == 0:
                lines.append(b"12.50,0.500000,0.250000")
        lines.append(b"")
    open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")


def summary(path):
    """Items (with their responses) and the other non-empty lines, in order."""
    items, others = [], []
    for line in open(path, "rb").read().split(b"\r\n"):
        if ITEM.match(line):
            head, _, rest = line.partition(b", ")
            if rest.startswith(b"No Responses"):
                items.append([head, rest])
            else:
                items.append([head] + rest.split(b" "))
        elif line.startswith(b" ") and items:
            items[-1] += line.split(b" ")[1:]
        elif line:
            others.append(line)
    return items, others


def same(zil, mrw):
    a, b = summary(zil), summary(mrw)
    if a != b:
        sys.exit("items or other lines differ: %d/%d items, %d/%d other lines"
                 % (len(a[0]), len(b[0]), len(a[1]), len(b[1])))
    joined = sum(1 for l in open(mrw, "rb").read().split(b"\r\n") if ITEM.match(l)
                 and b"No Responses" not in l)
    withresp = sum(1 for i in a[0] if len(i) > 2)
    if joined != withresp:
        sys.exit("%d item lines with responses, %d items have responses" % (joined, withresp))
    print(withresp)


def typed(path):
    rnd = random.Random(11)
    lines = [b"Subject 1, 12/17/2026 10:00:00 on LAB1"]
    for item in range(1, 201):
        t = 0 if item % 10 == 0 else rnd.randint(300, 900)
        word = "".join(rnd.choice("abcde") for _ in range(rnd.randint(0, 5)))
        resp = []
        for ch in word:
            resp.append("%d.%02d,+%s" % (t, rnd.randint(0, 99), ch.upper()))
            t += rnd.randint(40, 300)
            resp.append("%d.%02d,-%s" % (t, rnd.randint(0, 99), ch.upper()))
            t += rnd.randint(40, 300)
        resp.append("%d.00,+Enter" % t)
        resp.append("%d.00,-Enter" % (t + 80))
        lines.append(("Item %d, (%s) %s" % (item, word, " ".join(resp))).encode())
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
