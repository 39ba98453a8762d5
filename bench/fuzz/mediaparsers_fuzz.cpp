/*
 * mediaparsers_fuzz.cpp: libFuzzer's entry into the media header parsers
 * (tests/native/parsercheck.h), built natively with the address and
 * undefined-behaviour sanitizers by mediafuzz.sh.
 */
#include "tests/native/parsercheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkmediaparsers(data, size);
    return 0;
}
