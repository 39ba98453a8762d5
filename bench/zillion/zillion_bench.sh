#!/usr/bin/env bash
# Merrow and plinket under Wine beside mawk doing the same work natively
# (merrow.awk, plinket.awk), on generated zillion files of about 100 MB
# (zilgen.py: the multi-line form for Merrow, one-line typed responses for
# plinket).  Prints wall time and peak memory of each; the outputs must be
# byte-identical.
#   bench/zillion/zillion_bench.sh [MB]     (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
mb=${1:-100}
merrow="$top/build/x64/utilities/command/merrow/merrow.exe"
plinket="$top/build/x64/utilities/command/plinket/plinket.exe"
. "$top/bench/benchlib.sh"
bench_start "$merrow" "$plinket"
here="$top/bench/zillion"

# NAME KIND EXE OUTPUT SCRIPT [MAWK OPTIONS]: a generated file of KIND, the
# filter under Wine and mawk with SCRIPT beside it; their outputs compared.
run() {
    local name=$1 kind=$2 exe=$3 out=$4 script=$5 w
    shift 5
    python3 "$here/zilgen.py" "$kind" "$work/$kind.zil" --mb "$mb"
    echo "$name: $kind zillion file of $(du -m "$work/$kind.zil" | cut -f1) MB"
    w=$(winepath -w "$work/$kind.zil")
    wine "$exe" "$w" >/dev/null 2>&1 </dev/null     # warm the cache
    measure "$name (Wine)" wine "$exe" "$w"
    measure "mawk (native)" sh -c "mawk $* -f '$here/$script' '$work/$kind.zil' > '$work/ref.out'"
    cmp -s "$work/$out" "$work/ref.out" && echo "  outputs identical" ||
        { echo "  OUTPUTS DIFFER"; exit 1; }
    rm -f "$work/$kind.zil" "$work/$out" "$work/ref.out"
}

loadavg start
run Merrow multi "$merrow" multi.mrw merrow.awk
run plinket typed "$plinket" typedpkt.txt plinket.awk -v p=2
loadavg end
