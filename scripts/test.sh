#!/usr/bin/env bash
# Sets up, builds both targets and runs every test (unit and end-to-end)
# on the x64 build under Wine, in lanes: VORN_TEST_LANES (default 3)
# private Wine worlds, each with its own Xvfb display and prefix, so that
# tests that need no quiet machine run side by side; the tests that judge
# timing run alone.  Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --tests
"$top/scripts/build.sh" x64 i686
# shellcheck source=winenv.sh
. "$top/scripts/winenv.sh"
lanes=${VORN_TEST_LANES:-3}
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
