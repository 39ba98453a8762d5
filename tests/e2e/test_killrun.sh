#!/usr/bin/env bash
# A run killed hard in the middle loses nothing already done: every item
# whose successor had started has its result line in job1.zil, and the
# result file with the earlier subject is untouched.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
items="$E2E_DIR/timed.itm"
{
    printf '<VIDEOMODE DESKTOP><CONTINUOUSRUN><MSFRAMEDURATION 200><TIMEOUT 300>\r\n'
    for i in $(seq 1 12); do printf '^%d * "item %d" ;\r\n' "$i" "$i"; done
    printf '13 "the end" ;\r\n'
} > "$items"
name=$(e2e_winepath "$items")
diag="$E2E_DIR/diagnostics.txt"
qeb="$E2E_DIR/timed.qeb"
zil="$E2E_DIR/job1.zil"

# The first subject runs to the end.
wine "$E2E_DIR/Vorn.exe" -subjid first -run "$name" </dev/null >/dev/null 2>&1 &
wait_exit $! 60 >/dev/null
grep -q '^Subject 1, .*, ID first' "$qeb" || fail "the first subject was not saved"
grep -q "^    12    300.00" "$qeb" || fail "the first subject lacks item 12"
cp "$qeb" "$E2E_DIR/before.qeb"

# The second subject is killed while its items run.
wine "$E2E_DIR/Vorn.exe" -subjid second -run "$name" </dev/null >/dev/null 2>&1 &
vorn=$!
for i in $(seq 200); do
    grep -q '^\^6 \* "item 6" ;' "$diag" 2>/dev/null && break
    sleep 0.1
done
kill -9 $vorn
wait $vorn 2>/dev/null

cmp -s "$E2E_DIR/before.qeb" "$qeb" || fail "the result file changed when a later subject was killed"
# The highest item whose text was read: every item before it is complete.
last=$(tr -d '\r' < "$diag" | sed -n 's/^\^\([0-9]*\) \* "item [0-9]*" ;$/\1/p' | tail -1)
[ -n "$last" ] && [ "$last" -ge 6 ] || fail "the second run did not get to item 6"
tr -d '\r' < "$zil" | grep -E '^ +[0-9]+ ' > "$E2E_DIR/lines.txt"
for i in $(seq 1 $((last - 1))); do
    printf '%6d    300.00\n' "$i"
done > "$E2E_DIR/want.txt"
# The item being run at the kill may have written its line too, nothing else.
head -n $((last - 1)) "$E2E_DIR/lines.txt" | diff -u "$E2E_DIR/want.txt" - >&2 ||
    fail "job1.zil lacks a completed item's line"
[ "$(wc -l < "$E2E_DIR/lines.txt")" -le "$last" ] || fail "job1.zil holds lines of items not run"
exit 0
