/*
 * mediafile.cpp: the header parsers of the media files (see mediafile.h).
 *
 * Every pointer handed out lies wholly inside [base, limit).  Lengths are
 * compared as remaining byte counts, never by forming a pointer past the
 * limit, so a size of 0xFFFFFFFF cannot wrap an address.
 *
 * No state; any thread.
 */
#include "present/mediafile.h"

#include <string.h>

// Builds the value byte by byte, so p needs no alignment. The casts come before the shifts because
// a top byte of 0x80 or more would otherwise shift into the sign of an int. The caller has already
// checked that four bytes are there.
static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t le16(const unsigned char *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// The bytes from p up to limit, and 0 once p has reached it, so the unsigned result cannot wrap to
// a huge count.
static uint64_t left(const unsigned char *p, const unsigned char *limit)
{
    return p < limit ? (uint64_t)(limit - p) : 0;
}

// Fills form only on success. It borrows bytes, which must outlive every pointer later found
// through the form.
int openriffform(riffform *form, const void *bytes, uint64_t length)
{
    const unsigned char *b = (const unsigned char *)bytes;
    if (!b || length < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0)
        return 0;
    form->base = b;
    form->limit = b + length;
    // Summed in 64 bits: a size field of 0xFFFFFFFF gives 4294967303 here, where 32 bits would
    // wrap to 7. With a field of 500 in a 1000-byte file, end is at 508 and limit at 1000: chunk
    // headers must start before end, while chunk data is bounded by limit.
    uint64_t formend = 8 + (uint64_t)le32(b + 4);
    form->end = formend < length ? b + formend : form->limit;
    return 1;
}

/* A chunk id as writers make them: four printable ASCII characters. */
static int plausibleid(const unsigned char *p, const unsigned char *limit)
{
    // Eight bytes, because an id without room for its size field cannot start a chunk.
    if (left(p, limit) < 8)
        return 0;
    for (int i = 0; i < 4; i++)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return 0;
    return 1;
}

/* Where the chunk after one with data at data of size bytes starts. */
static const unsigned char *chunkafter(const riffform *form, const unsigned char *data,
                                       uint32_t size)
{
    const unsigned char *next = data + size;
    // Odd-sized chunks should be followed by a pad byte, but some files lack it. The byte is
    // skipped only when no id can be read here and one can be read a byte later: 5 data bytes at
    // offset 20 end at 25, and a zero there with an id at 26 moves next to 26. Nine bytes are
    // needed for the pad and a whole header.
    if ((size & 1) && left(next, form->limit) >= 9 && !plausibleid(next, form->limit)
        && plausibleid(next + 1, form->limit))
        next++;
    return next;
}

// from must point at a chunk header. The result points at the chunk's data, 8 bytes further, so a
// continued search goes through chunkafter first. The id is compared exactly, including case and
// trailing spaces. size may be null and is left alone when nothing is found.
const unsigned char *findnextchunk(const riffform *form, const unsigned char *from,
                                   const char *code, uint32_t *size)
{
    const unsigned char *p = from;
    while (p >= form->base && p < form->end && left(p, form->limit) >= 8) {
        uint32_t n = le32(p + 4);
        uint64_t room = left(p + 8, form->limit);
        if (memcmp(p, code, 4) == 0) {
            if (n > room)
                return NULL;    /* runs past the file: nothing after it is sound */
            if (size)
                *size = n;
            return p + 8;
        }
        // Must come before chunkafter, which adds n to the pointer unchecked.
        if (n > room)
            return NULL;
        p = chunkafter(form, p + 8, n);
    }
    return NULL;
}

const unsigned char *findriffchunk(const riffform *form, const char *code, uint32_t *size)
{
    return findnextchunk(form, form->base + 12, code, size);
}

// Both chunks are searched from the start, so their order in the file does not matter. info stays
// zeroed when the form or its chunks are unusable, but is filled for the later refusals.
// info->data points into bytes.
int parsewave(const unsigned char *bytes, uint64_t length, riffform *form, waveinfo *info)
{
    memset(info, 0, sizeof *info);
    if (!openriffform(form, bytes, length))
        return wave_notwave;
    uint32_t fmtsize = 0, datasize = 0;
    const unsigned char *fmt = findriffchunk(form, "fmt ", &fmtsize);
    const unsigned char *data = findriffchunk(form, "data", &datasize);
    if (!fmt || !data || fmtsize < 16)
        return wave_corrupt;
    info->formattag = le16(fmt);
    info->channels = le16(fmt + 2);
    info->samplespersec = le32(fmt + 4);
    info->avgbytespersec = le32(fmt + 8);
    info->blockalign = le16(fmt + 12);
    info->bitspersample = le16(fmt + 14);
    // 16-bit stereo gives 4. Fewer than 8 bits per sample gives 0, which the check below refuses.
    info->framebytes = (uint32_t)info->channels * (info->bitspersample / 8u);
    info->data = data;
    info->datasize = datasize;
    // Tested before the zero checks, so that a compressed format with 0 bits per sample is
    // reported as not PCM, not as corrupt.
    if (info->formattag != 1)
        return wave_notpcm;
    if (findriffchunk(form, "plst", NULL))
        return wave_playlist;
    /* Each of these divides a length or time later on. */
    if (info->framebytes == 0 || info->blockalign == 0 || info->samplespersec == 0
        || info->avgbytespersec == 0)
        return wave_corrupt;
    return wave_ok;
}

// Compares whole labels without regard to ASCII case. The text ends at a NUL or after room bytes,
// so an unterminated label is not overrun: "Start" matches "START", but "start1" does not.
static int samelabel(const unsigned char *text, uint64_t room, const char *label)
{
    uint64_t n = 0;
    while (n < room && text[n])
        n++;
    size_t want = strlen(label);
    if (n != want)
        return 0;
    for (size_t i = 0; i < want; i++) {
        unsigned char a = text[i], b = (unsigned char)label[i];
        if (a >= 'A' && a <= 'Z')
            a = (unsigned char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (unsigned char)(b - 'A' + 'a');
        if (a != b)
            return 0;
    }
    return 1;
}

/* The adtl LIST's data (its type field first), or null. */
static const unsigned char *adtllist(const riffform *form, const unsigned char *list,
                                     uint32_t listsize)
{
    for (;;) {
        if (listsize >= 4 && memcmp(list, "adtl", 4) == 0)
            return list;
        // Another LIST, such as one of type INFO, is passed over, and listsize then describes the
        // one found.
        list = findnextchunk(form, chunkafter(form, list, listsize), "LIST", &listsize);
        if (!list)
            return NULL;
    }
}

// Goes from label to id through the labl chunks, then from id to position through the cue table.
// The first matching label decides: if its id has no cue point, the result is cue_none and later
// labels are not tried.
int findcuepoint(const riffform *form, const char *label, int64_t *position)
{
    *position = -1;
    uint32_t cuesize = 0, listsize = 0;
    const unsigned char *cue = findriffchunk(form, "cue ", &cuesize);
    const unsigned char *list = findriffchunk(form, "LIST", &listsize);
    if (!cue || !list || cuesize < 4)
        return cue_nodata;
    uint64_t count = le32(cue);
    // A cue point takes 24 bytes, so a chunk of 52 holds at most 2. The 64-bit product keeps a
    // huge count from wrapping past this test.
    if (count * 24 > cuesize - 4u)
        return cue_nodata;
    const unsigned char *adtl = adtllist(form, list, listsize);
    if (!adtl)
        return cue_noadtl;
    uint32_t lablsize = 0;
    for (const unsigned char *labl = findnextchunk(form, adtl + 4, "labl", &lablsize); labl;
         labl = findnextchunk(form, chunkafter(form, labl, lablsize), "labl", &lablsize)) {
        if (lablsize < 4 || !samelabel(labl + 4, lablsize - 4u, label))
            continue;
        uint32_t id = le32(labl);
        for (uint64_t i = 0; i < count; i++) {
            const unsigned char *point = cue + 4 + i * 24;
            if (le32(point) == id) {
                *position = le32(point + 4);
                return cue_found;
            }
        }
        return cue_none;
    }
    return cue_none;
}

// Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, hence 16 bytes,
// and 10 rows take 160.
uint64_t dibsize(uint64_t width, uint64_t rows, unsigned bits)
{
    return (width * bits + 31) / 32 * 4 * rows;
}

/* The limit of either side, well inside what GDI takes. */
#define BMPMAXSIDE 32767

/* ORDER: the bmp_ problems of mediafile.h. */
static const char *const bmpproblemtexts[] = {
    "no problem",
    "damaged file: shorter than its headers",
    "OS/2 bitmap header not supported, save it again as a plain BMP",
    "RLE8 compression not supported, save it again as a plain BMP",
    "RLE4 compression not supported, save it again as a plain BMP",
    "JPEG compression not supported, save it again as a plain BMP",
    "PNG compression not supported, save it again as a plain BMP",
    "unknown compression not supported, save it again as a plain BMP",
    "bits per pixel not 1, 4, 8, 16, 24 or 32, save it again as a plain BMP",
    "damaged file: header size not 40 to 124",
    "damaged file: planes not 1",
    "damaged file: bit-field masks with other than 16 or 32 bits per pixel",
    "damaged file: width or height 0 or less",
    "picture wider or higher than 32767 pixels",
    "damaged file: pixel offset outside the file",
    "picture larger than 256 MiB",
    "damaged file: shorter than its pixels",
};
static_assert(sizeof bmpproblemtexts / sizeof bmpproblemtexts[0] == bmp_problems,
              "bitmap problem table size");

const char *bmpproblemtext(int problem)
{
    return problem >= 0 && problem < bmp_problems ? bmpproblemtexts[problem] : "unknown problem";
}

/* The kinds of compression the direct read does not take, each named. */
static int compressionproblem(uint32_t compression)
{
    switch (compression) {
    case 1:
        return bmp_rle8;
    case 2:
        return bmp_rle4;
    case 4:
        return bmp_jpeg;
    case 5:
        return bmp_png;
    default:
        return bmp_compression;
    }
}

/* The header's fields on their own: size, planes, compression, depth,
   dimensions. */
static int checkbmpfields(const unsigned char *info, uint64_t filesize)
{
    // Readable even for a very short file, since the headers array has its full length whatever
    // filesize says.
    uint32_t headersize = le32(info);
    /* OS/2 headers are told by their size; a short OS/2 file still has
       that much. */
    if (filesize >= 18 && (headersize == 12 || headersize == 64))
        return bmp_os2;
    if (filesize < BMPHEADERS)
        return bmp_headershort;
    int32_t width = (int32_t)le32(info + 4);
    int32_t height = (int32_t)le32(info + 8);
    uint16_t planes = le16(info + 12);
    uint16_t bits = le16(info + 14);
    uint32_t compression = le32(info + 16);
    if (headersize < 40 || headersize > 124)
        return bmp_headersize;
    if (planes != 1)
        return bmp_planes;
    // Compression goes before depth, so that a JPEG or PNG bitmap with 0 bits per pixel is named
    // by its compression.
    if (compression != 0 && compression != 3)
        return compressionproblem(compression);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return bmp_depth;
    if (compression == 3 && bits != 16 && bits != 32)
        return bmp_masks;
    // A negative height is accepted: it marks rows stored from the top down.
    if (width <= 0 || height == 0)
        return bmp_dimensions;
    if (width > BMPMAXSIDE || height < -BMPMAXSIDE || height > BMPMAXSIDE)
        return bmp_toowide;
    return bmp_ok;
}

// When the field checks fail, layout stays zeroed; after a later problem it is already filled, so
// the result must be tested first.
int checkbmp(const unsigned char headers[BMPHEADERS], uint64_t filesize, bmplayout *layout)
{
    memset(layout, 0, sizeof *layout);
    const unsigned char *info = headers + 14;
    int problem = checkbmpfields(info, filesize);
    if (problem != bmp_ok)
        return problem;
    uint32_t headersize = le32(info);
    int32_t width = (int32_t)le32(info + 4);
    int32_t height = (int32_t)le32(info + 8);
    uint16_t bits = le16(info + 14);
    uint32_t compression = le32(info + 16);
    uint32_t used = le32(info + 32);
    // Height -480 gives 480 rows, while layout->height keeps the sign.
    uint64_t rows = height < 0 ? (uint64_t)-(int64_t)height : (uint64_t)height;
    layout->width = width;
    layout->height = height;
    layout->bits = bits;
    layout->compression = compression;
    layout->imagesize = dibsize((uint64_t)width, rows, bits);
    uint64_t tablebytes;
    if (compression == 3) {
        /* The masks follow a 40-byte header, and sit at the same place
           inside the longer ones. */
        layout->tableoffset = BMPHEADERS;
        // Three 4-byte masks.
        tablebytes = headersize == 40 ? 12 : 0;
    } else {
        layout->tableoffset = 14 + (uint64_t)headersize;
        if (bits <= 8) {
            uint32_t most = 1u << bits;
            // 0 means a full table: 256 colours at 8 bits. A larger count than the depth can index
            // is cut to that.
            layout->colours = used == 0 || used > most ? most : used;
        }
        tablebytes = (uint64_t)layout->colours * 4;
    }
    layout->dataoffset = le32(headers + 10);
    // An 8-bit picture with a 40-byte header and full table needs an offset of at least 14 + 40 +
    // 1024 = 1078. The upper bound keeps the subtraction below from wrapping.
    if (layout->dataoffset < 14 + (uint64_t)headersize + tablebytes
        || layout->dataoffset > filesize)
        return bmp_offset;
    if (layout->imagesize > MEDIAPIXELCAP)
        return bmp_toolarge;
    if (filesize - layout->dataoffset < layout->imagesize)
        return bmp_short;
    return bmp_ok;
}
