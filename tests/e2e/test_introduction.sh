#!/usr/bin/env bash
# The built-in introduction as a new user meets it: Introduction is pressed
# in the Run dialog and a scripted subject (introsubject.py, answers in
# data/intro/tour.script) follows the diagnostics item by item through the
# whole tour: the main file, each of its four sections and back, in the
# order 112, 113, 112, 114, 112, 115, 112, 116, 112, reading every steady
# screen on the way (1024 x 768).  Then: no error line and no box; every
# screen fits, no line cut at an edge and no two rows over one another;
# the texts shown carry no quote marks from macros and no markup; each
# section's result file holds the scripted answers with their signs and
# the typed texts; the counters file, beside Vorn.exe though Vorn was
# started elsewhere, kept the progress, was cleared at the end and holds
# no macros; Vorn is back in the Run dialog; and a second Introduction
# starts from the beginning.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
data=$(dirname "$0")/data/intro

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
unicodebox='HKCU\SOFTWARE\VORN\5\Unicodecheckbox'
vorn=
restore() {
    # A Vorn left running by a failure would refuse the next test's Vorn.
    [ -n "$vorn" ] && kill "$vorn" 2>/dev/null
    wine reg delete "$unicodebox" /f >/dev/null 2>&1
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT
restore

# Vorn is started from another folder: it makes its own folder the current
# one, and the introduction's item name has no folder, so its files land
# beside Vorn.exe.
elsewhere="$E2E_DIR/elsewhere"
mkdir -p "$elsewhere" "$E2E_DIR/screens"
start() {
    (cd "$elsewhere" && exec wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1) &
    vorn=$!
    pressrunbutton 10 Introduction
}

# ---- the whole tour ----
start
python3 "$top/tests/e2e/introsubject.py" "$data/tour.script" "$diag" "$E2E_DIR/subject.log" \
    --timeout $((240 * E2E_SCALE)) --shots "$E2E_DIR/screens" || { cat "$E2E_DIR/subject.log" >&2; tr -d '\r' < "$diag" | tail -40 >&2
                       fail "the tour did not go as scripted"; }
files=$(tr -d '\r' < "$diag" | sed -n 's/^Item File <\(introduction[0-9]*\)> $/\1/p' | tr '\n' ' ')
[ "$files" = "introduction introduction2 introduction introduction3 introduction introduction4 introduction introduction5 introduction " ] ||
    fail "the files ran in the order: $files"
if wine "$BOXPRESS_EXE" -t 500 -b OK </dev/null >"$E2E_DIR/box.txt" 2>/dev/null; then
    cat "$E2E_DIR/box.txt" >&2
    fail "a box appeared during the tour"
fi
# Nothing complains (lib.sh's complaints: under Wine the keyboard has no
# key named Right Shift, the default positive response, which every job
# notes; a late frame on a busy machine is the machine's).
complaints=$(complaints "$diag")
[ -z "$complaints" ] || fail "complaints in the diagnostics: $complaints"

# The last file ends without a chain, so it waits on its last screen like
# any finished job: Esc and Yes to the Save question, as that screen says,
# save its data and bring back the Run dialog.
savejob "$diag" || fail "Esc on the last screen did not ask to save the data"
tr -d '\r' < "$diag" | tail -n 2 | grep -qx 'Saved job output data file <introduction.qeb>' ||
    fail "the last file did not save its data: $(tr -d '\r' < "$diag" | tail -n 2)"

# ---- every steady screen, read while it was up ----
# Each screen fits the 1024 x 768 screen: no ink touches its left or right
# edge (a line that runs off it), and it shows as many separate runs of
# inked rows as the script counted text rows (two rows whose ink boxes
# overlap or touch make one run).  Text placed by X and Y stands where its
# Y puts it (fractions of the 768-pixel screen); an instruction screen has
# lines from well above the middle to well below it.  The screens are kept
# in screens/ (as NAME.png) when the test fails or VORN_E2E_TMP is set.
python3 - "$E2E_DIR/subject.log" <<'PY' || fail "the screens"
import sys
shots = {}
bad = []
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] != 'shot':
        continue
    name, rows = f[1], int(f[2])
    bands = [tuple(int(v) for v in band.replace('/', '-').split('-')) for band in f[5:]]
    shots[name] = bands
    for top, bottom, left, right in bands:
        if left == 0 or right == 1023:
            bad.append('%s: the ink of rows %d-%d runs from x %d to %d, off the screen'
                       % (name, top, bottom, left, right))
    if len(bands) != rows:
        bad.append('%s: %d text rows expected, %d runs of ink seen (rows over one another?): %s'
                   % (name, rows, len(bands), ' '.join('%d-%d' % b[:2] for b in bands)))
