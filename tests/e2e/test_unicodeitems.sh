#!/usr/bin/env bash
# A zillion job of typed answers in Unicode mode (-unicode -run), its item
# file in RTF: a macro delimited by apostrophes holds a quoted text; each
# rating item's clock-on frame carries C, and a comma joins a prompt to
# it, so each item ends with the next one's request; the keyboard is the
# one of named keys.  Then: Vorn ends the job by itself; the diagnostics
# show each item line whole (the Greek and the umlaut as UTF-8, the
# macro's quoted text expanded), the items that timed out, and no
# complaint about mapping the typed keys.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/unicodeitems.rtf" "$E2E_DIR/"
diag="$E2E_DIR/diagnostics.txt"

status=0
(cd "$E2E_DIR" && exec timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -unicode \
    -run "$(e2e_winepath "$E2E_DIR/unicodeitems.rtf")" </dev/null >/dev/null 2>&1) || status=$?
[ -f "$diag" ] || fail "Vorn wrote no diagnostics (exit $status)"
if [ $status -ne 1 ]; then
    tr -d '\r' < "$diag" | tail -20 >&2
    fail "Vorn ended with $status (1 is a normal end, 124 a job that never ended)"
fi

# The item lines, the items' results and the job's end; timing lines (a
# late frame on a busy machine) are left out.
tr -d '\r' < "$diag" | sed -n '/^EXPERIMENT READY$/,$p' |
    grep -E '^[-+=^]?[0-9]+ |^Item +[0-9]+ RT |^JOB ' | grep -v ' video memory buffers at ' \
    > "$E2E_DIR/lines.got"
cat > "$E2E_DIR/lines.want" <<'WANT'
0 <md .cue.'"+"'> C "Grün αβ ok" ;
=1 "+" / * C "first word" , @2 "Type, then Enter" ;
Item    1 RT   600.00 -- Error Rate 0%
=2 "+" / * C "second word" , @2 "Type, then Enter" ;
Item    2 RT   600.00 -- Error Rate 0%
0 "The end" ;
JOB STOPPED
WANT
diff -u "$E2E_DIR/lines.want" "$E2E_DIR/lines.got" >&2 || fail "the item lines of the run"

complaints=$(tr -d '\r' < "$diag" | grep -E 'already mapped|Unable to map|<+Numpad|Frame has|acro')
[ -z "$complaints" ] || fail "complaints in the diagnostics: $complaints"
exit 0
