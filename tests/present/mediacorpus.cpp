/*
 * mediacorpus.cpp: valid media files made in memory and their malformed
 * variants (see mediacorpus.h).  Pure C++; no state.
 */
#include "tests/present/mediacorpus.h"

#include <string.h>

// Builds media files as byte strings and derives damaged copies from them. The put helpers append
// little-endian fields to a growing file, while the set helpers patch a finished one without
// moving anything. For each kind of damage a variants function takes a fresh copy of the valid
// file, changes it and records through add whether a loader must refuse it. Wave and JPEG files
// are first walked to find where their headers lie; bitmap fields sit at fixed offsets.
static void put32(std::string &s, unsigned v)
{
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i) & 0xFF);
}

static void put16(std::string &s, unsigned v)
{
    s += (char)(v & 0xFF);
    s += (char)(v >> 8 & 0xFF);
}

// Overwrites four existing bytes, so at + 4 must not exceed the string's length; later offsets
// stay valid.
static void set32(std::string &s, size_t at, unsigned v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (8 * i) & 0xFF);
}

static void set16(std::string &s, size_t at, unsigned v)
{
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)(v >> 8 & 0xFF);
}

static unsigned get32(const std::string &s, size_t at)
{
    unsigned v = 0;
    // Starts at the highest byte: 01 02 00 00 gives 0x201. The unsigned char cast stops a byte of
    // 0x80 or more from being sign-extended over the others.
    for (int i = 3; i >= 0; i--)
        v = v << 8 | (unsigned char)s[at + i];
    return v;
}

// The id must have four characters. The size field leaves out the pad: the 3 bytes of "odd" are
// stored with size 3 but take 12 bytes in all when padded, 11 when not.
static void chunk(std::string &s, const char *id, const std::string &data, bool padded)
{
    s.append(id, 4);
    put32(s, (unsigned)data.size());
    s += data;
    if (padded && (data.size() & 1))
        s += '\0';
}

std::string wavedata(const wavespec &spec)
{
    std::string data;
    int bytes = spec.bits / 8;
    // Frames are interleaved by channel, low byte first within the pattern: frame 40, channel 1,
    // byte 0 is 280 + 3 = 283, stored as 27.
    for (unsigned i = 0; i < spec.frames; i++)
        for (int c = 0; c < spec.channels; c++)
            for (int b = 0; b < bytes; b++)
                data += (char)((i * 7 + c * 3 + b) & 0xFF);
    return data;
}

std::string makewave(const wavespec &spec)
{
    std::string fmt;
    // Bytes per frame over all channels: 2 channels of 8 bits give 2. The byte rate below is this
    // times the sample rate.
    int block = spec.channels * spec.bits / 8;
    put16(fmt, 1);
    put16(fmt, (unsigned)spec.channels);
    put32(fmt, (unsigned)spec.rate);
    put32(fmt, (unsigned)(spec.rate * block));
    put16(fmt, (unsigned)block);
    put16(fmt, (unsigned)spec.bits);
    std::string body = "WAVE";
    chunk(body, "fmt ", fmt, spec.padded);
    if (spec.oddchunk)
        chunk(body, "note", "odd", spec.padded);
    if (!spec.cues.empty()) {
        std::string cue;
        put32(cue, (unsigned)spec.cues.size());
        // Each record takes 24 bytes, a stride cuevariants relies on. The position is written
        // twice, as play order position and as sample offset.
        for (const wavecue &c : spec.cues) {
            put32(cue, c.id);
            put32(cue, c.position);
            cue += "data";
            put32(cue, 0);
            put32(cue, 0);
            put32(cue, c.position);
        }
        chunk(body, "cue ", cue, spec.padded);
        std::string list = "adtl";
        for (const wavecue &c : spec.cues) {
            std::string labl;
            put32(labl, c.id);
            labl += c.label;
            // The terminator counts towards the chunk size: "to" gives 4 + 2 + 1 = 7, an odd size
            // that takes a pad when padding is on.
            labl += '\0';
            chunk(list, "labl", labl, spec.padded);
        }
        chunk(body, "LIST", list, spec.padded);
    }
    chunk(body, "data", wavedata(spec), spec.padded);
    std::string file = "RIFF";
    // The RIFF size covers "WAVE" and the chunks but not the 8 bytes before them, so the body has
    // to be complete first.
    put32(file, (unsigned)body.size());
    return file + body;
}

/* ---- bitmaps ---- */

static int paletteindex(int x, int y, int bits)
{
    // Both the pixel writer and pixelcolour use this, so the expected colours match the file. At 4
    // bits, pixel (3, 7) has index 17 % 16 = 1.
    return (x + 2 * y) % (1 << bits);
}

