/*
 * mediacorpus.h: media files made in memory, and the malformed variants
 * of them that every loader must survive: truncated at every header
 * offset; each size and count field set to 0, 1, odd, huge and
 * 0xFFFFFFFF; chunks reordered, duplicated or missing; bad bitmap
 * offsets, depths and dimensions; flipped bytes.
 *
 * Plain C++ with no Windows header: the unit tests under Wine load the
 * variants through the real loaders, and the native sanitizer and fuzzer
 * builds run the header parsers over the very same variants.
 */
#ifndef TESTS_PRESENT_MEDIACORPUS_H
#define TESTS_PRESENT_MEDIACORPUS_H

#include <stdint.h>
#include <string>
#include <vector>

/* One labelled cue point. */
struct wavecue {
    unsigned id, position;
    const char *label;
};

struct wavespec {
    int channels = 1, rate = 22050, bits = 16;
    unsigned frames = 22050;                /* sample frames of data */
    std::vector<wavecue> cues;
    bool padded = true;                     /* odd chunks padded as most writers do */
    bool oddchunk = false;                  /* an odd-sized "note" chunk after "fmt " */
};

/* A PCM wave file; byte b of sample i of channel c is (i*7 + c*3 + b) &
   0xFF, so every cut is recognisable. */
std::string makewave(const wavespec &spec);
/* The data bytes makewave writes for that wave. */
std::string wavedata(const wavespec &spec);

/* A bitmap file of w x h at bits (1, 4, 8, 24, 32), bottom-up unless
   topdown; pixel (x, y) has colour pixelcolour (0x00BBGGRR). */
std::string makebmp(int w, int h, int bits, bool topdown);
uint32_t pixelcolour(int x, int y, int bits);

/* A malformed file and what was done to it. */
struct variant {
    std::string what;
    std::string bytes;
    bool broken;        /* no loader may accept it */
};

/* The variants of a valid file of each kind.  The JPEG ones need only the
   valid file; its header length (up to the first scan's data) bounds the
   truncations that must all fail. */
std::vector<variant> wavevariants(const std::string &wave);
std::vector<variant> bmpvariants(const std::string &bmp);
std::vector<variant> jpegvariants(const std::string &jpeg);

#endif
