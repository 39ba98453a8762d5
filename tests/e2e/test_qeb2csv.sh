#!/usr/bin/env bash
# qeb2csv from outside: result files written by Vorn itself (a keyed and a
# zillion run of small item files that time out), the fixtures and a
# generated 100,000-subject file are converted on the command line; every
# output is read back with Python's csv module, the fixtures' outputs and
# the standard output are compared byte for byte, and the generated file's
# per-subject row counts and RT sums must equal the generator's truth.
# Files a reader cannot take whole fail with a message and exit code 1:
# item numbers and RTs past what it holds, a 40 MB line.  Then the dialog: Ok converts and says so, Done stores the settings,
# Help's text box copies its text to the clipboard.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
data="$top/tests/e2e/data/qeb2csv"
[ -f "${QEB2CSV_EXE:-}" ] || fail "QEB2CSV_EXE does not name qeb2csv.exe"
keys='HKCU\SOFTWARE\QEB2CSV'
lmkeys='HKLM\SOFTWARE\QEB2CSV'
cleanup() {
    local s=$?
    wine reg delete "$keys" /f >/dev/null 2>&1
    wine reg delete "$lmkeys" /f >/dev/null 2>&1
    (exit $s)
    e2e_cleanup
}
trap cleanup EXIT
win() { e2e_winepath "$1"; }
csvcheck() { python3 "$top/tests/e2e/csvcheck.py" "$@" >&2 || fail "csvcheck $*"; }

# ---- files written by Vorn ----
cp "$data/keyed.itm" "$data/zillion.itm" "$E2E_DIR/"
timeout $((90 * E2E_SCALE)) wine "$VORN_EXE" -d3d -subjid p7 -run "$(win "$E2E_DIR/keyed.itm")" \
    </dev/null >/dev/null 2>&1
timeout $((90 * E2E_SCALE)) wine "$VORN_EXE" -d3d -run "$(win "$E2E_DIR/zillion.itm")" </dev/null >/dev/null 2>&1
[ -f "$E2E_DIR/keyed.qeb" ] && [ -f "$E2E_DIR/zillion.zil" ] || fail "Vorn wrote no result files"
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/keyed.qeb")" "$(win "$E2E_DIR/zillion.zil")" \
    </dev/null >"$E2E_DIR/vorn.out" 2>/dev/null || fail "qeb2csv failed on Vorn's files"
csvcheck "$E2E_DIR/keyed.csv" --rows 3 --id 1=p7
printf 'subject,ID,item,rt\r\n1,"p7",1,-300.00\r\n1,"p7",2,-300.00\r\n1,"p7",3,-300.00\r\n' \
    | cmp - "$E2E_DIR/keyed.csv" || fail "keyed.csv differs"
# A zillion run that timed out: items without responses give no rows.
printf 'subject,item,rt,signal\r\n' | cmp - "$E2E_DIR/zillion.zil.csv" || fail "zillion.zil.csv differs"

# ---- the fixtures, with the options between them ----
cp "$data/lab.qeb" "$data/lab.zil" "$E2E_DIR/"
wine "$QEB2CSV_EXE" -p 2 "$(win "$E2E_DIR/lab.qeb")" -d "$(win "$E2E_DIR/lab.zil")" \
    </dev/null >"$E2E_DIR/lab.out" 2>/dev/null || fail "qeb2csv failed on the fixtures"
csvcheck "$E2E_DIR/lab.csv" --rows 8 --id 1= --id '2=Doe, "J"' --id '3=p3 (left-handed)'
csvcheck "$E2E_DIR/lab.zil.csv" --rows 3 --id 1=z1 --id '2=z2, "quoted"'
cmp "$data/lab.csv" "$E2E_DIR/lab.csv" || fail "lab.csv differs from the expected bytes"
cmp "$data/lab.zil.csv" "$E2E_DIR/lab.zil.csv" || fail "lab.zil.csv differs"
python3 - "$E2E_DIR/lab.out" "$(win "$E2E_DIR")" "$data/stdout.txt" <<'PY' || fail "standard output differs"
import sys
got = open(sys.argv[1], "rb").read()
want = open(sys.argv[3], "rb").read().replace(b"DIR", sys.argv[2].encode())
if got != want:
    print("got:  %r\nwant: %r" % (got, want), file=sys.stderr)
    sys.exit(1)
