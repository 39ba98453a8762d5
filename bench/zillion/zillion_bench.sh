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
[ -f "$merrow" ] && [ -f "$plinket" ] || { echo "build x64 first" >&2; exit 1; }
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine"
work=$(mktemp -d)
trap 'winenv_stop; rm -rf "$work"' EXIT
export WINEDEBUG=-all
here="$top/bench/zillion"

measure() {     # label command...: prints "label  wall s  peak MB"
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 </dev/null ||
        { echo "  $label failed"; exit 1; }
    read -r wall kb < "$work/time"
    printf '  %-24s %7.2f s %7.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}
same() { cmp -s "$1" "$2" && echo "  outputs identical" || { echo "  OUTPUTS DIFFER"; exit 1; }; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/zilgen.py" multi "$work/multi.zil" --mb "$mb"
echo "Merrow: multi-line zillion file of $(du -m "$work/multi.zil" | cut -f1) MB"
wine "$merrow" "$(winepath -w "$work/multi.zil")" >/dev/null 2>&1 </dev/null   # warm the cache
measure "merrow (Wine)" wine "$merrow" "$(winepath -w "$work/multi.zil")"
measure "mawk (native)" sh -c "mawk -f '$here/merrow.awk' '$work/multi.zil' > '$work/ref.mrw'"
same "$work/multi.mrw" "$work/ref.mrw"
rm -f "$work/multi.zil" "$work/multi.mrw" "$work/ref.mrw"

python3 "$here/zilgen.py" typed "$work/typed.zil" --mb "$mb"
echo "plinket: one-line typed-response file of $(du -m "$work/typed.zil" | cut -f1) MB"
wine "$plinket" "$(winepath -w "$work/typed.zil")" >/dev/null 2>&1 </dev/null   # warm the cache
measure "plinket (Wine)" wine "$plinket" "$(winepath -w "$work/typed.zil")"
measure "mawk (native)" sh -c "mawk -v p=2 -f '$here/plinket.awk' '$work/typed.zil' > '$work/ref.txt'"
same "$work/typedpkt.txt" "$work/ref.txt"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