static uint32_t rgb(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

static uint32_t palettecolour(int i)
{
    return rgb((unsigned)i * 37, (unsigned)i * 91, (unsigned)i * 13);
}

uint32_t pixelcolour(int x, int y, int bits)
{
    if (bits <= 8)
        return palettecolour(paletteindex(x, y, bits));
    return rgb((unsigned)x * 5, (unsigned)y * 9, (unsigned)(x + y) * 3);
}

std::string makebmp(int w, int h, int bits, bool topdown)
{
    int colours = bits <= 8 ? 1 << bits : 0;
    // Rows are rounded up to 4 bytes: 40 pixels at 1 bit need 5 bytes and take 8; at 24 bits they
    // take exactly 120.
    int stride = (w * bits + 31) / 32 * 4;
    // File header, info header and palette come before the pixels: 54 at 24 bits, 54 + 1024 = 1078
    // at 8 bits.
    unsigned offset = 14 + 40 + colours * 4;
    std::string s = "BM";
    put32(s, offset + (unsigned)(stride * h));
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, (unsigned)w);
    // A negative height is how the format marks rows stored from the top down.
    put32(s, (unsigned)(topdown ? -h : h));
    put16(s, 1);
    put16(s, (unsigned)bits);
    put32(s, 0);
    put32(s, (unsigned)(stride * h));
    put32(s, 2835);
    put32(s, 2835);
    // Zero colours used means the full palette for the depth, which is what is written below.
    put32(s, 0);
    put32(s, 0);
    for (int i = 0; i < colours; i++) {
        uint32_t c = palettecolour(i);
        // Palette entries are stored blue, green, red, zero, whereas c holds red in its lowest
        // byte.
        s += (char)(c >> 16);
        s += (char)(c >> 8);
        s += (char)c;
        s += '\0';
    }
    for (int row = 0; row < h; row++) {
        // A bottom-up file starts with the lowest row: with h 40, row 0 holds y 39.
        int y = topdown ? row : h - 1 - row;
        std::string line((size_t)stride, '\0');
        for (int x = 0; x < w; x++) {
            if (bits <= 8) {
                int bit = x * bits;
                // The leftmost pixel takes the highest bits. At 1 bit, x 10 goes to byte 1 shifted
                // by 8 - 1 - 2 = 5. The OR relies on the line starting as zeros.
                line[(size_t)bit / 8] |= (char)(paletteindex(x, y, bits) << (8 - bits - bit % 8));
            } else {
                uint32_t c = pixelcolour(x, y, bits);
                // At 32 bits the fourth byte of each pixel keeps the zero the line was filled
                // with.
                size_t at = (size_t)x * bits / 8;
                line[at] = (char)(c >> 16);
                line[at + 1] = (char)(c >> 8);
                line[at + 2] = (char)c;
            }
        }
        s += line;
    }
    return s;
}

/* ---- variants ---- */

/* The values every size and count field is set to. */
static const unsigned fieldvalues[] = {0, 1, 37, 0x7FFFFFF1u, 0xFFFFFFFFu};
// Parallel to fieldvalues. The loops over both count to a literal 5, so a new value needs a name
// here and those limits raised.
static const char *const fieldnames[] = {"0", "1", "odd", "huge", "0xFFFFFFFF"};

static void add(std::vector<variant> &out, const std::string &what, const std::string &bytes,
                bool broken)
{
    variant v;
    v.what = what;
    v.bytes = bytes;
    v.broken = broken;
    out.push_back(v);
}

/* A top-level chunk of a valid wave file. */
struct chunkplace {
    std::string id;
    size_t at;          /* header offset */
    size_t size;        /* data bytes, without the pad */
    size_t whole;       /* header, data and pad */
};

static std::vector<chunkplace> chunksof(const std::string &wave)
{
    std::vector<chunkplace> out;
    // Skips "RIFF", the size and "WAVE".
    size_t p = 12;
    while (p + 8 <= wave.size()) {
        chunkplace c;
        c.id = wave.substr(p, 4);
        c.at = p;
        c.size = get32(wave, p + 4);
        c.whole = 8 + c.size + (c.size & 1);
        out.push_back(c);
        p += c.whole;
    }
    return out;
}

// Copies whole chunks from their recorded places and recomputes the RIFF size, so that only the
// choice and order of chunks differ from the valid file.
static std::string rebuild(const std::string &wave, const std::vector<chunkplace> &chunks)
{
    std::string body = "WAVE";
    for (const chunkplace &c : chunks)
        body += wave.substr(c.at, c.whole);
    std::string file = "RIFF";
    put32(file, (unsigned)body.size());
    return file + body;
}

