"""analyse.py: the display-error benchmark's verdict (see displayerrors.sh).

Reads, from the folder given: blanks.txt (Wine's blank starts seen by a
bare raster poll, as counter brackets), frames.txt (per presented frame:
number, tick, due tick, Vorn's retrace time of the tick, present start
and end), probe.txt (the pixel probe's colour changes, as counter
brackets) and diag.txt (Vorn's display-error report and test mode 16's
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


def grid():
    """The blank period and phase (counter units) from the tight brackets."""
    marks = []
    for line in open(d + "/blanks.txt"):
        lo, hi = map(int, line.split())
        if hi - lo < 2000:                  # 0.2 ms
            marks.append((lo + hi) / 2)
    if len(marks) < 10:
        sys.exit("too few blanks seen by the raster poll (%d)" % len(marks))
    a = marks[0]
    ns = [round((m - a) / NOMINAL) for m in marks]
    mn, mm = statistics.mean(ns), statistics.mean(marks)
    period = sum((n - mn) * (m - mm) for n, m in zip(ns, marks)) / sum((n - mn) ** 2 for n in ns)
    if abs(period - NOMINAL) < 5:           # within 0.5 us: the nominal 60 Hz
        period = NOMINAL
    # the phase: every blank lies after its bracket's start, so the
    # latest start, folded onto the grid around the first mark
    def fold(x):
        r = (x - a) % period
        return r - period if r > period / 2 else r
    phase = a + max(fold(int(line.split()[0])) for line in open(d + "/blanks.txt")
                    if int(line.split()[1]) - int(line.split()[0]) < 2000)
    return period, phase, len(marks)


P, phase, nblanks = grid()


def blankafter(t):
    """The number of the first blank at or after counter t."""
    return math.ceil((t - phase) / P)


def nearestblank(t):
    return round((t - phase) / P)


frames = {}
for line in open(d + "/frames.txt"):
    f, tick, due, retrace, start, end = map(int, line.split())
    frames[f] = (tick, due, retrace, start, end)

seen = {}
polls = ""
for line in open(d + "/probe.txt"):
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
    lo, hi = blankafter(before), blankafter(after)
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
# Why the report missed the others: Vorn's time of the presenting tick's
# retrace lies off the measured blank (its clock had lost or extrapolated
# retraces), or the present ended after the blank it aimed at by the grid
# while Vorn's own retrace time said it was in time.
off, ended, other = 0, 0, 0
for f in wrong - listed:
    tick, due, retrace, start, end = frames[f]
    aimed = nearestblank(retrace) + (due - tick)
    if abs(retrace - (phase + nearestblank(retrace) * P)) > 1e4:
        off += 1
    elif end > phase + aimed * P:
        ended += 1
    else:
        other += 1
print("  probe only: Vorn's retrace time over 1 ms off the blank %d, present ended after the"
      " aimed blank %d, other %d" % (off, ended, other))
print("test mode 16 histogram (Vorn): %d samples, median %.2f ms, p99 %.2f ms"
      % (len(hist), pct(hist, 0.5), pct(hist, 0.99)))
print("pass's own present end - Vorn's retrace: %d frames, median %.2f ms, p99 %.2f ms"
      % (len(own), pct(own, 0.5), pct(own, 0.99)))
print("present end - the grid's blank (reference): median %.2f ms, p99 %.2f ms"
      % (pct(ref, 0.5), pct(ref, 0.99)))
if hist and own:
    print("histogram - own: median %+.2f ms, p99 %+.2f ms (bins are truncated to 0.1 ms)"
          % (pct(hist, 0.5) - pct(own, 0.5), pct(hist, 0.99) - pct(own, 0.99)))
