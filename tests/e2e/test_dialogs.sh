#!/usr/bin/env bash
# The control window's in-window dialogs end to end: Vorn starts with the
# Run dialog open; a syntax check pressed in it shows its diagnostics in
# the dialog's list and in diagnostics.txt alike; a run keeps the item file
# in the history; About while Run is open replaces it; Esc twice with no
# job closes Vorn.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/../../../examples/first.itm" "$E2E_DIR/check.itm"
diag="$E2E_DIR/diagnostics.txt"
vorn=
trap 's=$?; [ -n "$vorn" ] && kill $vorn 2>/dev/null; (exit $s); e2e_cleanup' EXIT

wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
wine reg add "$E2E_HISTORY" /ve /d "$(e2e_winepath "$E2E_DIR/check.itm")" /f >/dev/null 2>&1
wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
vorn=$!
waitwindow '^Automode VORN Vers\. 6\.3\.5\.1 : VORN$' || fail "Vorn did not start with the Run dialog open"

wine "$CMDPOST_EXE" VORN_Menu 106 </dev/null >/dev/null 2>&1 || fail "cannot press Syntax Check"
for i in $(seq 200); do
    tr -d '\r' < "$diag" 2>/dev/null | grep -qx "JOB ABORTED" && break
    sleep 0.1
done
wine "$LBREAD_EXE" VORN_Menu 103 </dev/null 2>/dev/null | tr -d '\r' > "$E2E_DIR/list.txt" ||
    fail "cannot read the list"
tail -n +2 "$diag" | tr -d '\r' > "$E2E_DIR/file.txt"
diff -u "$E2E_DIR/file.txt" "$E2E_DIR/list.txt" >&2 || fail "the list and diagnostics.txt differ"
grep -qx "EXPERIMENT READY" "$E2E_DIR/list.txt" || fail "the list lacks the run's lines"

wine "$CMDPOST_EXE" VORN_Menu 11844 </dev/null >/dev/null 2>&1
waitwindow ' : About VORN$' || fail "About did not open"
xdotool search --name ' : VORN$' >/dev/null 2>&1 && fail "the Run dialog is still open beside About"

escapetwice
wait_exit $vorn 30 >/dev/null

# A command-line run puts its item file at the top of the history.
wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
name='C:\elsewhere\named.itm'
wine "$E2E_DIR/Vorn.exe" -run "$name" </dev/null >/dev/null 2>&1 &
wait_exit $! 30 >/dev/null
stored=$(wine reg query "$E2E_HISTORY" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ "$stored" = "$name" ] || fail "the history holds '$stored', not the item file run"
exit 0
