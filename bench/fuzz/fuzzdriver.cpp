/*
 * fuzzdriver.cpp: the mutator and the loop of the Wine fuzz programs (see
 * fuzzdriver.h).  Plain C++ and the C runtime; no state but the loop's.
 */
#include "bench/fuzz/fuzzdriver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Feeds a target's reader one input after another: each is a seed or a mutated seed, written to a
// single reused file and then handed to the target's run. The seed choice, the mutations and the
// choice value passed to run draw on this one generator state, so SEED fixes the whole sequence of
// draws. The state must not be zero, since shifts and XORs would keep it there.
static uint64_t state = 88172645463325252ull;

static uint32_t nextrandom(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)(state >> 16);
}

// Binary mode keeps CR and LF bytes as they are. A file that cannot be opened ends the process
// with status 1.
void writebytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == NULL) {
        fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Stores the low bytes of v, lowest first, and stops at the end of s, so it never grows the input:
// 0x8000 in width 2 becomes 00 80.
static void putvalue(std::string &s, size_t at, uint32_t v, int width)
{
    for (int i = 0; i < width && at + (size_t)i < s.size(); i++)
        s[at + (size_t)i] = (char)(v >> (8 * i));
}

std::string mutate(const std::string &input, const std::vector<std::string> &seeds,
                   uint32_t (*random)(void))
{
    static const uint32_t interesting[] = {0, 1, 2, 3, 4, 7, 8, 16, 40, 54, 0x7F, 0x80, 0xFF,
                                           0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                           0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    std::string s = input;
    int rounds = 1 + (int)(random() % 6);
    for (int r = 0; r < rounds; r++) {
        size_t n = s.size();
        size_t at = n ? random() % n : 0;
        switch (random() % 10) {
        case 0:
            if (n)
                s[at] = (char)(s[at] ^ (1 << (random() % 8)));
            break;
        case 1:
            if (n)
                s[at] = (char)random();
            break;
        case 2:
        case 3: {
            int width = 1 << (random() % 3);
            uint32_t v = interesting[random() % (sizeof interesting / sizeof *interesting)];
            // One time in four the value lies from n - 32 to n + 31, to hit length checks. It
            // wraps below zero: n = 10 can give 0xFFFFFFEA.
            if (random() % 4 == 0)
                v = (uint32_t)n + (uint32_t)(random() % 64) - 32;
            putvalue(s, at, v, width);
            break;
        }
        case 4:
            if (n)
                s.resize(at);
            break;
        case 5:
            if (n) {
                size_t len = 1 + random() % 64;
                s.insert(at, s.substr(random() % n, len));
            }
            break;
        case 6:
            if (n) {
                size_t len = 1 + random() % 64;
                s.erase(at, len);
            }
            break;
        case 7: {
            // The modulo needs at least one seed.
            const std::string &other = seeds[random() % seeds.size()];
            if (!other.empty())
                s = s.substr(0, at) + other.substr(random() % other.size());
            break;
        }
        case 8:
            if (n) {
                int32_t delta = (int32_t)(random() % 33) - 16;
                // Only the low byte is stored, so 0x05 with delta -16 becomes 0xF5.
                putvalue(s, at, (uint32_t)((unsigned char)s[at] + delta), 1);
            }
            break;
        default:
            // Needs no existing byte, so an input cut to nothing can grow again.
            s.insert(at, std::string(1 + random() % 8, (char)random()));
            break;
        }
    }
    if (s.size() > (1u << 20))
        s.resize(1u << 20);
    return s;
}

int fuzzmain(int argc, char **argv, const fuzztarget *targets, size_t count)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s TARGET DIR SEED SECONDS\n", argv[0]);
        return 1;
    }
    const fuzztarget *t = NULL;
    for (size_t i = 0; i < count; i++)
        if (strcmp(targets[i].name, argv[1]) == 0)
            t = &targets[i];
    if (t == NULL) {
        fprintf(stderr, "fuzz: no target %s\n", argv[1]);
        return 1;
    }
    std::string path = std::string(argv[2]) + "\\current" + t->ext;
    state ^= strtoull(argv[3], NULL, 10) * 0x9E3779B97F4A7C15ull;
    nextrandom();
    time_t until = time(NULL) + atoi(argv[4]);
    std::vector<std::string> seeds = t->seeds();
    unsigned long long inputs = 0;
    // The clock is read once per 64 inputs, so a batch in progress runs past the deadline.
    while (time(NULL) < until) {
        for (int i = 0; i < 64; i++, inputs++) {
            const std::string &seed = seeds[nextrandom() % seeds.size()];
            // Inputs 0, 16, 32 and so on are unchanged seeds.
            std::string bytes = inputs % 16 == 0 ? seed : mutate(seed, seeds, nextrandom);
            writebytes(path, bytes);
            if (!t->run(path, bytes, nextrandom())) {
                // The loop has not yet counted this input, hence the + 1.
                printf("inputs %llu\nbroken property, input left in %s\n", inputs + 1,
                       path.c_str());
                fflush(stdout);
                return 2;
            }
        }
        // A running total, flushed so that the last count survives if a later input kills the
        // process.
        printf("inputs %llu\n", inputs);
        fflush(stdout);
    }
    printf("inputs %llu\n", inputs);
    return 0;
}
