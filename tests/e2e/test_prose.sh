#!/usr/bin/env bash
# Typed text entry driven by the automatic subject through xdotool: words
# typed into a PROSE item, a line break, and the editing keys Left, Home
# (to the start of the second line, not of the text), End and BackSpace,
# each sent once the item waits, give the before and after texts the keys
# make in the branch diagnostics' macro lines.  While the last showing
# waits, the screen is read: each word's position macros, scaled to
# pixels, frame the ink drawn for it within two pixels, and nothing is
# drawn outside the words and the cursor.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"
data="$top/tests/e2e/data/prose"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/prose.itm" "$E2E_DIR/"
diag="$E2E_DIR/diagnostics.txt"
python3 "$top/tests/e2e/prosecheck.py" screen "$diag" 8 300 2> "$E2E_DIR/screen.out" &
screen=$!
# No start key: a key before the first showing waits would end it early.
AUTOSUBJECT_START= autosubject_run "$E2E_DIR/Vorn.exe" "$VBLANK_EXE" "$E2E_DIR/prose.itm" \
    "$data/prose.subject" "$E2E_DIR/prose.log" 60
status=$?
wait $screen
shot=$?
cat "$E2E_DIR/screen.out" >&2
[ $status -eq 1 ] || fail "Vorn ended with $status (1 is a normal end)"
python3 "$top/tests/e2e/prosecheck.py" texts "$diag" || fail "the typed texts"
[ $shot -eq 0 ] || fail "the words on the screen"
exit 0
