#!/usr/bin/env bash
# The tcpip input device in real runs against the stand-in server
# (tools/peers/tcpippeer.py, an asyncio server on a loopback port): SEND
# texts reach the server whole, with CR LF, in frame order; the replies
# become "tcpip reply:" lines and the macro .tcpipreply. (which a later
# SEND carries back); marked position lines hit the 2D regions and give
# the items' responses in the .qeb, while unusable numbers give none; a
# server that closes leaves the run going with one line.  A line that
# comes in two pieces far apart is one line; what a reply puts into the
# item text through the macro is filtered as typed text is, and NUL bytes
# in a reply are dropped.  A refused connection ends the job with its
# error box, a server that floods 100 MB leaves Vorn's memory and CPU
# bounded, and one that floods short lines, or lines longer than 8192
# bytes, neither holds the run up nor fills the files.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
peer=
vorn=
stoppeer() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
    peer=
}
trap 's=$?; [ -n "$vorn" ] && kill $vorn 2>/dev/null; stoppeer; (exit $s); e2e_cleanup' EXIT

# startpeer NAME MODE [ARG]: the server with its own folder $E2E_DIR/NAME;
# sets $port.
startpeer() {
    stoppeer
    pfolder="$E2E_DIR/$1"
    mkdir -p "$pfolder"
    python3 "$top/tools/peers/tcpippeer.py" "$pfolder" "$2" "${3:-}" &
    peer=$!
    local i
    for i in $(seq 50); do
        [ -f "$pfolder/ready" ] && break
        sleep 0.1
    done
    [ -f "$pfolder/ready" ] || fail "the tcpip server did not start"
    port=$(cat "$pfolder/port")
}

# itemfile NAME PORT ITEMS...: a 1024 x 768 run with the tcpip device and
# the tcpipreply regions L (left half, negative) and R (right half,
# positive).
itemfile() {
    local name=$1 p=$2
    shift 2
    {
        printf '%s\r\n' "<VIDEOMODE DESKTOP><INPUTDEVICE tcpip 127.0.0.1:$p><2DINPUTDEVICE tcpipreply x y POS L 0,0,0.5,1 R 0.5,0,1,1><MAPPOSITIVERESPONSE +R><MAPNEGATIVERESPONSE +L><CONTINUOUSRUN><MSFRAMEDURATION 300><TIMEOUT 1500>"
        printf '%s\r\n' "$@"
    } > "$E2E_DIR/$name"
}

# run NAME [SECONDS]: Vorn runs the item file and exits; $status.
run() {
    rm -f "$diag"
    timeout $(( ${2:-60} * E2E_SCALE )) wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$E2E_DIR/$1")" \
        </dev/null >/dev/null 2>&1 &
    vorn=$!
    status=0
    wait $vorn || status=$?
    vorn=
}

# The scored items of a keyed result file: "item rt" per line.
scored() {
    tr -d '\r' < "$1" | awk '/^ *[0-9]+ +-?[0-9]+(\.[0-9]+)?$/ {print $1, $2}'
}

# cpu PID: user plus system time of a process, in clock ticks.
cpu() {
    awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0
}

# ---- SEND texts, replies, macro and positions ----
# 2026-12-18: a line written in two pieces 100 or 250 ms apart became two
# lines (item 12 lost its response, item 14 echoed an empty reply), and a
# reply's quote, ';', '~', backslash, braces and angle brackets reached the
# item text of item 16 whole.  A NUL in a reply cut the line there (item
# 17's position was read as "POS x").
# Item 13 lasts four frames: item 14's SEND text is made as soon as item 13
# ends, and the line feed sent 250 ms late must come well before that on a
# busy machine too.
nasty=$(printf '%s' 'a"b;c~d{e\f}g<send injected>h' | od -An -tx1 | tr -d ' \n')
nul=$(printf 'POS x\0\0=0.8 y=0.5' | od -An -tx1 | tr -d ' \n')
startpeer script script
itemfile tcpip.itm "$port" \
    '+1 <send say POS x=0.75 y=0.5> * "right" ;' \
    '+2 <send say POS x=0.25 y=0.5> * "left" ;' \
    '-3 <send split POS x=0.2|5 y=0.5> * "split" ;' \
    '+4 <send saycr POS y=0.1 x=0.9> * "cr" ;' \
    '5 <send two first|second> "macro" / "wait" ;' \
    '6 <send echo ~.tcpipreply.> "echo" ;' \
    '+7 <send say POS x=nan y=0.5> * "nan" ;' \
    '+8 <send say POS x=1e300 y=0.5> * "huge" ;' \
    '+9 <send say POS x=0.75> * "no y" ;' \
    '+12 <send late 100 POS x=0.7|5 y=0.5> * "late split" ;' \
    '13 <send late 250 hello|> "late" / "hello" / "wait" / "wait" ;' \
    '14 <send echo ~.tcpipreply.> "echo late" ;' \
    "15 <send sayhex $nasty> \"nasty\" / \"wait\" ;" \
    '16 <send echo ~.tcpipreply.> "echo nasty" ;' \
    "+17 <send sayhex $nul> * \"nul\" ;" \
    '10 <send close> "close" / "on" ;' \
    '+11 <send after close> * "after" ;' \
    '0 "end" ;'
