# benchlib.sh: what the utilities' benchmark scripts share; sourced after
# they set $top (the source tree).
#
#   bench_start EXE...    checks that each program is built, starts the
#                         private Wine world (scripts/winenv.sh) under
#                         build/x64/wine and makes the scratch folder
#                         $work; both go at exit
#   measure LABEL CMD...  runs CMD (input /dev/null, its output in
#                         $work/out) and prints "LABEL  wall s  peak MB"
#   loadavg WHEN          prints the machine's load average (it is shared)
#
# One benchmark per shell; no locks.

bench_start() {
    local exe
    for exe in "$@"; do
        [ -f "$exe" ] || { echo "build x64 first ($exe is missing)" >&2; exit 1; }
    done
    . "$top/scripts/winenv.sh"
    winenv_start "$top/build/x64/wine"
    work=$(mktemp -d)
    trap 'winenv_stop; rm -rf "$work"' EXIT
    export WINEDEBUG=-all
}

measure() {
    local label=$1 wall kb; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>&1 </dev/null || true
    read -r wall kb < <(tail -n 1 "$work/time")   # after "Command exited with ..."
    printf '  %-30s %7.2f s %7.1f MB\n' "$label" "$wall" "$(echo "$kb / 1024" | bc -l)"
}

loadavg() {
    echo "load average at $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}
