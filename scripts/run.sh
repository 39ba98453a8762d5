#!/usr/bin/env bash
# Sets up, builds and runs Vorn under Wine on the built-in example item
# file (or the item file given), on the user's display when DISPLAY is set,
# else on a private Xvfb display; prints the run's diagnostics afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
item=${1:-$top/examples/first.itm}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" x64
[ -n "${DISPLAY:-}" ] && export VORN_USE_DISPLAY=1
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine"
trap winenv_stop EXIT
exe="$top/build/x64/Vorn.exe"
# On the private display nobody can answer Vorn, so the run gets a time
# limit (VORN_RUN_SECONDS); on your own display it runs until it ends.
limit=${VORN_RUN_SECONDS:-20}
[ "${VORN_USE_DISPLAY:-}" = 1 ] && limit=0
set +e
if [ "$limit" -gt 0 ]; then
    timeout "$limit" wine "$exe" -run "$(winepath -w "$item")" </dev/null
else
    wine "$exe" -run "$(winepath -w "$item")" </dev/null
fi
echo "--- Vorn ended with $?; diagnostics.txt:"
cat "$top/build/x64/diagnostics.txt"
