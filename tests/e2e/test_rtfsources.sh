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
# faces.  Finally each file syntax-checks clean in Vorn itself.
set -u
. "$E2E_LIB"
e2e_init

data=$(dirname "$0")/data/rtf
command -v soffice >/dev/null ||
    fail "soffice is missing: scripts/setup.sh --tests installs libreoffice-writer-nogui"
[ -f "${RICHSAVE_EXE:-}" ] || fail "RICHSAVE_EXE does not name richsave.exe"
[ -f "${TESTVORN_EXE:-}" ] || fail "TESTVORN_EXE does not name test_vorn.exe"
src="$E2E_DIR/src"
mkdir -p "$src"

soffice -env:UserInstallation="file://$E2E_DIR/lo" --headless --convert-to rtf --outdir "$src" \
    "$data/writer.fodt" "$data/plain.txt" >"$E2E_DIR/soffice.out" 2>&1 ||
    { cat "$E2E_DIR/soffice.out"; fail "LibreOffice did not convert the sources"; }
cp "$data/richedit.txt" "$E2E_DIR/"
(cd "$E2E_DIR" && wine "$RICHSAVE_EXE" richedit.txt 'src\richedit.rtf' "Liberation Serif" </dev/null) ||
    fail "richsave did not save richedit.rtf"
for f in writer plain richedit; do
    [ -s "$src/$f.rtf" ] || fail "no $f.rtf was written"
done

RTF_SOURCES_DIR=$(winepath -w "$src") wine "$TESTVORN_EXE" --gtest_filter='rtfsources.*' \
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
rich = straight(read(data + '/richedit.txt')).replace('*', '').replace('#', '')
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
sys.exit(1 if bad else 0)
PY

# Each file syntax-checks clean in Vorn, in Unicode mode.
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
for f in writer plain richedit; do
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
exit 0
