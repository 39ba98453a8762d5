"""analyse.py: the display-error benchmark's verdict (see displayerrors.sh).

Reads, from the folder given: blanks.txt (Wine's blank starts seen by a
bare raster poll, as counter brackets), frames.txt (per presented frame:
number, tick, due tick, Vorn's retrace time of the tick, present start
and end, whether the tick was extrapolated), ticks.txt (every tick's
stamp; optional), probe.txt (the pixel probe's colour changes, as counter
brackets; without it each frame is judged by its present's end, as a
display that flips on its blank would show it) and diag.txt (Vorn's display-error report and test mode 16's
histogram).  Counter units are 100 ns on CLOCK_MONOTONIC_RAW.

A frame is shown on the retrace that follows the moment its colour
reached the screen (a real display shows what was drawn before its
blank); it was due on the retrace Vorn aimed it at (its due tick, counted
from the tick that presented it).  Both are numbered on the blank grid
that the raster poll measured, never on Vorn's own clock.
"""
import math
import re
import statistics
import sys

d = sys.argv[1]
NOMINAL = 1e7 / 60
WINEPERIOD = 10 ** 7 // 60


def grid():
    """The blank period and phase (counter units) from the tight brackets."""
    marks = []
    for line in open(d + "/blanks.txt"):
        lo, hi = map(int, line.split())
        if hi - lo < 2000:                  # 0.2 ms
            marks.append((lo + hi) / 2)
    if not marks:
        sys.exit("no blank seen by the raster poll")
    a = marks[0]
    if len(marks) < 10:                     # a starved poll: Wine's own period
        return WINEPERIOD, phaseof(a, WINEPERIOD), len(marks)
    ns = [round((m - a) / NOMINAL) for m in marks]
    mn, mm = statistics.mean(ns), statistics.mean(marks)
    period = sum((n - mn) * (m - mm) for n, m in zip(ns, marks)) / sum((n - mn) ** 2 for n in ns)
    # Wine's raster runs on whole counter units per frame (1e7 // 60); a
    # fit from a starved 2 s poll can be some units off, which over a
    # pass of 9,000 periods would slide the grid by milliseconds
    if abs(period - WINEPERIOD) < 20:       # within 2 us
        period = WINEPERIOD
    return period, phaseof(a, period), len(marks)


def phaseof(a, period):
    """The phase: every blank lies after its bracket's start, so the latest
    start, folded onto the grid around the first mark."""
    def fold(x):
        r = (x - a) % period
        return r - period if r > period / 2 else r
    return a + max(fold(int(line.split()[0])) for line in open(d + "/blanks.txt")
                   if int(line.split()[1]) - int(line.split()[0]) < 2000)


P, phase, nblanks = grid()


def blankafter(t):
    """The number of the first blank at or after counter t."""
    return math.ceil((t - phase) / P)


def nearestblank(t):
    return round((t - phase) / P)


frames, extrapolated = {}, set()
for line in open(d + "/frames.txt"):
    v = list(map(int, line.split()))
    f, tick, due, retrace, start, end = v[:6]
    frames[f] = (tick, due, retrace, start, end)
    if len(v) > 6 and v[6]:
        extrapolated.add(f)

seen = {}
polls = ""
try:
    probelines = open(d + "/probe.txt").readlines()
except OSError:
    # no probe: a frame counts as shown on the first blank after its
    # present returned, as a display that flips on its blank shows it
    probelines = []
    polls = "none (judged by each present's end)"
    seen = {f: (end, end) for f, (tick, due, retrace, start, end) in frames.items()}
for line in probelines:
    if line.startswith("#"):
        polls = line[1:].strip()
        continue
    before, after, colour = line.split()
    c = int(colour, 16)
    if c & 0xFF != 0x80:
        continue
    f = ((c >> 16) & 0xFF) | (((c >> 8) & 0xFF) << 8)
    if f not in seen:
        seen[f] = (int(before), int(after))

listed, full = set(), 0
hist = []
for line in open(d + "/diag.txt", errors="replace"):
    line = line.rstrip("\r\n")
    m = re.match(r'Display error at msec [-\d.]+, tick -?\d+ in item -?\d+, frame "f(\d+)"', line)
    if m:
        listed.add(int(m.group(1)))
    if line.startswith("There were more than 10 display errors"):
        full += 1
    m = re.match(r"Retrace to Renderer Exit Latency of (-?\d+)\.(\d)ms happened (\d+) time", line)
    if m:
        whole, tenth = int(m.group(1)), int(m.group(2))
        value = whole + (tenth / 10 if whole >= 0 else -tenth / 10)
        hist += [value] * int(m.group(3))

wrong, right, ambiguous, unseen = set(), set(), set(), set()
for f, (tick, due, retrace, start, end) in frames.items():
    aimed = nearestblank(retrace) + (due - tick)
    if f not in seen:
        unseen.add(f)
        continue
    before, after = seen[f]
    # the colour cannot reach the screen before its present began
    lo, hi = blankafter(max(before, start)), blankafter(after)
    if lo != hi:
        ambiguous.add(f)            # a blank fell between the probe's two polls
    elif hi != aimed:
        wrong.add(f)
    else:
        right.add(f)


def pct(v, p):
    v = sorted(v)
    return v[int(p * (len(v) - 1) + 0.5)] if v else float("nan")


own = [(end - retrace) / 1e4 for (tick, due, retrace, start, end) in frames.values()]
ref = [(end - (phase + nearestblank(retrace) * P)) / 1e4
       for (tick, due, retrace, start, end) in frames.values()]
