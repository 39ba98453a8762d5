#!/usr/bin/env bash
# Test modes of real runs: the histogram of the sampled quantity reaches
# diagnostics.txt and, as comment lines, job1.zil at the end of the job,
# after the retrace clock's counters.  An unknown test mode ends the job.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
zil="$E2E_DIR/job1.zil"
history='HKCU\SOFTWARE\VORN\5\LastUsedItemFile'
trap 's=$?; wine reg delete "$history" /f >/dev/null 2>&1; (exit $s); e2e_cleanup' EXIT

for case in "2|Millisecond Callback Latency" "13|Present() Duration" \
            "16|Retrace to Renderer Exit Latency"; do
    mode=${case%%|*}
    title=${case#*|}
    items="$E2E_DIR/mode$mode.itm"
    {
        printf '<VIDEOMODE DESKTOP><CONTINUOUSRUN><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE %d>\r\n' "$mode"
        for i in 1 2 3 4; do printf '^%d * "item %d" ;\r\n' "$i" "$i"; done
    } > "$items"
    rm -f "$diag" "$zil"
    wine "$E2E_DIR/Vorn.exe" -d3d -run "$(winepath -w "$items")" </dev/null >/dev/null 2>&1 &
    wait_exit $! 60 >/dev/null
    for file in "$diag" "$zil"; do
        tr -d '\r' < "$file" > "$E2E_DIR/lines.txt" 2>/dev/null
        grep -qE '^(! *)?Timed out [0-9]+ \(not [0-9]+\) - Multiply timed out [0-9]+$' \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no timing lines in $(basename "$file")"
        grep -qE "^(! *)?Test Mode $mode results\$" "$E2E_DIR/lines.txt" ||
            fail "test mode $mode: no results line in $(basename "$file")"
        grep -qE "^(! *)?$(printf '%s' "$title" | sed 's/[()]/\\&/g') Mean: [0-9.]+, Standard Deviation: [0-9.]+\$" \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no mean line in $(basename "$file")"
        grep -qE "^(! *)?$(printf '%s' "$title" | sed 's/[()]/\\&/g') of -?[0-9]+\.[0-9]ms happened [0-9]+ times?\$" \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no bin line in $(basename "$file")"
    done
done

# A test mode outside 0 to 21 ends the job at its waiting screen.
items="$E2E_DIR/mode25.itm"
printf '<VIDEOMODE DESKTOP><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE 25>\r\n^1 * "item 1" ;\r\n^2 * "item 2" ;\r\n' > "$items"
rm -f "$diag"
wine "$E2E_DIR/Vorn.exe" -run "$(winepath -w "$items")" </dev/null >/dev/null 2>&1 &
vorn=$!
# The job's error box, when it stands, is answered.
E2E_BOX_TIMEOUT=20000 box_expect "Error" "unknown testmode 25" OK 2>/dev/null
wait_exit $vorn 60 >/dev/null
tr -d '\r' < "$diag" | grep -qx "unknown testmode 25" || fail "test mode 25 did not end the job"
exit 0
