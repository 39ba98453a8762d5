#!/usr/bin/env bash
# Merrow and plinket from outside.  Merrow: zillion files written by Vorn
# (a run whose items time out, and a run answered with keys sent by
# xdotool, so its items carry responses) and a generated multi-line file with
# responses, comments, 2D-log lines and a line past 1023 characters; a
# Python reader finds every item, response and other line of the input in
# the output, and qeb2csv reads the output with one row per item with
# responses.  plinket: a generated typed-response file; its times equal a
# Python recomputation.  A missing file gives the prompt and exit code 1.
# Runs alone: its keys must land in set items.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
[ -f "${MERROW_EXE:-}" ] && [ -f "${PLINKET_EXE:-}" ] || fail "MERROW_EXE or PLINKET_EXE unset"
trap e2e_cleanup EXIT
win() { e2e_winepath "$1"; }
zilcheck() { python3 "$top/tests/e2e/zilcheck.py" "$@"; }

# ---- Merrow on Vorn's own files ----
# A run whose items time out: no responses, nothing is joined.
cp "$top/tests/e2e/data/qeb2csv/zillion.itm" "$E2E_DIR/"
timeout $((90 * E2E_SCALE)) wine "$VORN_EXE" -d3d -run "$(win "$E2E_DIR/zillion.itm")" </dev/null >/dev/null 2>&1
[ -f "$E2E_DIR/zillion.zil" ] || fail "Vorn wrote no zillion file"
wine "$MERROW_EXE" "$(win "$E2E_DIR/zillion.zil")" </dev/null >"$E2E_DIR/vorn.out" 2>&1 ||
    fail "merrow failed on Vorn's file: $(cat "$E2E_DIR/vorn.out")"
zilcheck same "$E2E_DIR/zillion.zil" "$E2E_DIR/zillion.mrw" >/dev/null || fail "Vorn's file"
cmp "$E2E_DIR/zillion.zil" "$E2E_DIR/zillion.mrw" || fail "a file without responses changed"

# A run answered with keys: Vorn writes each item's responses on lines of
# their own, which Merrow joins.  LOOKINGTIME of +A gives each item line
# an RT, so qeb2csv then reads one row per item.
cp "$top/tests/e2e/data/zillion/keys.itm" "$E2E_DIR/"
rm -f "$E2E_DIR/job1.zil"
xdotool mousemove 200 200       # keys go to the window under the pointer
timeout $((90 * E2E_SCALE)) wine "$VORN_EXE" -d3d -run "$(win "$E2E_DIR/keys.itm")" </dev/null >/dev/null 2>&1 &
vorn=$!
# Keys go on until item 4 (no clock on: it takes none) starts, which
# writes item 3's lines.
for _ in $(seq 600); do
    kill -0 $vorn 2>/dev/null || break
    grep -q '^Item 3' "$E2E_DIR/job1.zil" 2>/dev/null && break
    xdotool key --delay 40 a s d 2>/dev/null
    sleep 0.1
done
wait $vorn
[ -f "$E2E_DIR/keys.zil" ] || fail "Vorn wrote no zillion file for the keyed run"
# Items 1-3 take keys; each must have some on its continuation lines.
answered=$(grep -c $'^ [0-9][0-9.]*,[+-]' "$E2E_DIR/keys.zil")
[ "$answered" -ge 3 ] || fail "responses reached $answered items: $(cat "$E2E_DIR/keys.zil")"
wine "$MERROW_EXE" "$(win "$E2E_DIR/keys.zil")" </dev/null >"$E2E_DIR/keys.out" 2>&1 ||
    fail "merrow failed on Vorn's keyed file: $(cat "$E2E_DIR/keys.out")"
items=$(zilcheck same "$E2E_DIR/keys.zil" "$E2E_DIR/keys.mrw") || fail "keys.mrw lost data"
[ "$items" -ge 3 ] || fail "only $items items of Vorn's file have responses"
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/keys.mrw")" </dev/null >/dev/null 2>&1 || fail "qeb2csv on keys.mrw"
python3 - "$E2E_DIR/keys.mrw.csv" "$items" <<'PY' || fail "qeb2csv's rows of Vorn's file"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
if len(rows) != int(sys.argv[2]) or len({(r["subject"], r["item"]) for r in rows}) != len(rows):
    sys.exit("%d rows for %s items" % (len(rows), sys.argv[2]))
if not all(r["signal"].strip() for r in rows):
    sys.exit("a row without its responses")
PY

# ---- Merrow on a generated file ----
zilcheck gen "$E2E_DIR/Gen.ZIL"
wine "$MERROW_EXE" "$(win "$E2E_DIR/Gen.ZIL")" </dev/null >"$E2E_DIR/gen.out" 2>&1 ||
    fail "merrow failed: $(cat "$E2E_DIR/gen.out")"
grep -q 'merrow vers 2.0' "$E2E_DIR/gen.out" || fail "no banner"
items=$(zilcheck same "$E2E_DIR/Gen.ZIL" "$E2E_DIR/gen.mrw") || fail "gen.mrw lost data"
wine "$QEB2CSV_EXE" "$(win "$E2E_DIR/gen.mrw")" </dev/null >/dev/null 2>&1 || fail "qeb2csv on gen.mrw"
python3 - "$E2E_DIR/gen.mrw.csv" "$items" <<'PY' || fail "qeb2csv's rows"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
if len(rows) != int(sys.argv[2]) or len({(r["subject"], r["item"]) for r in rows}) != len(rows):
    sys.exit("%d rows for %s items" % (len(rows), sys.argv[2]))
# A display-error comment before an item must not become the item before's signal.
if any("Display error" in r["signal"] for r in rows):
    sys.exit("a comment was glued to an item")
PY

# ---- plinket ----
zilcheck typed "$E2E_DIR/typed.zil"
wine "$PLINKET_EXE" -p 2 "$(win "$E2E_DIR/typed.zil")" </dev/null >"$E2E_DIR/pkt.out" 2>&1 ||
    fail "plinket failed: $(cat "$E2E_DIR/pkt.out")"
zilcheck times "$E2E_DIR/typed.zil" "$E2E_DIR/typedpkt.txt" || fail "typedpkt.txt"

# A file that cannot be read stops the run with the prompt.
for exe in "$MERROW_EXE" "$PLINKET_EXE"; do
    wine "$exe" "$(win "$E2E_DIR/none.zil")" </dev/null >"$E2E_DIR/fail.out" 2>/dev/null
    [ $? -eq 1 ] || fail "$(basename "$exe"): a failed file must give exit code 1"
    tr -d '\r' <"$E2E_DIR/fail.out" | grep -q 'Cannot open input <' || fail "no open error"
    tr -d '\r' <"$E2E_DIR/fail.out" | tail -c 46 |
        grep -qxF 'errors encountered, hit any key to continue...' || fail "no prompt"
done
exit 0
