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
wine "$exe" -run "$(winepath -w "$item" 2>/dev/null)" </dev/null
echo "--- diagnostics.txt"
cat "$top/build/x64/diagnostics.txt"
