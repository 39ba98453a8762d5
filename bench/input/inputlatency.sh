#!/usr/bin/env bash
# Input latency of a real run beside a bare reference: how long after a key
# is sent does Vorn stamp it, and how long does a program that only reads
# the keyboard take on the same Wine, X server and load.  With "clicks" the
# same for clicks of the left mouse button.
#
#   bench/input/inputlatency.sh [PRESSES] [clicks]     (default 200 keys)
#
# The automatic subject (tests/e2e/subject.py) sends PRESSES presses of the
# L key through one persistent `xdotool -`, 60-140 ms apart, and logs when
# it sent each one on CLOCK_MONOTONIC_RAW in 100 ns units: under Wine that
# is the performance counter, the clock of every stamp below (not
# CLOCK_MONOTONIC, which differs from it by however much the clock has been
# slewed since boot).
#
# Vorn runs one item recording every press (ZILLIONRESPONSES), read as the
# keyboard by name (KEYBOARD) and by number (#KEYBOARD), both through
# DirectInput's buffer.  It runs as VornBench.exe (bench/CMakeLists.txt):
# Vorn whose runs write their clock on's place on the counter to
# diagnostics.txt; each press's stamp on the counter is then that place
# plus its recorded time, and its latency is that stamp less its send time,
# exactly.
#
# The reference is bench/input/keyprobe.exe (DirectInput keyboard,
# buffered, event notification, time-critical reading thread) with its
# window thread pumping messages in a busy loop (pump), spinning 50 ms at a
# time without pumping (spin) and spinning with a zero-time message wait on
# every turn (spinwait, what Vorn's run loop does while it may not pump).
#
# Clicks: the subject clicks the screen's centre (xdotool mousemove and
# click); Vorn reads them as a 2D pointer device (2DINPUTDEVICE mouse, one
# region over the whole screen), stamped when its display window handles
# the button-down message; the reference is keyprobe.exe in click mode,
# whose pumping window thread stamps the same message in its window
# procedure.
#
# All of it runs idle and again with two busy cores, in this one run; it
# prints per line the median, 99th percentile, standard deviation and
# maximum of stamp - send, in ms, and the machine's load average.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
presses=${1:-200}
kind=${2:-keys}
case $kind in
    keys) key=l ;;
    clicks) key= ;;
    *) echo "usage: inputlatency.sh [PRESSES] [clicks]" >&2; exit 2 ;;
esac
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
read -r width height < <(xdotool getdisplaygeometry)
[ -n "$key" ] || key="c:$((width / 2)):$((height / 2))"

# The plan: one item, PRESSES presses at random gaps after its clock on.
python3 - "$presses" "$key" > "$work/plan" <<'PY'
import random, sys
t, keys = 300, []
for _ in range(int(sys.argv[1])):
    keys.append("%s@%d" % (sys.argv[2], t))
    t += random.randint(60, 140)
print("= - " + ",".join(keys))
PY
limit=$(( presses * 140 + 3000 ))

# stamp - send for every press: label, load, then lines "send stamp" in
# 100 ns units on stdin.
report() {
    python3 -c '
import os, statistics, sys
label, load, wanted = sys.argv[1], sys.argv[2], int(sys.argv[3])
lat = sorted((s - t) / 1e4 for t, s in (map(int, l.split()) for l in sys.stdin))
if not lat:
    print("%-16s %-5s nothing recorded" % (label, load)); sys.exit(0)
n = len(lat)
print("%-16s %-5s %4d/%d  median %7.2f  p99 %7.2f  SD %6.2f  max %7.2f ms  (load %.1f)"
      % (label, load, n, wanted, statistics.median(lat),
         lat[min(n - 1, int(round(0.99 * (n - 1))))], statistics.pstdev(lat), lat[-1],
         os.getloadavg()[0]))
' "$1" "$2" "$presses"
}

sends() {
    awk '$1 == "sent" { print $6 }' "$1"
}

