#!/usr/bin/env bash
# What a text frame puts on the screen, read back from the X display while
# the frame is up: under Direct3D (-d3d) and DirectDraw (-ddoverride), every
# pixel is the background, the writing colour or a blend of the two, and the
# inked pixels lie where the layout rules put the text.  The expected places
# come from tools/textbox, which builds the same font with GDI and places the
# text by the rules on its own; it draws the text too, so the inked box it
# reports is compared with the screen's within two pixels on every side.
set -u
. "$E2E_LIB"
e2e_init
[ -f "${TEXTBOX_EXE:-}" ] || fail "TEXTBOX_EXE does not name textbox.exe"

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$data/screenshot.itm" "$E2E_DIR/"
items=$(winepath -w "$E2E_DIR/screenshot.itm")
diag="$E2E_DIR/diagnostics.txt"
history='HKCU\SOFTWARE\VORN\5\LastUsedItemFile'
trap 's=$?; wine reg delete "$history" /f >/dev/null 2>&1; (exit $s); e2e_cleanup' EXIT

read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
[ -n "${width:-}" ] || { width=1024; height=768; }

# The items of screenshot.itm as the layout sees them: size (half-points),
# text row, X, Y (-1 not given), justification, text.  A plain-text item
# file has no font table, so the face is GDI's default (""), and the size
# is the default a document without one gets (20 half-points).
cat > "$E2E_DIR/frames.txt" <<'FRAMES'
20 0 -1 -1 0 Quartz jiggle
20 3 100 -1 0 Left on row three
20 0 900 600 2 Bottom right
40 0 300 200 1 Big and centred
FRAMES
: > "$E2E_DIR/want.txt"
while read -r size row x y just text; do
    wine "$TEXTBOX_EXE" "$width" "$height" "" "$size" 1 0 "$row" "$x" "$y" "$just" "$text" \
        </dev/null > "$E2E_DIR/box.txt" 2>&1 || { cat "$E2E_DIR/box.txt"; fail "textbox failed for '$text'"; }
    tr -d '\r' < "$E2E_DIR/box.txt" | paste -sd' ' | sed "s/^/$text|/" >> "$E2E_DIR/want.txt"
done < "$E2E_DIR/frames.txt"

# Reads the root window while Vorn runs; each item is judged on a picture
# that two reads in a row agree on (never one caught while the screen
# changes).  Writing colour 240,224,128 on 16,32,64, from the parameter
# line; every channel of the writing colour is the brighter, so a blend of
# the two cannot pass for black, white or a pure colour.
cat > "$E2E_DIR/screen.py" <<'PY'
import ctypes, os, sys, time

sys.path.insert(0, os.path.dirname(os.environ["E2E_LIB"]))
from xlib import X, box, grab as xgrab, ink as xink  # noqa: E402

WRITING = (240, 224, 128)
BACKGROUND = (16, 32, 64)
SLACK = 2          # pixels the inked box may differ from the reference's
TOLERANCE = 4      # colour units a channel may stray outside the two colours
SPREAD = 0.35      # how far apart the channels' blend fractions may lie
FAR = 60           # pixels off every reference box that make a picture no item's

dpy = X.XOpenDisplay(None)
root = X.XDefaultRootWindow(dpy)
W, H = int(sys.argv[2]), int(sys.argv[3])
want = {}
for line in open(sys.argv[1]):
    text, rest = line.rstrip("\n").split("|")
    v = rest.split()
    want[text] = ((int(v[1]), int(v[2]), int(v[3]), int(v[4])),
                  None if v[6] == "none" else (int(v[6]), int(v[7]), int(v[8]), int(v[9])))

def grab():
    shot = xgrab(dpy, root, W, H)
    if shot is None:
        sys.exit("screen: not 32 bits per pixel")
    return shot

def pixel(raw, stride, x, y):
    o = y * stride + 4 * x
    return (raw[o + 2], raw[o + 1], raw[o])