PY

# A failed file stops the run with the prompt and exit code 1.
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/missing.qeb")" "$(win "$E2E_DIR/lab.qeb")" \
    </dev/null >"$E2E_DIR/fail.out" 2>/dev/null
[ $? -eq 1 ] || fail "a failed file must give exit code 1"
tr -d '\r' < "$E2E_DIR/fail.out" | tail -c 46 | grep -qxF 'errors encountered, hit any key to continue...' ||
    fail "no prompt after a failed file: $(cat "$E2E_DIR/fail.out")"

# ---- numbers and lines a reader cannot hold ----
# Item numbers at an int's limits are rows; 99999999999 is no int, and nan
# is no RT: each fails the file with the line named, the rows before it
# kept.  The expected rows are Python's own formatting of the numbers.
cp "$data/qeb-item-numbers-out-of-range.qeb" "$E2E_DIR/range.qeb"
grep -v '^99999999999 ' "$E2E_DIR/range.qeb" > "$E2E_DIR/range2.qeb"
for f in range range2; do
    wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/$f.qeb")" </dev/null >"$E2E_DIR/$f.out" 2>/dev/null
    rc=$?
    [ $rc -eq 1 ] || fail "$f.qeb: exit code $rc instead of 1"
done
python3 - "$E2E_DIR" <<'PY' || fail "numbers past the reader's range"
import sys
d = sys.argv[1]
head = 'subject,ID,item,rt\r\n1,"h",2147483647,%.2f\r\n1,"h",-2147483648,%.2f\r\n' % (1.0, 2.0)
cases = (('range', head, '\nitem number outside -2147483648 to 2147483647 in .qeb\r\n<99999999999 3>'),
         ('range2', head + '1,"h",5,%.2f\r\n' % 1e308, '\nRT not a finite number in .qeb\r\n<6 nan>'))
bad = 0
for name, rows, message in cases:
    got = open('%s/%s.csv' % (d, name), 'rb').read().decode()
    if got != rows:
        print('%s.csv: want %r\n  got %r' % (name, rows, got[:400]))
        bad += 1
    out = open('%s/%s.out' % (d, name), 'rb').read().decode().replace('\r\n', '\n')
    if message.replace('\r\n', '\n') not in out or 'errors encountered' not in out:
        print('%s.out lacks %r:\n%s' % (name, message, out[-400:]))
        bad += 1
sys.exit(1 if bad else 0)
PY
# A subject header of 40 MB without a line end is no result-file line.
python3 - "$E2E_DIR/long.qeb" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    f.write(b'\r\nSubjects incorporated to date: 001\r\nData file started on machine LAB\r\n\r\n'
            + b'*' * 70 + b'\r\nSubject 1, 12/18/2026 10:00:00 on LAB, VORN 6.3.5.1, ID '
            + b'x' * 40000000)
PY
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/long.qeb")" </dev/null >"$E2E_DIR/long.out" 2>/dev/null
[ $? -eq 1 ] || fail "a 40 MB line must give exit code 1"
tr -d '\r' < "$E2E_DIR/long.out" | grep -qF "Error reading input <$(win "$E2E_DIR/long.qeb")>: line 6 longer than 16777216 bytes, not a result-file line" ||
    fail "no message for the 40 MB line: $(tail -c 300 "$E2E_DIR/long.out")"
rm -f "$E2E_DIR/long.qeb"

# ---- the generated 100,000-subject file ----
python3 "$top/bench/qeb2csv/qebgen.py" keyed "$E2E_DIR/big.qeb" --truth "$E2E_DIR/big.truth"
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/big.qeb")" </dev/null >/dev/null 2>&1 ||
    fail "qeb2csv failed on the generated file"
