#!/usr/bin/env bash
# The voice key's accuracy in real runs: 30 items (or ITEMS) for each
# detector (plain and enhanced) with recordvocal, in which Vorn itself
# plays, at clock on, a 1 kHz burst or a spoken word (espeak-ng) at a known
# place in its file, into a private PulseAudio null sink whose monitor it
# captures (as tests/e2e/test_recordvocal.sh sets it up).  Run with
# VornBench.exe, whose voice key writes where each onset lay, when the wake
# that found it began and when the job stood in the response state, and its
# thread's processor time over its wakes.  For each detector it prints the
# mean, SD and maximum of:
#   - RT - the onset in the item's own recording (the reference: the first
#     sample over the threshold, or the enhanced window's first sum over
#     it, found by Python in the WAV file; goal 0 +- 1 ms), and the cue
#     position against the same onset;
#   - RT - the onset in the played file (the reference: the same rule on
#     the file Vorn played, at the level the path delivers it): the audio
#     path's latency, reported only;
#   - the detection latency, from the onset to the response state (7);
# and the voice-key thread's processor time per wake.
#
#   bench/voicekey/voicekey.sh [ITEMS]     after scripts/build.sh x64
#
# With KEEP=1 the run's files are kept (the folder is named at the end).
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
items=${1:-30}
exe="$top/build/x64/bench/VornBench.exe"
[ -f "$exe" ] || { echo "no $exe: build the x64 tree first" >&2; exit 1; }
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1 || exit 1
. "$top/tests/e2e/lib.sh"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn-voxbench.XXXXXX")
voxkey='HKCU\SOFTWARE\VORN\5\ZeriduzADE_'
finish() {
    for k in Threshold Enhanced WindowDuration SibThreshold HighFreqFilter; do
        wine reg delete "$voxkey$k" /f >/dev/null 2>&1
    done
    pulse_stop
    winenv_stop
    if [ "${KEEP:-0}" = 1 ]; then echo "files kept in $E2E_DIR"; else rm -rf "$E2E_DIR"; fi
}
trap finish EXIT
pulse_start
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" WINEDEBUG=-all
espeak-ng -w "$E2E_DIR/word.wav" "seven" || exit 1
# The played files: bursts and the word, each at its own place.
sounds=(b150 w200 b300 w350 b450 w500)
python3 "$top/tests/e2e/playedsounds.py" "$E2E_DIR" "${sounds[@]}" || exit 1
# Vorn writes diagnostics.txt beside itself: a copy here keeps it with the run.
cp "$exe" "$E2E_DIR/VornBench.exe" || exit 1
exe="$E2E_DIR/VornBench.exe"
cd "$E2E_DIR" || exit 1
echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $items items per detector"
for detector in plain enhanced; do
    if [ $detector = plain ]; then params="4000, 0, 30, 100000, 0"; threshold=4000
    else params="250000, 1, 10, 100000, 0"; threshold=enhanced:220:250000; fi
    {
        echo "<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><INPUTDEVICE recordvocal 0, 20><INPUTDEVICE zeriduzade 20><VOICEKEY parameters $params><CONTINUOUSRUN><MSFRAMEDURATION 250><TIMEOUT 2000>"
        echo '+999 "+" / * <SOUND> "b150" / "settle" ;'   # the capture stream's first second
        for i in $(seq "$items"); do
            echo "+$i \"+\" / * <SOUND> \"${sounds[$(( (i - 1) % 6 ))]}\" / \"$i\" ;"
        done
        echo '0 "end" ;'
    } > "$detector.itm"
    rm -f diagnostics.txt
    timeout 900 wine "$exe" -d3d -subjid B -run "$(winepath -w "$E2E_DIR/$detector.itm")" \
        </dev/null >/dev/null 2>&1
    echo "  ($detector run ended with $?; load average $(cut -d' ' -f1-3 /proc/loadavg))"
    played=$(for i in $(seq "$items"); do printf '%s ' "${sounds[$(( (i - 1) % 6 ))]}"; done)
    python3 - "$E2E_DIR" "$detector" "$threshold" "$items" "$played" <<'PY'
