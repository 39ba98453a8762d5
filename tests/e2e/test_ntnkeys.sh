#!/usr/bin/env bash
# The naming-task question answered from the keyboard, with no remote
# monitor: each item takes a key response (L positive, A negative), then
# its question waits until a key answers it.  Y affirms item 1, n negates
# item 2, = affirms item 3's wrong response; each answer moves the run on,
# and the result file holds each item's RT as its whole milliseconds with
# the answer's sign, against the RT its "Item ... RT" diagnostics line
# gave before the question.
# 2026-12-18: the display window passed typed characters to typed-text
# entry only, so the question waited for ever.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
monitorkey='HKCU\SOFTWARE\Ristel\5\Monitor_Address'
vorn=
trap 's=$?; [ -n "$vorn" ] && kill $vorn 2>/dev/null; (exit $s); e2e_cleanup' EXIT
wine reg delete "$monitorkey" /f >/dev/null 2>&1

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
printf '%s\r\n' '<NTN> <id keyboard> <umnr> <umpr> <mpr +l> <mnr +a> <cr> <msfd 300> <t 4000>' \
    '+1 * "one" ;' '+2 * "two" ;' '+3 * "three" ;' '0 "end" ;' > "$E2E_DIR/ntnkeys.itm"

rm -f "$diag"
xdotool mousemove 200 200       # keys go to the window under the pointer
timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$E2E_DIR/ntnkeys.itm")" \
    </dev/null >/dev/null 2>&1 &
vorn=$!
presskey l '^Item +1 RT ' || fail "item 1 took no response"
presskey y '^Item +1 naming task RT ' || fail "Y did not answer item 1's question"
presskey l '^Item +2 RT ' || fail "item 2 took no response"
presskey n '^Item +2 naming task RT ' || fail "n did not answer item 2's question"
presskey a '^Item +3 RT ' || fail "item 3 took no response"
presskey equal '^Item +3 naming task RT ' || fail "= did not answer item 3's question"
status=0
wait $vorn || status=$?
vorn=
[ $status -eq 1 ] || fail "the run ended with $status (1 is a normal end)"

python3 "$top/tests/e2e/ntncheck.py" "$diag" "$E2E_DIR/ntnkeys.qeb" 1:+:+ 2:+:- 3:-:+ ||
    fail "the answered RTs"
exit 0