csvcheck "$E2E_DIR/big.csv" --truth "$E2E_DIR/big.truth"
rm -f "$E2E_DIR/big.qeb" "$E2E_DIR/big.csv"

# ---- the dialog ----
wine reg delete "$keys" /f >/dev/null 2>&1
wine reg delete "$lmkeys" /f >/dev/null 2>&1
wine reg add "$keys\\input" /ve /d "$(win "$E2E_DIR/lab.qeb")" /f >/dev/null 2>&1
wine reg add "$keys\\output" /ve /d "$(win "$E2E_DIR/dialog.csv")" /f >/dev/null 2>&1
wine "$QEB2CSV_EXE" </dev/null >/dev/null 2>&1 &
dialog=$!
# The combo boxes are filled from their histories; precision 2, no discard.
wine "$CMDPOST_EXE" '#32770' 1 -n 'QEB2CSV 3.2' </dev/null >/dev/null 2>&1 ||
    fail "the dialog did not open"
box_expect Success "Generated output in $(win "$E2E_DIR/dialog.csv")" OK ||
    fail "Ok did not report the conversion"
cmp "$data/lab.csv" "$E2E_DIR/dialog.csv" || fail "the dialog's output differs"

# Help: the text box, its Copy, the clipboard.
wine "$CMDPOST_EXE" '#32770' 9 -n 'QEB2CSV 3.2' </dev/null >/dev/null 2>&1
wine "$CMDPOST_EXE" '#32770' 103 -n 'About QEB2CSV 3.2' </dev/null >/dev/null 2>&1 ||
    fail "Help showed no text box"
box_expect Success "Text copied to ClipBoard." OK || fail "Copy did not report"
wine "$CLIPREAD_EXE" </dev/null >"$E2E_DIR/clip.txt" 2>/dev/null || fail "nothing on the clipboard"
head -c 20 "$E2E_DIR/clip.txt" | grep -q '^QEB2CSV vers 3.2' || fail "clipboard: $(head -c 80 "$E2E_DIR/clip.txt")"
grep -q 'Usage: QEB2CSV \[options\] file.qeb \[morefiles.qeb\]' "$E2E_DIR/clip.txt" ||
    fail "the clipboard lacks the usage line"
wine "$BOXPRESS_EXE" -c 'About QEB2CSV 3.2' -b OK </dev/null >/dev/null 2>&1 ||
    fail "the text box did not close"

wine "$CMDPOST_EXE" '#32770' 2 -n 'QEB2CSV 3.2' </dev/null >/dev/null 2>&1
wait_exit $dialog 20
[ $? -eq 1 ] || fail "the dialog program must end with exit code 1"

# Done takes the settings from the controls (here loaded from the user's
# keys) and stores them, in HKEY_LOCAL_MACHINE first; it converts nothing.
wine reg delete "$lmkeys" /f >/dev/null 2>&1
wine reg add "$keys\\discard" /ve /d 1 /f >/dev/null 2>&1
wine reg add "$keys\\precision" /ve /d 4 /f >/dev/null 2>&1
rm -f "$E2E_DIR/dialog.csv"
wine "$QEB2CSV_EXE" </dev/null >/dev/null 2>&1 &
dialog=$!
wine "$CMDPOST_EXE" '#32770' 1011 -n 'QEB2CSV 3.2' </dev/null >/dev/null 2>&1 ||
    fail "the dialog did not open again"
wait_exit $dialog 20
[ $? -eq 1 ] || fail "Done must close the dialog"
regvalue() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ {print $3}'; }
[ "$(regvalue "$lmkeys\\discard")" = 1 ] && [ "$(regvalue "$lmkeys\\precision")" = 4 ] ||
    fail "Done stored discard <$(regvalue "$lmkeys\\discard")> precision <$(regvalue "$lmkeys\\precision")>"
[ ! -f "$E2E_DIR/dialog.csv" ] || fail "Done converted"
exit 0