placed = {'positions': (0.3, 0.55, 0.9), 'regions': (0.15, 0.25, 0.5)}
for name, ys in placed.items():
    for y in ys:
        if not any(a - 20 <= y * 768 <= b + 20 for a, b, _, _ in shots.get(name, [])):
            bad.append('%s: no text at y %d: %s' % (name, y * 768, shots.get(name)))
for name in ('unicode', 'mouse', 'ratings', 'typed', 'scrambled', 'thanks'):
    bands = shots.get(name, [])
    if len(bands) < 4 or bands[0][0] > 240 or not 500 <= bands[-1][1] <= 700:
        bad.append('%s: lines not in place: %s' % (name, bands))
if len(shots) < 40:
    bad.append('only %d screens were read' % len(shots))
if bad:
    print('\n'.join(bad))
    sys.exit(1)
PY

# ---- the texts as shown: macros give their values, markup stays unseen ----
# The diagnostics hold each item as it ran, its macros expanded: the typed
# answers and the sections done come without quote marks, the order of the
# scrambled words is nine bare words, and no style markup is left in a text.
shown=$(tr -d '\r' < "$diag")
printf '%s\n' "$shown" | grep -qF '"You typed 12, 5, 16 and ADA."' ||
    fail "the typed answers are not shown as typed: $(printf '%s\n' "$shown" | grep -F 'You typed')"
menu=$(printf '%s\n' "$shown" | grep '^=50 ' | tail -n 1)
for done in 'clicks (done)"' 'per item (done)"' 'a score (done)"' 'and macros "'; do
    case "$menu" in *"$done"*) ;; *) fail "the last menu does not show $done: $menu" ;; esac
done
printf '%s\n' "$shown" | grep -qE '^0 @-5 "The order you saw" ,@-3 " ?([a-z]+ ){8}[a-z]+" ,' ||
    fail "the order seen is not nine words: $(printf '%s\n' "$shown" | grep -F 'The order you saw')"
! printf '%s\n' "$shown" | grep -qF '{big:' || fail "style markup is shown as text"

# ---- the result files: the scripted answers and their signs ----
cp "$E2E_DIR/subject.log" "$E2E_DIR/subject1.log"
python3 - "$E2E_DIR" <<'PY' || fail "the result files"
import re, sys, os
d = sys.argv[1]

def read(name):
    return open(os.path.join(d, name), encoding='utf-8', errors='replace').read().replace('\r', '')

def rts(name):
    """item number -> signed RTs, in file order, from a keyed result file"""
    out = {}
    for m in re.finditer(r'^\s*(\d+)\s+(-?\d+(?:\.\d+)?)\s*$', read(name), re.M):
        out.setdefault(int(m.group(1)), []).append(float(m.group(2)))
    return out

bad = []
def want(cond, what):
    if not cond:
        bad.append(what)

