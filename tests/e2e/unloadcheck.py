#!/usr/bin/env python3
"""Makes the files of the unload test and checks what UnloadQEB made of them.

    unloadcheck.py make DIR N         DIR/lab/all.qeb (count 005, 5 subjects)
                                      and DIR/m1/all.qeb .. DIR/mN/all.qeb
    unloadcheck.py check DIR N        after every source is unloaded once

A result file is parsed on its own here: the header up to the first line
of 70 stars, then subject blocks, each from a star line to the next.  The
check: the count is 5 plus every source's count; the subjects are numbered
1..total once each; the destination's own blocks are unchanged; every
source's blocks appear exactly once and unchanged but for their number;
one marker line per source; every source is now all.rdb; no lock or
temporary file is left.  Exit code 0 when all holds.
"""
import os
import re
import sys

STARS = "*" * 70
MARKER = re.compile(r"^!  Zuzadaduvazd by UnloadQEB 3\.1 at \S.*$")


def subjectblock(n, machine, k):
    lines = ["", STARS,
             "Subject %d, 12/17/2026 10:%02d:00 on LAB%d, VORN 6.3.5.1, Windows 10.0.19041, "
             "refresh 16.67ms, ID m%d-%d" % (n, k, machine, machine, k),
             "  Item       RT"]
    for i in range(1, 4):
        lines.append("%6d %9.2f" % (i, (machine * 100 + k * 10 + i) * (1 if i % 2 else -1)))
    if k % 2:
        lines.append("!  typed " + "x" * 1500 + " m%d" % machine)
    return lines


def resultfile(path, count, blocks):
    lines = ["", "Subjects incorporated to date: %03d" % count, "Data file started on machine LAB"]
    for b in blocks:
        lines += b
    lines.append("")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode() + b"\r\n")


def sourcecount(m):
    return m % 3 + 1


def make(top, n):
    resultfile(os.path.join(top, "lab", "all.qeb"), 5, [subjectblock(k, 0, k) for k in range(1, 6)])
    for m in range(1, n + 1):
        c = sourcecount(m)
        resultfile(os.path.join(top, "m%d" % m, "all.qeb"), c,
                   [subjectblock(k, m, k) for k in range(1, c + 1)])


def blocks(path):
    """(header lines, [block lines]) with CR LF line ends required."""
    data = open(path, "rb").read()
    text = data.decode()
    assert text.endswith("\r\n"), "%s does not end in CR LF" % path
    lines = text[:-2].split("\r\n")
    assert "\n" not in "".join(lines), "%s has a bare LF" % path
    out, cur, header = [], None, []
    for line in lines:
        if line.startswith("********"):
            cur = [line]
            out.append(cur)
        elif cur is None:
            header.append(line)
        else:
            cur.append(line)
    return header, out


def renumbered(block):
    """The block with its subject number taken out, and the number."""
    # The blank lines that end a block are spacing, not data (the marker
    # line brings one more).
    while block and block[-1] == "":
        block = block[:-1]
    line = block[1]
    m = re.match(r"^Subject (\d+)(.*)$", line)
    assert m, "no subject line: %r" % line
    return (block[0],) + ("Subject #" + m.group(2),) + tuple(block[2:]), int(m.group(1))


def check(top, n):
    dest = os.path.join(top, "lab", "all.qeb")
    header, got = blocks(dest)
    total = 5 + sum(sourcecount(m) for m in range(1, n + 1))
    assert header[1] == "Subjects incorporated to date: %03d" % total, header[1]
    # Marker lines end the block before them; take them out.
    markers = 0
    cleaned = []
    for b in got:
        keep = []
        for line in b:
            if MARKER.match(line):
                markers += 1
            else:
                keep.append(line)
        cleaned.append(keep)
    assert markers == n, "%d marker lines" % markers
    numbers = []
    seen = {}
    for b in cleaned:
        key, num = renumbered(b)
        numbers.append(num)
        seen[key] = seen.get(key, 0) + 1
    assert sorted(numbers) == list(range(1, total + 1)), "numbers %s" % numbers
    # The destination's own subjects first, unchanged, numbers and all.
    for k in range(1, 6):
        assert numbers[k - 1] == k, "destination subject %d renumbered" % k
    for m in range(1, n + 1):
        rdb = os.path.join(top, "m%d" % m, "all.rdb")
        assert os.path.exists(rdb), "%s missing" % rdb
        assert not os.path.exists(os.path.join(top, "m%d" % m, "all.qeb")), "m%d not renamed" % m
        _, src = blocks(rdb)
        for b in src:
            key, _ = renumbered(b)
            assert seen.get(key, 0) == 1, "m%d block %r seen %d times" % (m, key[1], seen.get(key, 0))
    left = [f for f in os.listdir(os.path.join(top, "lab")) if f not in ("all.qeb", "all.rdb")]
    assert not left, "left behind: %s" % left


if __name__ == "__main__":
    what, top, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        make(top, n) if what == "make" else check(top, n)
    except AssertionError as e:
        print("unloadcheck: %s" % e, file=sys.stderr)
        sys.exit(1)
