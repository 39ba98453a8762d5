/*
 * fuzzdriver.h: the loop of the fuzz programs that run under Wine: one
 * process mutates seed files and feeds thousands of them, one after
 * another, to the real readers (media loaders, the utilities' readers)
 * through the file names they take.
 *
 * Each input is written to <dir>\current<ext> before it is read, so when
 * a reader crashes the process, that file is the crashing input and
 * winefuzz.sh keeps it and starts the next process.  Single-threaded; the
 * mutator's state is the driver's own.
 */
#ifndef BENCH_FUZZ_FUZZDRIVER_H
#define BENCH_FUZZ_FUZZDRIVER_H

#include <stdint.h>
#include <string>
#include <vector>

/* One target: its seeds, and a run over one input already written to
   path (the file the reader is given).  run returns false when a property
   the readers promise was broken (the driver then stops and reports). */
struct fuzztarget {
    const char *name;
    const char *ext;                        /* of the input file, ".bmp" */
    std::vector<std::string> (*seeds)(void);
    bool (*run)(const std::string &path, const std::string &bytes, uint32_t choice);
};

/* fuzz.exe TARGET DIR SEED SECONDS: runs TARGET (from the table) over
   mutated inputs for SECONDS, prints "inputs N" and returns 0; 2 when a
   property broke (its input is left in DIR), 1 on a usage error. */
int fuzzmain(int argc, char **argv, const fuzztarget *targets, size_t count);

/* The mutations: bit and byte flips, interesting values (0, 1, 0x7F..,
   0x80.., 0xFF.., sizes near the input's) in 1, 2 and 4 bytes, a cut, an
   inserted or repeated span, a splice with another seed. */
std::string mutate(const std::string &input, const std::vector<std::string> &seeds,
                   uint32_t (*random)(void));

void writebytes(const std::string &path, const std::string &bytes);

#endif
