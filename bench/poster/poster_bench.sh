#!/usr/bin/env bash
# poster against curl --data-urlencode, posting a 10 MB and a 50 MB file
# of random bytes to a loopback sink, plain and base64-encoded first (-b;
# curl gets the same base64 text as its file).  Prints wall time and peak
# memory of each.
#   bench/poster/poster_bench.sh     (needs build/x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exe="$top/build/x64/utilities/command/poster/poster.exe"
[ -f "$exe" ] || { echo "build x64 first" >&2; exit 1; }
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine"
work=$(mktemp -d)
python3 "$top/bench/poster/sink.py" "$work/port" & sink=$!
trap 'kill $sink; winenv_stop; rm -rf "$work"' EXIT
export WINEDEBUG=-all
for i in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

measure() {     # label command...: prints "label  wall s  peak MB"
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 </dev/null
    read -r wall kb < "$work/time"
    printf '%-30s %6.2f s %7.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

for mb in 10 50; do
    head -c $((mb * 1048576)) /dev/urandom > "$work/data.bin"
    python3 -c 'import base64,sys;sys.stdout.buffer.write(base64.encodebytes(open(sys.argv[1],"rb").read()).replace(b"\n",b"\r\n"))' \
        "$work/data.bin" > "$work/data.b64"
    echo "$mb MB file"
    wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink "f=$(winepath -w "$work/data.bin")" >/dev/null 2>&1 </dev/null
    measure "  poster (Wine)" wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink \
        "f=$(winepath -w "$work/data.bin")"
    measure "  curl (native)" curl -s -o /dev/null --data-urlencode "f@$work/data.bin" \
        "http://127.0.0.1:$port/sink"
    measure "  poster -b (Wine)" wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink -b \
        "f=$(winepath -w "$work/data.bin")"
    measure "  curl, base64 text (native)" curl -s -o /dev/null --data-urlencode "f@$work/data.b64" \
        "http://127.0.0.1:$port/sink"
done