static void sizevariants(std::vector<variant> &out, const std::string &wave,
                         const std::vector<chunkplace> &chunks)
{
    for (size_t v = 0; v < 5; v++) {
        std::string s = wave;
        // Of the five sizes 0, 1 and 37 lie below the limit of 45 and are marked broken; the two
        // large ones are not.
        set32(s, 4, fieldvalues[v]);
        /* Too small a form hides the data chunk; a larger one is clamped. */
        add(out, std::string("RIFF size ") + fieldnames[v], s, fieldvalues[v] < 37 + 8);
        for (const chunkplace &c : chunks) {
            std::string t = wave;
            set32(t, c.at + 4, fieldvalues[v]);
            /* A data size of 37 is a shorter sound; every other data or
               format size loses what the sound needs or runs past the
               file.  Other chunks' sizes may or may not hide a chunk
               after them. */
            bool broken = c.id == "data" ? fieldvalues[v] != 37 : c.id == "fmt ";
            add(out, c.id + " size " + fieldnames[v], t, broken);
        }
    }
}

/* Each "fmt " field that divides or sizes something, set to 0. */
static void formatvariants(std::vector<variant> &out, const std::string &wave,
                           const chunkplace &fmt)
{
    // Offsets count from the chunk's data, hence the extra 8 for its header. The width matters:
    // clearing the block align at 12 with four bytes would also wipe the bits at 14.
    static const struct {
        size_t at;
        const char *what;
        int wide;
    } fields[] = {{2, "channels", 2}, {4, "rate", 4}, {8, "byte rate", 4},
                  {12, "block align", 2}, {14, "bits", 2}};
    for (const auto &f : fields) {
        std::string s = wave;
        if (f.wide == 2)
            set16(s, fmt.at + 8 + f.at, 0);
        else
            set32(s, fmt.at + 8 + f.at, 0);
        add(out, std::string("fmt ") + f.what + " 0", s, true);
    }
    std::string s = wave;
    // The tag is the first field of the format data; makewave writes 1 for PCM.
    set16(s, fmt.at + 8, 3);
    add(out, "format tag 3", s, true);
}

static void cuevariants(std::vector<variant> &out, const std::string &wave,
                        const chunkplace &cue)
{
    for (size_t v = 0; v < 5; v++) {
        std::string s = wave;
        // Only the count changes, not the records behind it. With 0xFFFFFFFF the 24-byte records
        // would total more than 32 bits can hold.
        set32(s, cue.at + 8, fieldvalues[v]);
        add(out, std::string("cue count ") + fieldnames[v], s, true);
    }
    unsigned count = get32(wave, cue.at + 8);
    for (unsigned i = 0; i < count; i++) {
        std::string s = wave;
        // Skips the chunk header and the count (12), then whole records, then the id: record 1 is
        // patched at cue.at + 40. The sample offset at the record's end keeps its old value.
        set32(s, cue.at + 12 + i * 24 + 4, 0xFFFFFFF0u);
        add(out, "cue position past the data", s, true);
    }
}

static void orderingvariants(std::vector<variant> &out, const std::string &wave,
                             const std::vector<chunkplace> &chunks)
{
    std::vector<chunkplace> reversed(chunks.rbegin(), chunks.rend());
    add(out, "chunks reversed", rebuild(wave, reversed), false);
    for (size_t i = 0; i < chunks.size(); i++) {
        std::vector<chunkplace> twice = chunks;
        // The copy goes directly in front of the original, so the two are neighbours.
        twice.insert(twice.begin() + (long)i, chunks[i]);
        add(out, chunks[i].id + " twice", rebuild(wave, twice), false);
        std::vector<chunkplace> missing = chunks;
        missing.erase(missing.begin() + (long)i);
        add(out, chunks[i].id + " missing", rebuild(wave, missing), chunks[i].id != "note");
    }
    std::string playlist = wave;
    chunk(playlist, "plst", std::string(4, '\0'), true);
    // The form is enlarged to take in the appended chunk, which would otherwise lie past its end.
    set32(playlist, 4, (unsigned)playlist.size() - 8);
    add(out, "play list", playlist, true);
    std::string s = wave;
    s[0] = 'X';
    add(out, "not RIFF", s, true);
    s = wave;
    s[8] = 'X';
    add(out, "not WAVE", s, true);
}

std::vector<variant> wavevariants(const std::string &wave)
{
    std::vector<variant> out;
    std::vector<chunkplace> chunks = chunksof(wave);
    // The end of the data chunk's header, or 0 if no such chunk is found. A plain wave has 12 + 24
    // + 8 = 44, giving 45 truncations; the last keeps every header but no sample.
    size_t headers = 0;
    for (const chunkplace &c : chunks) {
        if (c.id == "data") {
            headers = c.at + 8;
            break;
        }
    }
    for (size_t n = 0; n <= headers; n++)
        add(out, "truncated at " + std::to_string(n), wave.substr(0, n), true);
    add(out, "last byte cut", wave.substr(0, wave.size() - 1), true);
    sizevariants(out, wave, chunks);
    for (const chunkplace &c : chunks) {
        if (c.id == "fmt ")
            formatvariants(out, wave, c);
        if (c.id == "cue ")
            cuevariants(out, wave, c);
    }
    orderingvariants(out, wave, chunks);
    return out;
}