import re, statistics, struct, sys, wave
d, detector, threshold, items, played = sys.argv[1:6]
items, played = int(items), played.split()
RATE = 22050
rts = {}
for line in open(d + "/" + detector + ".qeb", errors="replace"):
    m = re.match(r"\s*(\d+)\s+(-?\d+(?:\.\d+)?)\s*$", line)
    if m:
        rts[int(m.group(1))] = float(m.group(2))
bench = {}
wakes = cpu = None
for line in open(d + "/diagnostics.txt", errors="replace"):
    m = re.search(r"Bench voicekey: item (\d+) onset ([-\d.]+) woke ([-\d.]+) state (\d+) at ([-\d.]+), "
                  r"(\d+) wakes, cpu ([\d.]+) ms", line)
    if m:
        bench[int(m.group(1))] = (float(m.group(2)), float(m.group(3)), int(m.group(4)), float(m.group(5)))
        wakes, cpu = int(m.group(6)), float(m.group(7))
def samples(name):
    with wave.open(name, "rb") as w:
        return struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
def onset(s, gain=1.0):
    if gain != 1.0:
        s = [int(x * gain) for x in s]
    if threshold.startswith("enhanced"):
        _, n, limit = threshold.split(":")
        # the window's sum: every sample so far until the ring is full,
        # then the newest n - 1
        n, limit, total = int(n), int(limit), 0
        for i, x in enumerate(s):
            total += abs(x)
            if i >= n - 1:
                total -= abs(s[i - n + 1])
            if total > limit:
                return i
        return None
    return next((i for i, x in enumerate(s) if abs(x) > int(threshold)), None)
# Wine's mixer plays a mono sound into both channels at reduced level: the
# played file's onset is found at the level the voice key hears, the
# path's gain being the median over the items of the recording's peak over
# the played file's.
ratios = []
for i in range(1, items + 1):
    try:
        r = samples("%s/%sB%d.WAV" % (d, detector, i))
    except (FileNotFoundError, wave.Error):
        continue
    if r:
        ratios.append(max(map(abs, r)) / max(map(abs, samples("%s/%s.wav" % (d, played[i - 1])))))
ratios.sort()
gain = ratios[len(ratios) // 2] if ratios else 1.0
own, cues, path, detect, states, missing = [], [], [], [], {}, []
for i in range(1, items + 1):
    name = "%s/%sB%d.WAV" % (d, detector, i)
    try:
        s = samples(name)
    except (FileNotFoundError, wave.Error):
        missing.append(i); continue
    data = open(name, "rb").read()
    cue = struct.unpack_from("<I", data, 62 + 2 * len(s))[0]
    o = onset(s)
    p = onset(samples("%s/%s.wav" % (d, played[i - 1])), gain)
    if o is None or p is None or i not in rts or rts[i] <= 0:
        missing.append(i); continue
    rt = rts[i]
    own.append(rt - o * 1000 / RATE)
    cues.append((cue - o) * 1000 / RATE)
    path.append(rt - p * 1000 / RATE)
    if i in bench:
        on, woke, state, at = bench[i]
        detect.append(at - on)
        states[state] = states.get(state, 0) + 1
def show(name, v, unit="ms"):
    if len(v) < 2:
        print("%-9s %-44s %d items" % (detector, name, len(v))); return
    print("%-9s %-44s n=%2d mean %+8.2f %s  SD %6.2f  max |%7.2f|" % (
        detector, name, len(v), statistics.mean(v), unit, statistics.stdev(v), max(abs(x) for x in v)))
show("Vorn RT - onset in own recording (ref)", own)
show("Vorn cue - onset in own recording (ref)", cues)
show("Vorn RT - onset in the played file (ref)", path)
show("detection latency, onset to state 7", detect)
print("%-9s response state at the firing: %s; items without a usable onset or RT: %s" % (
    detector, ", ".join("%d x%d" % kv for kv in sorted(states.items())) or "-",
    " ".join(map(str, missing)) or "none"))
print("%-9s path gain %.3f (recorded peak over played peak, median)" % (detector, gain))
if wakes:
    print("%-9s voice-key thread: %d wakes, %.2f ms CPU, %.1f us per wake" % (
        detector, wakes, cpu, 1000 * cpu / wakes))
PY
    for k in Threshold Enhanced WindowDuration SibThreshold HighFreqFilter; do
        wine reg delete "$voxkey$k" /f >/dev/null 2>&1
    done
done