run tcpip.itm
[ $status -eq 1 ] || fail "the tcpip run ended with $status (1 is a normal end)"
grep '^recv ' "$pfolder/log" | cut -d' ' -f3- > "$E2E_DIR/sent.got"
printf '%s\n' 'say POS x=0.75 y=0.5' 'say POS x=0.25 y=0.5' 'split POS x=0.2|5 y=0.5' \
    'saycr POS y=0.1 x=0.9' 'two first|second' 'echo second' 'say POS x=nan y=0.5' \
    'say POS x=1e300 y=0.5' 'say POS x=0.75' 'late 100 POS x=0.7|5 y=0.5' 'late 250 hello|' \
    'echo hello' "sayhex $nasty" 'echo abcdefgsend injectedh' "sayhex $nul" 'close' \
    > "$E2E_DIR/sent.want"
diff -u "$E2E_DIR/sent.want" "$E2E_DIR/sent.got" >&2 ||
    fail "the server did not receive the SEND texts in frame order"
grep -q '^bare ' "$pfolder/log" && fail "a SEND text did not end in CR LF"
for line in 'tcpip reply: POS x=0.75 y=0.5' 'tcpip reply: POS x=0.25 y=0.5' \
    'tcpip reply: POS x=0.25 y=0.5' 'tcpip reply: POS y=0.1 x=0.9' 'tcpip reply: first' \
    'tcpip reply: second' 'tcpip reply: POS x=nan y=0.5' 'tcpip reply: POS x=0.8 y=0.5' \
    'tcpip server closed the connection'; do
    tr -d '\r' < "$diag" | grep -qxF "$line" || fail "no diagnostics line \"$line\""
done
[ "$(tr -d '\r' < "$diag" | grep -cxF 'tcpip server closed the connection')" -eq 1 ] ||
    fail "the closed connection was reported more than once"
for piece in 'tcpip reply: POS x=0.2' 'tcpip reply: POS x=0.7' 'tcpip reply: 5 y=0.5' \
    'tcpip reply: '; do
    tr -d '\r' < "$diag" | grep -qxF "$piece" &&
        fail "a line split over two segments became two lines (\"$piece\")"
done
[ "$(tr -d '\r' < "$diag" | grep -cxF 'tcpip reply: POS x=0.75 y=0.5')" -eq 2 ] ||
    fail "the line written in two pieces 100 ms apart is not one line"
tr -d '\r' < "$diag" | grep -qxF 'tcpip reply: hello' ||
    fail "the line whose line feed came 250 ms late is missing"
scored "$E2E_DIR/tcpip.qeb" > "$E2E_DIR/scored.got"
python3 - "$E2E_DIR/scored.got" <<'PY' || fail "the items' responses in the .qeb"
import sys
rts = {}
for line in open(sys.argv[1]):
    item, rt = line.split()
    rts[int(item)] = float(rt)
want_sign = {1: 1, 2: -1, 3: 1, 4: 1, 12: 1, 17: 1}
bad = []
for item, sign in want_sign.items():
    rt = rts.get(item)
    if rt is None or not (0 < abs(rt) < 1500) or (rt > 0) != (sign > 0):
        bad.append("item %d: %r, want sign %+d within the time limit" % (item, rt, sign))
for item in (7, 8, 9, 11):
    if rts.get(item) != -1500:
        bad.append("item %d: %r, want -1500 (no response)" % (item, rts.get(item)))
if bad:
    sys.stderr.write("\n".join(bad) + "\n" + open(sys.argv[1]).read())
    sys.exit(1)
PY

# ---- a refused connection ----
stoppeer
itemfile refused.itm "$port" '+1 <send say x> * "one" ;'
rm -f "$diag"
timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$E2E_DIR/refused.itm")" \
    </dev/null >/dev/null 2>&1 &
vorn=$!
box_expect Error "Fatal error: unable to connect to the tcpip server." OK ||
    fail "no error box for a refused connection"
wait_exit $vorn 30 >/dev/null
vorn=
[ -f "$E2E_DIR/refused.qeb" ] && fail "a job whose server refused saved results"

