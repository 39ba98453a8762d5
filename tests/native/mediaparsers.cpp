/*
 * mediaparsers.cpp: the header parsers of present/mediafile.h over the
 * malformed-file corpus of tests/present/mediacorpus.h, built natively
 * with AddressSanitizer and UndefinedBehaviorSanitizer (mingw has
 * neither); run by mediaparsers.sh under ctest.  Each variant is copied
 * into a block of exactly its size first.  With a folder argument the
 * corpus is also written there, one file per variant (the fuzzer's
 * seeds, bench/fuzz).
 *
 *   mediaparsers [FOLDER]
 *
 * Prints the number of variants and "0 failed"; a broken property or a
 * sanitizer report ends the run with a non-zero status.
 */
#include "tests/native/parsercheck.h"
#include "tests/present/mediacorpus.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

static int runone(const std::string &bytes)
{
    size_t n = bytes.size();
    uint8_t *block = (uint8_t *)malloc(n ? n : 1);
    if (!block)
        return 0;
    memcpy(block, bytes.data(), n);
    checkmediaparsers(block, n);
    free(block);
    return 1;
}

int main(int argc, char **argv)
{
    std::vector<variant> all;
    std::vector<std::string> valid;
    wavespec cued;
    cued.frames = 4000;
    cued.cues = {{1, 1000, "from"}, {2, 3000, "to"}, {3, 2000, "probe"}};
    cued.oddchunk = true;
    valid.push_back(makewave(cued));
    cued.padded = false;
    valid.push_back(makewave(cued));
    wavespec plain;
    plain.channels = 2;
    plain.bits = 8;
    plain.frames = 1001;
    valid.push_back(makewave(plain));
    for (const std::string &w : valid) {
        std::vector<variant> v = wavevariants(w);
        all.insert(all.end(), v.begin(), v.end());
    }
    for (int bits : {1, 4, 8, 24, 32}) {
        for (int topdown = 0; topdown < 2; topdown++) {
            std::string b = makebmp(40, 40, bits, topdown != 0);
            valid.push_back(b);
            std::vector<variant> v = bmpvariants(b);
            all.insert(all.end(), v.begin(), v.end());
        }
    }
    int run = 0;
    for (const std::string &v : valid)
        run += runone(v);
    for (const variant &v : all)
        run += runone(v.bytes);
    if (argc > 1) {
        int i = 0;
        for (const variant &v : all) {
            std::string name = std::string(argv[1]) + "/variant" + std::to_string(i++);
            FILE *f = fopen(name.c_str(), "wb");
            if (!f) {
                perror(name.c_str());
                return 1;
            }
            fwrite(v.bytes.data(), 1, v.bytes.size(), f);
            fclose(f);
        }
    }
    printf("mediaparsers: %d inputs through the header parsers\n%d passed, 0 failed\n", run, run);
    return 0;
}
