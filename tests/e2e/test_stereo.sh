#!/usr/bin/env bash
# A stereo job (NVIDIA3D video mode) run for real with the NVAPI stand-in
# beside Vorn.exe: 3D Vision is set up in order (initialise, enable, direct
# driver mode, a handle from the device) and the handle ends with the run;
# every present of a stereo pair selects the left eye, then the right one,
# and the mono frames the mono eye.
# Then an eye that cannot be chosen: one box, one attempt, the job ends.
set -u
. "$E2E_LIB"
e2e_init
[ -f "${NVAPISTUB_DLL:-}" ] || fail "NVAPISTUB_DLL does not name the NVAPI stand-in"

data=$(dirname "$0")/data
cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
cp "$NVAPISTUB_DLL" "$E2E_DIR/"
cp "$data/stereo.itm" "$E2E_DIR/"
items=$(e2e_winepath "$E2E_DIR/stereo.itm")
diag="$E2E_DIR/diagnostics.txt"
export NVAPISTUB_LOG="$E2E_DIR/nvapi.log"

pairs=$(grep -o '"L[0-9]*" :' "$data/stereo.itm" | wc -l)
# The desktop mode of Xvfb reports no refresh rate; Vorn and Wine take 60 Hz.
period=$(awk 'BEGIN { printf "%.6f", 1000 / 60 }')

wine "$E2E_DIR/Vorn.exe" -d3d -run "$items" </dev/null >/dev/null 2>&1 &
wait_exit $! 60 >/dev/null
tr -d '\r' < "$diag" | grep -qx 'JOB STOPPED' || { cat "$diag"; fail "the stereo job did not run to its end"; }

log="$E2E_DIR/nvapi.log"
head -n 4 "$log" > "$E2E_DIR/setup.got"
cat > "$E2E_DIR/setup.want" <<'EOF'
NvAPI_Initialize status=0
NvAPI_Stereo_Enable status=0
NvAPI_Stereo_SetDriverMode status=0 mode=2
NvAPI_Stereo_CreateHandleFromIUnknown status=0
EOF
diff -u "$E2E_DIR/setup.want" "$E2E_DIR/setup.got" >&2 || fail "3D Vision set-up calls"
[ "$(tail -n 1 "$log")" = "NvAPI_Stereo_DestroyHandle status=0" ] || fail "the stereo handle did not end with the run"
[ "$(grep -c '^NvAPI_Stereo_DestroyHandle' "$log")" = 1 ] || fail "the handle was destroyed more than once"

# The eye switches of the stereo frames (between the mono frames before
# and after them): every present of a pair selects the left eye, then the
# right one, and nothing else comes between.  The presents' retraces are
# read from the time stamps and printed (retrace timing is measured by the
# benchmarks, not asserted here): Wine's blank ends at whole periods of the
# performance counter, which the stand-in stamps with.  A left eye is
# presented by itself too (in its partner's retrace) until rendering marks
# left eyes zero-duration, so a pair has one or two presents.
grep '^NvAPI_Stereo_SetActiveEye' "$log" | awk -v period="$period" -v pairs="$pairs" '
    function bad(msg) { print "stereo: " msg > "/dev/stderr"; failed = 1 }
    {
        for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        if (v["status"] != 0) bad("eye choice failed: " $0)
        n++; eye[n] = v["eye"]; ms[n] = v["ms"]
    }
    END {
        first = 0; last = 0
        for (i = 1; i <= n; i++) if (eye[i] != 3) { if (!first) first = i; last = i }
        if (!first) { bad("no stereo frame chose an eye"); exit 1 }
        if (eye[1] != 3 || eye[n] != 3) bad("the mono frames around the pairs did not choose the mono eye")
        presents = 0; retraces = 0; apart = 0; prev = -1
        for (i = first; i <= last; i += 2) {
            if (eye[i] != 2 || eye[i + 1] != 1) { bad("switch " i ": eyes " eye[i] ", " eye[i + 1] " instead of left (2), right (1)"); break }
            presents++
            l = int((ms[i] + 1) / period); r = int((ms[i + 1] + 1) / period)
            apart += l != r
            if (l != prev) retraces++
            prev = l
        }
        if (presents != pairs && presents != 2 * pairs) bad(presents " stereo presents for " pairs " pairs")
        printf "stereo: %d presents of %d pairs in %d retraces over %d retrace periods; %d with left and right in different retraces\n", presents, pairs, retraces, int((ms[last] - ms[first]) / period) + 1, apart
        exit failed
    }' || { cat "$log" >&2; fail "eye switches of the stereo frames"; }

# An eye that cannot be chosen: reported once, and the job ends.
rm -f "$log" "$diag"
NVAPISTUB_FAIL='NvAPI_Stereo_SetActiveEye=-140' wine "$E2E_DIR/Vorn.exe" -d3d -run "$items" \
    </dev/null >/dev/null 2>&1 &
vorn=$!
box_expect Error "NvAPI_Stereo_SetActiveEye failed 
NVAPI_STEREO_NOT_INITIALIZED (-140)
The stereo part of NVAPI failed to initialize; check the stereo driver installation." OK 1 ||
    { kill $vorn; wait $vorn; fail "the failed eye choice's box"; }
wait_exit $vorn 30 >/dev/null
[ "$(grep -c '^NvAPI_Stereo_SetActiveEye' "$log")" = 1 ] || { cat "$log" >&2; fail "the eye was tried again after the failure"; }
tr -d '\r' < "$diag" | grep -qx 'JOB ABORTED' || { cat "$diag" >&2; fail "the job went on after the failure"; }
[ "$(tail -n 1 "$log")" = "NvAPI_Stereo_DestroyHandle status=0" ] || fail "the stereo handle did not end after the failure"
exit 0
