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
. "$top/bench/benchlib.sh"
bench_start "$exe"


loadavg start
python3 "$top/bench/zuzadaduvaz/reference.py" make "$work" "$rows" 50
echo "two .DAS files of 4 x $rows rows x 50 columns, $(du -ck "$work"/*.DAS | tail -1 | cut -f1) KB"
wine "$exe" "$(winepath -w "$work/bench.cat")" >/dev/null 2>&1 </dev/null   # warm the cache
measure "Zuzadaduvaz (Wine)" wine "$exe" "$(winepath -w "$work/bench.cat")"
grep -q '^result 1' "$work/out" || { echo "  Zuzadaduvaz failed: $(cat "$work/out")"; exit 1; }
measure "reference.py (native)" python3 "$top/bench/zuzadaduvaz/reference.py" concat \
    "$work/bench.cat" "$work/ref.DAS"
cmp -s "$work/bench.DAS" "$work/ref.DAS" && echo "  outputs identical ($(du -k "$work/ref.DAS" | cut -f1) KB)" ||
    { echo "  OUTPUTS DIFFER"; exit 1; }
loadavg end
