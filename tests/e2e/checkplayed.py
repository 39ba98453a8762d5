#!/usr/bin/env python3
"""Checks RTs against the sound files Vorn itself played, independently of
Vorn.

    checkplayed.py THRESHOLD RESULTFILE KIND:ITEM:RECORDING:PLAYED...

KIND is a name for the group (bursts, speech).  For each item: its RT is
read from the result file (keyed lines "item RT"); the onset in the item's
recording is the first sample whose magnitude is above THRESHOLD, and in
the played file the first whose magnitude times the path's gain is (the
gain is the median over the items of the recording's peak over the played
file's: Wine's mixer plays a mono sound into both channels at reduced
level, and the onset must be found at the level the voice key hears).  The audio path's latency for the item is the
recording's onset less the played onset (both from clock on); it must lie
within the item (not before clock on), and RT minus the played onset must
equal it within 1 ms.  The line also shows how well the recording from its
onset matches the played file from its onset (normalised correlation of
the next 5 ms, over lags of up to 1 ms): on a loaded machine Wine's mixer
can drop stretches of a playing sound, so this is told, not asserted.  Then each group's mean of RT minus the played onset must
lie within the latencies' spread (smallest to largest, 1 ms either side):
bursts and speech reach the voice key alike.

Prints one line per item and one per group; exit status 1 on a mismatch.
"""
import re
import struct
import sys
import wave

RATE = 22050
SPAN = RATE // 200


def samples(name):
    with wave.open(name, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise ValueError("%s: format %r" % (name, w.getparams()))
        n = w.getnframes()
        return struct.unpack("<%dh" % n, w.readframes(n))


def onset(s, threshold, gain=1.0):
    return next((i for i, x in enumerate(s) if abs(x) * gain > threshold), None)


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ab = sum(x * y for x, y in zip(a, b))
    aa = sum(x * x for x in a)
    bb = sum(y * y for y in b)
    return ab / (aa * bb) ** 0.5 if aa and bb else 0.0


def main():
    threshold = int(sys.argv[1])
    rts = {}
    for line in open(sys.argv[2], errors="replace"):
        m = re.match(r"\s*(\d+)\s+(-?\d+(?:\.\d+)?)\s*$", line)
        if m:
            rts[int(m.group(1))] = float(m.group(2))
    groups, latencies, bad = {}, [], 0
    runs = []
    for spec in sys.argv[3:]:
        kind, item, recording, played = spec.split(":", 3)
        runs.append((kind, int(item), samples(recording), samples(played)))
    ratios = sorted(max(map(abs, rec)) / max(map(abs, ply)) for _, _, rec, ply in runs)
    gain = ratios[len(ratios) // 2]
    print("path gain %.3f" % gain)
    for kind, item, rec, ply in runs:
        ro, po = onset(rec, threshold), onset(ply, threshold, gain)
        if ro is None or po is None or item not in rts:
            print("item %d: onset in the recording %s, in the played file %s, RT %s"
                  % (item, ro, po, rts.get(item)))
            bad = 1
            continue
        best = max(correlation(rec[ro + lag:ro + lag + SPAN], ply[po:po + SPAN])
                   for lag in range(-RATE // 1000, RATE // 1000 + 1) if ro + lag >= 0)
        rt, p = abs(rts[item]), po * 1000 / RATE
        latency = ro * 1000 / RATE - p
        print("%s item %d: played onset %.2f ms, RT %.2f, RT - played %.2f, path latency %.2f, "
              "correlation %.3f" % (kind, item, p, rt, rt - p, latency, best))
        if latency < -1.0 or ro >= len(rec):
            print("item %d: recorded %.2f ms before it was played" % (item, -latency))
            bad = 1
        if abs(rt - p - latency) > 1.0:
            print("item %d: RT - played onset %.2f, path latency %.2f" % (item, rt - p, latency))
            bad = 1
        groups.setdefault(kind, []).append(rt - p)
        latencies.append(latency)
    if latencies:
        low, high = min(latencies) - 1, max(latencies) + 1
        for kind, v in sorted(groups.items()):
            mean = sum(v) / len(v)
            print("%s: mean RT - played onset %.2f ms over %d items; latencies %.2f to %.2f"
                  % (kind, mean, len(v), low + 1, high - 1))
            if not low <= mean <= high:
                bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
