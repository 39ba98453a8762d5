#!/usr/bin/env bash
# Recorded vocal responses and the voice key through a real audio path: a
# private PulseAudio server whose null sink's monitor is the default
# source, so what is played into the sink is what Vorn captures.  A run of
# items with recordvocal and zeriduzade while 1 kHz bursts and a spoken
# word (espeak-ng) take turns in the sink: each item writes its WAV file,
# which Python's wave module, a chunk walk (checkwav.py) and sndfile-info
# read; the cue lies where the recording first rises above the voice key's
# threshold (within 1 ms), the item with SUPPRESSAUDIOCAPTURE writes none.
# Then items in which Vorn plays bursts and the word itself (checkplayed.py:
# RT against the onset in the played file), and Esc during an item, which
# writes the item's file at once.  Then the calibration dialog opened
# from the menu shows its level meter moving with the bursts, and OK
# stores all six settings.
# Runs alone: judges the timing of recorded and played sounds.
set -u
. "$E2E_LIB"
e2e_init
for tool in paplay python3 espeak-ng sndfile-info; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -f "${METERREAD_EXE:-}" ] || fail "METERREAD_EXE does not name meterread.exe"
[ -f "${CMDPOST_EXE:-}" ] || fail "CMDPOST_EXE does not name cmdpost.exe"
here=$(cd "$(dirname "$0")" && pwd)
voxkey='HKCU\SOFTWARE\VORN\5\ZeriduzADE_'
player=
stopplayer() {
    [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null
    player=
    return 0
}
cleanup() {
    local s=$?
    stopplayer
    pulse_stop
    for k in Threshold Enhanced WindowDuration SibThreshold HighFreqFilter Zoom; do
        wine reg delete "$voxkey$k" /f >/dev/null 2>&1
    done
    (exit $s)
    e2e_cleanup
}
trap cleanup EXIT
pulse_start
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

# Sources, 22050 samples/s mono: 1 kHz bursts of 150 ms every 650 ms, and
# those bursts and a spoken word in turn (a word a second), so that every
# time limit holds an onset of either.
espeak-ng -w "$E2E_DIR/word.wav" "seven" || fail "espeak-ng made no word"
python3 - "$E2E_DIR" <<'EOF' || fail "could not make the sound files"
import math, struct, sys, wave
d = sys.argv[1]
rate = 22050
def save(name, samples):
    with wave.open(d + "/" + name, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
period, burst = int(0.65 * rate), int(0.15 * rate)
one = [int(16000 * math.sin(2 * math.pi * 1000 * i / rate)) if i < burst else 0 for i in range(period)]
save("bursts.wav", one * 60)
with wave.open(d + "/word.wav", "rb") as w:
    assert w.getframerate() == rate and w.getnchannels() == 1 and w.getsampwidth() == 2
    word = list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes())))
second = (word + [0] * rate)[:rate]
save("mixed.wav", (one + second) * 20)
EOF

# Plays a file into the sink, over and over, until stopplayer.
# Stopping the loop stops the paplay it waits for too, so that no tail of
# the file plays on into the next run.
play() {
    (trap 'kill $p 2>/dev/null; exit 0' TERM
     while :; do paplay --device=vornsink "$1" & p=$!; wait $p || exit 1; done) </dev/null >/dev/null 2>&1 &
    player=$!
    sleep 1.5                   # the server's first stretch may be lost
}

threshold=4000
cat > "$E2E_DIR/vox.itm" <<EOF
<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><INPUTDEVICE recordvocal 0, 20><INPUTDEVICE zeriduzade 20><VOICEKEY parameters $threshold, 0, 30, 10000, 0><CONTINUOUSRUN><MSFRAMEDURATION 250><TIMEOUT 4000>
+1 "+" / * "settle" ;
+2 "+" / * "two" ;
+3 "+" / * "three" ;
+4 "+" / * "four" ;
+5 "+" / * "five" ;
+6 "+" / * <SUPPRESSAUDIOCAPTURE> "six" ;
EOF

