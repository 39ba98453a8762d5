#!/usr/bin/env bash
# Builds the media header parsers natively with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them over the malformed-file corpus
# (mediaparsers.cpp).  ctest runs it with a scratch folder for the build.
#   mediaparsers.sh OUTDIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$top/build/native}
mkdir -p "$out"
command -v g++ >/dev/null || { echo "mediaparsers: no native g++ (scripts/setup.sh installs it)" >&2; exit 1; }
g++ -std=c++17 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=all \
    -fno-omit-frame-pointer -I"$top" -o "$out/mediaparsers" \
    "$top/tests/native/mediaparsers.cpp" "$top/tests/native/parsercheck.cpp" \
    "$top/tests/present/mediacorpus.cpp" "$top/present/mediafile.cpp"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 "$out/mediaparsers"
