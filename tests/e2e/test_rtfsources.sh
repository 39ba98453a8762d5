#!/usr/bin/env bash
# Item files written by two outside programs: LibreOffice (headless, from
# the .fodt and .txt sources in data/rtf) and a RichEdit control under Wine
# (tools/richsave, from data/rtf/richedit.txt).  Each RTF file is converted
# in Unicode mode (by test_vorn.exe's rtfsources driver): it converts, or
# fails with the "not supported" message naming the word and converts with
# Ignore unknown RTF (the words that trip it are printed).  Then: the text
# outside quotes equals the source text and each quoted text, after
# striprtf, the source's, curly quotes straight; the runs of the quoted
# texts carry their bold and colour; the font table holds the document's
# faces.  A LibreOffice file with pictures converts to its text alone.
# The file of each writer then syntax-checks clean in Vorn itself.  Last, a
# RichEdit file runs for real and the screen is read while its quoted words
# are up: the bold word inks more and wider than the same word plain, and
# the red word is drawn in red (the other words in the writing colour).
set -u
. "$E2E_LIB"
e2e_init

data=$(cd "$(dirname "$0")/data/rtf" && pwd)
command -v soffice >/dev/null ||
    fail "soffice is missing: scripts/setup.sh --tests installs libreoffice-writer-nogui"
[ -f "${RICHSAVE_EXE:-}" ] || fail "RICHSAVE_EXE does not name richsave.exe"
[ -f "${TESTVORN_EXE:-}" ] || fail "TESTVORN_EXE does not name test_vorn.exe"
src="$E2E_DIR/src"
mkdir -p "$src"

soffice -env:UserInstallation="file://$E2E_DIR/lo" --headless --convert-to rtf --outdir "$src" \
    "$data/writer.fodt" "$data/plain.txt" "$data/picture.fodt" >"$E2E_DIR/soffice.out" 2>&1 ||
    { cat "$E2E_DIR/soffice.out"; fail "LibreOffice did not convert the sources"; }
cp "$data/richedit.txt" "$E2E_DIR/"
(cd "$E2E_DIR" && wine "$RICHSAVE_EXE" richedit.txt 'src\richedit.rtf' "Liberation Serif" </dev/null) ||
    fail "richsave did not save richedit.rtf"
for f in writer plain picture richedit; do
    [ -s "$src/$f.rtf" ] || fail "no $f.rtf was written"
done

RTF_SOURCES_DIR=$(e2e_winepath "$src") wine "$TESTVORN_EXE" --gtest_filter='rtfsources.*' \
    </dev/null >"$E2E_DIR/driver.out" 2>&1 || { cat "$E2E_DIR/driver.out"; fail "the conversion driver failed"; }

python3 - "$src" "$data" <<'PY' || fail "converted text differs from its source"
import sys
src, data = sys.argv[1], sys.argv[2]

def straight(text):
    return text.replace('\u201c', '"').replace('\u201d', '"')

def read(path):
    with open(path, 'rb') as f:
        return f.read().decode('utf-8')

plain = straight(read(data + '/plain.txt')).replace('\n', '\r\n')
rich = straight(read(data + '/richedit.txt')).replace('~', '').replace('#', '')
rich = rich.replace('\n', '\r\n') + '\r\n'    # RichEdit ends with a paragraph mark
want = {'writer': read(data + '/writer.want'), 'plain': plain, 'richedit': rich}
faces = {'writer': {'Liberation Serif', 'Liberation Sans'}, 'plain': {'Liberation Mono'},
         'richedit': {'Liberation Serif'}}
bad = 0
for name in ('writer', 'plain', 'richedit'):
    status = read('%s/%s.status' % (src, name)).strip()
    print('%s: %s' % (name, status.replace('\n', ' / ')))
    if not status.endswith('converted') and not status.endswith('Ignore unknown RTF'):
        bad += 1
        continue
    if 'not supported' in status and 'Try checking the Ignore unknown RTF check box' not in status:
        print('  the failure lacks its advice line')
        bad += 1
    got = read('%s/%s.itm' % (src, name))
    if got != want[name]:
        print('  item text: want %r\n             got  %r' % (want[name], got))
        bad += 1
    runs_want = read('%s/%s.runs' % (data, name))
    runs_got = read('%s/%s.runs' % (src, name))
    if runs_got != runs_want:
        print('  runs: want %r\n        got  %r' % (runs_want, runs_got))
        bad += 1
    table = set(read('%s/%s.fonts' % (src, name)).split('\n'))
    if not faces[name] <= table:
        print('  font table %s lacks %s' % (sorted(table), sorted(faces[name] - table)))
        bad += 1
