#!/usr/bin/env bash
# The example experiment run for real with an automatic subject: every
# item of the result file has the sign of the key pressed, its RT is the
# delay after the clock-on retrace at which the key was sent (plus the
# input path's latency), a missing answer scores minus the time limit, a
# key pressed before the clock on is dropped (replayed under a continued
# clock on), and the recorded clock-on times match the retraces on which
# the subject saw the letter strings.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
. "$top/scripts/autosubject.sh"

example=${E2E_EXAMPLE:-$top/examples/lexical.rtf}
cp "$example" "$E2E_DIR/"
items="$E2E_DIR/$(basename "$example")"
qeb="${items%.*}.qeb"

autosubject_run "$VORN_EXE" "$VBLANK_EXE" "$items" "$top/examples/lexical.subject" \
    "$E2E_DIR/subject.log" 150
status=$?
[ $status -eq 1 ] || fail "Vorn ended with $status (1 is a normal end)"
[ -f "$qeb" ] || fail "no result file was saved"
# Key events reach Vorn under Wine and Xvfb about 1.3 ms after they are
# sent, 7 ms at the 99th percentile with two busy cores (bench/input); on
# two cores running this test alone the worst seen was under 10 ms.  An RT
# may exceed the send delay by up to 30 ms; it never falls short.
python3 "$top/tests/e2e/checkrt.py" "$top/examples/lexical.subject" "$E2E_DIR/subject.log" \
    "$qeb" --timelimit 2000 --positive l --negative a --latency 30 >&2 ||
    fail "the result file does not match what the subject did"

# Continued clock ons: a key pressed during the fixation is replayed as the
# answer, and RTs run from the previous answer.
cp "$top/tests/e2e/data/continue.itm" "$E2E_DIR/"
autosubject_run "$VORN_EXE" "$VBLANK_EXE" "$E2E_DIR/continue.itm" \
    "$top/tests/e2e/data/continue.subject" "$E2E_DIR/continue.log" 60
status=$?
[ $status -eq 1 ] || fail "Vorn ended with $status on the continued items"
python3 "$top/tests/e2e/checkrt.py" "$top/tests/e2e/data/continue.subject" \
    "$E2E_DIR/continue.log" "$E2E_DIR/continue.qeb" --timelimit 3000 --positive l \
    --negative a --latency 30 >&2 ||
    fail "the continued items' results do not match what the subject did"
exit 0
