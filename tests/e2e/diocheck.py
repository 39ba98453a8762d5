#!/usr/bin/env python3
"""diocheck.py: checks a run on the digital I/O stand-ins.

    diocheck.py rt QEB ANSWERS DELAY WINDOW COUNT
        the .qeb's last subject block holds COUNT items answered by the
        harness (ANSWERS, diodrive's lines).  After the first item (whose
        frame may be presented late as the display settles, so it is not
        checked) each RT is no earlier than the harness's edge after the
        output (DELAY, as the harness measured it) less 0.5 ms, at most
        that edge + WINDOW + 50 ms, and the closest at most edge + WINDOW:
        the stamp is the edge's,
        taken within the poll interval (WINDOW less 1 ms of output
        lateness), while a loaded machine may delay a timer tick now and
        then; the benchmark (bench/dio) measures the spread.
    diocheck.py pulses LOG ROUTE VALUE REST LENGTH COUNT
        COUNT writes of VALUE on ROUTE (cb, dlx, inp), each followed by the
        resting value LENGTH ms later (no earlier than 0.5 ms before, at
        most 50 ms after, the closest within 1.5 ms: a busy machine may
        delay a timer tick); the first write of the log is the resting
        value (set-up) and so is the last (job release)
    diocheck.py closed LOG
        after the output device's close, no DriverLINX output arrives
LOG is diodrive's log; its stamps are performance-counter ticks of 100 ns.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checkrt import readqeb  # noqa: E402

TICKS_PER_MS = 10000.0
# How late a busy machine may make one timer tick (the closest of the
# items must still be within the window).
SLACK = 50.0


def readlog(path):
    rows = []
    for line in open(path):
        f = line.split()
        if len(f) == 9:
            rows.append((int(f[1]), f[2], [int(x) for x in f[3:]]))
    return rows


def writes(rows, route):
    """(stamp, value) of each output write on the route, first byte only."""
    out = []
    for stamp, call, a in rows:
        if route == "cb" and call == "cbDOut" and a[1] == 12:
            out.append((stamp, a[2]))
        elif route == "dlx" and call == "DriverLINX" and a[0] == 4 and a[1] == 2 and a[5] == 0:
            out.append((stamp, a[2]))
        elif route == "inp" and call == "Out32":
            out.append((stamp, a[1]))
    return out


def checkrt(qeb, answers, delay, window, count):
    rts = {item: row[0] for item, row in readqeb(qeb).items()}
    measured = []
    for line in open(answers):
        f = line.split()
        if f and f[0] == "output":
            measured.append((int(f[3]) - int(f[1])) / TICKS_PER_MS)
    bad = 0
    if len(rts) != count or len(measured) != count:
        print("want %d items and answers, got %d and %d" % (count, len(rts), len(measured)))
        return 1
    closest = None
    for (item, rt), edge in zip(sorted(rts.items()), measured):
        ok = True
        if item != min(rts):
            ok = edge - 0.5 <= rt <= edge + window + SLACK
            closest = rt - edge if closest is None else min(closest, rt - edge)
        print("item %d RT %.2f edge after output %.2f (delay %.1f) %s"
              % (item, rt, edge, delay, "" if ok else "BAD"))
        bad += not ok
    if closest is None or closest > window:
        print("no RT within %.1f ms of the edge" % window)
        bad += 1
    return 1 if bad else 0


def checkpulses(log, route, value, rest, length, count):
    w = writes(readlog(log), route)
    if not w or w[0][1] != rest or w[-1][1] != rest:
        print("the resting value is not written first and last: %s" % [v for _, v in w])
        return 1
    lengths = []
    for (s1, v1), (s2, v2) in zip(w, w[1:]):
        if v1 == value:
            got = (s2 - s1) / TICKS_PER_MS
            ok = v2 == rest and length - 0.5 <= got <= length + SLACK
            print("pulse of %d: %.2f ms, then %d %s" % (v1, got, v2, "" if ok else "BAD"))
            if not ok:
                return 1
            lengths.append(got)
    if len(lengths) != count:
        print("want %d pulses, got %d" % (count, len(lengths)))
        return 1
    if min(lengths) > length + 1.5:
        print("no pulse within 1.5 ms of %.1f ms" % length)
        return 1
    return 0


def checkclosed(log):
    rows = readlog(log)
    outwindow = None
    for stamp, call, a in rows:
        if call == "DriverLINX" and a[0] == 4:
            outwindow = a[4]
    opened = [a[1] for _, call, a in rows if call == "OpenDriverLINX" and a[0] == outwindow]
    if not opened:
        print("no output device was opened")
        return 1
    handle = opened[-1]
    closed = [i for i, (_, call, a) in enumerate(rows) if call == "CloseDriverLINX" and a[0] == handle]
    if not closed:
        print("the output device %d was never closed" % handle)
        return 1
    late = [r for r in rows[closed[0]:] if r[1] == "DriverLINX" and r[2][0] == 4]
    if late:
        print("outputs after the close: %s" % late)
        return 1
    return 0


def main(argv):
    if argv[1] == "rt":
        return checkrt(argv[2], argv[3], float(argv[4]), float(argv[5]), int(argv[6]))
    if argv[1] == "pulses":
        return checkpulses(argv[2], argv[3], int(argv[4], 0), int(argv[5], 0), float(argv[6]),
                           int(argv[7]))
    if argv[1] == "closed":
        return checkclosed(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
