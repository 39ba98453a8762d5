#!/usr/bin/env bash
# How late is a run's first frame?  Vorn runs a short file of three items
# RUNS times (default 10) under Direct3D (-d3d) and under DirectDraw (no
# option: a fresh prefix has no Use_D3D key, and Wine passes for Windows
# 7), started as a user starts it, in the default video mode and colours.
# Each run's display errors are printed: a first frame whose present or
# flip came late shows as "Display error ... in item 1" with how late it
# was.  Given the Vorn.exe of an older build as OLD, each run of the tree's
# Vorn.exe is followed by one of OLD in the same conditions, and the
# summary puts the two side by side: per renderer the runs with a display
# error and the worst lateness (ms past the retrace, or whole ticks).
# Under DirectDraw each run's lines on its flips follow its result (a
# build that writes them): the warm-up's (the thread's first flip, the
# timed ones, the round after the run's clear, the lead) and the run's
# first three flips with the lead each started by.
#
#   bench/frame/firstframe.sh [RUNS [OLD]]     after scripts/build.sh x64
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-10}
old=${2:-}
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-first" >/dev/null 2>&1  # not framebench.sh's: its stop would end that
work=$(mktemp -d)
trap 'winenv_stop; rm -rf "$work"' EXIT
cp "$top/build/x64/Vorn.exe" "$work/new.exe"
builds=(new)
if [ -n "$old" ]; then
    cp "$old" "$work/old.exe"
    builds+=(old)
fi
printf '<INPUTDEVICE KEYBOARD><CONTINUOUSRUN><MSFRAMEDURATION 300><TIMEOUT 500>\r\n+1 * "1" ;\r\n+2 * "2" ;\r\n+3 * "3" ;\r\n0 "end" ;\r\n' \
    > "$work/first.itm"
# One line per run: the errors, then after a bar the lateness of each.  A
# run that has not ended after a minute is stopped and says so.
onerun() {
    local exe=$1 renderer=$2 errors status=0
    rm -f "$work/diagnostics.txt" "$work/flips.txt"
    timeout 60 wine "$work/$exe.exe" $renderer -run "$(winepath -w "$work/first.itm")" \
        </dev/null >/dev/null 2>&1 || status=$?
    if [ $status -eq 124 ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        wineserver -p >/dev/null 2>&1 || true
        echo "stopped after 60 s | "
        return
    fi
    errors=$(tr -d '\r' < "$work/diagnostics.txt" | grep -A1 '^Display error' |
             sed 's/^ *was blocked by /: /; s/^ *moved into video memory /: /' | paste -sd' ' -) || true
    tr -d '\r' < "$work/diagnostics.txt" | grep '^DirectDraw' | sed 's/^DirectDraw /    /' \
        > "$work/flips.txt" || true
    printf '%s | %s\n' "${errors:-no display error}" \
        "$(grep -oE 'till [0-9.]+ms|: [0-9]+ ticks? late' <<< "$errors" |
           sed -E 's/^till ([0-9.]+)ms/\1ms/; s/^: ([0-9]+) .*/\1t/' | paste -sd' ' -)"
}
declare -A count worst stopped
for renderer in -d3d ""; do
    name=${renderer:-DirectDraw}
    name=${name#-}
    for i in $(seq "$runs"); do
        for b in "${builds[@]}"; do
            line=$(onerun "$b" "$renderer")
            printf '%-10s %s run %2d: %s\n' "$name" "$b" "$i" "${line% | *}"
            cat "$work/flips.txt"
            late=${line##* | }
            key="$name $b"
            case $line in
                stopped*) stopped[$key]=$(( ${stopped[$key]:-0} + 1 )) ;;
            esac
            [ -n "$late" ] && count[$key]=$(( ${count[$key]:-0} + 1 ))
            for l in $late; do
                case $l in
                    *ms) v=${l%ms} ;;
                    *) v=$(awk -v t="${l%t}" 'BEGIN { print t * 16.667 }') ;;  # ticks as ms at 60 Hz
                esac
                worst[$key]=$(awk -v a="${worst[$key]:-0}" -v b="$v" 'BEGIN { print (b > a ? b : a) }')
            done
        done
    done
done
echo "== runs with a display error of $runs, and the worst lateness (ms; a tick counted as 16.67)"
for name in d3d DirectDraw; do
    for b in "${builds[@]}"; do
        printf '%-10s %s: %d of %d, worst %s%s\n' "$name" "$b" "${count[$name $b]:-0}" "$runs" \
            "${worst[$name $b]:-none}" "${stopped[$name $b]:+ (${stopped[$name $b]} stopped after 60 s)}"
    done
done
printf 'load average %s\n' "$(cut -d' ' -f1 /proc/loadavg)"
