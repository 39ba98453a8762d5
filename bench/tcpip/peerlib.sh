# peerlib.sh: what the tcpip benchmarks share; sourced after they set $top
# (the source tree).
#
#   peerbench_start       builds x64 (not with NOBUILD set), starts the
#                         private Wine world under build/x64/wine-bench and
#                         makes the scratch folder $work (kept, and named,
#                         with KEEP set); the server, Wine and $work go at
#                         exit
#   startpeer DIR MODE [ARG]
#                         starts tools/peers/tcpippeer.py in DIR (made) and
#                         waits for it; sets $peer (its pid) and $port
#   stoppeer              ends the server startpeer started
#
# One benchmark per shell; no locks.

peer=

peerbench_start() {
    [ -n "${NOBUILD:-}" ] || "$top/scripts/build.sh" x64 >/dev/null
    . "$top/scripts/winenv.sh"
    winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
    work=$(mktemp -d)
    [ -n "${KEEP:-}" ] && echo "files in $work"
    trap peerbench_cleanup EXIT
}

peerbench_cleanup() {
    stoppeer
    winenv_stop
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}

startpeer() {
    mkdir -p "$1"
    python3 "$top/tools/peers/tcpippeer.py" "$1" "$2" "${3:-}" &
    peer=$!
    local i
    for i in $(seq 50); do [ -f "$1/ready" ] && break; sleep 0.1; done
    port=$(cat "$1/port")
}

stoppeer() {
    [ -n "$peer" ] || return 0
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    peer=
}
