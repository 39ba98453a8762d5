#!/usr/bin/env bash
# A time-bounded libFuzzer run over the media header parsers (wave chunks,
# cue points and labels, bitmap headers), seeded with the malformed-file
# corpus the tests make.  Native build with clang; needs the clang and
# libclang-rt packages that scripts/setup.sh installs.
#   bench/fuzz/mediafuzz.sh [SECONDS]        (default 60)
# Prints libFuzzer's closing figures; a crash or sanitizer report leaves
# its input in build/native/fuzz and ends with a non-zero status.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
out=$top/build/native/fuzz
rm -rf "$out/seeds"
mkdir -p "$out/seeds" "$out/corpus"
bash "$top/tests/native/mediaparsers.sh" "$top/build/native" >/dev/null
"$top/build/native/mediaparsers" "$out/seeds" >/dev/null
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$top" -o "$out/mediaparsers_fuzz" "$top/bench/fuzz/mediaparsers_fuzz.cpp" \
    "$top/tests/native/parsercheck.cpp" "$top/present/mediafile.cpp"
cd "$out"
./mediaparsers_fuzz -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    corpus seeds 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::|Done|==|SUMMARY)' || true
status=${PIPESTATUS[0]}
echo "mediafuzz: libFuzzer ended with $status after ${seconds}s (0: nothing found)"
exit "$status"
