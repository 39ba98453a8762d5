#!/usr/bin/env bash
# A time-bounded fuzz run of one target under Wine: one Wine process feeds
# thousands of mutated files to the real readers (fuzzdriver.cpp); when a
# reader crashes that process, its input is kept and the next process goes
# on with a new seed until the time is up.
#   bench/fuzz/winefuzz.sh TARGET [SECONDS]    (default 600)
# Targets: bmp, jpeg, wav, tcpip (loaderfuzz.exe: the media loaders and the
# tcpip device's reading of replies), lines, cat,
# http (utilfuzz.exe: the line reader under the converters, Zuzadaduvaz's
# .CAT and .DAS files, poster's answer decoder).  Needs the x64 build and
# a Wine environment (scripts/winenv.sh's winenv_start); the work folder
# is build/x64/fuzz/TARGET, crashing inputs go to its crashes/ folder.
# Prints the number of inputs, processes and crashes; the status is
# non-zero when anything was found.  WINEFUZZ_BIN names another folder
# holding the two programs (a copy, so that a rebuild meanwhile does not
# pull them away).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:?target}
seconds=${2:-600}
bin=${WINEFUZZ_BIN:-$top/build/x64/bench/fuzz}
case $target in
bmp|jpeg|wav|tcpip) exe=$bin/loaderfuzz.exe ;;
lines|cat|http) exe=$bin/utilfuzz.exe ;;
*) echo "winefuzz: unknown target $target" >&2; exit 1 ;;
esac
[ -f "$exe" ] || { echo "winefuzz: build $exe first" >&2; exit 1; }
work=$top/build/x64/fuzz/$target
rm -rf "$work"
mkdir -p "$work/crashes"
windir="Z:${work//\//\\}"
end=$((SECONDS + seconds))
inputs=0 processes=0 found=0 seed=$$
while [ $SECONDS -lt $end ]; do
    seed=$((seed + 7919))
    processes=$((processes + 1))
    # A reader that hangs shows as the process outliving its time (status 124).
    left=$((end - SECONDS))
    WINEDEBUG=-all timeout -k 5 $((left + 60)) wine "$exe" "$target" "$windir" "$seed" "$left" \
        </dev/null >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    got=$(grep -a '^inputs ' "$work/out.txt" | tail -n 1 | tr -d '\r' | cut -d' ' -f2)
    inputs=$((inputs + ${got:-0}))
    if [ $status -ne 0 ]; then
        found=$((found + 1))
        current=$(ls "$work"/current.* 2>/dev/null | head -n 1)
        [ -n "$current" ] && cp "$current" "$work/crashes/$found-status$status.${current##*.}"
        tail -n 3 "$work/out.txt" "$work/err.txt" > "$work/crashes/$found.log" 2>/dev/null
    fi
done
echo "winefuzz $target: $inputs inputs in ${seconds}s, $processes processes, $found found (in $work/crashes)"
[ $found -eq 0 ]
