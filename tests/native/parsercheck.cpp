/*
 * parsercheck.cpp: the header parsers over one input (see parsercheck.h).
 */
#include "tests/native/parsercheck.h"
#include "present/mediafile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs the wave parser and then the bitmap parser over the same block, and aborts through require
// when an accepted result breaks a bound. Input a parser refuses ends that check quietly, as
// malformed files are expected. Accepted ranges are first compared with the block's size and then
// read byte by byte, which lets the sanitizer judge them too.
static void require(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "parsercheck: %s\n", what);
        abort();
    }
}

static const char *const labels[] = {"from", "to", "probe", "quarter", "mid", "late", "odd",
                                     "onset", "offset", "target", "", "x"};

/* Every byte the loader would copy is read here, so that a range past
   the input shows at once. */
static unsigned touch(const unsigned char *p, uint64_t n)
{
    unsigned sum = 0;
    for (uint64_t i = 0; i < n; i++)
        sum += p[i];
    return sum;
}

static void checkwave(const uint8_t *data, size_t size)
{
    riffform form;
    waveinfo w;
    int result = parsewave(data, size, &form, &w);
    if (result != wave_ok)
        return;
    require(w.data >= data && w.datasize <= (uint64_t)(data + size - w.data),
            "wave data outside the file");
    require(w.framebytes && w.blockalign && w.samplespersec && w.avgbytespersec,
            "a zero divisor passed");
    // The volatile result keeps the compiler from dropping the reads, which are the point of the
    // call.
    volatile unsigned sum = touch(w.data, w.datasize);
    (void)sum;
    for (const char *label : labels) {
        int64_t position;
        findcuepoint(&form, label, &position);
        require(position >= -1 && position <= 0xFFFFFFFFll, "cue position out of range");
    }
    uint32_t n;
    // The search resumes at c + n, so each n must be the size that came with the current c.
    for (const unsigned char *c = findriffchunk(&form, "LIST", &n); c;
         c = findnextchunk(&form, c + n, "LIST", &n))
        require(c >= data && n <= (uint64_t)(data + size - c), "chunk outside the file");
}

static void checkbitmap(const uint8_t *data, size_t size)
{
    if (size < BMPHEADERS)
        return;
    bmplayout layout;
    if (checkbmp(data, size, &layout) != bmp_ok)
        return;
    // The offset is tested first, so that size - dataoffset cannot wrap below zero.
    require(layout.dataoffset <= size && layout.imagesize <= size - layout.dataoffset,
            "pixels outside the file");
    require(layout.imagesize <= MEDIAPIXELCAP, "pixels past the cap");
    // Compression 3 stores three 4-byte colour masks; otherwise each colour takes 4 bytes, so 256
    // colours need 1024.
    uint64_t table = layout.compression == 3 ? 12 : (uint64_t)layout.colours * 4;
    require(layout.tableoffset + table <= size, "colour table outside the file");
    require(layout.colours <= 256, "more colours than any depth has");
    // Widened before negation, since the lowest 32-bit height has no positive 32-bit counterpart.
    uint64_t rows = layout.height < 0 ? (uint64_t)-(int64_t)layout.height : layout.height;
    require(dibsize((uint64_t)layout.width, rows, layout.bits) == layout.imagesize,
            "image size differs from the dimensions");
    volatile unsigned sum = touch(data + layout.dataoffset, layout.imagesize)
                            + touch(data + layout.tableoffset, table);
    (void)sum;
}

void checkmediaparsers(const uint8_t *data, size_t size)
{
    checkwave(data, size);
    checkbitmap(data, size);
}
