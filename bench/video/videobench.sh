#!/usr/bin/env bash
# Digital video's pacing: 10 s test videos (uncompressed RGB at 30 and 25
# pictures a second, made by tests/e2e/makevideo.py) played in a real run
# under Direct3D and DirectDraw on the Xvfb display, with tools/pixelprobe
# reading each picture's number off the screen on the performance counter
# and tools/vblank giving the display's retrace period in the same run.
# Prints per video and renderer: pictures presented per second against the
# source's rate, frames played against expected (Vorn's "Played %d frames
# of %d" line), the count of "VMR9 signalling failure" lines, pictures
# skipped, and how many retraces each picture stayed on the screen (the
# goal: no failure, no skip, a 30 fps picture held exactly 2 retraces).
# Usage: bench/video/videobench.sh [SECONDS]    (needs build/x64)
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
build=$top/build/x64
. "$top/scripts/winenv.sh"
winenv_start "$build/wine" || exit 1
trap winenv_stop EXIT
work=$(mktemp -d)
cp "$build/Vorn.exe" "$work/"
for fps in 30 25; do
    python3 "$top/tests/e2e/makevideo.py" avi "$work/v$fps.avi" $fps "$seconds" rgb || exit 1
done
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
left=$(( (width - 160) / 2 )); top_=$(( (height - 120) / 2 ))
period=$(wine "$build/tools/vblank.exe" 1000 2>/dev/null | tr -d '\r' | python3 -c '
import sys
f = None; e = []
for l in sys.stdin:
    w = l.split()
    if w[0] == "freq": f = int(w[1])
    if w[0] == "edge": e.append(int(w[1]))
d = sorted(b - a for a, b in zip(e, e[1:]))
print("%.4f" % (d[len(d) // 2] * 1000.0 / f) if d and f else "16.6667")')
echo "retrace period ${period} ms"
printf '%-5s %-11s %8s %8s %14s %9s %6s  %s\n' fps renderer "pics/s" source "played/expect" failures skips "retraces held (count)"
for fps in 30 25; do
    for renderer in -d3d -ddoverride; do
        printf '<VIDEOMODE DESKTOP><CONTINUOUSRUN>\n1 <DIGITALVIDEO> "v%d" ;\n0 "end" ;\n' $fps > "$work/v.itm"
        rm -f "$work/diagnostics.txt"
        wine "$build/tools/pixelprobe.exe" $left $top_ 160 120 $(( seconds * 1000 + 30000 )) \
            </dev/null >"$work/probe.txt" 2>&1 &
        probe=$!
        (cd "$work" && wine ./Vorn.exe $renderer -run "$(winepath -w "$work/v.itm")" </dev/null >/dev/null 2>&1)
        kill $probe 2>/dev/null; wait $probe 2>/dev/null
        tr -d '\r' < "$work/diagnostics.txt" > "$work/diag.txt"
        played=$(sed -n 's/^Played \([0-9]*\) frames of \([0-9]*\) in .*/\1\/\2/p' "$work/diag.txt" | head -1)
        failures=$(grep -c 'VMR9 signalling failure' "$work/diag.txt")
        python3 - "$work/probe.txt" "$fps" "$renderer" "${played:-?}" "$failures" "$period" <<'PY'
import collections, sys
path, fps, renderer, played, failures, period = sys.argv[1:]
freq, stamps = None, []
for line in open(path):
    w = line.split()
    if w and w[0] == "freq":
        freq = int(w[1])
    elif w and w[0] == "pic" and int(w[2]) >= 0:
        stamps.append((int(w[1]), int(w[2])))
if not stamps or not freq:
    print("%-5s %-11s no pictures seen" % (fps, renderer))
    sys.exit(0)
skips = sum(1 for a, b in zip(stamps, stamps[1:]) if b[1] > a[1] + 1)
held = collections.Counter()
for a, b in zip(stamps, stamps[1:]):
    held[round((b[0] - a[0]) * 1000.0 / freq / float(period))] += 1
span = (stamps[-1][0] - stamps[0][0]) / float(freq)
rate = (len(stamps) - 1) / span if span > 0 else 0
print("%-5s %-11s %8.2f %8d %14s %9s %6d  %s" % (fps, renderer, rate, int(fps), played, failures,
      skips, " ".join("%d(%d)" % kv for kv in sorted(held.items()))))
PY
    done
done
rm -rf "$work"
