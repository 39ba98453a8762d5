/*
 * mediafile.h: the header parsers of the media files, apart from the
 * Windows calls that load them: the chunks of a RIFF WAVE form, its
 * format, its cue points and their labels, and the headers of a Windows
 * bitmap file read directly.
 *
 * The files come from anywhere: every read here is bounded by the bytes
 * given and by the chunk it belongs to, sizes and offsets are 64-bit, and
 * a field that would make a later division or allocation go wrong is
 * refused.  Plain C++ with no Windows header, so that the same parsers
 * build natively under the sanitizers and the fuzzer (bench/).
 *
 * No state; any thread.
 */
#ifndef PRESENT_MEDIAFILE_H
#define PRESENT_MEDIAFILE_H

#include <stddef.h>
#include <stdint.h>

/* A RIFF form in memory (a mapped file).  end: where the chunk walk
   stops, the form's start plus 8 plus its RIFF size, but never past the
   bytes there are. */
struct riffform {
    const unsigned char *base;
    const unsigned char *limit;     /* base + the bytes mapped */
    const unsigned char *end;
};

/* 1 when the bytes hold a "RIFF" form of type "WAVE" (form filled). */
int openriffform(riffform *form, const void *bytes, uint64_t length);

/* The data of the first chunk with the four-character code, from the
   first sub-chunk (offset 12) or from the chunk header at from; its size
   into *size (may be null).  Null when none is found whole within the
   mapped bytes.  Chunks follow each other directly; an odd-sized chunk
   followed by a pad byte, as most writers make it, is stepped over when
   the unpadded place holds no plausible chunk id and the padded one does. */
const unsigned char *findriffchunk(const riffform *form, const char *code, uint32_t *size);
const unsigned char *findnextchunk(const riffform *form, const unsigned char *from,
                                   const char *code, uint32_t *size);

/* What parsewave found; the fields of the file's "fmt " chunk. */
struct waveinfo {
    uint16_t formattag, channels;
    uint32_t samplespersec, avgbytespersec;
    uint16_t blockalign, bitspersample;
    uint32_t framebytes;            /* channels x (bits / 8): one sample frame */
    const unsigned char *data;      /* the "data" chunk, whole in the mapping */
    uint64_t datasize;
};

enum {
    wave_ok,
    wave_notwave,       /* "File <%s> is not a WAVE file" */
    wave_corrupt,       /* "File <%s> is corrupt or compressed" */
    wave_notpcm,        /* "File <%s> is not a PCM wave file" */
    wave_playlist       /* "File <%s> contains a play list, not supported" */
};

/* Reads the form's format and finds its data, in the order of those
   messages.  A format too short, a sample frame, block align, rate or byte
   rate of 0, or a data chunk that runs past the bytes count as corrupt. */
int parsewave(const unsigned char *bytes, uint64_t length, riffform *form, waveinfo *info);

enum {
    cue_found,
    cue_none,           /* no label of that name, or no cue point for it */
    cue_nodata,         /* "Unable to find cue points data" */
    cue_noadtl          /* "File missing 'adtl' LIST (for name of cursor)" */
};

/* The position (sample frames) of the cue point whose "labl" label equals
   label without case into *position.  A cue chunk whose count does not
   fit it counts as no cue data; a label without its terminator ends with
   its chunk. */
int findcuepoint(const riffform *form, const char *label, int64_t *position);

/* What checkbmp makes of a bitmap file's headers. */
struct bmplayout {
    int32_t width, height;          /* height < 0: rows from top to bottom */
    uint16_t bits;
    uint32_t compression;           /* 0 BI_RGB, 3 BI_BITFIELDS */
    uint32_t colours;               /* colour-table entries to read */
    uint64_t tableoffset;           /* where they (or the three masks) are */
    uint64_t dataoffset;
    uint64_t imagesize;             /* the pixel bytes the picture needs */
};

#define BMPHEADERS 54               /* file header and BITMAPINFOHEADER */
#define MEDIAPIXELCAP (256u << 20)  /* bytes of pixels a picture may have */

/* What checkbmp finds wrong with a bitmap file: kinds the direct read
   does not take (which another program can save again as a plain BMP),
   and damaged files.  ORDER: bmpproblemtexts in mediafile.cpp. */
enum {
    bmp_ok,
    bmp_headershort,    /* shorter than the two headers */
    bmp_os2,            /* the OS/2 header (12 or 64 bytes) */
    bmp_rle8,
    bmp_rle4,
    bmp_jpeg,           /* BI_JPEG */
    bmp_png,            /* BI_PNG */
    bmp_compression,    /* any other compression */
    bmp_depth,          /* bits per pixel not 1, 4, 8, 16, 24 or 32 */
    bmp_headersize,
    bmp_planes,
    bmp_masks,          /* bit-field masks with other than 16 or 32 bits */
    bmp_dimensions,     /* width not above 0, or height 0 */
    bmp_toowide,        /* a side past the limit */
    bmp_offset,         /* pixel offset inside the headers or past the end */
    bmp_toolarge,       /* pixels past the cap */
    bmp_short,          /* the file ends before its pixels do */
    bmp_problems
};

/* Checks the headers of a bitmap file of filesize bytes: header size,
   planes, bits per pixel, compression, colour count, data offset,
   dimensions, and that the pixels are in the file and within the cap.
   When the file is shorter than BMPHEADERS, the bytes after it are 0.
   bmp_ok with *layout filled, else the first problem found. */
int checkbmp(const unsigned char headers[BMPHEADERS], uint64_t filesize, bmplayout *layout);

/* What a problem is, for the user: "RLE8 compression not supported, save
   it again as a plain BMP", "damaged file: ...". */
const char *bmpproblemtext(int problem);

/* Bytes of one picture row of width pixels at bits per pixel, padded to
   four bytes, times rows; 64-bit, so no product can wrap. */
uint64_t dibsize(uint64_t width, uint64_t rows, unsigned bits);

#endif
