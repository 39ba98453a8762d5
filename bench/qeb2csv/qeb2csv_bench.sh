#!/usr/bin/env bash
# qeb2csv against a native mawk doing the same conversion, on a generated
# keyed file (100,000 subjects x 20 items with IDs, about 56 MB) and a
# zillion file with long response lines.  Prints wall time and peak memory
# of each; the two outputs must be byte-identical.
#   bench/qeb2csv/qeb2csv_bench.sh [SUBJECTS]     (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
subjects=${1:-100000}
exe="$top/build/x64/utilities/command/qeb2csv/qeb2csv.exe"
. "$top/bench/benchlib.sh"
bench_start "$exe"
loadavg start


for kind in keyed zillion; do
    ext=qeb; zil=0; n=$subjects
    if [ $kind = zillion ]; then ext=mrw; zil=1; n=$((subjects / 5)); fi
    python3 "$top/bench/qeb2csv/qebgen.py" $kind "$work/bench.$ext" --subjects $n
    echo "$kind: $n subjects, $(du -m "$work/bench.$ext" | cut -f1) MB"
    wine "$exe" "$(winepath -w "$work/bench.$ext")" >/dev/null 2>&1 </dev/null  # warm the cache
    measure "qeb2csv (Wine)" wine "$exe" "$(winepath -w "$work/bench.$ext")"
    measure "mawk (native)" sh -c "mawk -v zillion=$zil -f '$top/bench/qeb2csv/reference.awk' \
        '$work/bench.$ext' > '$work/ref.csv'"
    out="$work/bench.$ext"; [ $ext = qeb ] && out="$work/bench.csv" || out="$work/bench.$ext.csv"
    cmp -s "$out" "$work/ref.csv" && echo "  outputs identical" || { echo "  OUTPUTS DIFFER"; exit 1; }
done
loadavg end