# One run of the items with a source playing.  The capture stream may miss
# its first second or so, which item 1 lets pass (its file must be there);
# the files of items 2-5 are checked and item 6 must have none.  Every
# item has an onset in its first second, and the time limit leaves the
# capture path, which now and then delivers nearly 2 s late here, another
# three seconds to deliver it.
runitems() {
    local source=$1
    play "$E2E_DIR/$source"
    timeout $((120 * E2E_SCALE)) wine "$VORN_EXE" -d3d -subjid S7 -run "$(e2e_winepath "$E2E_DIR/vox.itm")" \
        </dev/null >/dev/null 2>&1
    local status=$?
    stopplayer
    [ $status -eq 1 ] || fail "$source: Vorn ended with $status (1 is a normal end)"
    [ ! -e "$E2E_DIR/voxS76.WAV" ] || fail "$source: the item with SUPPRESSAUDIOCAPTURE wrote a file"
    [ -s "$E2E_DIR/voxS71.WAV" ] || fail "$source: item 1 wrote no file"
    local files=() i
    for i in 2 3 4 5; do
        [ -s "$E2E_DIR/voxS7$i.WAV" ] || fail "$source: item $i wrote no file"
        files+=("$E2E_DIR/voxS7$i.WAV")
    done
    python3 "$here/checkwav.py" $threshold "${files[@]}" > "$E2E_DIR/$source.check" ||
        { cat "$E2E_DIR/$source.check" >&2; fail "$source: the recorded files"; }
    for f in "${files[@]}"; do
        read -r _ frames cue _ < <(grep -F "$f " "$E2E_DIR/$source.check")
        # the whole time limit: 4000 ms is 88200 samples
        [ "$frames" -eq 88200 ] || fail "$source: $f holds $frames samples, not 88200"
        sndfile-info "$f" > "$E2E_DIR/info.txt" 2>&1
        grep -q 'Frames *: 88200' "$E2E_DIR/info.txt" &&
            grep -q 'Count : 1' "$E2E_DIR/info.txt" &&
            grep -Eq "Cue ID : +1 +Pos : +$cue .* Offset : +$cue\$" "$E2E_DIR/info.txt" ||
            { cat "$E2E_DIR/info.txt" >&2; fail "$source: sndfile-info on $f"; }
    done
}
runitems mixed.wav

# Sounds Vorn plays itself at clock on: bursts and the spoken word at
# known places in their files.  The recording must hold each at the RT
# (RT - played onset equals the recording's own onset less the played
# one, the audio path's latency), for bursts and speech alike.
python3 "$here/playedsounds.py" "$E2E_DIR" b150 b400 w200 w350 ||
    fail "could not make the played files"
cat > "$E2E_DIR/played.itm" <<EOF
<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><INPUTDEVICE recordvocal 0, 20><INPUTDEVICE zeriduzade 20><VOICEKEY parameters $threshold, 0, 30, 10000, 0><CONTINUOUSRUN><MSFRAMEDURATION 250><TIMEOUT 2000>
+1 "+" / * <SOUND> "b150" / "settle" ;
+2 "+" / * <SOUND> "b150" / "two" ;
+3 "+" / * <SOUND> "w200" / "three" ;
+4 "+" / * <SOUND> "b400" / "four" ;
+5 "+" / * <SOUND> "w350" / "five" ;
0 "end" ;
EOF
timeout $((120 * E2E_SCALE)) wine "$VORN_EXE" -d3d -subjid P -run "$(e2e_winepath "$E2E_DIR/played.itm")" \
    </dev/null >/dev/null 2>&1
[ $? -eq 1 ] || fail "played sounds: Vorn did not end normally"
python3 "$here/checkplayed.py" $threshold "$E2E_DIR/played.qeb" \
    bursts:2:"$E2E_DIR/playedP2.WAV":"$E2E_DIR/b150.wav" \
    speech:3:"$E2E_DIR/playedP3.WAV":"$E2E_DIR/w200.wav" \
    bursts:4:"$E2E_DIR/playedP4.WAV":"$E2E_DIR/b400.wav" \
    speech:5:"$E2E_DIR/playedP5.WAV":"$E2E_DIR/w350.wav" > "$E2E_DIR/played.check" ||
    { cat "$E2E_DIR/played.check" >&2; fail "RTs against the played files"; }
python3 "$here/checkwav.py" $threshold "$E2E_DIR"/playedP[2-5].WAV > /dev/null ||
    fail "played sounds: the recorded files"

