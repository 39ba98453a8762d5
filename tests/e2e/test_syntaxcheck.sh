#!/usr/bin/env bash
# A syntax check pressed in the Run dialog: a plain-text item file runs as a
# job without a display to its end, with the exact diagnostics lines and
# job1.zil; RelaxedRT is halved on the way and stored.  A bad switch
# character ends the check with its exact box.  An RTF item file whose
# picture has a negative \bin count keeps all its items.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/badswitch.itm" "$data/rtf-bin-negative.rtf" "$E2E_DIR/"
cp "$data/../../../examples/first.itm" "$E2E_DIR/check.itm"
diag="$E2E_DIR/diagnostics.txt"
relaxed='HKCU\SOFTWARE\VORN\5\RelaxedRT'

restore() {
    wine reg delete "$relaxed" /f >/dev/null 2>&1
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT

# Syntax checks start with RelaxedRT 9, which the run halves and stores.
beforecheck() {
    wine reg add "$relaxed" /ve /d 9 /f >/dev/null 2>&1
}

regvalue() {
    wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ {print $NF}'
}

item=$(e2e_winepath "$E2E_DIR/check.itm")
# The Windows path as a sed replacement: its backslashes taken literally.
itemsed=$(printf '%s' "$item" | sed 's/[\\&|]/\\&/g')
startcheck check.itm
waitline "JOB ABORTED" || { cat "$diag"; fail "the syntax check did not end"; }
leave
mode=$(sed -n 's/^Desktop Video Mode //p' "$diag" | tr -d '\r')
[ -n "$mode" ] || fail "no desktop video mode line"
# Everything after the header, with the times of the preparation lines
# (which vary) masked.
tail -n +2 "$diag" | tr -d '\r' | sed -E 's/Preparation A [0-9.]+ms, B [0-9.]+ms/Preparation A @MS@ms, B @MS@ms/' \
    > "$E2E_DIR/diag.got"
sed -e "s|@ITEM@|$itemsed|g" -e "s|@MODE@|$mode|g" "$data/check_diag.txt" > "$E2E_DIR/diag.want"
diff -u "$E2E_DIR/diag.want" "$E2E_DIR/diag.got" >&2 || fail "diagnostics lines of the syntax check"
sed -e "s|@ITEM@|$itemsed|g" -e "s|@MODE@|$mode|g" "$data/check_job1.zil" > "$E2E_DIR/job1.want"
cmp "$E2E_DIR/job1.want" "$E2E_DIR/job1.zil" || { cat -A "$E2E_DIR/job1.zil"; fail "job1.zil of the syntax check"; }
[ "$(regvalue "$relaxed")" = "4" ] || fail "RelaxedRT 9 should be halved to 4 and stored (got '$(regvalue "$relaxed")')"

startcheck badswitch.itm
box_expect Error "UNRECOGNIZED SWITCH CHARACTER 'j' (j ;)" OK 1 || fail "the bad switch character's box"
waitline "JOB ABORTED" || { cat "$diag"; fail "the check did not end after the error"; }
leave
grep -qxF '+2 "Bad" j ;' <(tr -d '\r' < "$diag") || fail "the item's text is not logged before its error"

# {\pict\bin-1 } is no binary data: the three items after it are checked.
startcheck rtf-bin-negative.rtf
waitline "JOB ABORTED" || { cat "$diag"; fail "the check of rtf-bin-negative.rtf did not end"; }
leave
checked=$(tr -d '\r' < "$diag" | sed -n '/^EXPERIMENT READY$/,$p' | grep -E '^[0-9]+ "' | cut -d' ' -f1 | tr '\n' ' ')
[ "$checked" = "1 2 0 " ] || { cat "$diag"; fail "rtf-bin-negative.rtf: items <$checked> checked, not <1 2 0>"; }
! grep -qF 'Missing }' "$diag" || fail "rtf-bin-negative.rtf: Missing }"
exit 0
