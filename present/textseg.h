/*
 * textseg.h: RTF-coded frame text cut into runs of equally formatted
 * characters (textsegment), the width of frames that must stay on one
 * line, the GDI font, lookup, merge and measuring steps that drawing and
 * width estimation share, and the plain characters of RTF-coded text.
 *
 * Owns segmentlist, the segments of the text split last.  Main thread only:
 * segmentlist and the buffers it points into are unguarded, no locks.
 *
 * Splitting works in place: escapes are replaced by their characters and
 * each run is kept contiguous by moving its bytes over the control words
 * between them, so the text must be writable and is no longer RTF after.
 * Segments point into the split buffer and are valid only while it lives
 * unchanged.
 */
#ifndef PRESENT_TEXTSEG_H
#define PRESENT_TEXTSEG_H

#include <windows.h>
#include <stddef.h>

struct fontnode;
struct frameelem;

/* Bits of textsegment.fieldflags. */
enum {
    sf_field = 0x1,             /* \field */
    sf_fldinst = 0x2,           /* \fldinst */
    sf_fldrslt = 0x4,           /* \fldrslt */
    sf_fontset = 0x8,           /* the font came from \f */
    sf_sizeset = 0x10           /* the size came from \fs */
};

/* Values of textsegment.script. */
enum { ss_normal = 0, ss_super = 1, ss_sub = 2 };

/* Values of textsegment.charset: which associated font applies. */
enum {
    sc_none = 0,
    sc_loch = 'l',
    sc_hich = 'h',
    sc_dbch = 'd',
    sc_assoc = 'a'              /* an \af came before any of the three */
};

/* One run of equally formatted characters, an element of segmentlist (a
   buildtbl table).  "Inherited" fields are copied from the parent segment
   when a new one is made; the others start at zero. */
struct textsegment {
    textsegment *next;
    int font;                   /* inherited: RTF font number (\f) */
    int size;                   /* inherited: RTF half-points (\fs) */
    char *text;                 /* first byte of the run; null = no characters */
    int length;                 /* bytes (UTF-16 bytes in Unicode mode) */
    int bold;                   /* inherited: \b value, 0 off */
    int italic;                 /* inherited: \i */
    int colour;                 /* inherited: colour-table index, 0 automatic */
    int underline;              /* inherited: \ul, 0 after \ulnone */
    int strike;                 /* inherited: \strike */
    int caps;                   /* inherited: characters upper-cased in place */
    int script;                 /* inherited: ss_* */
    HFONT gdifont;              /* made for measuring and drawing */
    int width;                  /* measured, pixels */
    int ascent;                 /* text metrics, then the offset in the line */
    int descent;
    int fieldflags;             /* sf_*; also compared when runs are merged */
    void *widecopy;             /* Unicode mode: aligned heap UTF-16 copy */
    int righttoleft;            /* \rtlch; cleared by \ltrch */
    unsigned char charset;      /* sc_* */
    int lowfont;                /* associated font below 0x80 */
    int highfont;               /* associated font 0x80 and above */
    int dbcsfont;               /* associated double-byte font */
    int assocsize;              /* \afs, 0 none */
    fontnode *fontentry;        /* the font table's entry, cached on lookup */
};

/* The segments of the text split last, in text order. */
extern textsegment *segmentlist;

/* Appends a zero-filled segment to segmentlist.  With a parent the
   inherited fields are copied; without one the font and size are
   defaultfont and defaultfontsize.  Null after "Error building text
   segment" through joberror. */
textsegment *newtextsegment(textsegment *parent);

/* Cuts the text from start up to end (or a NUL byte; end may be null for
   "no limit") into segments appended to segmentlist, rewriting the text in
   place.  parent is the segment of the enclosing group, null for the whole
   text.  Returns where it stopped (after the group's closing brace when it
   has a parent), or null after a diagnostics line; segments made before a
   failure stay in the list.  Callers free segmentlist first (freetbl). */
char *splitsegments(char *start, char *end, textsegment *parent);

/* The width in pixels of frame's text and of the no-wrap frames that
   follow it, measured on dc with each frame's font multipliers; font is
   dc's own font, selected back after each measurement.  0 for a null
   frame or one without the no-wrap bit, and after a diagnostics line.
   segmentlist is the same list afterwards. */
int widthestimate(HDC dc, frameelem *frame, HFONT font);

/* Frees buffer when it is not null, frees segmentlist and makes saved the
   current list again. */
void restoresegments(char *buffer, textsegment *saved);

/* Replaces an RTF-coded NUL-terminated text by its plain characters in
   place; a text without RTF codes is left unchanged.  In Unicode mode the
   plain text is UTF-16 ending in two zero bytes.  Leaves its segments in
   segmentlist.  Never longer than the text it replaces. */
void striprtf(char *text);

/* ---- steps shared by drawing a frame and estimating its width ---- */

/* The font-table entry of seg's font number: the cached one, or looked up
   in fonttable and cached.  Null when the table has no such number (the
   caller reports it). */
fontnode *segmentfontentry(textsegment *seg);

/* 1 when the two segments may be drawn as one run as far as their
   formatting goes (size, bold, italic, script, colour, underline, strike
   and field flags); the font number is the caller's own test. */
int samesegmentstyle(const textsegment *a, const textsegment *b);

/* Moves next's characters directly behind seg's, gives next the joined
   run and empties seg.  seg must directly precede next in the list and
   both must have characters. */
void mergesegments(textsegment *seg, textsegment *next);

/* Makes seg->gdifont from its entry in the font table with the frame's
   font multipliers, for a screen of screenheight rows (halved size for
   super- and subscript, weight 700 when bold, PROOF_QUALITY when
   proofquality is set).  Returns the font, or null (nothing reported). */
HFONT makesegmentfont(textsegment *seg, const fontnode *entry, const frameelem *frame,
                      int screenheight, int proofquality);

/* Measures seg's run in the font selected into dc and stores the width.
   In Unicode mode the run is measured over seg->widecopy, made here when
   it is null (the caller frees it).  A failed measurement is only logged
   ("GetTextExtentPoint32 failed [%x], %s").  Returns 1, or 0 when the copy
   cannot be allocated (nothing reported). */
int measuresegment(HDC dc, textsegment *seg);

/* ---- kept for shell/unimarkup.cpp ---- */

/* The plain characters of RTF-coded text as UTF-16 in out (outlen units,
   always terminated); returns the units written, or -1 when they do not
   fit.  In Unicode mode a text in the two-bytes-per-character form of
   quoted text is read as UTF-16 (a text too long is cut); any other text,
   and every text outside Unicode mode, as UTF-8 with \'hh bytes in the
   ANSI code page. */
int striprtfwide(const char *text, WCHAR *out, size_t outlen);

#endif
