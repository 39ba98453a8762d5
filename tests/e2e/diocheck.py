#!/usr/bin/env python3
"""diocheck.py: checks a run on the digital I/O stand-ins.

    diocheck.py rt QEB ANSWERS LOG ROUTE DELAY WINDOW COUNT
        the .qeb's last subject block holds COUNT items answered by the
        harness (ANSWERS, diodrive's lines; the edge DELAY ms after each
        output).  After the first item (whose frame may be presented late
        as the display settles, so it is not checked) each RT is the time
        from the output to the first read of the card (LOG, on ROUTE) that
        saw the edge, plus the output's lateness after its clock on: the
        stamp is the read's, which for a queued card is the sample's tick.
        The lateness is known from the recorded clock-on times only up to
        that of the most punctual output, the same for every item: so the
        items' RTs less those times must agree within TOLERANCE, and the
        common part is the best output's lateness (not below -TOLERANCE/2,
        at most SLACK).  An RT is never before the edge, and at most DELAY
        + WINDOW + SLACK ms (a busy machine may delay a timer tick; the
        benchmark, bench/dio, measures how long reads take to follow
        edges and outputs their due times).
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
# How far apart the items' RTs may be from the reads that saw their edges
# (the result file's clock-on times have two decimals).
TOLERANCE = 1.0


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


def pressedreads(rows, route):
    """Stamps of the reads that saw Bit2 pulled low."""
    out = []
    for stamp, call, a in rows:
        if route == "cb" and call == "cbDIn" and a[1] == 10 and not a[2] & 4:
            out.append(stamp)
        elif route == "dlx" and call == "DriverLINX" and a[0] == 3 and a[1] == 0 \
                and a[5] == 0 and not a[2] & 4:
            out.append(stamp)
        elif route == "inp" and call == "Inp32" and not a[1] & 4:
            out.append(stamp)
    return out


def checkrt(qeb, answers, log, route, delay, window, count):
    rows = readqeb(qeb)
    pairs = []
    for line in open(answers):
        f = line.split()
        if f and f[0] == "output":
            pairs.append((int(f[1]), int(f[3])))
    if len(rows) != count or len(pairs) != count:
        print("want %d items and answers, got %d and %d" % (count, len(rows), len(pairs)))
        return 1
    reads = pressedreads(readlog(log), route)
    items = sorted(rows)[1:]
    # The outputs' lateness after their clock ons, but for a constant: the
    # stand-in's stamps less the recorded clock-on times.
    base = pairs[1][0] / TICKS_PER_MS - rows[items[0]][1]
    rel = [pairs[i + 1][0] / TICKS_PER_MS - rows[n][1] - base for i, n in enumerate(items)]
    least = min(rel)
    bad = 0
    offsets = []
    for i, n in enumerate(items):
        output, edge = pairs[i + 1]
        read = next((r for r in reads if r >= edge), None)
        if read is None:
            print("item %d: no read saw the edge" % n)
            bad += 1
            continue
        rt = rows[n][0]
        late = rel[i] - least
        want = (read - output) / TICKS_PER_MS + late
        ok = edge - output <= (rt + 0.5) * TICKS_PER_MS and rt <= delay + window + SLACK
        offsets.append(rt - want)
        print("item %d RT %.2f: edge %.2f after the output, read %.2f after the edge, "
              "output %.2f late: %.2f + %.2f %s" % (n, rt, (edge - output) / TICKS_PER_MS,
                                                    (read - edge) / TICKS_PER_MS, late, want,
                                                    rt - want, "" if ok else "BAD"))
        bad += not ok
    if offsets and (min(offsets) < -TOLERANCE / 2 or max(offsets) - min(offsets) > TOLERANCE
                    or max(offsets) > SLACK):
        print("the RTs do not follow the reads: offsets %s" % offsets)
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
        return checkrt(argv[2], argv[3], argv[4], argv[5], float(argv[6]), float(argv[7]),
                       int(argv[8]))
    if argv[1] == "pulses":
        return checkpulses(argv[2], argv[3], int(argv[4], 0), int(argv[5], 0), float(argv[6]),
                           int(argv[7]))
    if argv[1] == "closed":
        return checkclosed(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