judged = wrong | right
print("blank grid: period %.4f ms (%d blanks), probe %s" % (P / 1e4, nblanks, polls))
print("frames presented %d; seen by the probe %d (ambiguous %d, never seen %d)"
      % (len(frames), len(frames) - len(unseen), len(ambiguous), len(unseen)))
print("%-44s %5d frames (the ring was full %d times)" % ("Vorn: reportdisplayerrors listed", len(listed), full))
print("%-44s %5d frames" % ("probe: shown on a retrace other than due", len(wrong)))
print("  of the frames the probe could judge (%d): both %d, listed only %d, probe only %d"
      % (len(judged), len(wrong & listed), len((listed & judged) - wrong), len(wrong - listed)))
print("  listed but ambiguous or unseen: %d" % len(listed - judged))
# Why the two disagree, frame by frame.  e: how far Vorn's stamp of the
# presenting tick lies after the measured blank's start (a seen blank is
# stamped at its end); ended: the present ended after the aimed blank
# began; shown: the colour reached the screen only after it.
VORNP = 1e7 / 60


def stamperror(retrace):
    return retrace - (phase + nearestblank(retrace) * P)


def cause(f):
    tick, due, retrace, start, end = frames[f]
    aimed = nearestblank(retrace) + (due - tick)
    e = stamperror(retrace) / 1e4
    how = "extrapolated" if f in extrapolated else "seen"
    shown = blankafter(max(seen[f][0], start))
    if shown < aimed:
        return "shown before its aimed blank (%s tick)" % how
    if end <= phase + aimed * P:
        return "present ended before the blank, colour after it (display delay)"
    band = "at the blank (e < 1 ms)" if -0.2 <= e < 1 else \
        "1-3 ms after it" if 1 <= e < 3 else "over 3 ms after it" if e >= 3 else "early"
    return "present ended after the blank; %s tick stamped %s" % (how, band)


def falsecause(f):
    tick, due, retrace, start, end = frames[f]
    how = "extrapolated" if f in extrapolated else "seen"
    e = stamperror(retrace) / 1e4
    if tick >= due:
        return "counted late by Vorn (%s tick, stamp %+.1f ms)" % (how, round(e))
    return "ended after Vorn's next retrace (%s tick, stamp %+.1f ms)" % (how, round(e))


def table(title, fs, why=cause):
    counts = {}
    for f in fs:
        c = why(f)
        counts[c] = counts.get(c, 0) + 1
    print("  %s (%d):" % (title, len(fs)))
    for c, n in sorted(counts.items(), key=lambda x: -x[1]):
        print("    %5d  %s" % (n, c))


table("probe only, by cause", wrong - listed)
table("listed, probe saw it right, by cause", (listed & judged) - wrong, falsecause)
for title, fs in (("all presenting ticks", frames), ("probe only", wrong - listed)):
    es = [stamperror(frames[f][2]) / 1e4 for f in fs]
    ex = [f for f in fs if f in extrapolated]
    print("  %s: %d, extrapolated %d; stamp - blank start median %.2f ms, p90 %.2f, p99 %.2f"
          % (title, len(es), len(ex), pct(es, 0.5), pct(es, 0.9), pct(es, 0.99)))
try:
    ticks = [tuple(map(int, line.split())) for line in open(d + "/ticks.txt")]
except OSError:
    ticks = []
if ticks:
    seenerr = [stamperror(r) / 1e4 for (t, x, r, c) in ticks if not x]
    exerr = [stamperror(r) / 1e4 for (t, x, r, c) in ticks if x]
    calls = [(c - (phase + nearestblank(r) * P)) / 1e4 for (t, x, r, c) in ticks]
    # the tick's count against the grid: blank number minus count, which
    # stays constant while no blank is lost or counted twice
    slips = {}
    for (t, x, r, c) in ticks:
        k = nearestblank(r) - t
        slips[k] = slips.get(k, 0) + 1
    print("ticks %d: seen %d (stamp - blank start median %.2f, p90 %.2f, p99 %.2f ms),"
          " extrapolated %d (median %.2f, p90 %.2f, p99 %.2f ms)"
          % (len(ticks), len(seenerr), pct(seenerr, 0.5), pct(seenerr, 0.9), pct(seenerr, 0.99),
             len(exerr), pct(exerr, 0.5), pct(exerr, 0.9), pct(exerr, 0.99)))
    print("  callback start - blank start: median %.2f, p90 %.2f, p99 %.2f ms;"
          " blank number - count: %s" % (pct(calls, 0.5), pct(calls, 0.9), pct(calls, 0.99),
                                         ", ".join("%d x%d" % kv for kv in sorted(slips.items())[:8])))
print("test mode 16 histogram (Vorn): %d samples, median %.2f ms, p99 %.2f ms"
      % (len(hist), pct(hist, 0.5), pct(hist, 0.99)))
print("pass's own present end - Vorn's retrace: %d frames, median %.2f ms, p99 %.2f ms"
      % (len(own), pct(own, 0.5), pct(own, 0.99)))
print("present end - the grid's blank (reference): median %.2f ms, p99 %.2f ms"
      % (pct(ref, 0.5), pct(ref, 0.99)))
if hist and own:
    print("histogram - own: median %+.2f ms, p99 %+.2f ms (bins are truncated to 0.1 ms)"
          % (pct(hist, 0.5) - pct(own, 0.5), pct(hist, 0.99) - pct(own, 0.99)))
