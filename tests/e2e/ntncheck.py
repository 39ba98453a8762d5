#!/usr/bin/env python3
"""ntncheck.py: the RTs of a run whose items were answered through
naming-task negation.

    ntncheck.py DIAGNOSTICS QEB ITEM:SCORED:ANSWER...

SCORED is the sign the item's response was scored with before the
question ("+" correct, "-" wrong), ANSWER the sign of the answer given.
The result file must hold, for each item, the whole milliseconds of the
RT that the item's "Item ... RT" diagnostics line gave (to two decimals,
so a line of 1745.00 allows 1744 too), with the answer's sign.  Exits 1 with the differences listed.
"""
import math
import re
import sys


def main():
    diag = open(sys.argv[1], "rb").read().decode("latin-1")
    qeb = open(sys.argv[2], "rb").read().decode("latin-1")
    scored = {int(m.group(1)): float(m.group(2))
              for m in re.finditer(r"^Item +([0-9]+) RT +(-?[0-9.]+) -- Error Rate", diag, re.M)}
    saved = {int(m.group(1)): float(m.group(2))
             for m in re.finditer(r"^ *([0-9]+) +(-?[0-9.]+)\r?$", qeb, re.M)}
    bad = []
    for case in sys.argv[3:]:
        item, sign, answer = case.split(":")
        item = int(item)
        if item not in scored or (scored[item] > 0) != (sign == "+"):
            bad.append("item %d scored %r, want sign %s" % (item, scored.get(item), sign))
            continue
        # The line shows the RT rounded to two decimals: 1745.00 may be
        # 1744.996, whose whole milliseconds are 1744.
        sign = 1 if answer == "+" else -1
        wants = {math.trunc(abs(scored[item]) + d) * sign for d in (-0.005, 0)}
        if saved.get(item) not in wants:
            bad.append("item %d saved RT %r, want %s" % (item, saved.get(item),
                                                        " or ".join(map(str, sorted(wants)))))
    if bad:
        sys.stderr.write("\n".join(bad) + "\n" + qeb + "\n")
        sys.exit(1)


if __name__ == "__main__":
    main()
