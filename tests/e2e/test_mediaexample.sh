#!/usr/bin/env bash
# The picture-and-sound example, run as scripts/run.sh runs it without a
# display: the item file and the pictures and sounds beside it in one
# folder, Vorn with the automatic subject (examples/media.subject).  The
# picture and the sound are found (no "Lost Graphic/Sound" line), the
# picture is on the screen (its gold face at the screen's centre, where an
# unstretched picture without a place is centred), and every item's RT is
# the subject's delay after the clock on.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$top/examples/media.itm" "$top/examples/media.bmp" "$top/examples/media.wav" "$E2E_DIR/" ||
    fail "the example is missing"
watcher=
trap 's=$?; [ -n "$watcher" ] && kill "$watcher" 2>/dev/null; (exit $s); e2e_cleanup' EXIT

# The screen's centre pixel, read every 20 ms while the run lasts: the
# colours seen, one a line, each once.
python3 - "$top/tests/e2e" "$E2E_DIR/centre.txt" <<'PY' &
import sys, time
sys.path.insert(0, sys.argv[1])
from subject import Pixel
centre = Pixel(512, 384)
seen = set()
with open(sys.argv[2], 'w') as out:
    while True:
        colour = centre.read()
        if colour not in seen:
            seen.add(colour)
            out.write('%d,%d,%d\n' % colour)
            out.flush()
        time.sleep(0.02)
PY
watcher=$!

autosubject_run "$E2E_DIR/Vorn.exe" "$VBLANK_EXE" "$E2E_DIR/media.itm" "$top/examples/media.subject" \
    "$E2E_DIR/subject.log" 90
status=$?
kill "$watcher" 2>/dev/null
watcher=
[ $status -eq 1 ] || fail "Vorn ended with $status (1 is a normal end)"
diag=$(tr -d '\r' < "$E2E_DIR/diagnostics.txt")
! printf '%s\n' "$diag" | grep -F 'Lost Graphic/Sound' ||
    fail "the example's picture or sound was not found"
# The face's gold, as the picture file holds it.
gold=$(convert "$top/examples/media.bmp[1x1+80+60]" -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
grep -qx "$gold" "$E2E_DIR/centre.txt" ||
    fail "the picture's colour $gold was never at the screen's centre: $(tr '\n' ' ' < "$E2E_DIR/centre.txt")"
python3 "$top/tests/e2e/checkrt.py" "$top/examples/media.subject" "$E2E_DIR/subject.log" \
    "$E2E_DIR/media.qeb" --timelimit 3000 --positive l --negative a --latency 30 >&2 ||
    fail "the result file does not match what the subject did"
exit 0
