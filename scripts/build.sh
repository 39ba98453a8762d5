#!/usr/bin/env bash
# Configures and builds Vorn, its tools and tests for both Windows targets:
# build/x64 (tested under Wine) and build/i686 (for 32-bit I/O card libraries).
# These machines cannot run 32-bit programs, so build/i686 holds Vorn, the
# utilities and the tools only: no tests and no benchmarks.
# Usage: scripts/build.sh [x64|i686]...   (default: both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x64 i686)
for arch in "${targets[@]}"; do
    dir="$top/build/$arch"
    if [ ! -f "$dir/build.ninja" ]; then
        runnable=ON
        [ "$arch" = x64 ] || runnable=OFF
        cmake -S "$top" -B "$dir" -G Ninja -Wno-dev \
            -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
            -DBUILD_TESTING=$runnable -DVORN_BENCH=$runnable >/dev/null
    fi
    cmake --build "$dir" -- -k 0 | grep -v '^\[' || true
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "build: $arch failed" >&2; exit 1; }
done
