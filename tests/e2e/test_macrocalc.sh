#!/usr/bin/env bash
# Macros, counters and CALC expressions in Vorn itself: a syntax check
# under BRANCHDIAGNOSTICS gives the exact diagnostics lines of computed
# branches, counter and macro definitions, push and pop and expansion;
# faulty item files (self-referring, exponential and empty doubling macros, an expression
# nested too deep) end with their message box, never a crash; and two real runs of one subject carry counters and macros from
# one run to the next through the counters file, byte for byte.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/calcmacros.itm" "$data/carryover.itm" "$E2E_DIR/"
diag="$E2E_DIR/diagnostics.txt"


maskeddiag() {
    tail -n +2 "$diag" | tr -d '\r' | sed -E \
        -e 's/Preparation A [0-9.]+ms, B [0-9.]+ms/Preparation A @MS@ms, B @MS@ms/'
}

# ---- the syntax check ----
startcheck calcmacros.itm
waitline "JOB ABORTED" || { cat "$diag"; fail "the syntax check did not end"; }
leave
maskeddiag | sed -n '/^EXPERIMENT READY$/,$p' > "$E2E_DIR/diag.got"
diff -u "$data/calcmacros_diag.txt" "$E2E_DIR/diag.got" >&2 ||
    fail "diagnostics lines of the macros and expressions check"

# ---- faulty item files: their box, then a normal exit ----
# checkfault NAME ITEMS TEXT: a syntax check of the item file NAME.itm
# holding ITEMS ends with the error box TEXT.
base='<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 500>'
checkfault() {
    printf '%s\r\n%s\r\n' "$base" "$2" > "$E2E_DIR/$1.itm"
    startcheck "$1.itm"
    box_expect Error "$3" OK 1 || fail "the box of $1"
    leave
}
checkfault selfref "1 <md x'a~xb'> ;"$'\r\n'"2 \"~x\" ;" \
    "Macro x nested more than 64 levels deep (a macro that uses itself?)"
# (a long value: what reaches the item is nearly all the macro text read,
# so the item's own limit comes first)
defs="<md .m0.'$(printf 'x%.0s' $(seq 1024))'>"
for i in $(seq 1 24); do
    defs="$defs<md .m$i.'~.m$((i - 1)).~.m$((i - 1)).'>"
done
checkfault exponential "1 $defs ;"$'\r\n'"2 \"~.m24.\" ;" \
    "Item longer than 16777216 bytes after macro expansion"
# 2026-12-18: 36 macros, each two uses of the next and the last empty,
# kept the expander busy for 2^36 references with nothing written.
defs=
for i in $(seq 1 35); do
    defs="$defs<md .m$i. ~.m$((i + 1)).~.m$((i + 1)).>"
done
checkfault bomb "1 $defs<md .m36.> ;"$'\r\n'"2 ~.m1. \"b\" ;" \
    "Macro expansion of the item reads more than 20971520 bytes (macros that use each other many times?)"
deep="$(printf '(%.0s' $(seq 500))1$(printf ')%.0s' $(seq 500))"
checkfault deep "1 <bi 2, $deep> ;"$'\r\n'"2 \"two\" ;" "CALC: expression too complex"

# ---- two runs of subject 17: counters and macros carried over ----
items="$E2E_DIR/carryover.itm"
counters="$E2E_DIR/carryover_17.txt"
run() {
    wine "$VBLANK_EXE" 500 > "$E2E_DIR/vblank" 2>/dev/null </dev/null ||
        fail "no retrace grid (tools/vblank failed)"
    timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -subjid 17 -run "$(e2e_winepath "$items")" \
        </dev/null >/dev/null 2>&1 &
    local pid=$!
    python3 "$top/tests/e2e/subject.py" "$data/carryover.subject" "$E2E_DIR/subject$1.log" \
        --vblank "$E2E_DIR/vblank" --timeout $((60 * E2E_SCALE)) || echo "the subject stopped early" >&2
    local status=0
    wait $pid || status=$?
    [ $status -eq 1 ] || fail "run $1: Vorn ended with $status (1 is a normal end)"
}
run 1
printf '3 10\r\n.runs. 1\r\n4 65\r\nm .stack. A\r\nm .log. R\r\nm .mean. 3.33\r\n' \
    > "$E2E_DIR/first.want"
cmp "$E2E_DIR/first.want" "$counters" || { od -c "$counters" >&2; fail "the first run's counters file"; }
run 2
printf '3 20\r\n.runs. 2\r\n4 66\r\nm .stack. BA\r\nm .log. RR\r\nm .mean. 5.00\r\n' \
    > "$E2E_DIR/second.want"
cmp "$E2E_DIR/second.want" "$counters" || { od -c "$counters" >&2; fail "the second run's counters file"; }
exit 0
