#!/usr/bin/env bash
# UnloadQEB and qeb2columns from outside.  Eight UnloadQEB processes
# unload eight machines' result files into one common file at once (the
# box tool answers each success box); a Python parser of the sources then
# checks the common file: the count, every subject numbered once, every
# source's subjects there once and unchanged, one marker line each, the
# sources renamed, nothing left behind.  A lock held for 3 s delays an
# unload; a lock held throughout brings the question, and No changes
# nothing.  The dialog's Unload and Help.  qeb2columns on a file Vorn wrote.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
for exe in UNLOADQEB_EXE UNLOADDRIVER_EXE QEB2COLUMNS_EXE CMDPOST_EXE CLIPREAD_EXE; do
    [ -f "${!exe:-}" ] || fail "$exe does not name its program"
done
keys='HKCU\SOFTWARE\UnloadQEB'
cleanup() {
    local s=$?
    wine reg delete "$keys" /f >/dev/null 2>&1
    (exit $s)
    e2e_cleanup
}
trap cleanup EXIT
win() { e2e_winepath "$1"; }
check() { python3 "$top/tests/e2e/unloadcheck.py" "$@" >&2; }
n=8
E2E_BOX_TIMEOUT=60000

# ---- eight unloads at once ----
check make "$E2E_DIR" $n || fail "cannot make the files"
dest=$(win "$E2E_DIR/lab/all.qeb")
pids=()
for m in $(seq $n); do
    wine "$UNLOADQEB_EXE" -automatic "$dest" "$(win "$E2E_DIR/m$m/all.qeb")" \
        </dev/null >/dev/null 2>&1 &
    pids+=($!)
done
for m in $(seq $n); do
    wine "$BOXPRESS_EXE" -t 60000 -c Success -b OK </dev/null >"$E2E_DIR/success$m.out" 2>&1 ||
        fail "success box $m did not come: $(cat "$E2E_DIR/success$m.out")"
done
for p in "${pids[@]}"; do
    wait_exit "$p" 30
done
# Each box reports the count after its own unload: all different, the
# largest the total.
total=$((5 + 2 + 3 + 1 + 2 + 3 + 1 + 2 + 3))
counts=$(cat "$E2E_DIR"/success*.out | tr -d '\r' | sed -n 's/^\([0-9]*\) subjects now incorporated\.$/\1/p' | sort -n)
[ "$(echo "$counts" | uniq | wc -l)" -eq $n ] && [ "$(echo "$counts" | tail -1)" -eq $total ] ||
    fail "success boxes report: $counts"
grep -qx "text: Unload Successful." "$E2E_DIR/success1.out" || fail "success text: $(cat "$E2E_DIR/success1.out")"
check check "$E2E_DIR" $n || fail "the common file is not what the unloads should make"

# ---- a lock held for 3 s delays an unload by about that long ----
holdlock() {    # LOCKFILE MS OUT: starts the holder, returns once it holds
    wine "$UNLOADDRIVER_EXE" hold "$(win "$1")" "$2" </dev/null >"$3" 2>&1 &
    holder=$!
    for i in $(seq 300); do
        grep -q '^held' "$3" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the lock holder did not start: $(cat "$3")"
}
check make "$E2E_DIR/x" 1 || fail "cannot make the files"
# Taken before the lock: the holder sleeps its 3 s after it took the lock,
# so an unload that waited for it ends at least 3 s after this however
# slowly the machine goes.
start=$(date +%s%N)
holdlock "$E2E_DIR/x/lab/all.qeb.lock" 3000 "$E2E_DIR/hold.out"
wine "$UNLOADQEB_EXE" -automatic "$(win "$E2E_DIR/x/lab/all.qeb")" "$(win "$E2E_DIR/x/m1/all.qeb")" \
    </dev/null >/dev/null 2>&1 &
unloader=$!
box_expect Success "Unload Successful.
7 subjects now incorporated.

Unloaded to $(win "$E2E_DIR/x/lab/all.qeb")" OK || fail "the delayed unload did not succeed"
waited=$((($(date +%s%N) - start) / 1000000))
wait_exit $unloader 30
wait_exit $holder 30
[ $waited -ge 3000 ] || fail "the unload ended ${waited} ms after the lock was taken for 3 s"
echo "unload behind a 3 s lock took $waited ms" >&2

