#!/usr/bin/env bash
# qeb2columns under Wine beside reference.py (plain dicts of lists) on the
# generated keyed file of 100,000 subjects x 20 items (bench/qeb2csv/
# qebgen.py, about 54 MB), in the run-order layout and with -s; then a
# file of 1,000 subjects whose items overlap little (2,018 distinct
# items) in both layouts, where list lookups would be quadratic.  Prints
# wall time and peak memory of each; the outputs must be byte-identical.
#   bench/qeb2columns/qeb2columns_bench.sh [SUBJECTS]     (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
subjects=${1:-100000}
exe="$top/build/x64/utilities/command/qeb2columns/qeb2columns.exe"
. "$top/bench/benchlib.sh"
bench_start "$exe"


run() {     # file: both layouts, qeb2columns and reference.py
    local in=$1 w
    w=$(winepath -w "$in")
    wine "$exe" "$w" >/dev/null 2>&1 </dev/null     # warm the cache
    for opt in "" -s; do
        measure "qeb2columns $opt (Wine)" wine "$exe" $opt "$w"
        measure "reference.py $opt (native)" python3 "$top/bench/qeb2columns/reference.py" \
            $opt "$in" "$work/ref.txt"
        cmp -s "${in%.qeb}.txt" "$work/ref.txt" && echo "  outputs identical" ||
            { echo "  OUTPUTS DIFFER"; exit 1; }
    done
}

loadavg start
python3 "$top/bench/qeb2csv/qebgen.py" keyed "$work/bench.qeb" --subjects "$subjects"
echo "keyed: $subjects subjects x 20 items, $(du -m "$work/bench.qeb" | cut -f1) MB"
run "$work/bench.qeb"

# Every subject runs its own items: the item list grows with the file.
python3 - "$work/wide.qeb" <<'PY'
import random, sys
rnd = random.Random(3)
out = ["", "Subjects incorporated to date: 001", "Data file started on machine LAB1"]
for s in range(1, 1001):
    out += ["*" * 70, "Subject %d, 12/17/2026 10:00:00 on LAB1" % s, "  Item       RT"]
    out += ["%6d %9.2f" % (s * 2 + i, rnd.randint(20000, 150000) / 100) for i in range(20)]
open(sys.argv[1], "w", newline="").write("\r\n".join(out) + "\r\n")
print("wide: 1000 subjects x 20 items, %d distinct items" % len({s * 2 + i for s in range(1, 1001) for i in range(20)}))
PY
run "$work/wide.qeb"
loadavg end
