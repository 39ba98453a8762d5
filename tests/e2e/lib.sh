# lib.sh: helpers sourced by every end-to-end test script (source "$E2E_LIB").
#
#   e2e_init                       scratch dir in $E2E_DIR (under $VORN_E2E_TMP
#                                  if set, else a mktemp dir removed when the
#                                  test passes); checks the runner's setup
#   box_expect CAPTION TEXT BUTTON [BOM]
#                                  waits for the box titled CAPTION, checks its
#                                  text is exactly TEXT (and its leading U+FEFF
#                                  flag is BOM, 0 or 1, when given), presses
#                                  BUTTON; prints a diff and returns 1 if not
#   wait_exit PID TIMEOUT          waits up to TIMEOUT seconds for a background
#                                  child, returns its exit code; on time-out
#                                  kills it and fails the test
#   fail MSG                       prints MSG and ends the test with status 1
#   startcheck FILE                starts $E2E_DIR/Vorn.exe with $E2E_DIR/FILE at
#                                  the top of the history and presses Syntax
#                                  Check in the Run dialog; the script's own
#                                  restore and beforecheck run first when it
#                                  defines them; sets $vorn
#   pressrunbutton ID NAME         waits up to 10 s for the Run dialog and
#                                  presses its button ID (NAME in the failure)
#   waitwindow REGEX               waits up to 10 s for a window whose title
#                                  matches the extended regex; 1 if none comes
#   escapetwice                    Esc twice on the control window: the first
#                                  closes the open dialog, the second Vorn
#                                  (when no job runs)
#   waitline LINE                  waits until $E2E_DIR/diagnostics.txt has a
#                                  line equal to LINE; 1 if it never comes
#   waitmatch REGEX                the same for a line that matches the
#                                  extended REGEX
#   presskey KEY REGEX             sends KEY (an xdotool key name) to the
#                                  window under the pointer every second
#                                  until $E2E_DIR/diagnostics.txt has a line
#                                  that matches the extended REGEX; 1 when
#                                  none comes within 15 s or $vorn has ended
#   leave                          presses Exit in the Run dialog and waits for
#                                  Vorn to end
#   savejob DIAG                   Esc on the last screen of a finished job,
#                                  Yes to "Save the Data?", then waits for the
#                                  line JOB STOPPED in the diagnostics file
#                                  DIAG; 1 if the box does not come
#   complaints DIAG                prints the lines of the diagnostics file
#                                  DIAG that complain; item lines (which echo
#                                  keywords such as BRANCHIFERRORRATEGT), the
#                                  note that Wine's keyboard has no Right
#                                  Shift, late frames of a busy machine and
#                                  the error-rate lines do not
#   pulse_start                    a private PulseAudio server (in
#                                  $E2E_DIR/run, which XDG_RUNTIME_DIR then
#                                  names for Wine and the tools) with the
#                                  null sink "vornsink" as the default sink
#                                  and its monitor as the default source, so
#                                  what is played into the sink is captured;
#                                  pulse_stop ends it (call it from the
#                                  script's EXIT trap)
#
# tests/lane.sh has put the test into its lane's Wine world (WINEPREFIX,
# DISPLAY and the other exports of the lane's env file, which
# scripts/winenv.sh wrote when it started the lane and its warm
# wineserver); ctest passes VORN_EXE, BOXPRESS_EXE and the other programs.
# E2E_BOX_TIMEOUT (ms) overrides boxpress's wait for a box.  Vorn's
# item-file history (E2E_HISTORY) is cleared when a test ends, so the next
# test in the lane starts without it.  One test script per shell; no
# locks.

