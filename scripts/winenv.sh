# winenv.sh: a private Wine world for the tests, sourced by the test runner
# and the run script (never executed on its own).
#
#   winenv_start DIR   make or reuse DIR/wineprefix (64-bit) and DIR/home,
#                      start Xvfb unless told to use the caller's display,
#                      export WINEPREFIX HOME DISPLAY WINEDEBUG
#                      WINEDLLOVERRIDES and leave a warm, persistent
#                      wineserver behind.  Returns non-zero on failure.
#   winenv_stop [DIR]  stop that wineserver and the Xvfb started for it.
#                      With DIR it works from another shell too: the Xvfb
#                      pid is kept in DIR/xvfb.pid.
#
# The calling shell is reniced to VORN_NICE (default -10) when it may be
# (see winenv_priority), so the X server, the wineserver and every Wine
# program started from it get it too; VORN_NICE=0 leaves it alone.
#
# Set VORN_USE_DISPLAY=1 (with DISPLAY set) to watch the programs on a real
# screen instead of a hidden Xvfb (the prefix makes Wine's windows unmanaged,
# so they have no frame there).  Callers should `trap winenv_stop EXIT`: a
# script killed without it leaves Xvfb and the persistent wineserver running.
# Safe under set -eu.
#
# Everything started in the background gets /dev/null for all three streams:
# Wine's own services (explorer, services, winedevice) outlive the process
# that started them and keep whatever pipes it had, and ctest waits for every
# pipe of a test to close.  The state lives in WINENV_* shell variables of
# the sourcing shell; no locks, one environment per shell.

WINENV_XVFB_PID=
WINENV_DIR=

# ALSA's default device becomes a sink that accepts and drops everything, so
# Wine's audio driver finds one endpoint and DirectSound initialises on
# machines without a sound card (without it DirectSoundCreate fails with
# DSERR_INVALIDPARAM).  No ctl entry: a mixer on a card that is not there
# only adds error lines.
winenv_asoundrc() {
    printf 'pcm.!default {\n    type null\n}\n' > "$1/.asoundrc"
}

# Xvfb refuses a display whose lock file exists, and two runners may race for
# the same number, so a start that dies is followed by a try at the next one.
# The display is ours only once its lock file names our Xvfb: the loser of
# a race, in the moment before it dies, finds the winner's socket
# answering, and lanes that took it for their own shared one X server (one
# keyboard focus: a run in one lane took it from the display window of
# another, whose job then waited at its first item for ever).
winenv_ownsdisplay() {
    [ "$(tr -d ' \n' 2>/dev/null < "/tmp/.X$1-lock")" = "$WINENV_XVFB_PID" ]
}

winenv_xvfb() {
    local n=90 owner
    while [ $n -lt 190 ]; do
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            n=$((n + 1)); continue
        fi
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset \
            </dev/null >/dev/null 2>&1 &
        WINENV_XVFB_PID=$!
        for _ in $(seq 100); do
            if ! kill -0 "$WINENV_XVFB_PID" 2>/dev/null; then
                break
            fi
            owner=$(tr -d ' \n' 2>/dev/null < "/tmp/.X$n-lock")
            if [ -n "$owner" ] && [ "$owner" != "$WINENV_XVFB_PID" ]; then
                break
            fi
            if [ -S "/tmp/.X11-unix/X$n" ] && winenv_ownsdisplay "$n" &&
               DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
                export DISPLAY=":$n"
                echo "$WINENV_XVFB_PID" > "$WINENV_DIR/xvfb.pid"
                return 0
            fi
            sleep 0.05
        done
        kill "$WINENV_XVFB_PID" 2>/dev/null || true
        wait "$WINENV_XVFB_PID" 2>/dev/null || true
        WINENV_XVFB_PID=
        n=$((n + 1))
    done
    echo "winenv: no Xvfb display could be started (tried :90 to :189)" >&2
    return 1
}

# A prefix counts as made only once its marker exists; a prefix left half
# made by an interrupted run, or made with older settings, is made again
# from scratch.
WINENV_MARKER=.winenv-ready-3
winenv_prefix() {
    if [ -f "$WINEPREFIX/$WINENV_MARKER" ]; then
        return 0
    fi
    rm -rf "$WINEPREFIX"
    if ! wine wineboot -i </dev/null >/dev/null 2>&1; then
        echo "winenv: wineboot -i failed for $WINEPREFIX" >&2
        return 1
    fi
    # A crashing test program must end, not wait for someone to close
    # winedbg's dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1 || true
    # With no window manager on the display, every DestroyWindow of a shown
    # window (a message box closing, a program ending) stalls 2 s waiting
    # for a window manager's answer; unmanaged windows skip that wait.
    # Keyboard input from xdotool reaches them all the same.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1 || true
    # Wine's Direct3D hands its work to a command-stream thread.  Beside
    # Vorn's retrace thread presenting and the main thread preparing
    # textures, that hand-over now and then stops for good: the main
    # thread spins in Direct3D waiting for the stream while the stream
    # thread sleeps (seen in about half the runs of the 2D pointer test on
    # two cores; never in five runs without it).  Direct3D then works in
    # the calling thread, as a Windows driver does.
    wine reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1 || true
    # The server that wineboot started is not persistent; let it go so the
    # persistent one below is the only one.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    touch "$WINEPREFIX/$WINENV_MARKER"
}

