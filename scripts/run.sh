#!/usr/bin/env bash
# Sets up, builds and runs Vorn under Wine on the example experiment (a
# lexical decision task, examples/lexical.rtf) or on the item file given.
# With DISPLAY set, Vorn runs on that display and a person takes part.
# Without one it runs on a private Xvfb display, where an automatic subject
# answers the items with the keys of examples/lexical.subject (or of the
# .subject file beside the item file given).  The item file, and the
# pictures and sounds beside it, are copied into build/x64/run first, so
# its results land there; the result file (.qeb) and the run's diagnostics
# are printed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
item=${1:-$top/examples/lexical.rtf}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" x64
[ -n "${DISPLAY:-}" ] && export VORN_USE_DISPLAY=1
. "$top/scripts/winenv.sh"
. "$top/scripts/autosubject.sh"
winenv_start "$top/build/x64/wine"
trap winenv_stop EXIT
rundir=$top/build/x64/run
mkdir -p "$rundir"
cp "$item" "$rundir/"
# The pictures and sounds beside the item file go with it: Vorn looks for
# them in the item file's folder.
for media in "$(dirname "$item")"/*.bmp "$(dirname "$item")"/*.jpg "$(dirname "$item")"/*.wav; do
    if [ -f "$media" ]; then cp "$media" "$rundir/"; fi
done
copy=$rundir/$(basename "$item")
qeb=${copy%.*}.qeb
exe=$top/build/x64/Vorn.exe
set +e
if [ "${VORN_USE_DISPLAY:-}" = 1 ]; then
    wine "$exe" -run "$(winepath -w "$copy")" </dev/null
    status=$?
else
    plan=${item%.*}.subject
    [ -f "$plan" ] || { echo "run: no automatic subject ($plan) for this item file" >&2; exit 1; }
    autosubject_run "$exe" "$top/build/x64/tools/vblank.exe" "$copy" "$plan" \
        "$rundir/subject.log" 300
    status=$?
fi
set -e
echo "--- Vorn ended with $status (1 is a normal end); diagnostics.txt:"
cat "$top/build/x64/diagnostics.txt"
if [ -f "$qeb" ]; then
    echo "--- $qeb:"
    cat "$qeb"
fi
