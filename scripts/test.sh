#!/usr/bin/env bash
# Sets up, builds both targets and runs every test (unit and end-to-end)
# on the x64 build under Wine, in lanes: private Wine worlds, each with its
# own Xvfb display and prefix, so that tests run side by side without
# sharing a display, a keyboard or a registry.  An end-to-end script that
# says "# Runs alone:" (one whose checks still depend on the timing of
# frames, sounds or keys) runs with no other test beside it (see
# tests/CMakeLists.txt).  VORN_TEST_LANES sets the number of lanes (default:
# half the cores this runner may use, at least 1); VORN_TIME_SCALE
# multiplies every test's time limit (default: 16 / cores, at least 1).
# Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --tests
"$top/scripts/build.sh" x64 i686
# shellcheck source=winenv.sh
. "$top/scripts/winenv.sh"
cores=$(nproc)
lanes=${VORN_TEST_LANES:-$(( cores / 2 > 1 ? cores / 2 : 1 ))}
# The tests' time limits (which catch a hang) were set on a quiet machine
# with eight cores; with fewer each test takes longer, and a busy machine
# (other jobs beside the tests) doubles that.
export VORN_TIME_SCALE=${VORN_TIME_SCALE:-$(( cores >= 16 ? 1 : (16 + cores - 1) / cores ))}
lanedir=$top/build/x64/wine
trap 'winenv_lanes_stop "$lanedir" "$lanes"; winenv_stop' EXIT
winenv_lanes "$lanedir" "$lanes"
spec=$top/build/x64/lanes.json
{
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"lanes": ['
    for ((k = 0; k < lanes; k++)); do
        [ $k -gt 0 ] && printf ', '
        printf '{"id": "%d", "slots": 1}' $k
    done
    printf ']}]}\n'
} > "$spec"
export VORN_LANES_DIR=$lanedir
cd "$top/build/x64"
ctest --output-on-failure --resource-spec-file "$spec" -j "${VORN_TEST_JOBS:-$lanes}" "$@"
