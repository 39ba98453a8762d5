#!/usr/bin/env bash
# A cancelled Browse leaves the current folder alone: Vorn is started from
# another folder (it makes its own folder the current one), Browse is
# pressed with no item file chosen yet, so the box opens at C:\, and
# cancelled; the Introduction started then is a job whose item name has
# no folder, so its work files (rtfparsed.itm, job1.zil) land in the
# current folder: beside Vorn.exe, not in C:\ (the Wine prefix's drive_c),
# where they landed when the box moved the current folder.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
drivec="$WINEPREFIX/drive_c"
vorn=
restore() {
    [ -n "$vorn" ] && kill "$vorn" 2>/dev/null
    rm -f "$drivec"/introduction* "$drivec/rtfparsed.itm" "$drivec/job1.zil"
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT
restore

mkdir -p "$E2E_DIR/elsewhere"
(cd "$E2E_DIR/elsewhere" && exec wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1) &
vorn=$!
pressrunbutton 102 Browse
waitwindow '^Select Item File$' || fail "Browse opened no box"
wine "$BOXPRESS_EXE" -t 10000 -c "Select Item File" -b Cancel </dev/null >"$E2E_DIR/box.out" 2>&1 ||
    fail "the Browse box could not be cancelled: $(cat "$E2E_DIR/box.out")"
pressrunbutton 10 Introduction
waitline "EXPERIMENT READY" || fail "the introduction did not start"
xdotool key Escape
box_expect "Abort?" "Abort the Job?" Yes || fail "Esc: no Abort box"
waitline "JOB ABORTED" || fail "Esc did not leave the introduction"
leave
[ -f "$E2E_DIR/rtfparsed.itm" ] && [ -f "$E2E_DIR/job1.zil" ] ||
    fail "the work files are not beside Vorn.exe: $(ls "$E2E_DIR" | tr '\n' ' ')"
landed=$(ls "$drivec" | grep -E '^introduction|^rtfparsed\.itm$|^job1\.zil$')
[ -z "$landed" ] || fail "the introduction's files landed in C:\\: $landed"
exit 0
