#!/usr/bin/env bash
# Sets up, builds and runs Vorn under Wine.
#
#   run.sh [ITEMFILE]   runs the example experiment (a lexical decision
#                       task, examples/lexical.rtf) or the item file given
#   run.sh --gui        starts Vorn's own window (menus, Run dialog, the
#                       introduction) on the display that DISPLAY names
#
# Both run in the Wine world the tests use (scripts/winenv.sh, in
# build/x64/wine): a prefix whose windows need no window manager and whose
# Direct3D works in the calling thread, and an ALSA device that drops
# everything, so that Vorn finds a sound driver on a machine without a
# sound card.
# With DISPLAY set, an item file runs on that display and a person takes
# part.  Without one it runs on a private Xvfb display, where an automatic
# subject answers the items with the keys of examples/lexical.subject (or of
# the .subject file beside the item file given).  The item file, and the
# pictures and sounds beside it, are copied into build/x64/run first, so its
# results land there.  At the end it says whether the job ran to its end,
# was aborted or did not run at all (with the lines that report errors
# first) and prints the run's diagnostics and its result file (.qeb); it
# exits with 0 only when the job ran to its end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
gui=0
if [ "${1:-}" = --gui ]; then
    gui=1
    [ -n "${DISPLAY:-}" ] || { echo "run: --gui needs a display (DISPLAY is not set)" >&2; exit 1; }
fi
item=${1:-$top/examples/lexical.rtf}
[ $gui -eq 1 ] || [ -f "$item" ] || { echo "run: no item file $item" >&2; exit 1; }
"$top/scripts/setup.sh"
"$top/scripts/build.sh" x64
[ -n "${DISPLAY:-}" ] && export VORN_USE_DISPLAY=1
. "$top/scripts/winenv.sh"
. "$top/scripts/autosubject.sh"
. "$top/scripts/runitems.sh"
winenv_start "$top/build/x64/wine"
trap winenv_stop EXIT
exe=$top/build/x64/Vorn.exe
if [ $gui -eq 1 ]; then
    wine "$exe" </dev/null
    exit 0
fi
runitems "$exe" "$top/build/x64/tools/vblank.exe" "$item" "$top/build/x64/run" 300
