#!/usr/bin/env bash
# Test modes of real runs: the histogram of the sampled quantity reaches
# diagnostics.txt and, as comment lines, job1.zil at the end of the job,
# after the retrace clock's counters.  An unknown test mode ends the job.
# The waiting screens of test modes 1, 2, 4, 13, 16 and 21, read back from
# the screen, show their lines where the reports put them.
# Runs alone: judges the timing of frames on the display.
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
    wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$items")" </dev/null >/dev/null 2>&1 &
    wait_exit $! 60 >/dev/null
    for file in "$diag" "$zil"; do
        tr -d '\r' < "$file" > "$E2E_DIR/lines.txt" 2>/dev/null
        grep -qE '^(! *)?Timed out [0-9]+ \(not [0-9]+\) - Multiply timed out [0-9]+$' \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no timing lines in $(basename "$file")"
        grep -qE "^(! *)?Test Mode $mode results\$" "$E2E_DIR/lines.txt" ||
            fail "test mode $mode: no results line in $(basename "$file")"
        grep -qE "^(! *)?$(printf '%s' "$title" | sed 's/[()]/\\&/g') Mean: -?[0-9.]+, Standard Deviation: [0-9.]+\$" \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no mean line in $(basename "$file")"
        grep -qE "^(! *)?$(printf '%s' "$title" | sed 's/[()]/\\&/g') of -?[0-9]+\.[0-9]ms happened [0-9]+ times?\$" \
            "$E2E_DIR/lines.txt" || fail "test mode $mode: no bin line in $(basename "$file")"
    done
done

# A test mode outside 0 to 21 ends the job at its waiting screen.
items="$E2E_DIR/mode25.itm"
printf '<VIDEOMODE DESKTOP><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE 25>\r\n^1 * "item 1" ;\r\n^2 * "item 2" ;\r\n' > "$items"
rm -f "$diag"
wine "$E2E_DIR/Vorn.exe" -run "$(e2e_winepath "$items")" </dev/null >/dev/null 2>&1 &
vorn=$!
# The job's error box, when it stands, is answered.
E2E_BOX_TIMEOUT=20000 box_expect "Error" "unknown testmode 25" OK 2>/dev/null
wait_exit $vorn 60 >/dev/null
tr -d '\r' < "$diag" | grep -qx "unknown testmode 25" || fail "test mode 25 did not end the job"

# The waiting screens: before item 1 the screen shows the test mode's
# lines, read back from the X display (the histograms have samples by
# then: the millisecond callback ticks from the start, and the waiting
# screen's own presents are timed).  Each line must stand in the text row
# the report gives it, centred, in the size the report asks for (the rows'
# rectangles come from tools/textbox: the histogram and sleeping lines ask
# for 10 half-points, the timing lines take the default 20); test mode 1
# fills rows -4 to 5, the
# histograms (2, 13, 16) the rows 0, 1, -1, 2, ..., the sleeping display
# (4, DirectDraw, where the scheduler sleeps before a flip) rows from -n/2
# on.  Esc then ends the job.  Test mode 21 shows nothing while waiting but
# lists every frame presented as a display error.
[ -f "${TEXTBOX_EXE:-}" ] || fail "TEXTBOX_EXE does not name textbox.exe"
read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
# Rows 0 and 1 from textbox; the rest follow at the same spacing.
for size in 10 20; do
    for row in 0 1; do
        wine "$TEXTBOX_EXE" "$width" "$height" "" $size 1 0 "$row" -1 -1 0 "Mg" </dev/null 2>/dev/null |
            tr -d '\r' | awk '$1 == "layout" { print $3, $5 }'
    done | paste -sd' ' | awk '{ for (r = -60; r <= 60; r++) print r, $1 + r * ($3 - $1), $2 + r * ($3 - $1) }' \
        > "$E2E_DIR/rows$size.txt"
    [ "$(wc -l < "$E2E_DIR/rows$size.txt")" -eq 121 ] || fail "textbox gave no rows"
