#!/usr/bin/env bash
# lane.sh CMD [ARG]...: runs a test command in the Wine world of the lane
# that ctest handed it (CTEST_RESOURCE_GROUP_0_LANES "id:K,slots:1", with
# the lanes of scripts/test.sh's resource file), so that tests running side
# by side never share a display, a prefix or a wineserver.  Run by ctest
# without a resource file (no lane handed out), the command runs in the
# world the caller exported.
set -u
if [ -n "${CTEST_RESOURCE_GROUP_0_LANES:-}" ] && [ -n "${VORN_LANES_DIR:-}" ]; then
    # shellcheck source=../scripts/winenv.sh
    . "$(dirname "$0")/../scripts/winenv.sh"
    lane=${CTEST_RESOURCE_GROUP_0_LANES#id:}
    lane=${lane%%,*}
    # A test that runs alone (VORN_LANE_ALONE, from its script's marker)
    # always works in lane 0, whichever lane it was handed: those tests run
    # there one after another, so what one leaves in that world (a warm
    # shader cache, stored settings) the next finds.
    [ "${VORN_LANE_ALONE:-}" = 1 ] && lane=0
    env=$(winenv_lanedir "$VORN_LANES_DIR" "$lane")/env
    if [ ! -f "$env" ]; then
        echo "lane.sh: lane $lane has no $env" >&2
        exit 1
    fi
    # shellcheck source=/dev/null
    . "$env"
    # A test that met its time limit may have left its Vorn running in the
    # lane; every later test there would find it and Vorn would refuse to
    # start a second time.  The lane's tests run one at a time, so what
    # still runs from its programs now is left over.
    for pid in $(pgrep -f 'Vorn\.exe' 2>/dev/null); do
        if grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null; then
            kill "$pid" 2>/dev/null
        fi
    done
fi
exec "$@"