# ---- a server that floods 100 MB ----
# Vorn's resident memory and CPU time are sampled while the flood runs,
# beside a quiet run of the same items.
sample() {
    local name=$1 pid="" rss max=0 min=0 i start
    rm -f "$diag"
    timeout $((90 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$E2E_DIR/$name")" \
        </dev/null >/dev/null 2>&1 &
    vorn=$!
    for i in $(seq 100); do
        pid=$(pgrep -f "$name" | while read -r p; do
            grep -q 'Vorn.exe' "/proc/$p/cmdline" 2>/dev/null && [ "$p" != "$vorn" ] && echo "$p"
        done | tail -1)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    start=$(date +%s.%N)
    ticks=0
    while [ -n "$pid" ] && [ -d "/proc/$pid" ]; do
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$rss" ] || break
        [ "$min" -eq 0 ] || [ "$rss" -lt "$min" ] && min=$rss
        [ "$rss" -gt "$max" ] && max=$rss
        ticks=$(cpu "$pid")
        sleep 0.2
    done
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    status=0
    wait $vorn || status=$?
    vorn=
    growth=$((max - min))
    rate=$(echo "scale=3; $ticks / $(getconf CLK_TCK) / $wall" | bc)
}
items=()
for i in $(seq 1 8); do items+=("$i <send say tick $i> \"quiet $i\" / \"on\" / \"on\" / \"on\" ;"); done
startpeer quiet script
itemfile quiet.itm "$port" "${items[@]}"
sample quiet.itm
[ $status -eq 1 ] || fail "the quiet run ended with $status"
quietrate=$rate
quietgrowth=$growth
startpeer flood flood 100
itemfile flood.itm "$port" "${items[@]}"
sample flood.itm
[ $status -eq 1 ] || fail "the flooded run ended with $status"
echo "quiet run: memory grew ${quietgrowth} KiB, CPU ${quietrate} cores;" \
    "flooded run: memory grew ${growth} KiB, CPU ${rate} cores" >&2
# Start-up's own growth is in both; a flood kept in memory adds 100 MB.
[ $((growth - quietgrowth)) -lt 65536 ] ||
    fail "Vorn's memory grew by ${growth} KiB under the flood (${quietgrowth} KiB when quiet)"
# The CPU figures are only shown: the retrace thread's polling takes what
# the machine gives it, so they follow the load beside the run (the cost
# of a flood is measured by bench/tcpip/tcpipflood.sh).  A flood that kept
# Vorn from its own work shows in the SEND texts below.
[ "$(tr -d '\r' < "$diag" | grep -c '^tcpip reply: f')" -ge 1 ] || fail "the flood was not read"
[ "$(tr -d '\r' < "$diag" | grep -c 'tcpip reply longer than 8192 bytes')" -le 2 ] ||
    fail "the flood's long line was reported more than once"
grep -q '^recv .* say tick 8$' "$pfolder/log" || fail "SEND texts stopped during the flood"

# ---- a server that floods short lines ----
# 2026-12-18: a server writing "x\n" without pause kept a 0.9 s item from
# ending for minutes while job1.zil and the diagnostics grew by megabytes.
# Now each item writes its first lines and sums up the rest in one line;
# the run ends as the quiet one does (the time-out is only a guard).
items=()
for i in $(seq 1 4); do items+=("$i <send say tick $i> \"lines $i\" / \"on\" / \"on\" ;"); done
startpeer lines lines x
itemfile lines.itm "$port" "${items[@]}"
run lines.itm 90
[ $status -eq 1 ] || fail "the run beside a server flooding lines ended with $status"
for i in 1 2 3 4; do
    grep -q "^recv .* say tick $i\$" "$pfolder/log" || fail "the SEND of item $i did not go out"
done
tr -d '\r' < "$diag" | grep -Eq '^tcpip replies of item [1-4]: [0-9]+ more lines counted, not written$' ||
    fail "no line sums up an item's counted replies"
written=$(tr -d '\r' < "$diag" | grep -c '^tcpip reply: x$')
[ "$written" -le 60 ] || fail "$written reply lines written for 4 items"
for f in "$diag" "$E2E_DIR/lines.qeb"; do
    size=$(stat -c %s "$f")
    [ "$size" -lt 200000 ] || fail "$(basename "$f") grew to $size bytes under the flood of lines"
done
# ---- a server that floods long lines ----
# 2026-12-18: a server writing 20,000-byte lines without pause kept item 1
# from ending for over 90 s, and no result file was saved: every line cut
# at 8192 bytes wrote a note of its own, past the item's limit of written
# lines.  The notes now count with the item's other lines.
items=()
for i in $(seq 1 4); do items+=("$i <send say tick $i> \"long $i\" / \"on\" / \"on\" ;"); done
startpeer long long 20000
itemfile long.itm "$port" "${items[@]}"
run long.itm 90
[ $status -eq 1 ] || fail "the run beside a server flooding long lines ended with $status"
[ -f "$E2E_DIR/long.qeb" ] || fail "no result file was saved beside the flood of long lines"
for i in 1 2 3 4; do
    grep -q "^recv .* say tick $i\$" "$pfolder/log" || fail "the SEND of item $i did not go out"
done
notes=$(tr -d '\r' < "$diag" | grep -cxF 'tcpip reply longer than 8192 bytes, the rest of it is dropped')
written=$(tr -d '\r' < "$diag" | grep -c '^tcpip reply: [0-9]* l')
[ "$notes" -ge 1 ] || fail "no line says a reply was cut"
[ $((notes + written)) -le 60 ] || fail "$written reply lines and $notes notes written for 4 items"
tr -d '\r' < "$diag" |
    grep -Eq '^tcpip replies of item [1-4]: [0-9]+ more lines longer than 8192 bytes, the rest of each dropped$' ||
    fail "no line sums up an item's counted long lines"
for f in "$diag" "$E2E_DIR/long.qeb"; do
    size=$(stat -c %s "$f")
    [ "$size" -lt 200000 ] || fail "$(basename "$f") grew to $size bytes under the flood of long lines"
done
exit 0
