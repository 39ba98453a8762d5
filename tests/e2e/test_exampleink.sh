#!/usr/bin/env bash
# The README's examples as a person sees them: each is run as scripts/run.sh
# runs it without a display (scripts/runitems.sh, with the automatic
# subject and the .subject file beside it) while the screen is read.  On
# every screen of words (the instructions, the fixation, the letter string,
# the last screen, and Vorn's own window before them) the commonest ink
# colour stands out from the background by a contrast ratio of at least 4.5
# (the sRGB luminance ratio asked of body text); the two marker backgrounds
# that the .subject file names were both seen, each with ink on it (words,
# or the picture of media.itm, whose own colours are its own); run.sh's report
# says the job ran to its end; and the subject saw both markers of every
# item.  The screens are kept in screens-NAME/ when the test fails
# or VORN_E2E_TMP is set.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"
. "$top/scripts/runitems.sh"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
watcher=
trap 's=$?; [ -n "$watcher" ] && kill "$watcher" 2>/dev/null; (exit $s); e2e_cleanup' EXIT

# example, the background of its picture screen (- for none)
while read -r example picture; do
    name=$(basename "${example%.*}")
    plan=$top/examples/$name.subject
    shots=$E2E_DIR/screens-$name
    mkdir -p "$shots"
    python3 "$top/tests/e2e/screenink.py" "$E2E_DIR/$name.ink" --shots "$shots" &
    watcher=$!
    runitems "$E2E_DIR/Vorn.exe" "$VBLANK_EXE" "$top/examples/$example" "$E2E_DIR/run-$name" 150 \
        > "$E2E_DIR/$name.report"
    status=$?
    kill -TERM "$watcher"
    wait "$watcher" || fail "$name: the screen reader failed"
    watcher=
    head -n 1 "$E2E_DIR/$name.report" | grep -qx 'run: the job ran to its end' ||
        fail "$name: run.sh's report: $(head -n 5 "$E2E_DIR/$name.report")"
    [ $status -eq 0 ] || fail "$name: runitems returned $status"
    cat "$E2E_DIR/$name.ink" >&2
    markers=$(sed -n 's/^markers //p' "$plan")
    [ -n "$markers" ] || fail "$name: $plan names no markers"
    python3 - "$E2E_DIR/$name.ink" "$picture" $markers <<'PY' || fail "$name: the screens"
import sys
screens = {}
for line in open(sys.argv[1]):
    f = line.split()
    screens[f[0]] = None if f[2] == 'none' else (f[2], int(f[4]), float(f[6]))
bad = []
picture = sys.argv[2]
for marker in sys.argv[3:]:
    if not screens.get(marker):
        bad.append('the marker background %s was %s' % (marker, 'blank' if marker in screens else 'never seen'))
inked = 0
for bg, ink in screens.items():
    if ink:
        inked += 1
        if ink[2] < 4.5 and bg != picture:
            bad.append('ink %s on %s: contrast %.2f' % (ink[0], bg, ink[2]))
if inked < 3:
    bad.append('only %d screens with ink' % inked)
if bad:
    print('\n'.join(bad))
    sys.exit(1)
PY
    # The subject saw both markers of every item (test_subject.sh and
    # test_mediaexample.sh check its answers' RTs, with nothing else
    # reading the screen).
    items=$(grep -cE '^[-+^]' "$plan")
    for kind in fix on; do
        seen=$(grep -c "^$kind " "$E2E_DIR/run-$name/subject.log")
        [ "$seen" -eq "$items" ] || fail "$name: the subject saw $seen $kind markers of $items items"
    done
done <<'EOF'
lexical.rtf -
media.itm 48,48,48
EOF
exit 0
