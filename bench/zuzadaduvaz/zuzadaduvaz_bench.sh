#!/usr/bin/env bash
# Zuzadaduvaz's concatenation under Wine (zuzbench.exe: the dialog's OK
# without the dialog) beside reference.py, a plain Python fixed-width
# script, on two .DAS files of four matrices of ROWS x 50 columns (default
# 10,000 rows, about 8 MB each).  Prints wall time and peak memory of
# each; the outputs must be byte-identical.
#   bench/zuzadaduvaz/zuzadaduvaz_bench.sh [ROWS]     (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rows=${1:-10000}
exe="$top/build/x64/bench/zuzadaduvaz/zuzbench.exe"
[ -f "$exe" ] || { echo "build x64 first" >&2; exit 1; }
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine"
work=$(mktemp -d)
trap 'winenv_stop; rm -rf "$work"' EXIT
export WINEDEBUG=-all

measure() {     # label command...: prints "label  wall s  peak MB"
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>&1 </dev/null ||
        { echo "  $label failed: $(cat "$work/out")"; exit 1; }
    read -r wall kb < "$work/time"
    printf '  %-30s %7.2f s %7.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$top/bench/zuzadaduvaz/reference.py" make "$work" "$rows" 50
echo "two .DAS files of 4 x $rows rows x 50 columns, $(du -ck "$work"/*.DAS | tail -1 | cut -f1) KB"
wine "$exe" "$(winepath -w "$work/bench.cat")" >/dev/null 2>&1 </dev/null   # warm the cache
measure "Zuzadaduvaz (Wine)" wine "$exe" "$(winepath -w "$work/bench.cat")"
grep -q '^result 1' "$work/out" || { echo "  Zuzadaduvaz failed: $(cat "$work/out")"; exit 1; }
measure "reference.py (native)" python3 "$top/bench/zuzadaduvaz/reference.py" concat \
    "$work/bench.cat" "$work/ref.DAS"
cmp -s "$work/bench.DAS" "$work/ref.DAS" && echo "  outputs identical ($(du -k "$work/ref.DAS" | cut -f1) KB)" ||
    { echo "  OUTPUTS DIFFER"; exit 1; }
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
