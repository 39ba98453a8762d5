#!/usr/bin/env bash
# poster against servers on loopback.  A raw socket server (postserver.py)
# captures the exact request bytes of a POST, a GET, a file value with a
# Windows line end, -b, -u and -i, and answers chunked (the -o file must
# equal the body) or as HTTP/1.0 (the -o file gets the body unchanged).
# Python's http.server runs a CGI script that parses the form with
# urllib.parse and writes each value out: a text file and a binary file
# sent with -b come back byte for byte.  A closed port fails with -r1 and
# -r2 (the box before the second attempt answered), -r0 makes no attempt,
# and head injections are refused without any connection.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
[ -f "${POSTER_EXE:-}" ] || fail "POSTER_EXE does not name poster.exe"
# Wine's drive Z: is the root; spelled out here, since each winepath call
# starts Wine once more.
win() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
srvdir="$E2E_DIR/srv"
mkdir -p "$srvdir"
pids=()
cleanup() {
    local s=$? p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    (exit $s)
    e2e_cleanup
}
trap cleanup EXIT
mkdir -p "$E2E_DIR/www/cgi-bin" "$E2E_DIR/values"
python3 "$top/tests/e2e/postserver.py" "$srvdir" 2>"$E2E_DIR/postserver.err" &
pids+=($!)
python3 "$top/tests/e2e/cgiserver.py" "$E2E_DIR/www" >/dev/null 2>"$E2E_DIR/httpserver.err" &
pids+=($!)
for i in $(seq 100); do [ -f "$srvdir/port" ] && [ -f "$E2E_DIR/www/port" ] && break; sleep 0.1; done
port=$(cat "$srvdir/port") || fail "the raw server did not start"
cgiport=$(cat "$E2E_DIR/www/port") || fail "the CGI server did not start"
closed=$(cat "$srvdir/closedport")
host=127.0.0.1
n=0
# post NAME ARGS...: runs poster (exit code into rc, output into NAME.out).
post() {
    local name=$1; shift
    wine "$POSTER_EXE" "$@" </dev/null >"$E2E_DIR/$name.out" 2>/dev/null
    rc=$?
}
# expect_request LABEL: the server's next request must be the bytes on stdin.
expect_request() {
    n=$((n + 1))
    cmp - "$srvdir/req-$n.bin" ||
        { od -c "$srvdir/req-$n.bin" | head -20 >&2; fail "request $n differs: $1"; }
}
post1() {
    printf 'POST %s HTTP/1.1\r\nHost: %s:%s\r\nUser-Agent: %s/5.0.0\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s' \
        "$1" "$host" "$port" "$2" "${#3}" "$3"
}

# ---- exact requests ----
post plain "-h$host" "-p$port" /cgi-bin/x.cgi name=abc
[ $rc -eq 0 ] || fail "plain POST exited $rc"
expect_request "POST name=abc" < <(post1 /cgi-bin/x.cgi radiro name=abc)
grep -q 'Content-Length: 8' "$srvdir/req-1.bin" || fail "Content-Length is not 8"
tail -c "$(stat -c %s "$srvdir/plain.body")" "$E2E_DIR/plain.out" | cmp - "$srvdir/plain.body" ||
    fail "the answer was not printed as it came"

post get "-h$host" "-p$port" /get.cgi
[ $rc -eq 0 ] || fail "GET exited $rc"
expect_request GET < <(printf 'GET /get.cgi HTTP/1.1\r\nHost: %s:%s\r\nUser-Agent: radiro/5.0.0\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n' \
    "$host" "$port")

printf 'a b\r\nc' > "$E2E_DIR/crlf.txt"
printf '\xff\x00=+ab' > "$E2E_DIR/bin.dat"
post file "-h$host" "-p$port" -UMozilla /f.cgi "t=$(win "$E2E_DIR/crlf.txt")" \
    -b "v=not a file&x" "b=$(win "$E2E_DIR/bin.dat")"
[ $rc -eq 0 ] || fail "file POST exited $rc"
b64=$(printf '\xff\x00=+ab' | base64 | sed 's/+/%2b/g; s/=/%3d/g')
expect_request "file values" < <(post1 /f.cgi Mozilla "t=a+b%0d%0ac&v=not a file&x&b=$b64")

