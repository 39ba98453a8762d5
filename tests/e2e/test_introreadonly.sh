#!/usr/bin/env bash
# The built-in introduction from a read-only program folder (a read-only
# bind mount; the test is skipped where mounting is not allowed).  The
# introduction's files have no folder, so every one of them goes to the
# temp folder instead: diagnostics.txt, the converted item text, the
# result files and the counters file.  A tour left with sections 2, 4 and
# 5 done (its counters file in the temp folder) resumes at its menu; the
# scripted subject (introsubject.py) takes section 3 and comes back; the
# last screen's data are saved.  Then nothing was written next to the
# program, and the temp folder holds the section's results and the
# cleared progress.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
data=$(dirname "$0")/data/intro

prog="$E2E_DIR/prog"
mkdir -p "$prog"
cp "$VORN_EXE" "$prog/Vorn.exe"
tempw=$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r' | sed 's/\\$//')
temp=$(winepath -u "$tempw")
[ -d "$temp" ] || fail "no temp folder: $temp"
ours="diagnostics.txt rtfparsed.itm scrambled.itm job1.zil introduction.qeb introduction3.zil introduction_.txt"
cleartemp() {
    local f
    for f in $ours; do rm -f "$temp/$f"; done
}
mounted=
vorn=
restore() {
    # A Vorn left running by a failure keeps the mount busy.
    [ -n "$vorn" ] && kill "$vorn" 2>/dev/null && wait "$vorn" 2>/dev/null
    [ -n "$mounted" ] && { umount "$prog" 2>/dev/null || umount -l "$prog"; }
    cleartemp
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT
cleartemp

if ! mount --bind "$prog" "$prog" 2>/dev/null; then
    echo "SKIP: mounting is not allowed here"
    exit 77
fi
mounted=1
mount -o remount,ro,bind "$prog" || fail "the program folder could not be made read-only"
if touch "$prog/probe" 2>/dev/null; then
    fail "the program folder is still writable"
fi

# The progress of a tour left midway.
printf '.tour. 1\r\n.s2. 1\r\n.s3. 0\r\n.s4. 1\r\n.s5. 1\r\n' > "$temp/introduction_.txt"

diag="$temp/diagnostics.txt"
(cd "$prog" && exec wine "$prog/Vorn.exe" </dev/null >/dev/null 2>&1) &
vorn=$!
pressrunbutton 10 Introduction
python3 "$top/tests/e2e/introsubject.py" "$data/readonly.script" "$diag" "$E2E_DIR/subject.log" \
    --timeout $((90 * E2E_SCALE)) || { cat "$E2E_DIR/subject.log" >&2; tr -d '\r' < "$diag" | tail -30 >&2
                      fail "the resumed tour did not go as scripted"; }
savejob "$diag" || fail "Esc on the last screen did not ask to save the data"
leave

lines=$(tr -d '\r' < "$diag")
files=$(printf '%s\n' "$lines" | sed -n 's/^Item File <\(introduction[0-9]*\)> $/\1/p' | tr '\n' ' ')
[ "$files" = "introduction introduction3 introduction " ] || fail "the files ran in the order: $files"
for want in "Parsed file is <$tempw\\rtfparsed.itm>" \
             "Temporary job output data file <$tempw\\job1.zil>" \
             "Counter Output file is <$tempw\\introduction_.txt>" \
             "Saved job output data file <$tempw\\introduction3.zil>" \
             "Saved job output data file <$tempw\\introduction.qeb>"; do
    printf '%s\n' "$lines" | grep -qxF "$want" || fail "no line: $want"
done
complaints=$(complaints "$diag")
[ -z "$complaints" ] || fail "complaints in the diagnostics: $complaints"

[ "$(ls -A "$prog")" = "Vorn.exe" ] || fail "files were written next to the program: $(ls -A "$prog")"
ratings=$(tr -d '\r' < "$temp/introduction3.zil")
for i in 1 2 3; do
    printf '%s\n' "$ratings" | grep -qx "Item $i, No Responses." ||
        fail "introduction3.zil lacks item $i without keys: $ratings"
done
for c in tour s2 s3 s4 s5; do
    tr -d '\r' < "$temp/introduction_.txt" | grep -qx ".$c. 0" ||
        { cat "$temp/introduction_.txt" >&2; fail "counter $c is not cleared"; }
done
exit 0
