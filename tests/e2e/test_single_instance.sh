#!/usr/bin/env bash
# One Vorn at a time: a second start brings the running one to the front
# and exits with 1, leaving one process; the calibration program's window
# counts as a running instance; a mutex without such a window does not.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"

# Only this test's copy counts: other Vorns may run in other prefixes.
vorncount() { pgrep -fc "$(basename "$E2E_DIR")"'[\\/]Vorn\.exe' || true; }

# Waits for a window whose title matches the extended regex $1.
waitwindow() {
    local i id
    for i in $(seq 100); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

[ "$(vorncount)" -eq 0 ] || fail "a Vorn is already running"
wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
first=$!
trap 's=$?; kill $first 2>/dev/null; (exit $s); e2e_cleanup' EXIT
waitwindow '^VORN Vers\. 6\.3\.5\.1$' >/dev/null || fail "the first Vorn shows no display window"
# The control window's title gains the open dialog's name.
waitwindow '^Automode VORN Vers\. 6\.3\.5\.1' >/dev/null || fail "the first Vorn shows no control window"
# Another program in front first, so the second start has to change that.
wine notepad </dev/null >/dev/null 2>&1 &
notepad=$!
trap 's=$?; kill $first $notepad 2>/dev/null; (exit $s); e2e_cleanup' EXIT
waitwindow 'Notepad' >/dev/null || fail "notepad shows no window"
sleep 0.3
# xwininfo lists the top window first; Vorn's control window takes the
# focus back from its display window, so either of the two counts.
topmost() {
    xwininfo -root -children | grep -oE '^ *0x[0-9a-f]+ "[^"]*(Notepad|VORN Vers)' | head -1 |
        grep -oE '(Notepad|VORN Vers)'
}
[ "$(topmost)" = "Notepad" ] || fail "notepad is not in front of Vorn"
wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
wait_exit $! 30
rc=$?
[ $rc -eq 1 ] || fail "the second start exited with $rc, not 1"
[ "$(vorncount)" -eq 1 ] || fail "$(vorncount) Vorn processes run, not 1"
sleep 0.3
[ "$(topmost)" = "VORN Vers" ] || fail "the running Vorn was not brought to the front"
kill $notepad 2>/dev/null
kill $first 2>/dev/null
wait $first 2>/dev/null

# The calibration program running: Vorn gives it the focus and leaves.
wine "$RISTELSTUB_EXE" -w -t 20000 </dev/null > "$E2E_DIR/stub.out" 2>/dev/null &
stub=$!
for i in $(seq 100); do grep -q ready "$E2E_DIR/stub.out" && break; sleep 0.1; done
wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
wait_exit $! 30
[ $? -eq 1 ] || fail "with the calibration program running Vorn should exit with 1"
kill $stub 2>/dev/null; wait $stub 2>/dev/null

# A mutex without a window of the shared class does not stop the start.
wine "$RISTELSTUB_EXE" -t 20000 </dev/null > "$E2E_DIR/stub.out" 2>/dev/null &
stub=$!
for i in $(seq 100); do grep -q ready "$E2E_DIR/stub.out" && break; sleep 0.1; done
wine "$E2E_DIR/Vorn.exe" -run 'C:\none.rtf' </dev/null >/dev/null 2>&1 &
wait_exit $! 30
[ $? -eq 1 ] || fail "Vorn should run and end normally beside a stale mutex"
grep -q '^Cannot open file <C:\\none.rtf>' "$E2E_DIR/diagnostics.txt" ||
    fail "Vorn beside a stale mutex did not run its item file"
kill $stub 2>/dev/null; wait $stub 2>/dev/null
exit 0
