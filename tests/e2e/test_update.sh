#!/usr/bin/env bash
# The update check end to end, against HTTP listeners on loopback port 80
# (distinct 127.0.0.x addresses; the tests run as root).  Without the
# UpdateServer setting nothing connects and no time stamp is stored; with
# it the listener receives the exact request, the stored time stamp is sent
# again on the next start, and a newer version is shown by About (the "Out
# of date" box) or, without About, in the Run dialog's list after a mouse
# move.  A server that never answers, streams without end or trickles a
# reply that never ends leaves start-up, About and exit unaffected: with the
# trickling server a start-up or an exit that waited for the check would
# never come.
set -u
. "$E2E_LIB"
e2e_init

here=$(dirname "$0")
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
vornkey='HKCU\SOFTWARE\VORN\5'
vorn=
listener=
restore() {
    wine reg delete "$vornkey\\UpdateServer" /f >/dev/null 2>&1
    wine reg delete "$vornkey\\InstallerURL" /f >/dev/null 2>&1
    wine reg delete "$vornkey\\Timestamp" /f >/dev/null 2>&1
    # A run before this test in the lane may have stored its relaxed
    # retrace value, which the request's letters would carry.
    wine reg delete "$vornkey\\RelaxedRT" /f >/dev/null 2>&1
}
stoplistener() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null
    listener=
}
trap 's=$?; [ -n "$vorn" ] && kill $vorn 2>/dev/null; stoplistener; restore; (exit $s); e2e_cleanup' EXIT

# listen ADDRESS MODE [BODY]: a listener with its own folder $E2E_DIR/MODE-ADDRESS.
listen() {
    stoplistener
    lfolder="$E2E_DIR/$2-$1"
    mkdir -p "$lfolder"
    python3 "$here/httplisten.py" "$1" "$2" "$lfolder" "${3:-}" &
    listener=$!
    local i
    for i in $(seq 50); do
        [ -f "$lfolder/ready" ] && return 0
        sleep 0.1
    done
    fail "the listener on $1 did not start"
}

startvorn() {
    rm -f "$diag"
    wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
    vorn=$!
    waitwindow ' : VORN$' || fail "Vorn did not start with the Run dialog open"
}

# About open (it waits for the check at most about 1.5 s), then Esc closes
# it and a second Esc closes Vorn, which must end.
aboutandexit() {
    wine "$CMDPOST_EXE" VORN_Menu 11844 </dev/null >/dev/null 2>&1
    waitwindow ' : About VORN$' || fail "About did not open ($1)"
    closeall "$1"
}
# A Vorn that waited for the check would not end: wait_exit fails the test.
closeall() {
    escapetwice
    wait_exit $vorn 60 >/dev/null
    vorn=
}

stamp() {
    wine reg query "$vornkey\\Timestamp" /ve 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ {print $NF}'
}

restore

# ---- no server set: nothing leaves the machine ----
listen 127.0.0.3 answer '6.3.5.2 is out\n'
startvorn
sleep 1
aboutandexit "no server"
[ -f "$lfolder/connections" ] && fail "a connection was made without an update server"
[ -z "$(stamp)" ] || fail "the Timestamp key was written without an update server"

# ---- a server with a newer version ----
listen 127.0.0.2 answer 'Vorn 6.3.5.2 is out\n'
wine reg add "$vornkey\\UpdateServer" /ve /d 127.0.0.2 /f >/dev/null 2>&1 || fail "cannot set UpdateServer"
wine reg add "$vornkey\\InstallerURL" /ve /d 'http://127.0.0.2/vorninstall.exe' /f >/dev/null 2>&1
startvorn
for i in $(seq 100); do [ -f "$lfolder/request.1" ] && break; sleep 0.1; done
[ -f "$lfolder/request.1" ] || fail "the start-up check did not reach the server"
first=$(stamp)
[ -n "$first" ] || fail "no Timestamp key after the check"
computer=$(wine cmd /c 'echo %COMPUTERNAME%' 2>/dev/null | tr -d '\r\n')
# The run-mode letters: automode, and 3 under Direct3D; the Windows version
# is kernel32's, whatever this Wine says.
python3 - "$lfolder/request.1" "$computer" "$first" <<'PY' || fail "the request differs"
import re, sys
got = open(sys.argv[1], "rb").read()
pattern = (rb"GET /cgi-bin/vorngetversion HTTP/1\.1\r\nHost: 127\.0\.0\.2:80\r\n"
           rb"User-Agent: Mozilla/5\.0 VORN/6\.3\.5\.1 A3? Windows/[0-9]+\.[0-9]+\.[0-9]+ \("
           + re.escape(sys.argv[2].encode()) + rb"/" + sys.argv[3].encode() + rb"\)\r\n"
           rb"Content-Type: text/html\r\nConnection: close\r\n\r\n")
if not re.fullmatch(pattern, got):
    sys.stderr.write("request: %r\n" % got)
    sys.exit(1)
PY
# Without About, the next mouse move over the Run dialog lists the message.
control=$(xdotool search --name ' : VORN$' | head -1)
sleep 0.5
xdotool mousemove --window "$control" 60 60
sleep 0.2
xdotool mousemove --window "$control" 80 90
waitline "Vorn 6.3.5.2 is out" || fail "the message did not reach the list"
waitline "See Help / About for more information." || fail "the list lacks the About hint"
# About asks again and shows the box.
wine "$CMDPOST_EXE" VORN_Menu 11844 </dev/null >/dev/null 2>&1
box_expect "Out of date" "Vorn 6.3.5.2 is out

If you wish to update VORN the latest installer is at:
http://127.0.0.2/vorninstall.exe

Or just click the Upgrade button following this message..." OK || fail "the Out of date box"
waitwindow ' : About VORN$' || fail "About did not stay open"
closeall "newer version"

# The next start sends the stored time stamp and leaves the key alone.
startvorn
for i in $(seq 100); do [ -f "$lfolder/request.3" ] && break; sleep 0.1; done
[ -f "$lfolder/request.3" ] || fail "the second start did not check"
grep -q "($computer/$first)" "$lfolder/request.3" || fail "the time stamp was not reused"
[ "$(stamp)" = "$first" ] || fail "the Timestamp key changed"
closeall "second start"

# ---- the current version: no message ----
listen 127.0.0.4 answer 'Vorn 6.3.5.1 is current\n'
wine reg add "$vornkey\\UpdateServer" /ve /d 127.0.0.4 /f >/dev/null 2>&1
startvorn
for i in $(seq 100); do [ -f "$lfolder/request.1" ] && break; sleep 0.1; done
E2E_BOX_TIMEOUT=2500 box_expect "Out of date" "" OK 2>/dev/null &
boxwatch=$!
wine "$CMDPOST_EXE" VORN_Menu 11844 </dev/null >/dev/null 2>&1
wait $boxwatch && fail "an Out of date box for the current version"
closeall "current version"

# ---- servers that never answer, or never stop ----
for mode in silent stream trickle; do
    listen 127.0.0.5 $mode
    wine reg add "$vornkey\\UpdateServer" /ve /d 127.0.0.5 /f >/dev/null 2>&1
    startvorn
    aboutandexit "$mode server"
    [ -f "$lfolder/connections" ] || fail "the $mode listener was never reached"
done
stoplistener
exit 0
