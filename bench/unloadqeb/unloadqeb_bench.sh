#!/usr/bin/env bash
# UnloadQEB appending one subject to destinations of 10, 55 and 200 MB
# (keyed files from bench/qeb2csv/qebgen.py), beside reference.py doing the
# same unload in Python, in the same run; then 8 unloads at once into one
# destination, the total time of each.  For each: wall time and peak
# memory.  UnloadQEB runs as "-automatic" (the box tool presses OK on its
# success box, which comes once the unload is done) and through
# tests/unloaddriver (the same unload with its boxes printed: no window
# at all).  The new destinations must equal the reference's but for the
# marker line's time.
#   bench/unloadqeb/unloadqeb_bench.sh [MB...]      (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 55 200)
b=$top/build/x64
exe=$b/utilities/unloadqeb/UnloadQEB.exe
driver=$b/tests/unloaddriver.exe
boxpress=$b/tools/boxpress.exe
. "$top/bench/benchlib.sh"
bench_start "$exe" "$driver" "$boxpress"
win() { winepath -w "$1"; }
gen() { python3 "$top/bench/qeb2csv/qebgen.py" keyed "$@"; }
ref() { python3 "$top/bench/unloadqeb/reference.py" "$@"; }

# Presses OK on N success boxes in the background.
pressok() {
    ( for _ in $(seq "$1"); do
          wine "$boxpress" -t 300000 -c Success -b OK </dev/null >/dev/null 2>&1 || exit 1
      done ) &
    presser=$!
}

# The file without UnloadQEB's marker lines (their time differs).
nomarker() { grep -av '^!  Zuzadaduvazd by UnloadQEB' "$1"; }
same() { cmp -s <(nomarker "$1") <(nomarker "$2") || { echo "  OUTPUTS DIFFER: $1 $2"; exit 1; }; }

# A fresh copy of the destination ($1/lab/all.qeb) and N sources
# ($1/mN/all.qeb: the same file name, as on the lab machines, so that no
# question comes).
fresh() {
    rm -rf "$1"; mkdir -p "$1/lab"
    cp "$work/dest.qeb" "$1/lab/all.qeb"
    for m in $(seq "${2:-1}"); do mkdir "$1/m$m"; cp "$work/source.qeb" "$1/m$m/all.qeb"; done
}

loadavg start
gen "$work/source.qeb" --subjects 1
for mb in "${sizes[@]}"; do
    gen "$work/dest.qeb" --subjects $((mb * 1850 + 7))
    echo "destination of $(du -m "$work/dest.qeb" | cut -f1) MB ($((mb * 1850 + 7)) subjects), one subject appended:"
    fresh "$work/u"; pressok 1
    measure "UnloadQEB -automatic (Wine)" timeout 300 wine "$exe" -automatic "$(win "$work/u/lab/all.qeb")" "$(win "$work/u/m1/all.qeb")"
    wait $presser
    fresh "$work/d"
    measure "unloaddriver (Wine)" wine "$driver" unload "$(win "$work/d/m1/all.qeb")" "$(win "$work/d/lab/all.qeb")"
    fresh "$work/p"
    measure "reference.py (native)" python3 "$top/bench/unloadqeb/reference.py" "$work/p/m1/all.qeb" "$work/p/lab/all.qeb"
    same "$work/u/lab/all.qeb" "$work/p/lab/all.qeb"
    same "$work/d/lab/all.qeb" "$work/p/lab/all.qeb"
    cmp -s "$work/u/lab/all.rdb" "$work/dest.qeb" || { echo "  the .rdb is not the old destination"; exit 1; }
    [ -f "$work/u/m1/all.rdb" ] && [ ! -e "$work/u/m1/all.qeb" ] || { echo "  the source was not moved"; exit 1; }
    echo "  outputs identical but for the marker line"
done

# Eight unloads at once into the first size's destination.
n=8
gen "$work/dest.qeb" --subjects $((sizes[0] * 1850 + 7))
echo "$n unloads at once into one destination of $(du -m "$work/dest.qeb" | cut -f1) MB (total time):"
together() {    # DIR command-maker: starts n unloads, waits for all
    local dir=$1; shift
    local pids=()
    for m in $(seq $n); do
        "$@" "$dir/m$m/all.qeb" "$dir/lab/all.qeb" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p"; done
}
realone() { timeout 300 wine "$exe" -automatic "$(win "$2")" "$(win "$1")" </dev/null >/dev/null 2>&1; }
driverone() { wine "$driver" unload "$(win "$1")" "$(win "$2")" </dev/null >/dev/null 2>&1; }
refone() { ref "$1" "$2" >/dev/null; }
export -f realone driverone refone ref win
export exe driver top
fresh "$work/u" $n; pressok $n
measure "8 x UnloadQEB -automatic" bash -c "$(declare -f together); n=$n; together '$work/u' realone"
wait $presser
fresh "$work/d" $n
measure "8 x unloaddriver" bash -c "$(declare -f together); n=$n; together '$work/d' driverone"
fresh "$work/p" $n
measure "8 x reference.py" bash -c "$(declare -f together); n=$n; together '$work/p' refone"
same "$work/u/lab/all.qeb" "$work/p/lab/all.qeb"
same "$work/d/lab/all.qeb" "$work/p/lab/all.qeb"
for d in u d p; do
    [ "$(grep -ac '^!  Zuzadaduvazd by UnloadQEB' "$work/$d/lab/all.qeb")" -eq $n ] ||
        { echo "  $d: not $n marker lines"; exit 1; }
done
echo "  outputs identical but for the marker lines, $n markers each"
loadavg end