post ident "-h$host" "-p$port" -ilab /i.cgi
[ $rc -eq 0 ] || fail "-i POST exited $rc"
n=$((n + 1))
tail -c +1 "$srvdir/req-$n.bin" | tr -d '\r' | tail -n 1 | grep -qE '^lab=radiro_5\.0\.0@[A-Za-z0-9._-]+$' ||
    fail "the -i pair does not match: $(tail -n 1 "$srvdir/req-$n.bin")"

# ---- -o: a chunked answer and an HTTP/1.0 answer ----
post chunked "-h$host" "-p$port" "-o$(win "$E2E_DIR/chunked.bin")" /chunked a=1
[ $rc -eq 0 ] || fail "chunked -o exited $rc"
n=$((n + 1))
cmp "$srvdir/chunked.body" "$E2E_DIR/chunked.bin" || fail "the -o file differs from the chunked body"
post plaino "-h$host" "-p$port" "-o$(win "$E2E_DIR/plain.bin")" /plain
n=$((n + 1))
cmp "$srvdir/plain.body" "$E2E_DIR/plain.bin" || fail "the -o file differs from the HTTP/1.0 body"

# ---- 2026-12-17: a cut answer and a failed output write exit 0 no more ----
# A chunk announcing 256 bytes cut after 40, by a close or by a reset, and
# a Content-Length of 256 with 40 bytes: each attempt fails (-r1: one).
for cut in cut-close cut-reset cut-length; do
    post "$cut" "-h$host" "-p$port" -r1 "-o$(win "$E2E_DIR/$cut.bin")" "/$cut"
    n=$((n + 1))
    [ $rc -eq 1 ] || fail "$cut: exited $rc"
    tail -c 28 "$E2E_DIR/$cut.out" | cmp -s - <(printf '\n\nData transmission failed\n\n') ||
        fail "$cut: no failure line"
done
grep -qF 'Cannot receive http' "$E2E_DIR/cut-reset.out" && grep -qF WSAECONNRESET "$E2E_DIR/cut-reset.out" ||
    fail "cut-reset: no reset line"
post cutprint "-h$host" "-p$port" -r1 /cut-length
n=$((n + 1))
[ $rc -eq 1 ] || fail "a cut answer printed, not written: exited $rc"
post length "-h$host" "-p$port" -r1 "-o$(win "$E2E_DIR/length.bin")" /length
n=$((n + 1))
[ $rc -eq 0 ] || fail "a whole answer with a Content-Length exited $rc"
cmp "$srvdir/plain.body" "$E2E_DIR/length.bin" || fail "the -o file differs from the Content-Length body"
post full "-h$host" "-p$port" -r1 "-o$(win /dev/full)" /chunked a=1
n=$((n + 1))
[ $rc -eq 1 ] || fail "-o to a full device exited $rc"
grep -qF 'cannot write output' "$E2E_DIR/full.out" || fail "-o to a full device: no write failure line"

# ---- refused before any connection ----
before=$(wc -l < "$srvdir/accepted")
for bad in "/p"$'\r\n'"X-Evil: 1" "/a b" "-h$host"$'\r\n'"X: 1" "-p$port"$'\n' "-ua"$'\r\n'"X: 1"; do
    case $bad in
    -h*) post bad "$bad" "-p$port" /p a=1 ;;
    -p*) post bad "-h$host" "$bad" /p a=1 ;;
    -u*) post bad "-h$host" "-p$port" "$bad" /p a=1 ;;
    *) post bad "-h$host" "-p$port" "$bad" a=1 ;;
    esac
    [ $rc -eq 1 ] || fail "injection attempt exited $rc"
    grep -q '^Usage: poster' "$E2E_DIR/bad.out" || fail "injection attempt without the usage"
done
post nohost /p a=1
[ $rc -eq 1 ] && grep -qF '    -hxxx set host (default is none)' "$E2E_DIR/nohost.out" ||
    fail "no host: want the usage and exit 1"