# ---- a lock held throughout: the question, and No changes nothing ----
check make "$E2E_DIR/y" 1 || fail "cannot make the files"
cp "$E2E_DIR/y/lab/all.qeb" "$E2E_DIR/dest.before"
cp "$E2E_DIR/y/m1/all.qeb" "$E2E_DIR/source.before"
# Held longer than ten tries can take (at most 15 s).
holdlock "$E2E_DIR/y/lab/all.qeb.lock" 25000 "$E2E_DIR/hold2.out"
ydest=$(win "$E2E_DIR/y/lab/all.qeb")
wine "$UNLOADQEB_EXE" -automatic "$ydest" "$(win "$E2E_DIR/y/m1/all.qeb")" </dev/null >/dev/null 2>&1 &
unloader=$!
box_expect Failure "Lock for writing data on <$ydest> not secured
Would you like to try again?" No || fail "no question after ten tries"
wait_exit $unloader 30
cmp "$E2E_DIR/dest.before" "$E2E_DIR/y/lab/all.qeb" || fail "No changed the destination"
cmp "$E2E_DIR/source.before" "$E2E_DIR/y/m1/all.qeb" || fail "No changed the source"
wait_exit $holder 40
[ "$(ls "$E2E_DIR/y/lab")" = all.qeb ] || fail "left in the folder: $(ls "$E2E_DIR/y/lab")"

# ---- the dialog: Unload from the histories, Help ----
check make "$E2E_DIR/z" 1 || fail "cannot make the files"
zdest=$(win "$E2E_DIR/z/lab/all.qeb")
wine reg delete "$keys" /f >/dev/null 2>&1
wine reg add "$keys\\sourcefile" /ve /d "$(win "$E2E_DIR/z/m1/all.qeb")" /f >/dev/null 2>&1
wine reg add "$keys\\destfile" /ve /d "$zdest" /f >/dev/null 2>&1
wine "$UNLOADQEB_EXE" </dev/null >/dev/null 2>&1 &
dialog=$!
wine "$CMDPOST_EXE" '#32770' 1 -n 'UnloadQEB 3.1' </dev/null >/dev/null 2>&1 || fail "the dialog did not open"
box_expect Success "Unload Successful.
7 subjects now incorporated.

Unloaded to $zdest" OK || fail "Unload did not report"
[ -f "$E2E_DIR/z/m1/all.rdb" ] && [ -f "$E2E_DIR/z/lab/all.rdb" ] || fail "no .rdb files after Unload"
wine "$CMDPOST_EXE" '#32770' 9 -n 'UnloadQEB 3.1' </dev/null >/dev/null 2>&1
wine "$CMDPOST_EXE" '#32770' 103 -n 'About UnloadQEB 3.1' </dev/null >/dev/null 2>&1 ||
    fail "Help showed no text box"
box_expect Success "Text copied to ClipBoard." OK || fail "Copy did not report"
wine "$CLIPREAD_EXE" </dev/null >"$E2E_DIR/clip.txt" 2>/dev/null || fail "nothing on the clipboard"
tr -d '\r' <"$E2E_DIR/clip.txt" | head -1 | grep -qx 'UnloadQEB 3.1' || fail "clipboard: $(head -c 80 "$E2E_DIR/clip.txt")"
for line in 'Usage: UnloadQEB with no arguments just runs the dialog based interface' \
    'or: UnloadQEB inputfile.qeb' 'or: UnloadQEB -automatic outputname.qeb inputfile.qeb'; do
    tr -d '\r' <"$E2E_DIR/clip.txt" | grep -qxF "$line" || fail "the help lacks: $line"
done
wine "$BOXPRESS_EXE" -c 'About UnloadQEB 3.1' -b OK </dev/null >/dev/null 2>&1 || fail "the text box did not close"
wine "$CMDPOST_EXE" '#32770' 2 -n 'UnloadQEB 3.1' </dev/null >/dev/null 2>&1
wait_exit $dialog 20
[ $? -eq 1 ] || fail "the dialog program must end with exit code 1"

# ---- qeb2columns against an independent reference ----
data="$top/tests/e2e/data/qeb2csv"
cp "$data/lab.qeb" "$data/lab.zil" "$E2E_DIR/"
python3 "$top/bench/qeb2csv/qebgen.py" keyed "$E2E_DIR/gen.qeb" --subjects 2000
for f in lab.qeb lab.zil gen.qeb; do
    for layout in order sort; do
        opt=; [ $layout = sort ] && opt=-s
        wine "$QEB2COLUMNS_EXE" $opt "$(win "$E2E_DIR/$f")" </dev/null >"$E2E_DIR/cols.out" 2>&1 ||
            fail "qeb2columns $opt failed on $f: $(cat "$E2E_DIR/cols.out")"
        out="$E2E_DIR/${f%.qeb}.txt"; [ $f = lab.zil ] && out="$E2E_DIR/lab.zil.txt"
        python3 "$top/bench/qeb2columns/reference.py" $opt "$E2E_DIR/$f" "$E2E_DIR/want.txt" ||
            fail "the reference failed on $f"
        cmp "$E2E_DIR/want.txt" "$out" || fail "qeb2columns $opt on $f differs from the reference"
    done
done
tr -d '\r' <"$E2E_DIR/cols.out" | grep -qx '0 display errors' || fail "no summary: $(cat "$E2E_DIR/cols.out")"
exit 0
