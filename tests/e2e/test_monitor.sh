#!/usr/bin/env bash
# The remote monitor link against the stand-in monitor
# (tools/peers/monitorpeer.py, an asyncio server on a loopback port) named
# by the Monitor_Address setting: the monitor receives every diagnostics
# line as ESC "<op>" line in the order of diagnostics.txt and "<clear>" at
# the run; naming-task questions go to it and its "<ntnaff>" and "<ntnneg>"
# answers give the RTs their signs (responses come from a tcpip server's
# position lines); a monitor that closes gives one "### Send to" line and
# one that stops reading leaves the run as it was.  Port 80 gives the
# invalid-port box; an unreachable monitor gives the Retry/Cancel box.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
monitorkey='HKCU\SOFTWARE\Ristel\5\Monitor_Address'
peers=()
vorn=
restore() {
    wine reg delete "$monitorkey" /f >/dev/null 2>&1
}
stoppeers() {
    local p
    for p in "${peers[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    peers=()
}
trap 's=$?; [ -n "$vorn" ] && kill $vorn 2>/dev/null; stoppeers; restore; (exit $s); e2e_cleanup' EXIT

# startpeer SCRIPT NAME MODE [ARG]: a stand-in in $E2E_DIR/NAME; prints
# its port.
startpeer() {
    local folder="$E2E_DIR/$2" i
    mkdir -p "$folder"
    python3 "$top/tools/peers/$1" "$folder" "$3" "${4:-}" &
    peers+=($!)
    for i in $(seq 50); do
        [ -f "$folder/ready" ] && break
        sleep 0.1
    done
    [ -f "$folder/ready" ] || fail "the $1 stand-in did not start"
}
portof() {
    cat "$E2E_DIR/$1/port"
}
setmonitor() {
    wine reg add "$monitorkey" /ve /d "$1" /f >/dev/null 2>&1 || fail "cannot set Monitor_Address"
}

# Two items whose responses come from the tcpip server, each asked
# through naming-task negation.
startpeer tcpippeer.py tcpip script
cat > "$E2E_DIR/ntn.itm" <<EOF
<VIDEOMODE DESKTOP><NTN><INPUTDEVICE tcpip 127.0.0.1:$(portof tcpip)><2DINPUTDEVICE tcpipreply x y POS R 0,0,1,1><MAPPOSITIVERESPONSE +R><CONTINUOUSRUN><MSFRAMEDURATION 300><TIMEOUT 3000>
+1 <send after 150 POS x=0.5 y=0.5> * "one" ;
+2 <send after 250 POS x=0.5 y=0.5> * "two" ;
0 "end" ;
EOF
# Items that need no answer, for the monitors that never answer.
printf '%s\r\n' '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><CONTINUOUSRUN><MSFRAMEDURATION 200>' \
    '1 "one" / "two" ;' '2 "three" / "four" ;' '3 "five" / "six" ;' > "$E2E_DIR/plain.itm"

# Keyed items whose questions the keys answer when the monitor does not.
printf '%s\r\n' '<NTN> <id keyboard> <umnr> <umpr> <mpr +l> <mnr +a> <cr> <msfd 300> <t 4000>' \
    '+1 * "one" ;' '+2 * "two" ;' '0 "end" ;' > "$E2E_DIR/keyed.itm"

# startrun FILE: Vorn runs the item file in the background; endrun waits
# for it and sets $status; run FILE does both.
startrun() {
    rm -f "$diag"
    xdotool mousemove 200 200   # keys go to the window under the pointer
    timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -run "$(e2e_winepath "$E2E_DIR/$1")" \
        </dev/null >/dev/null 2>&1 &
    vorn=$!
}
endrun() {
    status=0
    wait $vorn || status=$?
    vorn=
}
run() {
    startrun "$1"
    endrun
}
lines() {
    tr -d '\r' < "$diag" | grep -Ec "$1"
}

# ---- diagnostics lines and the naming-task answers ----
restore
startpeer monitorpeer.py answer answer ny
setmonitor "127 0 0 1 $(portof answer) 0"
run ntn.itm
[ $status -eq 1 ] || fail "the run with a monitor ended with $status"
python3 - "$E2E_DIR/answer/received" "$diag" "$E2E_DIR/ntn.qeb" <<'PY' || fail "what the monitor received"
import re, sys
stream = open(sys.argv[1], "rb").read()
diag = open(sys.argv[2], "rb").read().decode("latin-1").split("\r\n")
qeb = open(sys.argv[3], "rb").read().decode("latin-1")
bad = []
messages = stream.split(b"\x1b")
if messages[0] != b"":
    bad.append("the stream does not start with ESC: %r" % messages[0][:40])
ops, clears, questions = [], 0, []
for m in messages[1:]:
    if m.startswith(b"<op>"):
        ops.append(m[4:].decode("latin-1"))
    elif m == b"<clear>":
        clears += 1
    elif m in (b"<bell>", b"<flash>", b"<endflash>"):
        pass
    elif m.startswith(b"<ntn>"):
        questions.append(m[5:].decode("latin-1"))
    else:
        bad.append("unexpected message %r" % m[:40])
# "<clear>" travels inside an "<op>" message: ESC <op> ESC <clear>.
ops_lines = [o for o in ops if o != ""]
if clears != 1:
    bad.append("%d clear messages, want 1" % clears)
lines = [l for l in diag if l != ""]
if not ops_lines or lines[-len(ops_lines):] != ops_lines:
    bad.append("the monitor's lines are not the end of diagnostics.txt in order:\n  %r\n  %r"
               % (ops_lines[:5], lines[-len(ops_lines):][:5]))
if len(questions) != 2:
    bad.append("questions: %r" % questions)
