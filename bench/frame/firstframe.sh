#!/usr/bin/env bash
# How late is a run's first frame?  Vorn runs a three-item file RUNS times
# (default 5) under Direct3D and under DirectDraw, and each run's display
# errors are printed: a first frame whose present or flip came late shows
# as "Display error ... in item 1" with how late it was.  The reference is
# the rest of the run: items 2 and 3 show the same kind of frame and
# normally list nothing.
#
#   bench/frame/firstframe.sh [RUNS]     after scripts/build.sh x64
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
work=$(mktemp -d)
trap 'winenv_stop; rm -rf "$work"' EXIT
cp "$top/build/x64/Vorn.exe" "$work/"
printf '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><CONTINUOUSRUN><MSFRAMEDURATION 300><TIMEOUT 500>\r\n+1 * "1" ;\r\n+2 * "2" ;\r\n+3 * "3" ;\r\n0 "end" ;\r\n' \
    > "$work/first.itm"
for renderer in -d3d -ddoverride; do
    for i in $(seq "$runs"); do
        rm -f "$work/diagnostics.txt"
        wine "$work/Vorn.exe" $renderer -subjid F -run "$(winepath -w "$work/first.itm")" \
            </dev/null >/dev/null 2>&1 || true
        errors=$(tr -d '\r' < "$work/diagnostics.txt" | grep -A1 '^Display error' |
                 sed 's/^ *was blocked by /: /' | paste -sd' ' -) || true
        printf '%-12s run %d: %s\n' "$renderer" "$i" "${errors:-no display error}"
    done
done
printf 'load average %s\n' "$(cut -d' ' -f1 /proc/loadavg)"
