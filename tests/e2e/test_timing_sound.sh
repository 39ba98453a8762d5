#!/usr/bin/env bash
# Sound timing through a real audio path: a private PulseAudio server with
# a null sink (Wine's winepulse driver plays into it), its monitor recorded
# with parec while the unit test soundtiming.* runs four tones of distinct
# pitch as sound frames of a run.  Each tone must be found in the
# recording, in order and at its pitch, and the tones must start at the
# separations their frames' retraces ask for.  Wine's DirectSound mixes in
# 10 ms periods, so a start lands on that grid: the tolerance is one
# period, which still tells a tone a retrace (16.7 ms) off.
# Runs alone: judges the timing of sounds.
set -u
. "$E2E_LIB"
e2e_init
[ -f "${TESTVORN_EXE:-}" ] || fail "TESTVORN_EXE does not name test_vorn.exe"
for tool in pulseaudio pactl parec od; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/setup.sh installs PulseAudio)"
done

# The server lives in the scratch folder; Wine finds it through
# XDG_RUNTIME_DIR.
export XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulse= rec=
stopaudio() {
    [ -n "$rec" ] && kill "$rec" 2>/dev/null && wait "$rec" 2>/dev/null
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
    rec= pulse=
}
trap 's=$?; stopaudio; (exit $s); e2e_cleanup' EXIT
HOME="$E2E_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --disallow-module-loading=no -L 'module-native-protocol-unix auth-anonymous=1' \
    -L 'module-null-sink sink_name=vornsink rate=44100' \
    </dev/null >"$E2E_DIR/pulse.log" 2>&1 &
pulse=$!
for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { cat "$E2E_DIR/pulse.log" >&2; fail "the private PulseAudio server did not start"; }
pactl set-default-sink vornsink

# The first sounds a fresh wineserver plays through a new PulseAudio server
# can be lost while Wine's audio driver sets the endpoint up: a run first
# warms the path, unrecorded.
wine "$TESTVORN_EXE" --gtest_filter='soundtiming.*' </dev/null >/dev/null 2>&1
parec -d vornsink.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=5 \
    >"$E2E_DIR/rec.raw" 2>"$E2E_DIR/parec.err" &
rec=$!
# The run loops a low pilot tone until the recording holds it, so the
# measured tones go out only through a stream that is known to reach the
# monitor (a fresh stream can drop its first few hundred milliseconds);
# the go file tells the run it was heard.
VORN_SOUNDTIMING_LOG=$(e2e_winepath "$E2E_DIR/separations.txt") \
VORN_SOUNDTIMING_GO=$(e2e_winepath "$E2E_DIR/go") \
    wine "$TESTVORN_EXE" --gtest_filter='soundtiming.*' </dev/null >"$E2E_DIR/test.out" 2>&1 &
run=$!
python3 - "$E2E_DIR/rec.raw" "$E2E_DIR/go" <<'PY' || { wait $run; fail "the pilot tone never reached the recording"; }
import array, os, sys, time
rec, go = sys.argv[1], sys.argv[2]
seen, deadline = 0, time.time() + 20
while time.time() < deadline:
    size = os.path.getsize(rec) & ~1 if os.path.exists(rec) else 0
    if size > seen:
        with open(rec, "rb") as f:
            f.seek(seen)
            samples = array.array("h", f.read(size - seen))
        seen = size
        if sum(1 for x in samples if abs(x) >= 500) >= 441:
            open(go, "w").close()
            sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
PY
wait $run || { cat "$E2E_DIR/test.out" >&2; fail "the sound run failed"; }
sleep 1
stopaudio
[ -s "$E2E_DIR/separations.txt" ] || { cat "$E2E_DIR/test.out" >&2; fail "the sound run wrote no separations"; }

# Onsets: the first sample above the silence level after 5 ms of silence
# (the tones last 25 ms, so even the two 50 ms apart leave a gap when the
# mixer's period moves one of them); the pitch from the zero crossings of
# the next 20 ms.
od -An -v -td2 -w2 "$E2E_DIR/rec.raw" | awk '
    { x = $1 + 0; a = x < 0 ? -x : x
      if (counting) {
          if ((x >= 0) != (prev >= 0)) crossings++
          prev = x
          if (++seen == 882) { printf "%.3f %.0f\n", onset, crossings / 2 / 0.020; counting = 0 }
      }
      if (a >= 500 && quiet >= 220 && !counting) { onset = NR * 1000 / 44100; counting = 1; seen = 0; crossings = 0; prev = x }
      quiet = a < 500 ? quiet + 1 : 0 }' > "$E2E_DIR/onsets.txt"

awk -v tolerance=10.5 '
    FNR == NR { want[++w] = $1; next }
    $2 >= 400 { on[++n] = $1; hz[n] = $2 }    # the pilot (300 Hz) is not measured
    END {
        pitch[1] = 500; pitch[2] = 700; pitch[3] = 900; pitch[4] = 1100
        if (n != w + 1) { printf "%d tones found for %d\n", n, w + 1; exit 1 }
        for (i = 1; i <= n; i++)
            if (hz[i] < pitch[i] * 0.9 || hz[i] > pitch[i] * 1.1) { printf "tone %d at %d Hz, not %d\n", i, hz[i], pitch[i]; bad = 1 }
        for (i = 1; i <= w; i++) {
            got = on[i + 1] - on[i]; d = got - want[i]
            printf "tones %d-%d: %.2f ms apart, scheduled %.2f (%+.2f)\n", i, i + 1, got, want[i], d
            if (d > tolerance || d < -tolerance) bad = 1
        }
        exit bad
    }' "$E2E_DIR/separations.txt" "$E2E_DIR/onsets.txt" ||
    { cat "$E2E_DIR/onsets.txt" >&2; fail "tone onsets"; }
exit 0
