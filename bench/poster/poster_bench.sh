#!/usr/bin/env bash
# poster against curl, posting a 10 MB and a 50 MB file of random bytes to
# a loopback sink, plain and base64-encoded first (-b).  curl 7.88's
# --data-urlencode refuses files of this size ("out of memory"), so curl
# posts the same form, encoded beforehand by Python (not timed), with
# --data-binary: the reference is the transfer alone.  Prints wall time and
# peak memory of each.
#   bench/poster/poster_bench.sh [MB...]     (default 10 50; needs build/x64)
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
for i in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

measure() {     # label command...: prints "label  wall s  peak MB"
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 </dev/null
    read -r wall kb < "$work/time"
    printf '%-30s %6.2f s %7.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

for mb in ${*:-10 50}; do
    head -c $((mb * 1048576)) /dev/urandom > "$work/data.bin"
    python3 - "$work" <<'PY'
import base64, re, sys, urllib.parse
SAFE = bytes(c for c in range(33, 127) if c not in b'%&+=')
def enc(data):
    text = urllib.parse.quote_plus(data, safe=SAFE)
    return b'f=' + re.sub(r'%[0-9A-F]{2}', lambda m: m.group(0).lower(), text).encode()
d = sys.argv[1]
raw = open(d + '/data.bin', 'rb').read()
b64 = base64.encodebytes(raw).replace(b'\n', b'\r\n')
open(d + '/form.txt', 'wb').write(enc(raw))
open(d + '/form64.txt', 'wb').write(enc(b64))
PY
    echo "$mb MB file"
    wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink "f=$(winepath -w "$work/data.bin")" >/dev/null 2>&1 </dev/null  # warm
    measure "  poster (Wine)" wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink \
        "f=$(winepath -w "$work/data.bin")"
    measure "  curl (native)" curl -s -o /dev/null -H Expect: --data-binary "@$work/form.txt" \
        "http://127.0.0.1:$port/sink"
    measure "  poster -b (Wine)" wine "$exe" -h127.0.0.1 "-p$port" -r1 /sink -b \
        "f=$(winepath -w "$work/data.bin")"
    measure "  curl -b form (native)" curl -s -o /dev/null -H Expect: --data-binary "@$work/form64.txt" \
        "http://127.0.0.1:$port/sink"
done
