#!/usr/bin/env bash
# Is the display-error report honest?  frame_bench's 2,000-frame sequence
# (frames of 1, 2 and 5 retraces, relentless polling, two busy threads
# beside it) runs in test mode 16 while pixelprobe, a native program,
# watches the screen's centre pixel on CLOCK_MONOTONIC_RAW (Wine's
# performance counter).  Every frame clears to a colour of its own, so the
# probe tells which frame the screen shows and from when; a bare raster
# poll before the pass gives Wine's blank times.  analyse.py then sets the
# frames reportdisplayerrors listed beside those the probe saw appear on a
# retrace other than their due one, and test mode 16's histogram beside
# the pass's own present-end-minus-retrace times (median and p99).
#
#   bench/frame/displayerrors.sh [LOADTHREADS]     after scripts/build.sh x64
#
# With KEEP=1 the probe's and the pass's files are kept (the folder is
# named at the end) for analyse.py to read again.  With NOPROBE=1 no probe
# runs and analyse.py takes each colour to reach the screen between its
# present's start and end (Xvfb shows a present at once): on two cores
# with busy threads beside it, the probe's stream of screen reads stalled
# Wine's presents for minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
load=${1:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-displayerrors.XXXXXX")
probe=
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
cleanup() {
    [ -n "$probe" ] && kill "$probe" 2>/dev/null || true
    winenv_stop
    if [ "${KEEP:-0}" = 1 ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
cc -O2 -o "$work/pixelprobe" "$top/bench/frame/pixelprobe.c" -lX11
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; screen ${width}x${height}"
wine "$top/build/x64/bench/frame/frame_bench.exe" -probe "$(winepath -w "$work")" -load "$load" \
    </dev/null >"$work/bench.txt" 2>&1 &
bench=$!
# The probe starts once the display is set up (the raster poll writes
# blanks.txt for 2 s before the pass): on few cores, its stream of screen
# reads held the display's set-up back for minutes.
if [ "${NOPROBE:-0}" != 1 ]; then
    while [ ! -e "$work/blanks.txt" ] && kill -0 "$bench" 2>/dev/null; do sleep 0.1; done
    "$work/pixelprobe" $((width / 2)) $((height / 2)) 900 "$work/probe.txt" &
    probe=$!
fi
wait "$bench" || true
tr -d '\r' <"$work/bench.txt"
if [ -n "$probe" ]; then
    kill -TERM "$probe"
    wait "$probe" || true
    probe=
fi
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
python3 "$top/bench/frame/analyse.py" "$work"
