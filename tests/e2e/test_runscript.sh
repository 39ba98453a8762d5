#!/usr/bin/env bash
# What scripts/run.sh says about a job (scripts/runitems.sh): Vorn ends with
# 1 whether or not its job ran, so the report reads the diagnostics.
#  - An item file with a misspelt keyword, run as run.sh runs it without a
#    display: the report says the job did not run, with the error line
#    first, returns 1, and the automatic subject stopped when Vorn ended
#    instead of waiting for its time-out.
#  - runverdict on the diagnostics of a job that ran to its end, one aborted
#    by an error, one aborted by Esc and one that never became ready.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"
. "$top/scripts/runitems.sh"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"

mkdir -p "$E2E_DIR/src"
printf '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MAPPOSITIVERESPONCE +L><NUMBEROFITEMS 1><TIMEOUT 2000>\r\n+1 <BGC 24,24,24> "+" / <BGC 48,48,48> * "HOUSE" ;\r\n' \
    > "$E2E_DIR/src/typo.itm"
printf 'markers 24,24,24 48,48,48\n+ - l@500\n' > "$E2E_DIR/src/typo.subject"
runitems "$E2E_DIR/Vorn.exe" "$VBLANK_EXE" "$E2E_DIR/src/typo.itm" "$E2E_DIR/run" 150 \
    > "$E2E_DIR/typo.report"
status=$?
cat "$E2E_DIR/typo.report" >&2
[ $status -eq 1 ] || fail "runitems returned $status for a job that did not run"
want='run: the job did not run: Vorn could not open it; the diagnostics say:
    Unknown keyword <MAPPOSITIVERESPONCE>
--- diagnostics.txt:'
[ "$(head -n 3 "$E2E_DIR/typo.report")" = "$want" ] ||
    fail "the report begins: $(head -n 3 "$E2E_DIR/typo.report")"
grep -q '^ended ' "$E2E_DIR/run/subject.log" ||
    fail "the subject did not stop when Vorn ended: $(cat "$E2E_DIR/run/subject.log")"

# diagnostics lines after the Run dialog's own, Vorn's exit code, the
# report's first line, then its error lines (| between lines)
ready='Item File <Z:\x.itm> |Parsed file is <Z:\x.itm>|Scrambled file is <Z:\x.itm>|Available DI device <Keyboard> (Keyboard) |Button name <+Right Shift> not found on input devices|Item File <Z:\x.itm>|EXPERIMENT READY|+1 "x" / * "Unknown word" ;'
n=0
while IFS='#' read -r lines code first errors; do
    n=$((n + 1))
    printf 'D3D VORN Vers. 6.3.5.1\n%s\n' "${lines//|/$'\n'}" > "$E2E_DIR/case$n.txt"
    got=$(runverdict "$E2E_DIR/case$n.txt" "$code")
    rc=$?
    want=$first
    [ -n "$errors" ] && want="$want"$'\n'"${errors//|/$'\n'}"
    [ "$got" = "$want" ] || fail "case $n: runverdict said
$got
instead of
$want"
    case "$first" in
        "run: the job ran to its end"*) [ $rc -eq 0 ] || fail "case $n: runverdict returned $rc" ;;
        *) [ $rc -eq 1 ] || fail "case $n: runverdict returned $rc" ;;
    esac
done <<EOF
$ready|Saved job output data file <Z:\x.qeb>|JOB STOPPED#1#run: the job ran to its end#
$ready|Saved job output data file <Z:\x.qeb>|JOB STOPPED#137#run: the job ran to its end, but Vorn then ended with 137#
$ready|Missing Clockon in item|JOB ABORTED#1#run: the job was aborted; the diagnostics say:#    Missing Clockon in item
$ready|JOB ABORTED#1#run: the job was aborted (no error was reported: Esc ended it)#
Item File <Z:\x.itm> |Cannot open file <Z:\x.itm>#1#run: the job did not run: Vorn could not open it; the diagnostics say:#    Cannot open file <Z:\x.itm>
$ready#124#run: the job did not end in time and was stopped (a box waiting for an answer?)#
EOF
exit 0
