#!/usr/bin/env python3
"""checkrt.py: checks a run's .qeb against what the automatic subject did.

    checkrt.py PLAN LOG QEB --timelimit MS --positive KEY --negative KEY
               [--latency MS] [--early MS]

PLAN and LOG are subject.py's; LOG.vblank is the retrace grid it used.
The result file must record clock-on times (RCOT).  Vorn's clock-on
stamps and the subject's send times are put on one clock: every COT is a
whole number of retraces after the first clock on, and the subject saw
each letter string within a retrace of its clock on, so the first clock
on's place on the counter is the one that most items agree on.  Then for
every item of PLAN the subject block must hold:
  - a press of the key that answers the item's sign: +RT, a press of the
    other key: -RT, where RT is the time from the clock on to the moment
    the key was sent, less at most --early ms (3: Vorn stamps a retrace
    when its polling sees the blank, which may be a little after the
    blank's edge), and no later than the subject's first sighting of a
    later item (Vorn records a response before it shows what follows).
    How long the key took to reach Vorn is shown beside the item, and
    marked when it is over --latency ms (10), but never judged: a busy
    machine delays input by any amount;
  - no press, or a press sent after the time limit: minus the time limit
    (plus for an item marked "^", which expects none); a press sent in
    time may still score the time limit when it can have reached Vorn
    after it;
  - an early press (before the clock on) is dropped: the press decides;
  - an item whose sign carries "c" ("+c") has a continued clock on
    (CONTINUECLOCKON): its RT runs from the previous item's answer, and
    an early press is replayed as its answer; both ends are key stamps,
    so the RT is the time between the two sends, less the previous
    key's latency (at most --latency ms, or at most the time from the
    item's first sighting to the send, which holds however late the key
    came), and again no later than the next sighting;
  - the letter string was not seen before the retrace ahead of its clock
    on (a frame is presented one retrace ahead); a late sighting (more
    than a retrace, or --seen ms) is shown, not judged.
Prints every item and exits 1 on any mismatch.
"""
import argparse
import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subject import planlines, retracegrid  # noqa: E402


def readplan(path):
    return [(f[0], None if f[1] == "-" else f[1].split(",")[0].split("@"),
             None if f[2] == "-" else f[2].split(",")[0].split("@"))
            for f in planlines(path)[0]]


def readlog(path):
    """The clock-on retraces seen, the send times by (item, kind) and, by
    item, when the subject first saw one of its frames."""
    on, sent, sighted = {}, {}, {}
    for line in open(path):
        f = line.split()
        if f[0] == "on":
            on[int(f[1])] = int(f[2])
        elif f[0] == "sent":
            sent[(int(f[1]), f[2])] = int(f[5])
        if f[0] in ("fix", "on"):
            sighted.setdefault(int(f[1]), int(f[3]))
    return on, sent, sighted


def nextsighting(sighted, n):
    """When the subject first saw a frame of an item after n, or None."""
    later = [t for m, t in sighted.items() if m > n]
    return min(later) if later else None


def answer(plan, sent, n):
    """The key that answered item n and when it was sent, or None."""
    sign, early, press = plan[n - 1]
    if sign.endswith("c") and early and (n, "early") in sent:
        return early[0], sent[(n, "early")]
    if press and (n, "press") in sent:
        return press[0], sent[(n, "press")]
    return None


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


def clockonoffsets(on, rows, plan):
    """For each item the subject saw, its sighting less its COT: the first
    clock on's place on the counter, give or take whole retraces."""
    return [on[n] - round(rows[n][1] * 1e4) for n in on
            if n in rows and n <= len(plan) and not plan[n - 1][0].endswith("c")]


