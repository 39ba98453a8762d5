#!/usr/bin/env bash
# A real run with media: each item shows an ImageMagick picture (bitmap or
# JPEG) and plays a sox sound, the first ones kept through MEDIALIFE for
# the items that use them again.  The run must end normally with no media
# error, under Direct3D and under DirectDraw.  Then a run whose wave file is
# broken must stop at that item with the loader's exact message.
set -u
. "$E2E_LIB"
e2e_init
for tool in sox convert; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"

read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
[ -n "${width:-}" ] || { width=1024; height=768; }
convert -size "${width}x${height}" gradient:gold-teal BMP3:"$E2E_DIR/face.bmp" ||
    fail "convert could not write face.bmp"
convert -size "${width}x${height}" plasma:fractal -seed 7 -quality 90 "$E2E_DIR/scene.jpg" ||
    fail "convert could not write scene.jpg"
sox -n -r 44100 -b 16 -c 2 "$E2E_DIR/tone.wav" synth 0.2 sine 660 || fail "sox could not write tone.wav"
sox -n -r 22050 -b 8 -c 1 "$E2E_DIR/beep.wav" synth 0.1 square 880 || fail "sox could not write beep.wav"

cat > "$E2E_DIR/media.itm" <<'ITEMS'
<VIDEOMODE DESKTOP><CONTINUOUSRUN><MSFRAMEDURATION 300>
1 <MEDIALIFE 3> "face" G / <MEDIALIFE 3> <SOUND> "tone" / "" ;
2 "face" G / <SOUND> "tone" / "" ;
3 <JPEG> "scene" / <SOUND> "beep" / "" ;
4 "face" G / <SOUND> "tone" / <JPEG> "scene" / "" ;
0 "end" ;
ITEMS

run() { # items [renderer]
    rm -f "$diag"
    wine "$E2E_DIR/Vorn.exe" "${2:--d3d}" -run "$(e2e_winepath "$E2E_DIR/$1")" </dev/null >/dev/null 2>&1 &
    wait_exit $! 90 >/dev/null
}

# Both renderers: the pictures become bitmaps on each one's drawing surface.
for renderer in -d3d -ddoverride; do
    run media.itm $renderer
    tr -d '\r' < "$diag" | grep -qx 'JOB STOPPED' ||
        { cat "$diag" >&2; fail "the media run under $renderer did not reach its end"; }
    # A late frame ("Display error") is timing, which a loaded machine may
    # cause; the media benchmark measures it, this test checks the loads.
    if tr -d '\r' < "$diag" | grep -E 'Lost Graphic|failed|corrupt|Cannot|Unable' >&2; then
        fail "the media run under $renderer reported errors"
    fi
done

# A broken wave: its data chunk claims more than the file holds.
python3 - "$E2E_DIR" <<'EOF' || fail "python could not break the wave"
import struct, sys
d = sys.argv[1]
b = bytearray(open(d + "/tone.wav", "rb").read())
at = b.find(b"data")
b[at + 4:at + 8] = struct.pack("<I", 0x7FFFFFF0)
open(d + "/broken.wav", "wb").write(bytes(b))
EOF
cat > "$E2E_DIR/broken.itm" <<'ITEMS'
<VIDEOMODE DESKTOP><CONTINUOUSRUN><MSFRAMEDURATION 300>
1 "face" G / "" ;
2 <SOUND> "broken" / "" ;
3 "never shown" ;
ITEMS
run broken.itm
tr -d '\r' < "$diag" | grep -qxF 'File <broken.wav> is corrupt or compressed' ||
    { cat "$diag" >&2; fail "the broken wave's message is missing"; }
if tr -d '\r' < "$diag" | grep -q '^3 "never shown"'; then
    fail "the job went on past the broken wave"
fi
exit 0
