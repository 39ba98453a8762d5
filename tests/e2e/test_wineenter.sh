#!/usr/bin/env bash
# The README's note on typed answers under Wine, where the Enter key is
# named "Return": with the KEYBOARD device a typed answer ("12", Enter, then
# the space bar that starts the next item) never ends at Enter, so the space
# lands in the text and the item runs to its time-out; the two ways round
# it, <ZILLIONENTERKEYNAME +Return> and the #KEYBOARD device, end the item
# at Enter, and the space bar starts the second item.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
printf 'markers 24,24,24 48,48,48\n= - t:12@300,Return@900,space@2500\n= - t:8@300,Return@900,space@2500\n' \
    > "$E2E_DIR/plan"

# name, input device keywords, the first item's typed text in job1.zil
while IFS='|' read -r name devices text; do
    mkdir -p "$E2E_DIR/$name"
    printf '<VIDEOMODE DESKTOP>%s<ZILLIONRESPONSES><ZILLIONTYPEDRESPONSES><NUMBEROFITEMS 2><MSFRAMEDURATION 500><TIMEOUT 6000><DEFAULTBACKGROUNDCOLOR 0,0,0><DEFAULTWRITINGCOLOR 255,255,255>\r\n=1 <BGC 24,24,24> "+" / <BGC 48,48,48> * "7 + 5 = ?" ;\r\n=2 <BGC 24,24,24> "+" / <BGC 48,48,48> * "4 + 4 = ?" ;\r\n0 "Thank you" L ;\r\n' \
        "$devices" > "$E2E_DIR/$name/typed.itm"
    autosubject_run "$E2E_DIR/Vorn.exe" "$VBLANK_EXE" "$E2E_DIR/$name/typed.itm" "$E2E_DIR/plan" \
        "$E2E_DIR/$name/subject.log" 30
    status=$?
    zil=$(tr -d '\r' < "$E2E_DIR/$name/job1.zil")
    printf '%s\n' "$zil" | grep -qxF "Item 1, ($text)" ||
        fail "$name: the first answer is not ($text): $(printf '%s\n' "$zil" | grep '^Item')"
    if [ "$text" = "12" ]; then
        [ $status -eq 1 ] || fail "$name: Vorn ended with $status"
        printf '%s\n' "$zil" | grep -qxF "Item 2, (8)" || fail "$name: the second answer is not (8)"
    else
        ! grep -q '^fix 2 ' "$E2E_DIR/$name/subject.log" || fail "$name: the second item started"
    fi
done <<'EOF'
keyboard|<INPUTDEVICE KEYBOARD>|12 
return|<INPUTDEVICE KEYBOARD><ZILLIONENTERKEYNAME +Return>|12
scancodes|<INPUTDEVICE #KEYBOARD>|12
EOF
exit 0
