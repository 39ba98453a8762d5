#!/usr/bin/env bash
# The voice key's accuracy in real runs: 30 items for each detector (plain
# and enhanced) with recordvocal, while 1 kHz bursts and a spoken word
# take turns in a private PulseAudio null sink whose monitor Vorn captures
# (as tests/e2e/test_recordvocal.sh sets it up).  For each detector it
# prints the mean, SD and maximum of the item's RT minus the onset found
# in the item's own recording (the first sample above the threshold, read
# from the WAV file by Python; goal 0 +- 1 ms), beside the same for the
# cue position written into the file.
#
#   bench/voicekey/voicekey.sh [ITEMS]     after scripts/build.sh x64
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
items=${1:-30}
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine" || exit 1
. "$top/tests/e2e/lib.sh"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn-voxbench.XXXXXX")
player=
finish() {
    [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
    pulse_stop
    winenv_stop
    rm -rf "$E2E_DIR"
}
trap finish EXIT
pulse_start
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" WINEDEBUG=-all
espeak-ng -w "$E2E_DIR/word.wav" "seven" || exit 1
python3 - "$E2E_DIR" <<'PY'
import math, struct, sys, wave
d, rate = sys.argv[1], 22050
with wave.open(d + "/word.wav", "rb") as w:
    word = list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes())))
burst = [int(16000 * math.sin(2 * math.pi * 1000 * i / rate)) if i < rate * 15 // 100 else 0
         for i in range(rate * 65 // 100)]
with wave.open(d + "/mixed.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    s = (burst + (word + [0] * rate)[:rate]) * 20
    w.writeframes(struct.pack("<%dh" % len(s), *s))
PY
(while :; do paplay --device=vornsink "$E2E_DIR/mixed.wav" || exit 1; done) </dev/null >/dev/null 2>&1 &
player=$!
sleep 1.5
voxkey='HKCU\SOFTWARE\VORN\5\ZeriduzADE_'
for detector in plain enhanced; do
    if [ $detector = plain ]; then params="4000, 0, 30, 100000, 0"; threshold=4000
    else params="1500000, 1, 10, 100000, 0"; threshold=enhanced:220:1500000; fi
    {
        echo "<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><INPUTDEVICE recordvocal 0, 20><INPUTDEVICE zeriduzade 20><VOICEKEY parameters $params><CONTINUOUSRUN><MSFRAMEDURATION 250><TIMEOUT 1300>"
        echo '+999 "+" / * "settle" ;'   # the capture stream's first second
        for i in $(seq "$items"); do echo "+$i \"+\" / * \"$i\" ;"; done
    } > "$E2E_DIR/$detector.itm"
    timeout 600 wine "$top/build/x64/Vorn.exe" -d3d -subjid B -run \
        "$(winepath -w "$E2E_DIR/$detector.itm")" </dev/null >/dev/null 2>&1
    python3 - "$E2E_DIR" "$detector" "$threshold" "$items" <<'PY'
import re, statistics, struct, sys, wave
d, detector, threshold, items = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rts = {}
for line in open(d + "/" + detector + ".qeb", errors="replace"):
    m = re.match(r"\s*(\d+)\s+(-?\d+(?:\.\d+)?)\s*$", line)
    if m:
        rts[int(m.group(1))] = abs(float(m.group(2)))
def onset(samples):
    if threshold.startswith("enhanced"):
        _, n, limit = threshold.split(":")
        # the window's sum: every sample so far until the ring is full,
        # then the newest n - 1
        n, limit, total = int(n), int(limit), 0
        for i, x in enumerate(samples):
            total += abs(x)
            if i >= n - 1:
                total -= abs(samples[i - n + 1])
            if total > limit:
                return i
        return None
    return next((i for i, x in enumerate(samples) if abs(x) > int(threshold)), None)
diffs, cues = [], []
for i in range(1, items + 1):
    try:
        w = wave.open("%s/%sB%d.WAV" % (d, detector, i))
    except FileNotFoundError:
        continue
    s = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
    data = open("%s/%sB%d.WAV" % (d, detector, i), "rb").read()
    cue = struct.unpack_from("<I", data, 62 + 2 * len(s))[0]
    o = onset(s)
    if o is None or i not in rts or rts[i] >= 1300:
        continue
    diffs.append(rts[i] - o * 1000 / 22050)
    cues.append((cue - o) * 1000 / 22050)
def show(name, v):
    if len(v) < 2:
        print("%-9s %-34s %d items" % (detector, name, len(v))); return
    print("%-9s %-34s n=%2d mean %+6.2f ms  SD %5.2f  max |%5.2f|" % (
        detector, name, len(v), statistics.mean(v), statistics.stdev(v), max(abs(x) for x in v)))
show("RT - onset in own recording", diffs)
show("cue - onset in own recording", cues)
PY
    for k in Threshold Enhanced WindowDuration SibThreshold HighFreqFilter; do
        wine reg delete "$voxkey$k" /f >/dev/null 2>&1
    done
done
echo "RT - onset in the played file and the detection latency need Vorn to play"
echo "the sounds itself (sound files are not loaded yet); not measured here."
