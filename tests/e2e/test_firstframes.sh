#!/usr/bin/env bash
# Every frame on time from a run's first, under both renderers: a short
# file in the default video mode and colours, run from the command line
# five times under Direct3D and five times under DirectDraw.  The first
# frame of a run is the one at risk: each thread pays for its own
# rendering context, drawing state and flip chain the first time it
# presents, and that must be paid before the clock starts.
#
# Whether a flip is late depends on the machine's load (under Wine a flip
# is a copy through the X server), so lateness is printed, not judged:
# the bench (bench/frame/firstframe.sh) measures it.  What is checked is
# what keeps the first frame on time, from the diagnostics of each
# DirectDraw run: the warm-up timed at least eight flips and enough to go
# round the chain, the chain went once round after the run's clear, the
# lead is twice the longest warm-up flip, and the run's first flip started
# by that lead.  Direct3D runs write no such lines.  Every run must end.
# (-ddoverride picks DirectDraw without asking: other tests change the
# Windows version and the stored renderer choice of the shared prefix.)
# Runs alone: judges the timing of frames on the display.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
items="$E2E_DIR/short.itm"
printf '<INPUTDEVICE KEYBOARD><CONTINUOUSRUN><MSFRAMEDURATION 100><TIMEOUT 100>\r\n+1 * "1" ;\r\n+2 * "2" ;\r\n0 "end" ;\r\n' \
    > "$items"
win=$(e2e_winepath "$items") || fail "no Windows name for the item file"
number='[0-9]+\.[0-9]{2}'
for renderer in -d3d -ddoverride; do
    late=0
    for run in 1 2 3 4 5; do
        rm -f "$E2E_DIR/diagnostics.txt"
        wine "$E2E_DIR/Vorn.exe" $renderer -run "$win" </dev/null >/dev/null 2>&1 &
        wait_exit $! 60 >/dev/null
        [ -f "$E2E_DIR/diagnostics.txt" ] || fail "$renderer run $run: no diagnostics.txt"
        tr -d '\r' < "$E2E_DIR/diagnostics.txt" > "$E2E_DIR/lines.txt"
        grep -q '^JOB STOPPED' "$E2E_DIR/lines.txt" ||
            fail "$renderer run $run: the job did not end (no JOB STOPPED line)"
        if grep -A1 '^Display error .* in item 1,' "$E2E_DIR/lines.txt" >&2; then
            late=$((late + 1))
        fi
        if [ "$renderer" = -d3d ]; then
            ! grep -q '^DirectDraw' "$E2E_DIR/lines.txt" ||
                fail "-d3d run $run wrote DirectDraw's flip lines"
            continue
        fi
        buffers=$(sed -nE 's/^([0-9]+) video memory buffers? at .*/\1/p' "$E2E_DIR/lines.txt")
        warmup=$(grep -E "^DirectDraw warm-up: first flip $number ms, then ($number, )*$number ms, after the clear ($number, )*$number ms; flips start $number ms ahead of the retrace\$" \
            "$E2E_DIR/lines.txt")
        first=$(grep -E "^DirectDraw first flips of the run: $number, $number, $number ms, started $number, $number, $number ms ahead of the retrace\$" \
            "$E2E_DIR/lines.txt")
        [ -n "$buffers" ] && [ -n "$warmup" ] && [ -n "$first" ] ||
            fail "-ddoverride run $run: no chain, warm-up or first flips line:
$(grep -E 'video memory|^DirectDraw' "$E2E_DIR/lines.txt")"
        verdict=$(awk -v buffers="$buffers" -v warmup="$warmup" -v first="$first" 'BEGIN {
            split(warmup, w, /then | ms, after the clear | ms; flips start | ms ahead/)
            n = split(w[2], flips, /, /); m = split(w[3], round, /, /); lead = w[4]
            longest = 0
            for (i = 1; i <= n; i++) if (flips[i] + 0 > longest) longest = flips[i] + 0
            sub(/.*started /, "", first); split(first, f, /, /)
            if (n < 8 || n < buffers + 1) print "the warm-up timed " n " flips"
            else if (m != buffers + 1) print "the round after the clear made " m " flips, not " buffers + 1
            else if ((lead - 2 * longest) ^ 2 > 0.0004) print "the lead " lead " is not twice the longest flip " longest
            else if (f[1] + 0 != lead + 0) print "the first flip started " f[1] " ms ahead, not by the lead " lead
            else print "ok"
        }')
        [ "$verdict" = ok ] || fail "-ddoverride run $run: $verdict:
$warmup
$first"
    done
    echo "$renderer: the first frame listed late in $late of 5 runs (load $(cut -d' ' -f1 /proc/loadavg))"
done
exit 0
