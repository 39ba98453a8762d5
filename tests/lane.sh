#!/usr/bin/env bash
# lane.sh CMD [ARG]...: runs a test command in the Wine world of the lane
# that ctest handed it (CTEST_RESOURCE_GROUP_0_LANES "id:K,slots:1", with
# the lanes of scripts/test.sh's resource file), so that tests running side
# by side never share a display, a prefix or a wineserver.  Run by ctest
# without a resource file (no lane handed out), the command runs in the
# world the caller exported.
set -u
if [ -n "${CTEST_RESOURCE_GROUP_0_LANES:-}" ] && [ -n "${VORN_LANES_DIR:-}" ]; then
    lane=${CTEST_RESOURCE_GROUP_0_LANES#id:}
    lane=${lane%%,*}
    # A test that runs alone always works in lane 0.
    [ "${VORN_LANE_ALONE:-}" = 1 ] && lane=0
    if [ "$lane" = 0 ]; then env=$VORN_LANES_DIR/env; else env=$VORN_LANES_DIR-lane$lane/env; fi
    if [ ! -f "$env" ]; then
        echo "lane.sh: lane $lane has no $env" >&2
        exit 1
    fi
    # shellcheck source=/dev/null
    . "$env"
fi
exec "$@"