vorn() {
    local device=$1 load=$2 devices="<INPUTDEVICE $1>"
    [ "$device" = mouse ] &&
        devices="<INPUTDEVICE KEYBOARD><2DINPUTDEVICE mouse all 0,0,$width,$height>"
    printf '<VIDEOMODE DESKTOP>%s<ZILLIONRESPONSES %d><CONTINUOUSRUN><MSFRAMEDURATION 500><TIMEOUT %d>\r\n' \
        "$devices" $((presses * 2 + 10)) $limit > "$work/latency.itm"
    printf '=1 <BGC 8008008> "+" / <BGC 16016016> * "press" ;\r\n0 "done" ;\r\n' \
        >> "$work/latency.itm"
    rm -f "$work/latency.zil" "$work/diagnostics.txt"
    # Vorn writes diagnostics.txt beside itself.
    cp "$top/build/x64/bench/VornBench.exe" "$work/"
    (autosubject_run "$work/VornBench.exe" "$top/build/x64/tools/vblank.exe" \
        "$work/latency.itm" "$work/plan" "$work/log" $((limit / 1000 + 60))) || true
    python3 - "$work/log" "$work/latency.zil" "$work/diagnostics.txt" <<'PY' | report "Vorn $device" "$load"
import re, sys
log, zil, diag = sys.argv[1:4]
sent = [int(l.split()[5]) for l in open(log) if l.startswith("sent ")]
try:
    text = open(zil, "rb").read().decode("latin-1")
    anchor = re.search(r"Bench anchor: timebase (-?\d+), ([0-9.]+) counts per ms, "
                       r"clock on (-?[0-9.]+) ms", open(diag, "rb").read().decode("latin-1"))
except OSError:
    sys.exit(0)
if not anchor:
    sys.exit(0)
base, perms, on = int(anchor.group(1)), float(anchor.group(2)), float(anchor.group(3))
if perms != 1e4:
    sys.exit("the performance counter does not count 100 ns units")
item = text[text.rfind("Item 1"):]
stamps = [float(m.group(1)) for m in re.finditer(r" (-?[0-9.]+),\+", item)]
for t, rt in zip(sent, stamps):
    print(t, round(base + (on + rt) * perms))
PY
}

probe() {
    local mode=$1 load=$2
    rm -f "$work/probe.out"
    # The subject watches before the probe's window shows its colours.
    python3 "$top/tests/e2e/subject.py" "$work/plan" "$work/log" \
        --vblank "$work/log.vblank" --timeout $((limit / 1000 + 30)) &
    local pid=$!
    sleep 1
    wine "$top/build/x64/bench/input/keyprobe.exe" "$mode" "$presses" \
        "$(winepath -w "$work/probe.out")" </dev/null >/dev/null 2>&1 || true
    wait $pid || true
    [ -f "$work/probe.out" ] || { echo "probe $mode $load: no stamps"; return; }
    paste -d' ' <(sends "$work/log") <(awk '$1 == "stamp" { print $2 }' "$work/probe.out") |
        awk 'NF == 2' | report "probe $mode" "$load"
}

# The load runs at nice 0, as other work on the machine would, not at the
# nice value winenv_start gives this shell.
busyloop() {
    exec python3 -c 'import os; os.setpriority(os.PRIO_PROCESS, 0, 0); os.execvp("sh", ["sh", "-c", "while :; do :; done"])'
}

wine "$top/build/x64/tools/vblank.exe" 500 > "$work/log.vblank" 2>/dev/null </dev/null
for load in idle busy; do
    if [ $load = busy ]; then
        for _ in 1 2; do busyloop & busy+=($!); done
    fi
    whats=("probe pump" "vorn KEYBOARD" "vorn #KEYBOARD" "probe spinwait" "probe spin")
    [ "$kind" = clicks ] && whats=("probe click" "vorn mouse")
    for what in "${whats[@]}"; do
        set -- $what
        $1 "$2" $load
    done
done