# Esc during an item: the item's recording is written at once, with what
# was recorded so far, not after its 15 s time limit.
cat > "$E2E_DIR/esc.itm" <<EOF
<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><INPUTDEVICE recordvocal 0, 20><CONTINUOUSRUN><MSFRAMEDURATION 250><TIMEOUT 15000>
+1 * "one" ;
+2 * "two" ;
0 "end" ;
EOF
wine "$VORN_EXE" -d3d -subjid E -run "$(e2e_winepath "$E2E_DIR/esc.itm")" </dev/null >/dev/null 2>&1 &
vorn=$!
# The item's one frame is its clock on: once the screen shows its word on
# the default background (254,254,254) the recording runs.  Only the item
# draws that; before it come the idle dark blue and the start-up windows.
python3 - "$here" <<'EOF' || fail "Esc: the item's frame never showed"
import sys, time
sys.path.insert(0, sys.argv[1])
from xlib import X, grab, ink
dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)
deadline = time.time() + 60
while time.time() < deadline:
    raw, stride = grab(dpy, root, 1024, 768)
    if raw[0:3] == b"\xfe\xfe\xfe" and ink(raw, stride, 1024, 768, (254, 254, 254)):
        sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
EOF
sleep 2
xdotool key Escape
box_expect "Abort?" "Abort the Job?" Yes || fail "Esc: no Abort box"
wait_exit $vorn 30 >/dev/null
[ -s "$E2E_DIR/escE1.WAV" ] || fail "Esc: the aborted item wrote no file"
[ ! -e "$E2E_DIR/escE2.WAV" ] || fail "Esc: an item after the aborted one wrote a file"
frames=$(python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$E2E_DIR/escE1.WAV")
# Esc came 2 s after clock on; the file ends near it, well inside the 15 s
# it would hold had it waited for the time limit
[ "$frames" -gt 0 ] && [ "$frames" -lt $((22050 * 10)) ] ||
    fail "Esc: the aborted item's file holds $frames samples"

# The calibration dialog: the meter follows the bursts, and OK stores the
# six settings (a value that reads as its default is stored as that).
wine reg add "${voxkey}Threshold" /ve /d " 4321" /f >/dev/null 2>&1
wine reg add "${voxkey}WindowDuration" /ve /d "-5" /f >/dev/null 2>&1
wine reg delete "${voxkey}Zoom" /f >/dev/null 2>&1
play "$E2E_DIR/bursts.wav"
wine "$VORN_EXE" </dev/null >/dev/null 2>&1 &
vorn=$!
for _ in $(seq 100); do
    xdotool search --name ' : VORN$' >/dev/null 2>&1 && break
    sleep 0.1
done
wine "$CMDPOST_EXE" VORN_Menu 11843 </dev/null >/dev/null 2>&1 || fail "no menu to open Test Vox from"
for _ in $(seq 100); do
    xdotool search --name 'Set ZeriduzADE Threshold$' >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1
wine "$METERREAD_EXE" 30 100 </dev/null > "$E2E_DIR/meters.txt" 2>&1 ||
    { cat "$E2E_DIR/meters.txt" >&2; fail "the calibration dialog is not open"; }
stopplayer
awk -v t=4321 '{ if ($1 < 1000) low++; if ($1 > t) high++; if ($2) on++; else off++ }
    END { exit !(low && high && on && off) }' "$E2E_DIR/meters.txt" ||
    { cat "$E2E_DIR/meters.txt" >&2; fail "the level meter does not follow the bursts"; }
wine "$CMDPOST_EXE" VORN_Menu 1 </dev/null >/dev/null 2>&1
sleep 1
wine "$CMDPOST_EXE" VORN_Menu 11846 </dev/null >/dev/null 2>&1
wait_exit $vorn 30 >/dev/null
for pair in Threshold=4321 Enhanced=0 WindowDuration=30 Zoom=1 SibThreshold=10000 HighFreqFilter=0; do
    k=${pair%%=*} want=${pair#*=}
    got=$(wine reg query "$voxkey$k" /ve 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ { print $NF }')
    [ "$got" = "$want" ] || fail "OK stored $k as '$got', not '$want'"
done
exit 0
