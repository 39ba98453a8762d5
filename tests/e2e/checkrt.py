#!/usr/bin/env python3
"""checkrt.py: checks a run's .qeb against what the automatic subject did.

    checkrt.py PLAN LOG QEB --timelimit MS --positive KEY --negative KEY
               [--latency MS]

PLAN and LOG are subject.py's; LOG.vblank is the retrace grid it used.
The result file must record clock-on times (RCOT).  Vorn's clock-on
stamps and the subject's send times are put on one clock: every COT is a
whole number of retraces after the first clock on, and the subject saw
each letter string within a retrace of its clock on, so the first clock
on's place on the counter is the one that most items agree on.  Then for
every item of PLAN the subject block must hold:
  - a press of the key that answers the item's sign: +RT, a press of the
    other key: -RT, where RT is the time from the clock on to the moment
    the key was sent, plus at most --latency ms (10) of input latency and
    less at most 1 ms;
  - no press: minus the time limit;
  - an early press (before the clock on) is dropped: the press decides;
  - the letter string appeared within one retrace of its clock on.
Prints every item and exits 1 on any mismatch.
"""
import argparse
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subject import retracegrid  # noqa: E402


def readplan(path):
    plan = []
    for line in open(path):
        f = line.split("#")[0].split()
        if f:
            plan.append((f[0], None if f[1] == "-" else f[1].split("@"),
                         None if f[2] == "-" else f[2].split("@")))
    return plan


def readlog(path):
    on, sent = {}, {}
    for line in open(path):
        f = line.split()
        if f[0] == "on":
            on[int(f[1])] = int(f[2])
        elif f[0] == "sent" and f[2] == "press":
            sent[int(f[1])] = int(f[5])
    return on, sent


def readqeb(path):
    """The last subject block's item lines: {item: (rt, cot)}."""
    text = open(path, "rb").read().decode("latin-1").split("\r\n")
    start = max(i for i, l in enumerate(text) if l.strip().startswith("Item") and "RT" in l)
    rows = {}
    for line in text[start + 1:]:
        f = line.split()
        if not f or f[0] == "!":
            continue
        try:
            rows[int(f[0])] = (float(f[1]), float(f[2]))
        except (ValueError, IndexError):
            break
    return rows


def firstclockon(on, rows, period):
    """The counter value of the first clock on: the subject's sighting of
    each item, less its COT, lies a whole number of retraces (0 or 1 for
    a frame presented ahead) from it; the value most items agree on."""
    offsets = [on[n] - round(rows[n][1] * 1e4) for n in on if n in rows]
    if not offsets:
        sys.exit("checkrt: the subject saw no clock on")
    steps = Counter(round((o - offsets[0]) / period) for o in offsets)
    step = steps.most_common(1)[0][0]
    near = sorted(o for o in offsets if round((o - offsets[0]) / period) == step)
    return near[len(near) // 2]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plan")
    ap.add_argument("log")
    ap.add_argument("qeb")
    ap.add_argument("--timelimit", type=float, required=True)
    ap.add_argument("--positive", required=True)
    ap.add_argument("--negative", required=True)
    ap.add_argument("--latency", type=float, default=10)
    a = ap.parse_args()
    plan, (on, sent), rows = readplan(a.plan), readlog(a.log), readqeb(a.qeb)
    period, _ = retracegrid(a.log + ".vblank")
    zero = firstclockon(on, rows, period)
    bad = 0
    for n, (sign, early, press) in enumerate(plan, 1):
        if n not in rows:
            print("item %d: missing from the result file" % n)
            bad += 1
            continue
        rt, cot = rows[n]
        clockon = zero + round(cot * 1e4)
        if press is None:
            ok = abs(rt + a.timelimit) < 0.005
            want = "-%.2f" % a.timelimit
        elif n not in sent:
            ok, want = False, "a press the subject did not send"
        else:
            right = a.positive if sign == "+" else a.negative
            delay = (sent[n] - clockon) / 1e4
            ok = delay - 1 <= abs(rt) <= delay + a.latency and (rt > 0) == (press[0] == right)
            want = "%s%.2f" % ("+" if press[0] == right else "-", delay)
        seen = "-"
        if n in on:
            seen = "%+.2f" % ((on[n] - clockon) / 1e4)
            ok = ok and abs(on[n] - clockon) <= period + 10000
        print("item %2d %s RT %9.2f  sent after clock on %-9s seen %-7s%s" %
              (n, sign, rt, want, seen, "" if ok else "  <-- wrong"))
        bad += not ok
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
