#!/usr/bin/env bash
# What a text frame puts on the screen, read back from the X display while
# the frame is up, for the renderers a user meets: the default choice (no
# option), Direct3D (-d3d) and DirectDraw (-ddoverride), in the default
# video mode (exclusive full screen, DirectDraw's flip chain) and in
# VIDEOMODE DESKTOP, in the default colours, white on black and a pair of
# custom colours.  Every pixel must be the background, the writing colour
# or a blend of the two, and the inked pixels must lie where the layout
# rules put the text.  The expected places come from tools/textbox, which
# builds the same font with GDI and places the text by the rules on its
# own; it draws the text too, so the inked box it reports is compared with
# the screen's within two pixels on every side.  Every steady picture of a
# run is judged, early and late in each frame, so a picture that starts in
# the wrong place and moves later still fails.
# Runs alone: reads frames off the screen while they show.
set -u
. "$E2E_LIB"
e2e_init
[ -f "${TEXTBOX_EXE:-}" ] || fail "TEXTBOX_EXE does not name textbox.exe"

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"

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

# Reads the root window while Vorn runs; every picture that two reads in a
# row agree on (never one caught while the screen changes) is judged
# against the item it is nearest to.  The colours come from the command
# line; each channel of the writing colour differs from the background's,
# so a channel's blend fraction is always defined.
cat > "$E2E_DIR/screen.py" <<'PY'
import ctypes, os, sys, time

sys.path.insert(0, os.path.dirname(os.environ["E2E_LIB"]))
from xlib import X, box, grab as xgrab, ink as xink  # noqa: E402

def colour(text):
    return tuple(int(text[i:i + 3]) for i in (0, 3, 6))

WRITING = colour(sys.argv[5])
BACKGROUND = colour(sys.argv[6])
SLACK = 2          # pixels the inked box may differ from the reference's
TOLERANCE = 4      # colour units a channel may stray outside the two colours
SPREAD = 0.35      # how far apart the channels' blend fractions may lie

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
    best, cost = None, None
    for text, (layout, ref) in want.items():
        if ref is None:
            continue
        d = sum(abs(p - q) for p, q in zip(b, ref))
        if cost is None or d < cost:
            best, cost = text, d
    return best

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
seen = {}           # item: the faults of its steady pictures, first of each kind
looks = {}          # item: how many steady pictures were judged
previous = None
started = time.time()
done = os.path.join(os.path.dirname(sys.argv[1]), "vorn.done")
while time.time() < deadline and not os.path.exists(done):
    raw, stride = grab()
    # Until the job's first fill the screen is not Vorn's yet.
    inked = ink(raw, stride) if pixel(raw, stride, 0, 0) == BACKGROUND else []
    b = box(inked) if inked else None
    if os.environ.get("SHOT_TRACE"):    # every read, when a run needs looking into
        print("trace %.2f %s %s" % (time.time() - started, pixel(raw, stride, 0, 0), b), file=sys.stderr)
    if b is not None and b == previous:
        text = nearest(b)
        faults = seen.setdefault(text, [])
        if text not in looks:
            print("screen: '%s' inked %s, reference %s, layout %s" % (text, b, want[text][1], want[text][0]))
        looks[text] = looks.get(text, 0) + 1
        for msg in judge(text, inked, b):
            msg = "at %.1f s: %s" % (time.time() - started, msg)
            if not any(m.split(": ", 1)[1] == msg.split(": ", 1)[1] for m in faults):
                faults.append(msg)
    previous = b
    time.sleep(0.02)

print("screen: steady pictures per item: %s" % looks)
failed = 0
for text in want:
    if text not in seen:
        print("screen: '%s' never seen" % text, file=sys.stderr)
        failed = 1
    elif looks[text] < 2:
        print("screen: '%s' seen steady only once" % text, file=sys.stderr)
        failed = 1
    for msg in seen.get(text, []):
        print("screen: '%s': %s" % (text, msg), file=sys.stderr)
        failed = 1
sys.exit(failed)
PY

# The cases: renderer option (- for none), video mode line (empty for the
# default mode), writing and background colour (empty: the defaults, black
# on 254,254,254).  Each run's banner must name the renderer an option
# asked for; the default choice depends on the Windows version Wine
# reports to a program without a compatibility manifest (6.1 here, which
# means DirectDraw without a question), so either renderer may take it.
cat > "$E2E_DIR/cases.txt" <<'CASES'
-d3d        desktop 240224128 016032064
-ddoverride desktop 240224128 016032064
-           default 000000000 254254254
-d3d        default 000000000 254254254
-ddoverride default 000000000 254254254
-d3d        default 255255255 000000000
-ddoverride default 255255255 000000000
CASES

n=0
while read -r renderer mode writing background; do
    n=$((n + 1))
    name=shot$n
    {
        [ "$mode" = desktop ] && printf '<VIDEOMODE DESKTOP>'
        [ "$writing" = 000000000 ] && [ "$background" = 254254254 ] ||
            printf '<WC %s><BGC %s>' "$writing" "$background"
        tr -d '\r' < "$data/screenshot.itm"
    } | sed 's/$/\r/' > "$E2E_DIR/$name.itm"
    items=$(e2e_winepath "$E2E_DIR/$name.itm")
    opts=()
    [ "$renderer" = - ] || opts=("$renderer")
    rm -f "$diag" "$E2E_DIR/vorn.done"
    ( wine "$E2E_DIR/Vorn.exe" "${opts[@]}" -run "$items" </dev/null >/dev/null 2>&1
      echo $? > "$E2E_DIR/vorn.done" ) &
    vorn=$!
    python3 "$E2E_DIR/screen.py" "$E2E_DIR/want.txt" "$width" "$height" 60 \
        "$writing" "$background" >&2
    seen=$?
    wait_exit $vorn 60 >/dev/null
    what="$renderer, $mode video mode, writing $writing on $background"
    [ $seen -eq 0 ] || { tr -d '\r' < "$diag" >&2; fail "text frames on the screen ($what)"; }
    tr -d '\r' < "$diag" | grep -qx 'JOB STOPPED' || { cat "$diag" >&2; fail "the job ($what) did not run to its end"; }
    banner=$(grep -c '^D3D .*VORN Vers' "$diag")
    if [ "$renderer" != - ]; then
        [ "$renderer" = -ddoverride ] && want=0 || want=1
        [ $((banner > 0)) -eq $want ] || { head -3 "$diag" >&2; fail "$what ran the other renderer"; }
    fi
    if [ "$mode" = default ]; then
        tr -d '\r' < "$diag" | grep -Eq '^(D3D )?Video Mode ' || { cat "$diag" >&2; fail "$what: no default video mode line"; }
    fi
done < "$E2E_DIR/cases.txt"
exit 0