def ink(raw, stride):
    return xink(raw, stride, W, H, BACKGROUND)

def blend(c):
    """Whether c lies between the background and the writing colour: each
    channel within the two colours' values, and the channels blended alike
    (GDI's anti-aliasing blends each channel on its own curve, so only
    roughly)."""
    fractions = []
    for ci, b, w in zip(c, BACKGROUND, WRITING):
        if not min(b, w) - TOLERANCE <= ci <= max(b, w) + TOLERANCE:
            return False
        fractions.append((ci - b) / (w - b))
    return max(fractions) - min(fractions) <= SPREAD

def nearest(b):
    """The item whose reference box is nearest b; None when none is within
    FAR pixels (summed over the four edges): such a picture is another
    screen, such as a message before the first item, and a frame drawn
    that far off still fails as never seen."""
    best, cost = None, None
    for text, (layout, ref) in want.items():
        if ref is None:
            continue
        d = sum(abs(p - q) for p, q in zip(b, ref))
        if cost is None or d < cost:
            best, cost = text, d
    return best if cost is not None and cost <= FAR else None

def judge(text, inked, b):
    layout, ref = want[text]
    bad = []
    strays = [p for p in inked if not blend(p[2])]
    if strays:
        x, y, c = strays[0]
        bad.append("%d pixels of a third colour, first %s at (%d, %d)" % (len(strays), c, x, y))
    l, t, r, btm = layout
    outside = [p for p in inked if not (l - SLACK <= p[0] < r + SLACK and t - SLACK <= p[1] < btm + SLACK)]
    if outside:
        bad.append("%d inked pixels outside the layout box %s, first at (%d, %d)"
                   % (len(outside), layout, outside[0][0], outside[0][1]))
    if any(abs(p - q) > SLACK for p, q in zip(b, ref)):
        bad.append("inked box %s, the reference inks %s" % (b, ref))
    return bad

deadline = time.time() + float(sys.argv[4])
seen = {}
previous = None
while time.time() < deadline and len(seen) < len(want):
    raw, stride = grab()
    # Until the job's first fill the screen is not Vorn's yet.
    inked = ink(raw, stride) if pixel(raw, stride, 0, 0) == BACKGROUND else []
    b = box(inked) if inked else None
    if b is not None and b == previous:
        text = nearest(b)
        if text is not None and text not in seen:
            seen[text] = judge(text, inked, b)
            print("screen: '%s' inked %s, reference %s, layout %s" % (text, b, want[text][1], want[text][0]))
    previous = b
    time.sleep(0.05)

failed = 0
for text in want:
    if text not in seen:
        print("screen: '%s' never seen" % text, file=sys.stderr)
        failed = 1
    for msg in seen.get(text, []):
        print("screen: '%s': %s" % (text, msg), file=sys.stderr)
        failed = 1
sys.exit(failed)
PY

# One run per renderer; -ddoverride keeps DirectDraw without asking.
for renderer in -d3d -ddoverride; do
    rm -f "$diag"
    wine "$E2E_DIR/Vorn.exe" "$renderer" -run "$items" </dev/null >/dev/null 2>&1 &
    vorn=$!
    python3 "$E2E_DIR/screen.py" "$E2E_DIR/want.txt" "$width" "$height" 40 >&2
    seen=$?
    wait_exit $vorn 60 >/dev/null
    [ $seen -eq 0 ] || { tr -d '\r' < "$diag" >&2; fail "text frames on the screen under $renderer"; }
    tr -d '\r' < "$diag" | grep -qx 'JOB STOPPED' || { cat "$diag" >&2; fail "the job under $renderer did not run to its end"; }
    # The run's banner names the renderer it used.
    banner=$(grep -c '^D3D .*VORN Vers' "$diag")
    [ "$renderer" = -d3d ] && want=1 || want=0
    [ $((banner > 0)) -eq $want ] || { head -3 "$diag" >&2; fail "$renderer ran the other renderer"; }
done
exit 0
