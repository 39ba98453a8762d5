#!/usr/bin/env bash
# Sets up, builds both targets and runs every test (unit and end-to-end)
# on the x64 build under Wine with a private prefix and an Xvfb display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --tests
"$top/scripts/build.sh" x64 i686
# shellcheck source=winenv.sh
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine"
trap winenv_stop EXIT
cd "$top/build/x64"
ctest --output-on-failure -j "${VORN_TEST_JOBS:-4}" "$@"