std::vector<variant> bmpvariants(const std::string &bmp)
{
    std::vector<variant> out;
    // The pixel offset from the file header, so the cuts run through the palette as well, up to a
    // file without any pixels.
    size_t headers = get32(bmp, 10);
    for (size_t n = 0; n <= headers; n++)
        add(out, "truncated at " + std::to_string(n), bmp.substr(0, n), true);
    add(out, "last byte cut", bmp.substr(0, bmp.size() - 1), false);
    for (size_t v = 0; v < 5; v++) {
        std::string s = bmp;
        // The limit of 0x10000 marks just the two large offsets as broken; false leaves open
        // whether a loader accepts the smaller ones.
        set32(s, 10, fieldvalues[v]);
        add(out, std::string("data offset ") + fieldnames[v], s, fieldvalues[v] > 0x10000);
        s = bmp;
        set32(s, 14, fieldvalues[v]);
        add(out, std::string("header size ") + fieldnames[v], s, false);
        s = bmp;
        set32(s, 18, fieldvalues[v]);
        add(out, std::string("width ") + fieldnames[v], s,
            fieldvalues[v] == 0 || fieldvalues[v] > 0x10000);
        s = bmp;
        // 0xFFFFFFFF is -1 as a signed height, a top-down bitmap of one row, so unlike the same
        // width it is not marked broken.
        set32(s, 22, fieldvalues[v]);
        add(out, std::string("height ") + fieldnames[v], s,
            fieldvalues[v] == 0 || fieldvalues[v] == 0x7FFFFFF1u);
        s = bmp;
        set32(s, 46, fieldvalues[v]);
        add(out, std::string("colour count ") + fieldnames[v], s, false);
        s = bmp;
        set32(s, 34, fieldvalues[v]);
        add(out, std::string("image size ") + fieldnames[v], s, false);
    }
    // None of these is a depth makebmp writes, so every one must be refused.
    static const unsigned depths[] = {0, 2, 7, 33, 0xFFFF};
    for (unsigned d : depths) {
        std::string s = bmp;
        set16(s, 28, d);
        add(out, "depth " + std::to_string(d), s, true);
    }
    static const unsigned compressions[] = {1, 2, 3, 4, 99};
    for (unsigned c : compressions) {
        std::string s = bmp;
        set32(s, 30, c);
        add(out, "compression " + std::to_string(c), s, false);
    }
    return out;
}

/* Where the first scan's header (its SOS marker) begins, and where its
   entropy-coded data begins. */
static size_t jpegheaders(const std::string &jpeg, size_t *scan)
{
    // Skips the two-byte start marker, which has no length field.
    size_t p = 2;
    *scan = 0;
    while (p + 4 <= jpeg.size() && (unsigned char)jpeg[p] == 0xFF) {
        unsigned marker = (unsigned char)jpeg[p + 1];
        // The length is big-endian and counts its own two bytes but not the marker: a length of 17
        // moves p on by 19.
        size_t length = (size_t)((unsigned char)jpeg[p + 2] << 8 | (unsigned char)jpeg[p + 3]);
        if (marker == 0xDA)
            *scan = p;
        p += 2 + length;
        if (marker == 0xDA)
            return p;
    }
    // Without a scan header the walk ends here, with *scan still 0.
    return p;
}

std::vector<variant> jpegvariants(const std::string &jpeg)
{
    std::vector<variant> out;
    size_t scan;
    size_t headers = jpegheaders(jpeg, &scan);
    /* Cut before the scan there is no picture at all; cut inside the scan
       header libjpeg reads its stand-in end marker as scan parameters and
       warns, as for a cut in the data. */
    for (size_t n = 0; n < headers; n++)
        add(out, "truncated at " + std::to_string(n), jpeg.substr(0, n), n <= scan);
    // Makes at most 16 cuts: 1600 bytes of data give a step of 101. The + 1 keeps the step from
    // being 0 when there are fewer than 16 bytes.
    for (size_t n = headers; n < jpeg.size(); n += (jpeg.size() - headers) / 16 + 1)
        add(out, "data truncated at " + std::to_string(n), jpeg.substr(0, n), false);
    // Steps by 3 through the headers and by 97 through the data, which keeps the number of copies
    // down where single bytes matter less.
    for (size_t n = 0; n < jpeg.size(); n += n < headers ? 3 : 97) {
        std::string s = jpeg;
        s[n] = (char)~s[n];
        add(out, "byte flipped at " + std::to_string(n), s, false);
    }
    return out;
}