E2E_DIR=
# The waits below guard against a hang; scripts/test.sh scales them, as it
# scales the tests' own limits, on a runner with fewer cores.
E2E_SCALE=${VORN_TIME_SCALE:-1}
E2E_HISTORY='HKCU\SOFTWARE\VORN\5\LastUsedItemFile'

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Wine's Windows name of a Unix path.  winepath once printed nothing in a
# clean-clone CI run, and Vorn was started with an empty item file: it is
# asked again, and when it never answers the test says so.
e2e_winepath() {
    local w try
    for try in 1 2 3; do
        w=$(winepath -w "$1" 2>/dev/null)
        if [ -n "$w" ]; then
            printf '%s\n' "$w"
            return 0
        fi
        sleep 0.2
    done
    echo "FAIL: winepath gave no Windows name for $1" >&2
    return 1
}

e2e_cleanup() {
    local status=$?
    wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
    if [ $status -eq 0 ] && [ -z "${VORN_E2E_TMP:-}" ] && [ -n "$E2E_DIR" ]; then
        rm -rf "$E2E_DIR"
    elif [ -n "$E2E_DIR" ]; then
        echo "e2e: files kept in $E2E_DIR" >&2
    fi
    return $status
}

e2e_init() {
    [ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set (run through scripts/test.sh)"
    [ -n "${DISPLAY:-}" ] || fail "DISPLAY is not set (run through scripts/test.sh)"
    [ -f "${BOXPRESS_EXE:-}" ] || fail "BOXPRESS_EXE does not name boxpress.exe"
    export WINEDEBUG=${WINEDEBUG:--all}
    local name
    name=$(basename "$0" .sh)
    if [ -n "${VORN_E2E_TMP:-}" ]; then
        mkdir -p "$VORN_E2E_TMP" || fail "cannot make $VORN_E2E_TMP"
        E2E_DIR=$(mktemp -d "$VORN_E2E_TMP/$name.XXXXXX") || fail "cannot make a scratch dir"
    else
        E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorn-e2e-$name.XXXXXX") || fail "cannot make a scratch dir"
    fi
    trap e2e_cleanup EXIT
}

# The text is compared as files, so trailing line breaks count too.
box_expect() {
    local caption=$1 text=$2 button=$3 bom=${4:-} out rc
    out="$E2E_DIR/box.out"
    wine "$BOXPRESS_EXE" -t "$(( ${E2E_BOX_TIMEOUT:-10000} * E2E_SCALE ))" -c "$caption" -b "$button" \
        </dev/null >"$out" 2>"$E2E_DIR/box.err"
    rc=$?
    if [ $rc -ne 0 ]; then
        echo "box_expect: boxpress -c '$caption' -b $button exited $rc" >&2
        cat "$out" "$E2E_DIR/box.err" >&2
        return 1
    fi
    printf 'text: %s\n' "$text" > "$E2E_DIR/box.want"
    tail -n +3 "$out" > "$E2E_DIR/box.got"
    if ! diff -u --label expected --label "box '$caption'" \
            "$E2E_DIR/box.want" "$E2E_DIR/box.got" >&2; then
        return 1
    fi
    if [ -n "$bom" ] && [ "$(sed -n 2p "$out")" != "bom: $bom" ]; then
        echo "box_expect: box '$caption': want bom: $bom, got $(sed -n 2p "$out")" >&2
        return 1
    fi
    return 0
}

wait_exit() {
    local pid=$1 timeout=$(( $2 * E2E_SCALE )) tenths=0
    while kill -0 "$pid" 2>/dev/null; do
        if [ $tenths -ge $((timeout * 10)) ]; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            fail "process $pid still running after ${timeout}s; killed"
        fi
        sleep 0.1
        tenths=$((tenths + 1))
    done
    wait "$pid"
}

waitwindow() {
    local i
    for i in $(seq $(( 100 * E2E_SCALE ))); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

escapetwice() {
    local control
    control=$(xdotool search --name '^Automode VORN Vers' | head -1)
    xdotool windowfocus --sync "$control" 2>/dev/null
    xdotool key Escape
    sleep 0.3
    xdotool key Escape
    xdotool keyup Escape
}

# waitgrep GREPOPTION PATTERN [TENTHS]: up to TENTHS tenths of a second
# (200).
waitgrep() {
    local i
    for i in $(seq $(( ${3:-200} * E2E_SCALE ))); do
        tr -d '\r' 2>/dev/null < "$E2E_DIR/diagnostics.txt" | grep -q "$1" -- "$2" && return 0
        sleep 0.1
    done
    return 1
}
waitline() {
    waitgrep -xF "$1"
}
waitmatch() {
    waitgrep -E "$1"
}

# presskey KEY REGEX: presses KEY every second until a diagnostics line
# matches.  The second does not scale with the machine: a press that came
# before the item took responses is lost, and the next must still fall
# within the item's own time limit, which does not grow on a slow runner.
presskey() {
    local i k
    for i in $(seq $(( 15 * E2E_SCALE ))); do
        kill -0 "$vorn" 2>/dev/null || return 1
        xdotool key "$1" 2>/dev/null
        for k in 1 2 3 4 5 6 7 8 9 10; do
            tr -d '\r' 2>/dev/null < "$E2E_DIR/diagnostics.txt" | grep -qE -- "$2" && return 0
            sleep 0.1
        done
    done
    return 1
}

startcheck() {
    declare -F restore >/dev/null && restore
    wine reg add "$E2E_HISTORY" /ve /d "$(e2e_winepath "$E2E_DIR/$1")" /f >/dev/null 2>&1
    declare -F beforecheck >/dev/null && beforecheck
    rm -f "$E2E_DIR/diagnostics.txt" "$E2E_DIR/job1.zil"
    wine "$E2E_DIR/Vorn.exe" </dev/null >/dev/null 2>&1 &
    vorn=$!
    pressrunbutton 106 "Syntax Check"
}

# The Run dialog is open once the control window's title names it.
pressrunbutton() {
    local i
    for i in $(seq $(( 100 * E2E_SCALE ))); do
        xdotool search --name ' : VORN$' >/dev/null 2>&1 && break
        sleep 0.1
    done
    wine "$CMDPOST_EXE" VORN_Menu "$1" </dev/null >/dev/null 2>&1 ||
        fail "no control window to press $2 in"
}

leave() {
    wine "$CMDPOST_EXE" VORN_Menu 22 </dev/null >/dev/null 2>&1
    wait_exit $vorn 30 >/dev/null
}

savejob() {
    xdotool key Escape
    E2E_BOX_TIMEOUT=20000 box_expect "Save?" "Save the Data?" Yes || return 1
    local i
    for i in $(seq $(( 200 * E2E_SCALE ))); do
        tr -d '\r' < "$1" | tail -n 1 | grep -qx 'JOB STOPPED' && return 0
        sleep 0.1
    done
    return 0
}

complaints() {
    tr -d '\r' < "$1" | grep -vE '^[-+^=!~]?[0-9]+ ' |
        grep -v '^Button name <+Right Shift> not found on input devices$' |
        grep -vE '^Display error at |^  was blocked by |^   \(previous frame|^  -- possibly caused' |
        grep -vE '^Item +[0-9]+ RT .* -- Error Rate [0-9]+%$|^Final error rate [0-9]+%$' |
        grep -iE 'error|invalid|not found|missing|not supported|unknown|cannot|unable|already mapped|abort'
}

E2E_PULSE=
pulse_start() {
    command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
        fail "pulseaudio and pactl are not installed (scripts/setup.sh installs them)"
    export XDG_RUNTIME_DIR="$E2E_DIR/run"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    HOME="$E2E_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disallow-module-loading=no -L 'module-native-protocol-unix auth-anonymous=1' \
        -L 'module-null-sink sink_name=vornsink rate=44100' \
        </dev/null >"$E2E_DIR/pulse.log" 2>&1 &
    E2E_PULSE=$!
    local i
    for i in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 ||
        { cat "$E2E_DIR/pulse.log" >&2; fail "the private PulseAudio server did not start"; }
    pactl set-default-sink vornsink
    pactl set-default-source vornsink.monitor
}

pulse_stop() {
    [ -n "$E2E_PULSE" ] && kill "$E2E_PULSE" 2>/dev/null && wait "$E2E_PULSE" 2>/dev/null
    E2E_PULSE=
    return 0
}
