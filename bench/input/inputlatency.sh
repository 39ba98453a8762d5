#!/usr/bin/env bash
# Input latency of a real run: how long after a key is sent does Vorn
# stamp it.
#
#   bench/input/inputlatency.sh [PRESSES]      (default 200)
#
# Vorn.exe runs one item that records every key press (ZILLIONRESPONSES)
# on the Xvfb display; the automatic subject (tests/e2e/subject.py) sends
# PRESSES presses of the L key through one persistent `xdotool -`, 60-140 ms
# apart, at known CLOCK_MONOTONIC times after the item's clock-on retrace.
# Under Wine the performance counter, and so Vorn's clock, is
# CLOCK_MONOTONIC in 100 ns units, so each press's latency is its recorded
# time after the clock on less the time after the clock on at which it was
# sent.  The clock on is a retrace near the one on which the subject saw the
# item's frame (under Wine a frame shows as soon as it is presented, ahead
# of its retrace), so the latency is known up to whole retraces: the
# smallest reading under which no press comes before it was sent is
# printed (it may be low by a multiple of 16.7 ms; the spread is exact).  For the
# keyboard by name (KEYBOARD) and by number (#KEYBOARD; both are read
# through DirectInput's buffer: a keyboard is no polled device), idle and
# with two busy cores, it prints the median, 99th percentile, standard
# deviation and maximum.  Builds the x64 tree first.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
presses=${1:-200}
"$top/scripts/build.sh" x64 >/dev/null
. "$top/scripts/winenv.sh"
. "$top/scripts/autosubject.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
work=$(mktemp -d); [ -n "${KEEP:-}" ] && echo "files in $work"
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    winenv_stop
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The plan: one item, PRESSES presses at random gaps after its clock on.
python3 - "$presses" > "$work/plan" <<'PY'
import random, sys
t, keys = 300, []
for _ in range(int(sys.argv[1])):
    keys.append("l@%d" % t)
    t += random.randint(60, 140)
print("= - " + ",".join(keys))
PY
limit=$(( presses * 140 + 3000 ))

measure() {
    local device=$1 load=$2
    printf '<VIDEOMODE DESKTOP><INPUTDEVICE %s><ZILLIONRESPONSES %d><CONTINUOUSRUN><MSFRAMEDURATION 500><TIMEOUT %d>\r\n' \
        "$device" $((presses * 2 + 10)) $limit > "$work/latency.itm"
    printf '=1 <BGC 8008008> "+" / <BGC 16016016> * "press" ;\r\n0 "done" ;\r\n' \
        >> "$work/latency.itm"
    rm -f "$work/latency.zil"
    autosubject_run "$top/build/x64/Vorn.exe" "$top/build/x64/tools/vblank.exe" \
        "$work/latency.itm" "$work/plan" "$work/log" $((limit / 1000 + 60)) || true
    python3 - "$work/log" "$work/latency.zil" "$device" "$load" "$top/tests/e2e" <<'PY'
import re, statistics, sys
sys.path.insert(0, sys.argv[5])
from subject import retracegrid
log, zil, device, load = sys.argv[1:5]
period, _ = retracegrid(log + ".vblank")
on = [int(l.split()[2]) for l in open(log) if l.startswith("on ")]
sent = [int(l.split()[5]) for l in open(log) if l.startswith("sent ")]
try:
    text = open(zil, "rb").read().decode("latin-1")
except OSError:
    print("%-10s %-5s no result file" % (device, load)); sys.exit(0)
item = text[text.rfind("Item 1"):]
stamps = [float(m.group(1)) for m in re.finditer(r" (-?[0-9.]+),\+", item)]
if not on or not stamps:
    print("%-10s %-5s nothing recorded" % (device, load)); sys.exit(0)
n = min(len(stamps), len(sent))
# The clock on is a whole number of retraces from the subject's sighting;
# of those places, the one that leaves the least latency that is still no
# less than 0 (within 3 ms).
readings = []
for k in range(-3, 4):
    clockon = on[0] + k * period
    lat = sorted(stamps[i] - (sent[i] - clockon) / 1e4 for i in range(n))
    if lat[0] >= -3:
        readings.append(lat)
lat = min(readings, key=lambda l: l[0])
p99 = lat[min(n - 1, int(round(0.99 * (n - 1))))]
print("%-10s %-5s %4d/%d presses  median %7.2f  p99 %7.2f  SD %6.2f  max %7.2f ms"
      % (device, load, len(stamps), len(sent), statistics.median(lat), p99,
         statistics.pstdev(lat), lat[-1]))
PY
}

for load in idle busy; do
    if [ $load = busy ]; then
        for _ in 1 2; do (while :; do :; done) & busy+=($!); done
    fi
    for device in KEYBOARD '#KEYBOARD'; do
        measure "$device" $load
    done
done