# Wine 8 maps no Windows thread or process priority to Linux: a
# time-critical retrace thread is scheduled like any compiler job beside
# it, and under load its polling misses blanks and its presents come late.
# Where the caller may raise priorities (root, or CAP_SYS_NICE), the shell
# that starts the X server, the wineserver and the programs runs at a
# better nice value, which they all inherit.  Without the right nothing
# changes.  Busy loops started later from the same shell inherit it too;
# a benchmark's load is started at nice 0 on purpose.
# Where the kernel groups processes by session (autogroup), nice values
# count only inside the session, so the session's own nice value is set
# as well; it holds for everything started in this session afterwards.
winenv_priority() {
    local nice=${VORN_NICE:--10} pid=${BASHPID:-$$}
    [ "$nice" = 0 ] && return 0
    renice -n "$nice" -p "$pid" >/dev/null 2>&1 || true
    if [ -w "/proc/$pid/autogroup" ]; then
        echo "$nice" 2>/dev/null > "/proc/$pid/autogroup" || true
    fi
}

winenv_start() {
    if [ $# -ne 1 ] || [ -z "$1" ]; then
        echo "usage: winenv_start DIR" >&2
        return 2
    fi
    winenv_priority
    mkdir -p "$1/home" || return 1
    WINENV_DIR=$(cd "$1" && pwd) || return 1
    export WINEPREFIX="$WINENV_DIR/wineprefix"
    export HOME="$WINENV_DIR/home"
    export WINEARCH=win64
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    winenv_asoundrc "$HOME" || return 1

    if [ -n "${DISPLAY:-}" ] && [ "${VORN_USE_DISPLAY:-}" = 1 ]; then
        WINENV_XVFB_PID=
    else
        winenv_xvfb || return 1
    fi

    if ! winenv_prefix; then
        winenv_stop
        return 1
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true
    if ! winenv_warmup; then
        echo "winenv: wine does not run in $WINEPREFIX" >&2
        winenv_stop
        return 1
    fi
    return 0
}

# Wine's system processes (services.exe and the drivers and services it
# starts) live as long as the wineserver, and whichever Wine program
# starts them passes on its Unix standard error to them.  Started by a
# test under ctest, they would hold that test's output pipe open, and
# ctest would wait for it to close for ever (seen once: unit_common never
# ended).  So the warm-up starts them with every stream on /dev/null and
# waits until they are up; a second warm-up starts them if the first
# ended before they came.
winenv_services_up() {
    local p
    for p in $(pgrep -f 'system32.services\.exe' 2>/dev/null); do
        if grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null; then
            return 0
        fi
    done
    return 1
}

winenv_warmup() {
    local try i
    for try in 1 2 3; do
        wine cmd /c exit </dev/null >/dev/null 2>&1 || return 1
        for i in $(seq 50); do
            winenv_services_up && return 0
            sleep 0.1
        done
    done
    echo "winenv: Wine's services did not start in $WINEPREFIX" >&2
    return 1
}

# A pid read back from the file may have been reused since: only an Xvfb
# is killed.
winenv_stop() {
    local dir=${1:-$WINENV_DIR} prefix=${WINEPREFIX:-} pid=$WINENV_XVFB_PID
    if [ -n "${1:-}" ]; then
        dir=$(cd "$1" 2>/dev/null && pwd) || dir=$1
        prefix=$dir/wineprefix
        # Another world's Xvfb is found by its pid file, never taken for
        # this shell's own.
        [ "$dir" = "$WINENV_DIR" ] || pid=
    fi
    if [ -n "$prefix" ] && [ -d "$prefix" ]; then
        WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
        WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
    if [ -z "$pid" ] && [ -n "$dir" ] && [ -f "$dir/xvfb.pid" ]; then
        pid=$(cat "$dir/xvfb.pid")
        case "$(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline")" in
            Xvfb*) ;;
            *) pid= ;;
        esac
    fi
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        [ -n "$dir" ] && rm -f "$dir/xvfb.pid"
    fi
    WINENV_XVFB_PID=
    return 0
}

# Lanes: tests that need no quiet machine run side by side, each in a Wine
# world of its own (display, prefix, wineserver, HOME), since two of them
# in one world would share the registry, the single-instance mutex and the
# keyboard of one display.
#
#   winenv_lanes DIR N   lane 0 is DIR, started in this shell as
#                        winenv_start does; lanes 1 to N-1 are DIR-lane1 ...,
#                        started side by side in subshells.  Each lane's
#                        DIR/env holds the exports that put a shell into it
#                        (tests/lane.sh sources the one ctest hands out).
#                        Returns non-zero when a lane cannot be started.
#   winenv_lanes_stop DIR N
#                        stops lanes 1 to N-1 (lane 0 with winenv_stop).
winenv_lanedir() {
    if [ "$2" -eq 0 ]; then echo "$1"; else echo "$1-lane$2"; fi
}

winenv_laneenv() {
    local v
    for v in WINEPREFIX HOME WINEARCH WINEDEBUG WINEDLLOVERRIDES DISPLAY; do
        printf 'export %s=%q\n' "$v" "${!v}"
    done > "$WINENV_DIR/env"
}

winenv_lanes() {
    local dir=$1 n=$2 k ok=0 pids=()
    for ((k = 1; k < n; k++)); do
        ( winenv_start "$(winenv_lanedir "$dir" $k)" && winenv_laneenv ) &
        pids+=($!)
    done
    winenv_start "$dir" && winenv_laneenv || ok=1
    for k in "${pids[@]}"; do
        wait "$k" || ok=1
    done
    return $ok
}

winenv_lanes_stop() {
    local dir=$1 n=$2 k
    for ((k = 1; k < n; k++)); do
        winenv_stop "$(winenv_lanedir "$dir" $k)"
    done
}
