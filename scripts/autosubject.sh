# autosubject.sh: runs Vorn on an item file with the automatic subject
# (tests/e2e/subject.py) answering it; sourced by scripts/run.sh and the
# end-to-end tests, after winenv_start.
#
#   autosubject_run VORN VBLANK ITEMFILE PLAN LOG [SECONDS]
#       finds the display's retrace grid with VBLANK (tools/vblank.exe),
#       starts VORN -d3d -run ITEMFILE and the subject with PLAN, writes the
#       subject's log to LOG (and the grid to LOG.vblank); returns Vorn's
#       exit code, or 124 when the run took longer than SECONDS (120,
#       times VORN_TIME_SCALE when the test runner sets it).
#       AUTOSUBJECT_START names the key the subject sends every 500 ms
#       until the first fixation (default space; empty for none).  The
#       subject stops when Vorn ends, so a job that fails to open costs
#       no time-out.
#
# The subject watches one pixel near the top-left corner for the marker
# colours of the frames' backgrounds (see examples/lexical.rtf and the
# "markers" line of its .subject file).
autosubject_run() {
    local vorn=$1 vblank=$2 items=$3 plan=$4 log=$5 limit=$(( ${6:-120} * ${VORN_TIME_SCALE:-1} ))
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    # vblank once found no Direct3D device right after the run before it
    # (seen in a full test run): it is tried again a second later.
    local try
    for try in 1 2 3; do
        wine "$vblank" 500 > "$log.vblank" 2>"$log.vblank.err" </dev/null && break
        if [ $try -eq 3 ]; then
            echo "autosubject: no retrace grid (tools/vblank failed: $(tr -d '\r' < "$log.vblank.err"))" >&2
            return 1
        fi
        sleep 1
    done
    timeout "$limit" wine "$vorn" -d3d -run "$(winepath -w "$items")" \
        </dev/null >/dev/null 2>&1 &
    local pid=$!
    python3 "$top/tests/e2e/subject.py" "$plan" "$log" --vblank "$log.vblank" \
        --timeout "$limit" --start "${AUTOSUBJECT_START-space}" --vorn $pid ||
        echo "autosubject: the subject stopped early" >&2
    local status=0
    wait $pid || status=$?
    return $status
}