done
here=$(cd "$(dirname "$0")" && pwd)
for case in "1|rows:-4..5|-d3d|20" "2|histogram|-d3d|10" \
            "13|histogram|-d3d|10" "16|histogram|-d3d|10"; do
    IFS='|' read -r mode want renderer size <<< "$case"
    items="$E2E_DIR/wait$mode.itm"
    printf '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE %d>\r\n^1 * "go" ;\r\n0 "end" ;\r\n' \
        "$mode" > "$items"
    rm -f "$diag"
    wine "$E2E_DIR/Vorn.exe" "$renderer" -run "$(e2e_winepath "$items")" </dev/null >/dev/null 2>&1 &
    vorn=$!
    waitline "EXPERIMENT READY" || { kill $vorn; fail "test mode $mode: the job did not start"; }
    python3 "$here/waitscreen.py" "$width" "$height" "$E2E_DIR/rows$size.txt" "$want" 30 \
        > "$E2E_DIR/wait$mode.txt" 2>&1 ||
        { cat "$E2E_DIR/wait$mode.txt" >&2; kill $vorn; fail "test mode $mode: the waiting screen"; }
    xdotool key Escape
    box_expect "Abort?" "Abort the Job?" Yes || { kill $vorn; fail "test mode $mode: no Abort box"; }
    wait_exit $vorn 60 >/dev/null
done
# Test mode 4's sleeping screen (DirectDraw): one row per requested
# sleep before a flip.  A DirectDraw flip starts ahead of the blank by
# twice the longest of the latest flips, and under Wine on a busy machine
# that lead is often longer than the retrace thread's sleep, so the
# scheduler may never sleep and the screen stays empty; which happens is
# the machine's load, not Vorn's.  So the screen is read for a while: the
# rows it shows must be laid out as the report says, and there may be no
# more of them than the job's report lists requested sleeps when Esc
# aborts it (the table only grows), each with a requested sleep above
# 0 ms; a screen with rows while the report lists none fails.
items="$E2E_DIR/wait4.itm"
printf '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE 4>\r\n^1 * "go" ;\r\n0 "end" ;\r\n' \
    > "$items"
rm -f "$diag"
wine "$E2E_DIR/Vorn.exe" -ddoverride -run "$(e2e_winepath "$items")" </dev/null >/dev/null 2>&1 &
vorn=$!
waitline '0 "end" ;' || { kill $vorn; fail "test mode 4: the job did not reach its waiting screen"; }
python3 "$here/waitscreen.py" "$width" "$height" "$E2E_DIR/rows10.txt" sleeping 10 \
    > "$E2E_DIR/wait4.txt" 2>&1
status=$?
shown=$(sed -n 's/^rows inked: //p' "$E2E_DIR/wait4.txt" | head -1 | wc -w)
if [ $status -ne 0 ]; then
    grep -qx 'the waiting screen showed nothing' "$E2E_DIR/wait4.txt" ||
        { cat "$E2E_DIR/wait4.txt" >&2; kill $vorn; fail "test mode 4: the sleeping screen"; }
    shown=0
fi
xdotool key Escape
box_expect "Abort?" "Abort the Job?" Yes || { kill $vorn; fail "test mode 4: no Abort box"; }
wait_exit $vorn 60 >/dev/null
tr -d '\r' < "$diag" > "$E2E_DIR/lines.txt"
listed=$(grep -c '^\\fs10 Sleeping Interval of ' "$E2E_DIR/lines.txt")
bad=$(grep '^\\fs10 Sleeping Interval of ' "$E2E_DIR/lines.txt" |
      grep -vE '^\\fs10 Sleeping Interval of [1-9][0-9]*ms requested [1-9][0-9]* times?, av. sleep [0-9]+\.[0-9]{2}ms$')
[ -z "$bad" ] || fail "test mode 4: report lines not as the report writes them:
$bad"
[ "$shown" -le "$listed" ] ||
    fail "test mode 4: the screen showed $shown rows, the report lists $listed requested sleeps"
echo "test mode 4: the sleeping screen showed $shown rows, the report lists $listed requested sleeps"

items="$E2E_DIR/wait21.itm"
{
    printf '<VIDEOMODE DESKTOP><CONTINUOUSRUN><MSFRAMEDURATION 50><TIMEOUT 100><TESTMODE 21>\r\n'
    for i in 1 2 3; do printf '^%d "item %d" / * "go %d" ;\r\n' "$i" "$i" "$i"; done
    printf '0 "end" ;\r\n'
} > "$items"
rm -f "$diag"
wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$items")" </dev/null >/dev/null 2>&1 &
wait_exit $! 60 >/dev/null
tr -d '\r' < "$diag" > "$E2E_DIR/lines.txt"
for i in 1 2 3; do
    for text in "item $i" "go $i"; do
        grep -qE "^Display error at msec [0-9.]+, tick [0-9]+ in item $i, frame \"$text\"\$" \
            "$E2E_DIR/lines.txt" || fail "test mode 21: frame \"$text\" is not listed"
    done
done
exit 0