for q, item in zip(questions, (1, 2)):
    if not re.fullmatch(r"ITEM %d, RT [0-9.]+, CORRECT OR INCORRECT \(Y/N\)\?" % item, q):
        bad.append("question %r" % q)
rts = {int(m.group(1)): float(m.group(2))
       for m in re.finditer(r"^ *([0-9]+) +(-?[0-9.]+)\r?$", qeb, re.M)}
# The monitor answered n (wrong) to item 1 and y (correct) to item 2:
# whole milliseconds with the answer's sign.
if not (rts.get(1, 0) < 0 and rts[1] == int(rts[1])):
    bad.append("item 1 RT %r, want a negative whole number" % rts.get(1))
if not (rts.get(2, 0) > 0 and rts[2] == int(rts[2])):
    bad.append("item 2 RT %r, want a positive whole number" % rts.get(2))
if bad:
    sys.stderr.write("\n".join(bad) + "\n")
    sys.exit(1)
PY
tr -d '\r' < "$diag" | grep -qx "Using remote Monitor .*:$(portof answer)" ||
    fail "no \"Using remote Monitor\" line"

# ---- a monitor that closes ----
startpeer monitorpeer.py close close 3
setmonitor "127 0 0 1 $(portof close) 0"
run plain.itm
[ $status -eq 1 ] || fail "the run whose monitor closed ended with $status"
n=$(tr -d '\r' < "$diag" | grep -c "^### Send to .*:$(portof close) failed ")
[ "$n" -eq 1 ] || fail "$n \"### Send to\" lines for a monitor that closed, want 1"
[ -f "$E2E_DIR/plain.qeb" ] || fail "the run whose monitor closed saved no results"

# ---- a monitor that stops reading ----
startpeer monitorpeer.py stall stall
setmonitor "127 0 0 1 $(portof stall) 0"
# A run held up by the monitor would meet the run's 60 s guard (status 124).
run plain.itm
[ $status -eq 1 ] || fail "the run whose monitor stalled ended with $status"
tr -d '\r' < "$diag" | grep -q '^### Send to' &&
    fail "a monitor that only stopped reading failed a run's few lines"

# ---- answers in two pieces ----
startpeer monitorpeer.py split split yn
setmonitor "127 0 0 1 $(portof split) 0"
startrun keyed.itm
presskey l '^Item +1 RT ' || fail "item 1 took no response"
waitmatch '^Item +1 naming task RT ' || fail "the split answer to item 1 did not come"
presskey l '^Item +2 RT ' || fail "item 2 took no response"
waitmatch '^Item +2 naming task RT ' || fail "the split answer to item 2 did not come"
endrun
[ $status -eq 1 ] || fail "the run with split answers ended with $status"
[ "$(lines '^### Unknown')" -eq 0 ] || fail "a split answer was read as unknown: $(grep '###' "$diag")"
[ "$(wc -l < "$E2E_DIR/split/questions")" -eq 2 ] || fail "the monitor was not asked twice"
python3 "$top/tests/e2e/ntncheck.py" "$diag" "$E2E_DIR/keyed.qeb" 1:+:+ 2:+:- ||
    fail "the RTs the split answers gave"

# ---- a monitor that closes while it is asked ----
rm -f "$E2E_DIR/keyed.qeb"
startpeer monitorpeer.py closeask closeask
setmonitor "127 0 0 1 $(portof closeask) 0"
startrun keyed.itm
presskey l '^Item +1 RT ' || fail "item 1 took no response"
presskey y '^Item +1 naming task RT ' || fail "the question did not come back to the screen"
presskey l '^Item +2 RT ' || fail "item 2 took no response"
presskey n '^Item +2 naming task RT ' || fail "item 2's question was not asked on the screen"
endrun
[ $status -eq 1 ] || fail "the run whose monitor closed while asked ended with $status"
[ "$(lines "^### Remote monitor .*:$(portof closeask) closed the link$")" -eq 1 ] ||
    fail "want one \"closed the link\" line: $(grep '###' "$diag")"
[ "$(lines '^### Falling back to regular keyboard naming task negation$')" -eq 1 ] ||
    fail "want one falling-back line"
[ "$(lines '^### Send to')" -eq 0 ] || fail "the closed link was still sent to"
python3 "$top/tests/e2e/ntncheck.py" "$diag" "$E2E_DIR/keyed.qeb" 1:+:+ 2:+:- ||
    fail "the RTs the keys gave"

# ---- boxes at start-up ----
boxstart() {
    rm -f "$diag"
    wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
    vorn=$!
}
setmonitor "127 0 0 1 80 0"
boxstart
box_expect Failure "Invalid port 80, < 1024 is reserved, > 65535 is invalid" OK ||
    fail "no invalid-port box"
waitwindow ' : VORN$' || fail "Vorn did not go on to the Run dialog"
leave
vorn=

stoppeers
startpeer monitorpeer.py gone answer y
gone=$(portof gone)
stoppeers
setmonitor "127 0 0 1 $gone 0"
boxstart
# Retry asks again; Cancel gives up and Vorn goes on without a monitor.
for button in Retry Cancel; do
    wine "$BOXPRESS_EXE" -t 20000 -c Failure -b $button </dev/null >"$E2E_DIR/box.out" 2>&1 ||
        fail "no Retry/Cancel box to press $button"
    grep -q "^text: Connect to .*:$gone failed " "$E2E_DIR/box.out" ||
        { cat "$E2E_DIR/box.out" >&2; fail "the Retry/Cancel box's text"; }
done
waitwindow ' : VORN$' || fail "Vorn did not go on after Cancel"
wine "$BOXPRESS_EXE" -t 1500 -c Failure -b OK </dev/null >/dev/null 2>&1 &&
    fail "a box came again after Cancel"
leave
vorn=
exit 0