main = rts('introduction.qeb')
want(main.get(10, [0])[0] > 0, 'item 10 right: positive')
want(main.get(11, [0])[0] < 0, 'item 11 wrong key: negative')
want(main.get(12) == [-3000.0], 'item 12 missed: -3000, got %s' % main.get(12))
want(main.get(20, [0])[0] < 0, 'item 20 wrong: negative')
want(main.get(25, [0])[0] > 0, 'item 25 any key: positive')
want(main.get(42, [0])[0] > 0 and main.get(43, [0])[0] > 0 and main.get(44, [0])[0] < 0,
     'items 42 to 44: right, right, wrong')
want(len(main.get(50, [])) == 4 and all(r > 0 for r in main[50]), 'four menu choices, got %s' % main.get(50))

mouse = rts('introduction2.qeb')
want(mouse.get(2, [0])[0] > 0, 'the click on yes in item 2: positive')
want(mouse.get(3, [0])[0] < 0, 'the click on yes in item 3: negative')
want(mouse.get(4) == [-5000.0], 'no click in item 4: -5000, got %s' % mouse.get(4))
clicks = re.findall(r'^\d+(?:\.\d+)?,(\d+),(\d+)$', read('introduction2.qeb'), re.M)
want(clicks == [('717', '384'), ('717', '384')], 'the click log: %s' % clicks)

ratings = read('introduction3.zil')
m = re.search(r'^Item 1\n(.*)$', ratings, re.M)
want(m and re.fullmatch(r' \d+\.\d+,\+4 \d+\.\d+,\+2', m.group(1)), 'item 1 rated 4 then 2: %r' % (m and m.group(1)))
m = re.search(r'^Item 2\n(.*)$', ratings, re.M)
want(m and re.fullmatch(r' \d+\.\d+,\+1', m.group(1)), 'item 2 rated 1: %r' % (m and m.group(1)))
want(re.search(r'^Item 3, No Responses\.$', ratings, re.M), 'item 3 without keys')

typed = read('introduction4.zil')
for item, text in ((1, '12'), (2, '5'), (3, '16'), (4, 'ADA')):
    want(re.search(r'^Item %d, \(%s\)$' % (item, text), typed, re.M), 'item %d typed %s' % (item, text))

scrambled = rts('introduction5.qeb')
want(sorted(scrambled) == [11, 12, 13, 21, 22, 23, 31, 32, 33], 'the nine words: %s' % sorted(scrambled))
want(all(v[0] > 0 for v in scrambled.values()), 'every word answered right')
if bad:
    print('\n'.join(bad))
    sys.exit(1)
PY
# The progress was kept between the files and cleared at the end.
counters="$E2E_DIR/introduction_.txt"
[ -f "$counters" ] || fail "no counters file introduction_.txt"
for c in tour s2 s3 s4 s5; do
    grep -qx ".$c. 0" <(tr -d '\r' < "$counters") || { cat "$counters" >&2; fail "counter $c is not cleared"; }
done
# It keeps counters only: no macro, so no typed text, outlives the tour.
! grep -q '^m ' "$counters" || { cat "$counters" >&2; fail "the counters file keeps macros"; }
# Nothing landed in the folder Vorn was started from.
[ -z "$(ls -A "$elsewhere")" ] || fail "files landed where Vorn was started: $(ls -A "$elsewhere")"
# Exit is pressed in the Run dialog: the last file returned to it.
leave

# ---- a second Introduction starts from the beginning ----
rm -f "$diag"
start
waitline "Item File <introduction> " || fail "the second introduction did not start"
for i in $(seq 100); do
    first=$(tr -d '\r' < "$diag" | grep -E '^[-+=^]?[0-9]+ [<@"*]' | head -n 1)
    [ -n "$first" ] && break
    sleep 0.1
done
case "$first" in
    "2 "*) ;;
    *) fail "the second introduction began with: $first" ;;
esac
# Esc leaves the running job, as in any job; Exit leaves Vorn.
xdotool key Escape
box_expect "Abort?" "Abort the Job?" Yes || fail "Esc: no Abort box"
waitline "JOB ABORTED" || fail "Esc did not leave the introduction"
leave
exit 0
