#!/usr/bin/env bash
# The display window's mouse as a 2D pointer, driven by the automatic
# subject through xdotool: clicks into named regions answer keyed items
# (sign and RT from the send times), zillion items record the regions'
# press and release names, click logging and region-relative click logging
# write the clicked points, and movement logging writes the pointer's path
# on the sampling grid.  Windows Touch, which Wine does not have, fails
# its set-up with its box.
# Runs alone: judges the timing of the pointer's samples.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"
data="$top/tests/e2e/data/pointer2d"

# run NAME [PLAN]: the item file NAME.itm answered by the subject.
run() {
    local plan=${2:-$data/$1.subject}
    cp "$data/$1.itm" "$E2E_DIR/"
    autosubject_run "$VORN_EXE" "$VBLANK_EXE" "$E2E_DIR/$1.itm" "$plan" "$E2E_DIR/$1.log" 60
    local status=$?
    [ $status -eq 1 ] || fail "Vorn ended with $status on $1.itm (1 is a normal end)"
}

# ---- keyed items answered by clicks ----
run keyed
python3 "$top/tests/e2e/checkrt.py" "$data/keyed.subject" "$E2E_DIR/keyed.log" \
    "$E2E_DIR/keyed.qeb" --timelimit 3000 --positive c:200:300 --negative c:800:300 \
    --latency 20 --early 6 --seen 50 >&2 || fail "the clicks' RTs or signs"

# ---- zillion items: region names and the logs ----
run clicks
python3 "$top/tests/e2e/pointer2dcheck.py" clicks "$E2E_DIR/clicks.zil" >&2 ||
    fail "the clicks' names or click log"
run relative
python3 "$top/tests/e2e/pointer2dcheck.py" relative "$E2E_DIR/relative.zil" >&2 ||
    fail "the relative click log"
python3 "$top/tests/e2e/pointer2dcheck.py" pathplan > "$E2E_DIR/path.subject"
run path "$E2E_DIR/path.subject"
python3 "$top/tests/e2e/pointer2dcheck.py" path "$E2E_DIR/path.zil" "$E2E_DIR/path.log" >&2 ||
    fail "the movement log"

# ---- Windows Touch ----
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
printf '%s\r\n1 "one" ;\r\n' \
    '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 500><2DINPUTDEVICE windowstouch all 0,0,0,0>' \
    > "$E2E_DIR/touch.itm"
startcheck touch.itm
box_expect Error "Windows Touch setup failed" OK 1 || fail "the Windows Touch box"
leave
exit 0
