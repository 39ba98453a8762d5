#!/usr/bin/env bash
# Every frame on time from a run's first, under both renderers: a short
# file in the default video mode and colours, run from the command line
# five times under Direct3D and five times under DirectDraw, lists no
# display error.  The first frame of a run is the one at risk: each thread
# pays for its own rendering context, drawing state and flip chain the
# first time it presents, and that must be paid before the clock starts.
# (-ddoverride picks DirectDraw without asking: other tests change the
# Windows version and the stored renderer choice of the shared prefix.)
# Runs alone: judges the timing of frames on the display.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
items="$E2E_DIR/short.itm"
printf '<INPUTDEVICE KEYBOARD><CONTINUOUSRUN><MSFRAMEDURATION 100><TIMEOUT 100>\r\n+1 * "1" ;\r\n0 "end" ;\r\n' \
    > "$items"
win=$(e2e_winepath "$items") || fail "no Windows name for the item file"
for renderer in -d3d -ddoverride; do
    for run in 1 2 3 4 5; do
        rm -f "$E2E_DIR/diagnostics.txt"
        wine "$E2E_DIR/Vorn.exe" $renderer -run "$win" </dev/null >/dev/null 2>&1 &
        wait_exit $! 60 >/dev/null
        [ -f "$E2E_DIR/diagnostics.txt" ] || fail "$renderer run $run: no diagnostics.txt"
        tr -d '\r' < "$E2E_DIR/diagnostics.txt" | grep -q '^JOB STOPPED' ||
            fail "$renderer run $run: the job did not end (no JOB STOPPED line)"
        errors=$(tr -d '\r' < "$E2E_DIR/diagnostics.txt" | grep -A1 '^Display error')
        [ -z "$errors" ] || fail "$renderer run $run listed display errors:
$errors"
    done
done
exit 0
