#!/usr/bin/env bash
# Zuzadaduvaz from outside: .DAS files written by a Python fixed-width
# writer and a .CAT file naming columns from them; the .CAT name on the
# command line pre-fills the dialog, OK concatenates and says so, and
# Python reads the output back as the expected matrices.  Help shows the
# help text (copied to the clipboard and read there); Done closes.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
[ -f "${ZUZADADUVAZ_EXE:-}" ] || fail "ZUZADADUVAZ_EXE does not name zuzadaduvaz.exe"
keys='HKCU\SOFTWARE\Zuzadaduvaz'
cleanup() {
    local s=$?
    wine reg delete "$keys" /f >/dev/null 2>&1
    (exit $s)
    e2e_cleanup
}
trap cleanup EXIT
win() { e2e_winepath "$1"; }
caption='Zuzadaduvaz 3.1.1'

python3 - "$E2E_DIR" <<'PY' || fail "writing the .DAS files"
import json, random, sys
d = sys.argv[1]
rnd = random.Random(5)
def matrix(rows, cols, err):
    return [[None if rnd.random() < 0.05 else
             (round(rnd.uniform(0, 100), 1) if err else rnd.randint(200, 2000))
             for _ in range(cols)] for _ in range(rows)]
def field(v, err):
    return "****".rjust(5) if v is None else ("%5.1f" % v if err else "%5d" % v)
files = {"a.DAS": (30, 6, True), "b.DAS": (24, 3, False)}
data = {}
for name, (rows, cols, items) in files.items():
    m = {"SUBJECT RT": matrix(rows, cols, False), "SUBJ % ERRS": matrix(rows, cols, True)}
    if items:
        m["ITEM RT"] = matrix(rows + 5, cols, False)
        m["ITEM % ERRS"] = matrix(rows + 5, cols, True)
    with open("%s/%s" % (d, name), "w", newline="") as f:
        f.write("written by the lab's script\r\n")
        for h, rows_ in m.items():
            f.write(("SUBJECT RT    " + name if h == "SUBJECT RT" else h) + "\r\n")
            for r in rows_:
                f.write("".join(field(v, "ERRS" in h) for v in r) + "\r\n")
    data[name] = m
open("%s/cat test.cat" % d, "w", newline="").write(
    "# columns from two files\ntitle: e2e\ndasfile: a.DAS\nsubject: 1 3-4\nitem: 6 2\n"
    "dasfile: b.DAS\nsubject: 2\nitem: 1\n")
def cols(m, ks):
    return [[r[k - 1] for r in m] for k in ks]
want = {}
for h in ("SUBJECT RT", "SUBJ % ERRS"):
    want[h] = cols(data["a.DAS"][h], [1, 3, 4]) + cols(data["b.DAS"][h], [2])
for h in ("ITEM RT", "ITEM % ERRS"):
    want[h] = cols(data["a.DAS"][h], [6, 2])
json.dump(want, open("%s/want.json" % d, "w"))
PY

wine "$ZUZADADUVAZ_EXE" "$(win "$E2E_DIR/cat test.cat")" </dev/null >/dev/null 2>&1 &
dialog=$!
wine "$CMDPOST_EXE" '#32770' 1 -n "$caption" </dev/null >/dev/null 2>&1 || fail "the dialog did not open"
box_expect Success "Successfully concatenated .DAS files using <$(win "$E2E_DIR/cat test.cat")>" OK ||
    fail "OK did not report the concatenation"
python3 - "$E2E_DIR" <<'PY' || fail "the output's matrices"
import json, sys
d = sys.argv[1]
want = json.load(open(d + "/want.json"))
lines = open(d + "/cat test.DAS", "rb").read().decode().split("\r\n")
assert lines[-1] == "", "no line end at the end"
got, cur = {}, None
for line in lines[:-1]:
    if line.startswith("SUBJECT RT"):
        assert line == "SUBJECT RT     e2e", line
        cur = got.setdefault("SUBJECT RT", [])
    elif line in ("SUBJ % ERRS", "ITEM RT", "ITEM % ERRS"):
        cur = got.setdefault(line, [])
    else:
        cur.append([None if line[i:i + 5].strip() == "****" else float(line[i:i + 5])
                    for i in range(0, len(line), 5)])
for h, cols in want.items():
    rows = max(len(c) for c in cols)
    expect = [[c[r] if r < len(c) else None for c in cols] for r in range(rows)]
    if got.get(h) != expect:
        sys.exit("%s differs" % h)
PY

# Help: the text box holds the help text.
wine "$CMDPOST_EXE" '#32770' 9 -n "$caption" </dev/null >/dev/null 2>&1
wine "$CMDPOST_EXE" '#32770' 103 -n "About $caption" </dev/null >/dev/null 2>&1 ||
    fail "Help showed no text box"
box_expect Success "Text copied to ClipBoard." OK || fail "Copy did not report"
wine "$CLIPREAD_EXE" </dev/null >"$E2E_DIR/clip.txt" 2>/dev/null || fail "nothing on the clipboard"
head -c 17 "$E2E_DIR/clip.txt" | grep -qx "$caption" || fail "clipboard: $(head -c 80 "$E2E_DIR/clip.txt")"
grep -q 'subject: N1 \[N2...\] \[N3-N4\]' "$E2E_DIR/clip.txt" || fail "the help lacks the subject line"
wine "$BOXPRESS_EXE" -c "About $caption" -b OK </dev/null >/dev/null 2>&1 || fail "the text box did not close"

wine "$CMDPOST_EXE" '#32770' 2 -n "$caption" </dev/null >/dev/null 2>&1
wait_exit $dialog 20
[ $? -eq 1 ] || fail "Done must close the dialog (exit code 1)"
exit 0
