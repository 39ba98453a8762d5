#!/usr/bin/env bash
# Syntax checks of plain-text item files with branches, calls, returns,
# multiway and random-number branches and counters, pressed in the Run
# dialog: every item is read once in text order, to the end, with the
# exact diagnostics lines (branch diagnostics included); a branch to an
# item the file does not hold is named after the check.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/branches.itm" "$data/branchmissing.itm" "$E2E_DIR/"
diag="$E2E_DIR/diagnostics.txt"


# The lines after the header, with what varies masked: the preparation
# times and the random number drawn.
maskeddiag() {
    tail -n +2 "$diag" | tr -d '\r' | sed -E \
        -e 's/Preparation A [0-9.]+ms, B [0-9.]+ms/Preparation A @MS@ms, B @MS@ms/' \
        -e 's/^BranchIfRandomNumberLE \([0-9]+ <= /BranchIfRandomNumberLE (@R@ <= /'
}

item=$(e2e_winepath "$E2E_DIR/branches.itm")
itemsed=$(printf '%s' "$item" | sed 's/[\\&|]/\\&/g')
startcheck branches.itm
waitline "JOB ABORTED" || { cat "$diag"; fail "the syntax check did not end"; }
leave
mode=$(sed -n 's/^Desktop Video Mode //p' "$diag" | tr -d '\r')
[ -n "$mode" ] || fail "no desktop video mode line"
maskeddiag > "$E2E_DIR/diag.got"
sed -e "s|@ITEM@|$itemsed|g" -e "s|@MODE@|$mode|g" "$data/branches_diag.txt" > "$E2E_DIR/diag.want"
diff -u "$E2E_DIR/diag.want" "$E2E_DIR/diag.got" >&2 || fail "diagnostics lines of the branches check"

missing='Branch destination item number 50 not found in itemfile'
startcheck branchmissing.itm
waitline "$missing" || { cat "$diag"; fail "the missing destination was not named"; }
leave
maskeddiag | sed -n '/^EXPERIMENT READY$/,$p' > "$E2E_DIR/missing.got"
cat > "$E2E_DIR/missing.want" <<'WANT'
EXPERIMENT READY
1 "One" <bu 50> ;
Preparation A @MS@ms, B @MS@ms
2 "Two" <call 3> ;
Preparation A @MS@ms, B @MS@ms
3 "Three" <ret> ;
JOB ABORTED
Branch destination item number 50 not found in itemfile
WANT
diff -u "$E2E_DIR/missing.want" "$E2E_DIR/missing.got" >&2 || fail "diagnostics lines of the missing destination"
exit 0