post nopath "-h$host" "-p$port" -r1
[ $rc -eq 1 ] && grep -q '^Usage: poster' "$E2E_DIR/nopath.out" || fail "no path: want the usage"
post unknown -x "-h$host" /p
[ $rc -eq 1 ] && grep -q '^Usage: poster' "$E2E_DIR/unknown.out" || fail "-x: want the usage"
sleep 0.3
[ "$(wc -l < "$srvdir/accepted")" -eq "$before" ] || fail "a refused command line reached the server"

# ---- a closed port ----
post r1 "-h$host" "-p$closed" -r1 /p a=1
[ $rc -eq 1 ] || fail "-r1 on a closed port exited $rc"
grep -qF 'Fatal error: unable to connect to the server.' "$E2E_DIR/r1.out" || fail "-r1: no connect failure"
tail -c 28 "$E2E_DIR/r1.out" | cmp - <(printf '\n\nData transmission failed\n\n') || fail "-r1: no failure line"
post r0 "-h$host" "-p$closed" -r0 /p a=1
[ $rc -eq 1 ] && ! grep -q 'socket call' "$E2E_DIR/r0.out" && grep -q 'Data transmission failed' "$E2E_DIR/r0.out" ||
    fail "-r0 must fail without an attempt"
wine "$POSTER_EXE" "-h$host" "-p$closed" -r2 /p a=1 </dev/null >"$E2E_DIR/r2.out" 2>/dev/null &
r2=$!
box_expect Failure "Attempts to send in your data have failed, it looks like
your Internet connection is down.  Please try and connect to
the Internet now and click OK" OK || fail "-r2: no box before the second attempt"
wait_exit $r2 20
rc=$?
[ $rc -eq 1 ] || fail "-r2 exited $rc"
[ "$(grep -c 'unable to connect' "$E2E_DIR/r2.out")" -eq 2 ] || fail "-r2: want two attempts"
! grep -q 'Sleeping' "$E2E_DIR/r2.out" || fail "-r2 slept"

# ---- a CGI script under Python's http.server ----
cat > "$E2E_DIR/www/cgi-bin/save.py" <<PY
#!/usr/bin/env python3
import base64, os, sys, urllib.parse
body = sys.stdin.buffer.read(int(os.environ.get('CONTENT_LENGTH') or 0)).decode('latin-1')
for name, values in urllib.parse.parse_qs(body, keep_blank_values=True, encoding='latin-1').items():
    data = values[0].encode('latin-1')
    if name.startswith('b64'):
        data = base64.b64decode(data)
    open(os.path.join('$E2E_DIR/values', name), 'wb').write(data)
sys.stdout.write('Content-Type: text/plain\r\n\r\nsaved\r\n')
PY
chmod +x "$E2E_DIR/www/cgi-bin/save.py"
all=$(printf '\\%03o' $(seq 0 255))
for i in $(seq 40); do printf "$all"; done > "$E2E_DIR/binary.dat"
printf '\r\n\x1a end' >> "$E2E_DIR/binary.dat"
printf 'Line one & more\r\nline 2: 100%% = a+b\r\n\tlast' > "$E2E_DIR/text.txt"
post cgi "-h$host" "-p$cgiport" /cgi-bin/save.py "text=$(win "$E2E_DIR/text.txt")" \
    -b "b64bin=$(win "$E2E_DIR/binary.dat")"
[ $rc -eq 0 ] || fail "CGI POST exited $rc"
grep -q saved "$E2E_DIR/cgi.out" || fail "the CGI script did not answer"
cmp "$E2E_DIR/text.txt" "$E2E_DIR/values/text" || fail "the text file came back different"
cmp "$E2E_DIR/binary.dat" "$E2E_DIR/values/b64bin" || fail "the -b file came back different"
post cgio "-h$host" "-p$cgiport" "-o$(win "$E2E_DIR/cgi.bin")" /cgi-bin/save.py "x=1"
printf 'saved\r\n' | cmp - "$E2E_DIR/cgi.bin" || fail "the HTTP/1.0 -o file differs"
echo "poster: all checks passed"