def firstclockon(offsets, period, fits):
    """The counter value of the first clock on.  A frame is presented
    ahead of its retrace and shown at once under Wine, so the subject's
    sighting may be a retrace off either way; of the grid places that the
    sightings allow, the one under which the most items' RTs are possible
    at all (fits), the one most sightings agree on among equals."""
    if not offsets:
        sys.exit("checkrt: the subject saw no clock on")
    steps = Counter(round((o - offsets[0]) / period) for o in offsets)
    best = None
    for step, count in steps.most_common():
        near = sorted(o for o in offsets if round((o - offsets[0]) / period) == step)
        for zero in (near[len(near) // 2] + k * period for k in (0, -1, 1)):
            score = (fits(zero), count)
            if best is None or score > best[0]:
                best = (score, zero)
    return best[1]


def judge(a, plan, on, sent, sighted, rows, n, zero, period):
    """(1 when item n is right, its report line) under the first clock on
    at zero."""
    sign, early, press = plan[n - 1]
    notes = []
    if n not in rows:
        return 0, "item %d: missing from the result file" % n
    rt, cot = rows[n]
    clockon = zero + round(cot * 1e4)
    given = answer(plan, sent, n)
    continued = sign.endswith("c")
    if continued and n > 1:
        previous = answer(plan, sent, n - 1)
        clockon = previous[1] if previous else None
    # No answer scores the time limit, positive when none was due.
    limit = a.timelimit if sign[0] == "^" else -a.timelimit
    timedout = abs(rt - limit) < 0.005
    replayed = continued and early and (n, "early") in sent
    if (given is not None and clockon is not None and not replayed
            and given[1] - clockon > a.timelimit * 1e4):
        # Sent after the time limit (a busy machine may make the subject
        # that late): the item had timed out.  An early press replayed at
        # the clock on answers in time whenever it was sent.
        given = None
        notes.append("sent after the time limit")
    if given is None:
        ok = timedout
        want = "%.2f" % limit
    elif clockon is None:
        ok, want = False, "a previous answer to continue from"
    else:
        right = a.positive if sign[0] == "+" else a.negative
        delay = (given[1] - clockon) / 1e4
        low = delay - a.early
        if continued:
            # The previous answer reached Vorn at most its latency after it
            # was sent, and surely before this item's first frame was seen.
            low = delay - a.latency
            if n in sighted:
                low = min(low, (given[1] - sighted[n]) / 1e4)
        after = nextsighting(sighted, n)
        high = (after - clockon) / 1e4 if after is not None else float("inf")
        ok = low <= abs(rt) <= high and (rt > 0) == (given[0] == right)
        if timedout and high > a.timelimit:
            # Sent in time, but it may have reached Vorn after the limit.
            ok = True
            notes.append("reached Vorn after the time limit")
        want = "%s%.2f" % ("+" if given[0] == right else "-", delay)
        if abs(rt) > delay + a.latency:
            notes.append("input %.2f ms late" % (abs(rt) - delay))
    seen = "-"
    if n in on and not continued:
        seen = "%+.2f" % ((on[n] - clockon) / 1e4)
        ok = ok and on[n] - clockon >= -(period + 10000)
        if on[n] - clockon > (a.seen * 1e4 if a.seen else period + 10000):
            notes.append("seen late")
    return int(ok), ("item %2d %-2s RT %9.2f  sent after clock on %-9s seen %-7s%s%s" %
                     (n, sign, rt, want, seen, "" if ok else "  <-- wrong",
                      "  (%s)" % ", ".join(notes) if notes else ""))



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plan")
    ap.add_argument("log")
    ap.add_argument("qeb")
    ap.add_argument("--timelimit", type=float, required=True)
    ap.add_argument("--positive", required=True)
    ap.add_argument("--negative", required=True)
    ap.add_argument("--latency", type=float, default=10,
                    help="ms of input latency beyond which an item is marked (not judged)")
    ap.add_argument("--early", type=float, default=3)
    ap.add_argument("--seen", type=float, default=0,
                    help="ms by which the subject may see a clock on late (a retrace and 1 ms)")
    a = ap.parse_args()
    plan, (on, sent, sighted), rows = readplan(a.plan), readlog(a.log), readqeb(a.qeb)
    period, _ = retracegrid(a.log + ".vblank")
    offsets = clockonoffsets(on, rows, plan)
    zero = firstclockon(offsets, period,
                        lambda z: sum(judge(a, plan, on, sent, sighted, rows, n, z, period)[0]
                                      for n in range(1, len(plan) + 1)))
    bad = 0
    for n in range(1, len(plan) + 1):
        ok, line = judge(a, plan, on, sent, sighted, rows, n, zero, period)
        print(line)
        bad += not ok
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
