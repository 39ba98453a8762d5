#!/usr/bin/env bash
# A time-bounded run of the item language's mutation fuzzer
# (itemlang/itemlang_fuzz.cpp) under Wine, one Wine process per target for
# all its inputs, the targets side by side in one private Wine world.
#   bench/fuzz/itemlangfuzz.sh SECONDS TARGET...
# Targets: rtf items calc scramble counters.  Needs a built x64 tree
# (scripts/build.sh x64).  Seeds: itemlang/seeds/TARGET-* and the tree's
# example and test item files.  Prints each run's figures and the messages
# its inputs met; a finding leaves its input in build/x64/fuzz/itemlang/out
# and makes the status non-zero.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?seconds}
shift
[ $# -gt 0 ] || { echo "itemlangfuzz: name at least one target" >&2; exit 4; }
exe=$top/build/x64/bench/fuzz/itemlang/itemlang_fuzz.exe
[ -f "$exe" ] || { echo "itemlangfuzz: build first (scripts/build.sh x64)" >&2; exit 4; }
base=$top/build/x64/fuzz/itemlang
mkdir -p "$base/out"
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/fuzzwine"
trap 'winenv_stop' EXIT

seed() {    # seed TARGET: its seed folder, made afresh
    local dir=$base/seeds/$1 f
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$top"/bench/fuzz/itemlang/seeds/"$1"-* "$dir"/
    case $1 in
    rtf) cp "$top/examples/lexical.rtf" "$top/tests/e2e/data/unicodeitems.rtf" "$dir"/ ;;
    items)  # the bodies of the tests' item files; the fuzzer puts its own parameter line
        for f in "$top"/tests/e2e/data/*.itm; do
            tail -n +2 "$f" > "$dir/$(basename "$f")"
        done ;;
    esac
}

letters=(m n o p q)
pids=()
i=0
for target in "$@"; do
    seed "$target"
    work=$base/work/$target
    rm -rf "$work"
    mkdir -p "$work"
    # The work folder is the root of a drive of its own: a name from a
    # root in an item stays inside it.
    drive=${letters[$i]}
    ln -sfn "$work" "$WINEPREFIX/dosdevices/$drive:"
    wine "$exe" "$target" "$seconds" "$(winepath -w "$base/seeds/$target")" \
        "$(winepath -w "$base/out")" "$drive:\\" </dev/null >"$base/$target.log" 2>&1 &
    pids+=($!)
    i=$((i + 1))
done
status=0
i=0
for target in "$@"; do
    wait "${pids[$i]}" || status=$?
    echo "== $target"
    grep -v '^itemlang_fuzz .*: [0-9]* inputs, ' "$base/$target.log" || true
    i=$((i + 1))
done
echo "itemlangfuzz: status $status after ${seconds}s (0: nothing found)"
exit "$status"
