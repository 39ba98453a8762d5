# runitems.sh: runs one item file as scripts/run.sh does and says how the
# job went; sourced by scripts/run.sh and the end-to-end tests, after
# winenv_start and with scripts/autosubject.sh sourced.
#
#   runitems VORN VBLANK ITEMFILE RUNDIR [SECONDS]
#       copies ITEMFILE and the pictures and sounds beside it into RUNDIR
#       and runs it there with VORN: on the display when VORN_USE_DISPLAY
#       is 1 (a person takes part), else with the automatic subject and the
#       .subject file beside ITEMFILE (for at most SECONDS, 300).  Then
#       prints how the job went (runverdict), the diagnostics and the
#       result file when this run wrote it.  Returns 0 when the job ran to
#       its end, else 1.
#   runverdict DIAG STATUS
#       says from the diagnostics file DIAG and Vorn's exit code STATUS
#       whether the last job ran to its end, was aborted, did not run at
#       all, or did not end, with the lines that report errors first;
#       returns 0 only for a job that ran to its end.
#
# Vorn ends with 1 whether or not the job ran, so the diagnostics tell:
# "EXPERIMENT READY" once the job is open, then "JOB STOPPED" at its end
# or "JOB ABORTED" when an error or Esc ended it.

# The last run's lines: from the Run dialog's "Item File <...> " line on
# (a chained file has one of its own).
runverdict_section() {
    tr -d '\r' < "$1" | awk '/^Item File <.*> (Syntax Check)?$/ { n = 0 } { line[n++] = $0 }
                              END { for (i = 0; i < n; i++) print line[i] }'
}

# The lines that report errors, leaving out the items' own text (which may
# hold any word) and the note that Wine's keyboard has no key named Right
# Shift (KEYBOARD's default positive key, which every run under Wine notes).
runverdict_errors() {
    grep -vE '^[-+^=!~]?[0-9]+ ' |
        grep -v '^Button name <+Right Shift> not found on input devices$' |
        grep -iE 'error|invalid|not found|missing|not supported|unknown|cannot|unable|failed|abort' |
        grep -vx 'JOB ABORTED' | awk '!seen[$0]++'
}

runverdict() {
    local diag=$1 status=$2 section errors verdict ok=1
    if [ ! -s "$diag" ]; then
        echo "run: the job did not run: Vorn ended with $status and wrote no diagnostics ($diag)"
        return 1
    fi
    section=$(runverdict_section "$diag")
    errors=$(printf '%s\n' "$section" | runverdict_errors)
    if printf '%s\n' "$section" | grep -qx 'JOB STOPPED'; then
        verdict="the job ran to its end"
        # Vorn ends with 1 after a run named on its command line.
        [ "$status" = 1 ] || verdict="$verdict, but Vorn then ended with $status"
        ok=0
    elif printf '%s\n' "$section" | grep -qx 'JOB ABORTED'; then
        verdict="the job was aborted"
        [ -n "$errors" ] || verdict="$verdict (no error was reported: Esc ended it)"
    elif ! printf '%s\n' "$section" | grep -qx 'EXPERIMENT READY'; then
        verdict="the job did not run: Vorn could not open it"
    elif [ "$status" = 124 ]; then
        verdict="the job did not end in time and was stopped (a box waiting for an answer?)"
    else
        verdict="the job did not end (Vorn ended with $status)"
    fi
    if [ $ok -eq 0 ] || [ -z "$errors" ]; then
        echo "run: $verdict"
    else
        echo "run: $verdict; the diagnostics say:"
        printf '%s\n' "$errors" | sed 's/^/    /'
    fi
    return $ok
}

runitems() {
    local vorn=$1 vblank=$2 item=$3 rundir=$4 limit=${5:-300}
    local diag status media copy qeb plan verdict=0
    diag=$(dirname "$vorn")/diagnostics.txt
    mkdir -p "$rundir" || return 1
    cp "$item" "$rundir/" || return 1
    # The pictures and sounds beside the item file go with it: Vorn looks
    # for them in the item file's folder.
    for media in "$(dirname "$item")"/*.bmp "$(dirname "$item")"/*.jpg "$(dirname "$item")"/*.wav; do
        if [ -f "$media" ]; then cp "$media" "$rundir/"; fi
    done
    copy=$rundir/$(basename "$item")
    qeb=${copy%.*}.qeb
    rm -f "$diag"
    touch "$rundir/.runstart"
    if [ "${VORN_USE_DISPLAY:-}" = 1 ]; then
        wine "$vorn" -run "$(winepath -w "$copy")" </dev/null
        status=$?
    else
        plan=${item%.*}.subject
        if [ ! -f "$plan" ]; then
            echo "run: no automatic subject ($plan) for this item file" >&2
            return 1
        fi
        autosubject_run "$vorn" "$vblank" "$copy" "$plan" "$rundir/subject.log" "$limit"
        status=$?
    fi
    runverdict "$diag" "$status" || verdict=1
    echo "--- diagnostics.txt:"
    [ -f "$diag" ] && tr -d '\r' < "$diag"
    # A result file left by an earlier run is not this run's.
    if [ -f "$qeb" ] && [ "$qeb" -nt "$rundir/.runstart" ]; then
        echo "--- $qeb:"
        cat "$qeb"
    fi
    return $verdict
}
