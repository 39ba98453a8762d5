#!/usr/bin/env bash
# Frame timing of the present loop beside a bare reference, idle and with
# two busy cores, in one run.
#
#   bench/frame/framebench.sh [-ddraw]
#
# Runs build/x64/bench/frame/frame_bench.exe (Vorn's retrace clock,
# scheduler and present, relaxed and relentless polling, then the
# reference loop on the same device) on a private Xvfb started by
# scripts/winenv.sh, as the tests and scripts/run.sh get it: once with no
# load and once with two busy shell loops at nice 0, like other work on the
# machine.  Prints the machine's load average before each pass.  Builds the
# x64 tree first.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/build.sh" x64 >/dev/null
. "$top/scripts/winenv.sh"
winenv_start "$top/build/x64/wine-bench" >/dev/null 2>&1
busy=()
cleanup() {
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    winenv_stop
}
trap cleanup EXIT

busyloop() {
    exec python3 -c 'import os; os.setpriority(os.PRIO_PROCESS, 0, 0); os.execvp("sh", ["sh", "-c", "while :; do :; done"])'
}

for load in idle busy; do
    if [ $load = busy ]; then
        for _ in 1 2; do busyloop & busy+=($!); done
    fi
    echo "== $load (two busy loops: $([ $load = busy ] && echo yes || echo no)), nice $(nice)," \
         "load average $(cut -d' ' -f1 /proc/loadavg)"
    wine "$top/build/x64/bench/frame/frame_bench.exe" -load 0 "$@" </dev/null 2>&1 |
        sed -u 's/\r$//'  # line by line, as each pass ends
done
