#!/usr/bin/env bash
# Input latency: how long after a key is sent does Vorn stamp it.
#
#   bench/input/inputlatency.sh [PRESSES]      (default 200)
#
# One persistent `xdotool -` sends PRESSES presses of the L key into the
# Xvfb display, 60-140 ms apart, each at a known CLOCK_MONOTONIC time;
# keystamps.exe has the keyboard open through Vorn's device set-up and
# prints each press's stamp on Vorn's clock, converted to the performance
# counter, which under Wine is CLOCK_MONOTONIC in 100 ns units.  For the
# buffered (KEYBOARD) and the numbered (#KEYBOARD) device, idle and with
# two busy cores, it prints the median, 99th percentile, standard
# deviation and maximum of stamp minus send time.  Needs a built x64 tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
presses=${1:-200}
exe=$top/build/x64/bench/keystamps.exe
[ -f "$exe" ] || { echo "inputlatency: build first (scripts/build.sh x64)" >&2; exit 1; }
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
work=$(mktemp -d)
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    winenv_stop
    rm -rf "$work"
}
trap cleanup EXIT

send() {
    python3 - "$presses" <<'PY'
import random, subprocess, sys, time
n = int(sys.argv[1])
x = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE)
time.sleep(0.5)
for _ in range(n):
    time.sleep(random.uniform(0.06, 0.14))
    t = time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 100
    x.stdin.write(b"key l\n")
    x.stdin.flush()
    print(t, flush=True)
x.stdin.close()
x.wait()
PY
}

measure() {
    local device=$1 load=$2
    local seconds=$((presses / 8 + 4))
    wine "$exe" "$device" "$seconds" > "$work/stamps" 2>/dev/null &
    local pid=$!
    for _ in $(seq 200); do grep -q ready "$work/stamps" 2>/dev/null && break; sleep 0.05; done
    send > "$work/sent"
    wait $pid || { echo "$device: keystamps failed" >&2; return; }
    python3 - "$work/sent" "$work/stamps" "$device" "$load" <<'PY'
import statistics, sys
sent = [int(l) for l in open(sys.argv[1])]
lines = open(sys.argv[2]).read().split("\n")
stamps = [float(l.split()[1]) for l in lines if l.startswith("press")]
thread = [l.split()[1] for l in lines if l.startswith("thread")]
lat = []
for s in stamps:
    before = [t for t in sent if t <= s]
    if before:
        lat.append((s - before[-1]) / 1e4)
lat.sort()
if not lat:
    print("%-10s %-6s no presses stamped" % (sys.argv[3], sys.argv[4]))
    sys.exit(0)
p99 = lat[min(len(lat) - 1, int(round(0.99 * (len(lat) - 1))))]
print("%-10s %-9s %-5s %4d/%d presses  median %7.2f  p99 %7.2f  SD %6.2f  max %7.2f ms"
      % (sys.argv[3], thread[0] if thread else "?", sys.argv[4], len(lat), len(sent),
         statistics.median(lat), p99, statistics.pstdev(lat), lat[-1]))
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
