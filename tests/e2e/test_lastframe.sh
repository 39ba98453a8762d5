#!/usr/bin/env bash
# The last item's picture stays on the screen once shown, under both
# renderers: from the command line (-run) until the run's window goes, and
# in a Run from the Run dialog until the experimenter's Esc.  Two files:
# the last item a single frame, and the last item two frames (its last
# frame is the one that must stay); both from the command line, the
# second from the Run dialog.  The items before it have two frames
# each, so by the last item every buffer of DirectDraw's flip chain holds
# an earlier item's picture: a flip after the last frame, or a flip to a
# buffer that does not hold it, shows that picture.  The screen is read
# back from the X display (lastscreen.py): the earlier items are written
# in blue, the last frame in red, on a green background.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
here=$(cd "$(dirname "$0")" && pwd)
diag="$E2E_DIR/diagnostics.txt"
trap 's=$?; wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1; (exit $s); e2e_cleanup' EXIT
read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
colours="0,96,0 0,0,255 255,0,0"     # background, earlier items, the last frame

head='<NUMBEROFITEMS 2><MSFRAMEDURATION 300><CONTINUOUSRUN><DEFAULTFONTSIZE 72>'
head="$head<DEFAULTBACKGROUNDCOLOR 0,96,0><DEFAULTWRITINGCOLOR 0,0,255>"
earlier='1 "AAAA" / "BBB" ;\r\n2 "CCCC" / "DDD" ;\r\n'
printf "$head\r\n$earlier"'0 <WRITINGCOLOR 255,0,0> "done" ;\r\n' > "$E2E_DIR/single.itm"
printf "$head\r\n$earlier"'0 "the" / <WRITINGCOLOR 255,0,0> "end" ;\r\n' > "$E2E_DIR/multi.itm"

# From the command line: the screen is watched until the run's window
# has gone.
for renderer in -d3d -ddoverride; do
    for file in single multi; do
        rm -f "$diag" "$E2E_DIR/stop"
        python3 "$here/lastscreen.py" "$width" "$height" $colours 90 gone "$E2E_DIR/stop" \
            > "$E2E_DIR/watch.txt" 2>&1 &
        watcher=$!
        wine "$E2E_DIR/Vorn.exe" $renderer -run "$(e2e_winepath "$E2E_DIR/$file.itm")" \
            </dev/null >/dev/null 2>&1 &
        wait_exit $! 90 >/dev/null
        touch "$E2E_DIR/stop"
        wait $watcher ||
            fail "$renderer -run, last item $file frame: the last picture did not stay:
$(cat "$E2E_DIR/watch.txt")"
        tr -d '\r' < "$diag" | grep -qx 'JOB STOPPED' || fail "$renderer -run $file: no JOB STOPPED"
    done
done

# From the Run dialog: the finished job's last screen stays until Esc,
# which then asks to save the data (the file whose last item has two
# frames; both files take a minute a renderer on a busy machine).
for renderer in -d3d -ddoverride; do
    for file in multi; do
        wine reg add "$E2E_HISTORY" /ve /d "$(e2e_winepath "$E2E_DIR/$file.itm")" /f >/dev/null 2>&1
        rm -f "$diag"
        wine "$E2E_DIR/Vorn.exe" $renderer </dev/null >/dev/null 2>&1 &
        vorn=$!
        python3 "$here/lastscreen.py" "$width" "$height" $colours 90 hold:3 "$E2E_DIR/stop" \
            > "$E2E_DIR/watch.txt" 2>&1 &
        watcher=$!
        pressrunbutton 1 Run
        wait $watcher ||
            { kill $vorn; fail "$renderer Run dialog, last item $file frame: the last picture did not stay:
$(cat "$E2E_DIR/watch.txt")"; }
        savejob "$diag" || { kill $vorn; fail "$renderer Run dialog $file: Esc did not ask to save"; }
        leave
    done
done
exit 0
