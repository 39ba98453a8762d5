#!/usr/bin/env bash
# Scrambled item orders in syntax checks pressed in the Run dialog: a file
# scrambled in two passes with a seed gives the same order twice (every
# item once, not in text order), and without a seed each run of Vorn
# draws another order.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/multiseeded.itm" "$data/multiunseeded.itm" "$E2E_DIR/"
diag="$E2E_DIR/diagnostics.txt"

restore() {
    wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT

# The item lines of a syntax check, in the order the job read them.
checkorder() {
    startcheck "$1"
    waitline "JOB ABORTED" || { cat "$diag"; fail "the syntax check of $1 did not end"; }
    leave
    tr -d '\r' < "$diag" | sed -n '/^EXPERIMENT READY$/,$p' | grep -E '^[0-9]+ "Item [0-9]+" ;$'
}

textorder=$(tr -d '\r' < "$data/multiseeded.itm" | tail -n +2)
first=$(checkorder multiseeded.itm)
grep -qxF 'Multi-Scrambling iteration 2' <(tr -d '\r' < "$diag") || fail "pass 2 was not announced"
second=$(checkorder multiseeded.itm)
[ "$(printf '%s\n' "$first" | wc -l)" -eq 20 ] || { echo "$first"; fail "a seeded run did not read 20 items"; }
[ "$(printf '%s\n' "$first" | sort)" = "$(printf '%s\n' "$textorder" | sort)" ] ||
    { echo "$first"; fail "a seeded run lost or repeated items"; }
[ "$first" != "$textorder" ] || fail "the seeded file was not scrambled"
[ "$first" = "$second" ] || { diff <(echo "$first") <(echo "$second"); fail "the seeded order changed between runs"; }
[ -f "$E2E_DIR/multiscramble1.itm" ] && [ -f "$E2E_DIR/multiscramble2.itm" ] ||
    fail "the pass files were not kept"

one=$(checkorder multiunseeded.itm)
two=$(checkorder multiunseeded.itm)
[ "$(printf '%s\n' "$one" | sort)" = "$(printf '%s\n' "$textorder" | sort)" ] ||
    { echo "$one"; fail "an unseeded run lost or repeated items"; }
[ "$one" != "$two" ] || fail "two unseeded runs gave the same order"
exit 0