# Pictures (written twice, as \shppict and \nonshppict) leave no data
# behind, between items or inside a quoted text.
status = read(src + '/picture.status').strip()
got = read(src + '/picture.itm')
print('picture: %s' % status)
if status != 'converted' or got != read(data + '/picture.want'):
    print('  item text: want %r\n             got  %r' % (read(data + '/picture.want'), got))
    bad += 1
sys.exit(1 if bad else 0)
PY

# The file of each writer syntax-checks clean in Vorn, in Unicode mode
# (plain.rtf is LibreOffice's again, so it is left to the driver).
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$src"/*.rtf "$E2E_DIR/"
unicodebox='HKCU\SOFTWARE\VORN\5\Unicodecheckbox'
restore() {
    wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
    wine reg delete "$unicodebox" /f >/dev/null 2>&1
}
beforecheck() {
    wine reg add "$unicodebox" /ve /d 1 /f >/dev/null 2>&1
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT
for f in writer picture richedit; do
    startcheck "$f.rtf"
    waitline "JOB ABORTED" || { cat "$E2E_DIR/diagnostics.txt"; fail "the syntax check of $f.rtf did not end"; }
    leave
    lines=$(tr -d '\r' < "$E2E_DIR/diagnostics.txt" | sed -n '/^EXPERIMENT READY$/,$p')
    items=$(printf '%s\n' "$lines" | grep -cE '^[0-9]+ "')
    want=$(grep -cE '^[0-9]+ ' "$src/$f.itm")
    [ "$items" -eq "$want" ] || { printf '%s\n' "$lines"; fail "$f.rtf: $items items checked, not $want"; }
    if printf '%s\n' "$lines" | grep -E 'rror|nvalid|not supported|Unknown|not found'; then
        fail "$f.rtf does not syntax-check clean"
    fi
done

# The words drawn: one stable picture per item, in item order.
(cd "$E2E_DIR" && wine "$RICHSAVE_EXE" "$(e2e_winepath "$data/drawn.txt")" drawn.rtf \
    "Liberation Serif" </dev/null) || fail "richsave did not save drawn.rtf"
read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
[ -n "${width:-}" ] || { width=1024; height=768; }
cat > "$E2E_DIR/drawn.py" <<'PY'
import os, sys, time

sys.path.insert(0, os.path.dirname(os.environ["E2E_LIB"]))
from xlib import X, box, grab, ink  # noqa: E402

BACKGROUND = (16, 32, 64)
W, H = int(sys.argv[1]), int(sys.argv[2])
dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)

pictures = []
previous = None
deadline = time.time() + float(sys.argv[3])
while time.time() < deadline and len(pictures) < 3:
    raw, stride = grab(dpy, root, W, H)
    if (raw[2], raw[1], raw[0]) != BACKGROUND:   # not Vorn's screen yet
        time.sleep(0.05)
        continue
    pixels = ink(raw, stride, W, H, BACKGROUND)
    where = box(pixels) if pixels else None
    # The words stand near the middle; screen messages lie lower.
    centred = where is not None and where[3] < H * 3 // 5
    if centred and where == previous and (not pictures or pictures[-1][1] != where):
        pictures.append(([p[2] for p in pixels], where))
    previous = where
    time.sleep(0.05)
if len(pictures) < 3:
    sys.exit("drawn: saw %d of the 3 words" % len(pictures))
def red(c):
    return c[0] >= 200 and c[1] <= 60 and c[2] <= 60
(bold, bbox), (plain, pbox), (redword, rbox) = pictures
def common(colours):
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    return sorted(counts, key=counts.get, reverse=True)[:3]
print("drawn: bold %d pixels %s, plain %d pixels %s, red %d pixels (%d red) %s; "
      "commonest colours %s, %s, %s"
      % (len(bold), bbox, len(plain), pbox, len(redword), sum(map(red, redword)), rbox,
         common(bold), common(plain), common(redword)))
bad = []
if not (len(bold) > len(plain) and bbox[2] - bbox[0] > pbox[2] - pbox[0]):
    bad.append("the bold word is not heavier and wider than the plain one")
if sum(map(red, redword)) < 10:
    bad.append("the red word has no red pixels")
if any(red(c) for c in bold + plain):
    bad.append("red pixels in a word that is not red")
for b in bad:
    print("drawn: " + b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
restore
rm -f "$E2E_DIR/diagnostics.txt"
wine "$E2E_DIR/Vorn.exe" -run "$(e2e_winepath "$E2E_DIR/drawn.rtf")" </dev/null >/dev/null 2>&1 &
vorn=$!
python3 "$E2E_DIR/drawn.py" "$width" "$height" 40 >&2
seen=$?
wait_exit $vorn 60 >/dev/null
[ $seen -eq 0 ] || { tr -d '\r' < "$E2E_DIR/diagnostics.txt" >&2; fail "the words of drawn.rtf on the screen"; }
exit 0
