/*
 * textseg.cpp: RTF-coded frame text cut into textsegments, the width of
 * no-wrap frame runs, the font, merge and measuring steps that frame
 * drawing shares, and plain text from RTF-coded text.
 *
 * Owns segmentlist.  Main thread only; no locks.
 *
 * The splitter rewrites the text in place and allocates nothing but the
 * segments: an escape's character is written over the escape's last byte
 * and the run it extends is moved right to meet it, so each run stays one
 * contiguous piece of the buffer.
 */
#include "present/textseg.h"

#include "common/tables.h"
#include "common/strutil.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/job/jobblock.h"
#include "itemlang/paramline.h"
#include "itemlang/rtfconvert.h"
#include "present/display.h"
#include "present/framequeue.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#define WORDMAX 31      /* letters a control word may have */

textsegment *segmentlist;

textsegment *newtextsegment(textsegment *parent)
{
    textsegment *seg = (textsegment *)buildtbl(&segmentlist, sizeof(textsegment));
    if (!seg) {
        joberror("Error building text segment");
        return NULL;
    }
    if (!parent) {
        seg->font = defaultfont;
        seg->size = defaultfontsize;
        return seg;
    }
    seg->font = parent->font;
    seg->size = parent->size;
    seg->bold = parent->bold;
    seg->italic = parent->italic;
    seg->colour = parent->colour;
    seg->underline = parent->underline;
    seg->strike = parent->strike;
    seg->caps = parent->caps;
    seg->script = parent->script;
    return seg;
}

/* ---- reading the text ---- */

/* The text goes on at p: before end (null: no end) and not at a NUL. */
static int more(const char *p, const char *end)
{
    return (!end || p < end) && *p;
}

static int startswith(const char *p, const char *end, const char *s)
{
    for (; *s; s++, p++)
        if (!more(p, end) || *p != *s)
            return 0;
    return 1;
}

static int isletter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static int isdigitchar(char c)
{
    return c >= '0' && c <= '9';
}

/* A decimal number at p (an optional '-', then digits), saturated to the
   int range; the digits and '-' that follow it are passed over too. */
static char *readnumber(char *p, const char *end, int *value)
{
    int negative = *p == '-';
    if (negative)
        p++;
    long long v = 0;
    for (; more(p, end) && isdigitchar(*p); p++)
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    if (negative)
        v = -v < INT_MIN ? INT_MIN : -v;
    else if (v > INT_MAX)
        v = INT_MAX;
    *value = (int)v;
    while (more(p, end) && (isdigitchar(*p) || *p == '-'))
        p++;
    return p;
}

/* The two hex digits of a \' escape at p. */
static char *readhexbyte(char *p, const char *end, int *value)
{
    if (more(p, end) && more(p + 1, end) && hexdigit(p[0]) >= 0 && hexdigit(p[1]) >= 0) {
        *value = hexdigit(p[0]) * 16 + hexdigit(p[1]);
        return p + 2;
    }
    char seen[3] = {0, 0, 0};
    for (int i = 0; i < 2 && more(p + i, end); i++)
        seen[i] = p[i];
    diaglog("Invalid RTF escape <\\'%s>, two hexadecimal digits needed", seen);
    return NULL;
}

/* A control word or symbol as read after its backslash. */
struct segword {
    char name[WORDMAX + 1];     /* the letters, or a symbol's one character */
    int symbol;
    int param;                  /* 1 when none is given */
};

/* Reads the word that starts at p, just after its backslash; returns the
   position after it, or null after a diagnostics line. */
static char *readword(char *p, const char *end, segword *w)
{
    if (!more(p, end)) {
        diaglog("Invalid RTF control word at end of text");
        return NULL;
    }
    w->param = 1;
    w->symbol = !isletter(*p) && !isdigitchar(*p);
    if (w->symbol) {
        w->name[0] = *p;
        w->name[1] = 0;
        p++;
        return w->name[0] == '\'' ? readhexbyte(p, end, &w->param) : p;
    }
    int n = 0;
    for (; more(p, end) && isletter(*p); p++) {
        if (n == WORDMAX) {
            w->name[n] = 0;
            diaglog("Invalid RTF control word <\\%s> longer than %d chars", w->name, WORDMAX + 1);
            return NULL;
        }
        w->name[n++] = *p;
    }
    w->name[n] = 0;
    if (more(p, end) && (isdigitchar(*p) || *p == '-'))
        p = readnumber(p, end, &w->param);
    if (more(p, end) && *p == ' ')
        p++;
    return p;
}

/* ---- runs ---- */

/* The segment that takes a character at pos: seg itself, unless a nested
   group has added segments after it or its run does not end directly
   before pos; then a new segment in seg's formatting, so that list order
   stays text order. */
static textsegment *segmentat(textsegment *seg, const char *pos)
{
    if (seg->next || (seg->text && seg->text + seg->length != pos))
        return newtextsegment(seg);
    return seg;
}

/* The associated font and size a run takes from its first character. */
static void firstcharfont(textsegment *seg, unsigned char byte, int doublebyte)
{
    if (!(seg->fieldflags & sf_fontset) && seg->charset != sc_none) {
        if (doublebyte)
            seg->font = seg->dbcsfont;
        else
            seg->font = byte >= 0x80 ? seg->highfont : seg->lowfont;
    }
    if (!(seg->fieldflags & sf_sizeset) && seg->assocsize > 0)
        seg->size = seg->assocsize;
}

static void startrun(textsegment *seg, char *at, int doublebyte)
{
    seg->text = at;
    seg->length = 1;
    firstcharfont(seg, (unsigned char)*at, doublebyte);
}

static textsegment *plainchar(textsegment *seg, char *p)
{
    seg = segmentat(seg, p);
    if (!seg)
        return NULL;
    if (seg->caps && *p >= 'a' && *p <= 'z')
        *p = (char)(*p - 'a' + 'A');
    if (seg->text)
        seg->length++;
    else
        startrun(seg, p, 0);
    return seg;
}

/* The escape of size bytes at esc stands for byte: the byte goes over the
   escape's last byte and the run moves right to end just before it. */
static textsegment *escapechar(textsegment *seg, char *esc, int size, char byte, int doublebyte)
{
    seg = segmentat(seg, esc);
    if (!seg)
        return NULL;
    char *last = esc + size - 1;
    *last = byte;
    if (!seg->text) {
        startrun(seg, last, doublebyte);
        return seg;
    }
    memmove(seg->text + size - 1, seg->text, (size_t)seg->length);
    seg->text += size - 1;
    seg->length++;
    return seg;
}

/* ---- control words ---- */

enum segwordkind {
    wk_field, wk_fldinst, wk_fldrslt, wk_f, wk_af, wk_loch, wk_hich, wk_dbch,
    wk_b, wk_i, wk_super, wk_sub, wk_nosupersub, wk_afs, wk_fs, wk_cf, wk_ul,
    wk_ulnone, wk_strike, wk_caps, wk_rtlch, wk_ltrch, wk_plain, wk_pard
};

static const struct {
    const char *name;
    segwordkind kind;
} wordtable[] = {
    {"field", wk_field}, {"fldinst", wk_fldinst}, {"fldrslt", wk_fldrslt},
    {"f", wk_f}, {"af", wk_af}, {"loch", wk_loch}, {"hich", wk_hich},
    {"dbch", wk_dbch}, {"b", wk_b}, {"i", wk_i}, {"super", wk_super},
    {"sub", wk_sub}, {"nosupersub", wk_nosupersub}, {"afs", wk_afs},
    {"fs", wk_fs}, {"cf", wk_cf}, {"ul", wk_ul}, {"ulnone", wk_ulnone},
    {"strike", wk_strike}, {"caps", wk_caps}, {"rtlch", wk_rtlch},
    {"ltrch", wk_ltrch}, {"plain", wk_plain}, {"pard", wk_pard},
    {"secd", wk_pard},
};

static void clearcharformat(textsegment *seg)
{
    seg->script = ss_normal;
    seg->bold = 0;
    seg->italic = 0;
    seg->colour = 0;
    seg->underline = 0;
    seg->strike = 0;
    seg->caps = 0;
    seg->righttoleft = 0;
}

static void associatedfont(textsegment *seg, int font)
{
    switch (seg->charset) {
    case sc_dbch:
        seg->dbcsfont = font;
        break;
    case sc_hich:
        seg->highfont = font;
        break;
    case sc_none:
        seg->charset = sc_assoc;
        seg->lowfont = font;
        break;
    default:
        seg->lowfont = font;
        break;
    }
}

static void applyword(textsegment *seg, segwordkind kind, int param)
{
    switch (kind) {
    case wk_field: seg->fieldflags |= sf_field; break;
    case wk_fldinst: seg->fieldflags |= sf_fldinst; break;
    case wk_fldrslt: seg->fieldflags |= sf_fldrslt; break;
    case wk_f:
        seg->font = param;
        seg->fieldflags |= sf_fontset;
        break;
    case wk_af: associatedfont(seg, param); break;
    case wk_loch: seg->charset = sc_loch; break;
    case wk_hich: seg->charset = sc_hich; break;
    case wk_dbch: seg->charset = sc_dbch; break;
    case wk_b: seg->bold = param; break;
    case wk_i: seg->italic = param; break;
    case wk_super: seg->script = ss_super; break;
    case wk_sub: seg->script = ss_sub; break;
    case wk_nosupersub: seg->script = ss_normal; break;
    case wk_afs: seg->assocsize = param; break;
    case wk_fs:
        seg->size = param;
        seg->fieldflags |= sf_sizeset;
        break;
    case wk_cf: seg->colour = param; break;
    case wk_ul: seg->underline = param; break;
    case wk_ulnone: seg->underline = 0; break;
    case wk_strike: seg->strike = param; break;
    case wk_caps: seg->caps = param; break;
    case wk_rtlch: seg->righttoleft = param; break;
    case wk_ltrch:
        if (param != 0)
            seg->righttoleft = 0;
        break;
    case wk_plain:
        seg->font = defaultfont;
        seg->size = defaultfontsize;
        clearcharformat(seg);
        break;
    case wk_pard: clearcharformat(seg); break;
    }
}

/* A formatting word: the run so far keeps its formatting, what follows
   gets a segment of its own. */
static textsegment *formatword(textsegment *seg, const segword *w)
{
    size_t i = 0;
    while (i < sizeof wordtable / sizeof wordtable[0] && strcmp(wordtable[i].name, w->name) != 0)
        i++;
    if (seg->text) {
        seg = newtextsegment(seg);
        if (!seg)
            return NULL;
    }
    if (i == sizeof wordtable / sizeof wordtable[0]) {
        diaglog("RTF control word <\\%s> used, not supported", w->name);
        return NULL;
    }
    applyword(seg, wordtable[i].kind, w->param);
    return seg;
}

/* The control word or symbol whose backslash is at p; returns the position
   after it, or null after a diagnostics line. */
static char *controlword(textsegment **seg, char *p, const char *end)
{
    segword w;
    char *after = readword(p + 1, end, &w);
    if (!after)
        return NULL;
    char symbol = w.symbol ? w.name[0] : 0;
    if (symbol == '\'') {
        /* Another escape directly after this one makes a double-byte
           character; in Unicode mode every character is two escaped bytes,
           and a zero high byte means a single-byte one. */
        int doublebyte = unicodemode ? !startswith(after, end, "\\'00") : startswith(after, end, "\\'");
        *seg = escapechar(*seg, p, (int)(after - p), (char)w.param, doublebyte);
    } else if (symbol == '\\' || symbol == '{' || symbol == '}') {
        *seg = escapechar(*seg, p, 2, symbol, 0);
    } else {
        *seg = formatword(*seg, &w);
    }
    return *seg ? after : NULL;
}

/* ---- fields ---- */

static textsegment *firstwithflag(textsegment *seg, int flag)
{
    while (seg && !(seg->fieldflags & flag))
        seg = seg->next;
    return seg;
}

/* Where word begins in the run, or -1. */
static int findinrun(const char *text, int length, const char *word)
{
    int n = (int)strlen(word);
    for (int i = 0; i + n <= length; i++)
        if (memcmp(text + i, word, (size_t)n) == 0)
            return i;
    return -1;
}

/* {\field{\fldinst SYMBOL n ...}{\fldrslt ...}}: seg becomes character n
   in the \fldrslt segment's font and size, where the instruction's text
   was. */
static int fieldstep(textsegment *seg)
{
    textsegment *inst = firstwithflag(seg, sf_fldinst);
    if (!inst) {
        diaglog("RTF \\field is missing \\fldinst");
        return 0;
    }
    if (!inst->text) {
        diaglog("RTF \\fldinst is missing text");
        return 0;
    }
    char *runend = inst->text + inst->length;
    int symbol = findinrun(inst->text, inst->length, "SYMBOL");
    if (symbol < 0) {
        diaglog("RTF \\fldinst \"%.*s\" unknown", inst->length, inst->text);
        return 0;
    }
    char *digit = inst->text + symbol + 6;
    while (digit < runend && !isdigitchar(*digit))
        digit++;
    if (digit == runend) {
        diaglog("RTF \\fldinst SYMBOL is missing number");
        return 0;
    }
    int number;
    readnumber(digit, runend, &number);
    char *at = inst->text;
    inst->text = NULL;
    inst->length = 0;
    seg->text = at;
    at[0] = (char)number;
    seg->length = 1;
    if (unicodemode) {
        at[1] = 0;
        seg->length = 2;
    }
    textsegment *result = firstwithflag(seg, sf_fldrslt);
    if (!result) {
        diaglog("RTF \\field is missing \\fldrslt");
        return 0;
    }
    seg->font = result->font;
    seg->size = result->size;
    return 1;
}

/* Groups open in the splitting under way (main thread only). */
static int groupdepth;

static char *splitgroup(char *start, char *end, textsegment *parent)
{
    if (groupdepth + 1 >= RTFGROUPDEPTH) {
        diaglog("RTF groups nested deeper than %d levels", RTFGROUPDEPTH);
        return NULL;
    }
    groupdepth++;
    char *p = splitsegments(start, end, parent);
    groupdepth--;
    return p;
}

char *splitsegments(char *start, char *end, textsegment *parent)
{
    textsegment *seg = newtextsegment(parent);
    if (!seg)
        return NULL;
    char *p = start;
    while (more(p, end)) {
        if (*p == '}') {
            if (!parent) {
                p++;
                continue;
            }
            if ((seg->fieldflags & sf_field) && !fieldstep(seg))
                return NULL;
            return p + 1;
        }
        if (*p == '{')
            p = splitgroup(p + 1, end, seg);
        else if (*p == '\\')
            p = controlword(&seg, p, end);
        else if ((seg = plainchar(seg, p)) != NULL)
            p++;
        else
            p = NULL;
        if (!p)
            return NULL;
    }
    return p;
}

/* ---- fonts and measuring ---- */

fontnode *segmentfontentry(textsegment *seg)
{
    if (seg->fontentry)
        return seg->fontentry;
    for (fontnode *f = fonttable; f; f = f->next)
        if (f->number == seg->font)
            return seg->fontentry = f;
    return NULL;
}

int samesegmentstyle(const textsegment *a, const textsegment *b)
{
    return a->size == b->size && a->bold == b->bold && a->italic == b->italic &&
           a->script == b->script && a->colour == b->colour &&
           a->underline == b->underline && a->strike == b->strike &&
           a->fieldflags == b->fieldflags;
}

void mergesegments(textsegment *seg, textsegment *next)
{
    memmove(seg->text + seg->length, next->text, (size_t)next->length);
    next->text = seg->text;
    next->length += seg->length;
    seg->text = NULL;
    seg->length = 0;
}

HFONT makesegmentfont(textsegment *seg, const fontnode *entry, const frameelem *frame,
                      int screenheight, int proofquality)
{
    int size = seg->size;
    if (seg->script == ss_super || seg->script == ss_sub)
        size /= 2;
    float widthmul = frame->fontmultipliers[0];
    float heightmul = frame->fontmultipliers[1];
    int height = MulDiv((int)(size * heightmul), screenheight / 8, 72);
    /* Width 0 keeps the font's own aspect; a zero height multiplier gives
       no height to scale a width from. */
    int width = heightmul != 0.0f ? (int)(height * widthmul / heightmul) : 0;
    seg->gdifont = CreateFontA(-height, width, 0, 0, seg->bold ? FW_BOLD : FW_NORMAL,
                               seg->italic != 0, seg->underline != 0, seg->strike != 0,
                               (DWORD)entry->charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               proofquality ? PROOF_QUALITY : DRAFT_QUALITY,
                               (DWORD)(entry->pitch | entry->family), entry->face);
    return seg->gdifont;
}

static void logextentfailure(void)
{
    DWORD code = GetLastError();
    char *text = lasterrortext();
    diaglog("GetTextExtentPoint32 failed [%x], %s", (unsigned)code, text ? text : "");
    if (text)
        LocalFree(text);
}

int measuresegment(HDC dc, textsegment *seg)
{
    SIZE extent = {0, 0};
    BOOL ok;
    if (unicodemode) {
        if (!seg->widecopy) {
            /* The run may start at an odd address: the wide calls get an
               aligned copy. */
            seg->widecopy = malloc((size_t)seg->length + sizeof(WCHAR));
            if (!seg->widecopy)
                return 0;
            memcpy(seg->widecopy, seg->text, (size_t)seg->length);
        }
        ok = GetTextExtentPoint32W(dc, (const WCHAR *)seg->widecopy, seg->length / 2, &extent);
    } else {
        ok = GetTextExtentPoint32A(dc, seg->text, seg->length, &extent);
    }
    if (!ok)
        logextentfailure();
    seg->width = extent.cx;
    return 1;
}

/* ---- width estimate ---- */

/* The width of seg's run in its own font with frame's multipliers, or -1
   after a diagnostics line.  dc gets font back. */
static int runwidth(HDC dc, textsegment *seg, const fontnode *entry, const frameelem *frame, HFONT font)
{
    HFONT made = makesegmentfont(seg, entry, frame, displaymode.height,
                                 (job.methodofdisplay & md_proofqualityfonts) != 0);
    if (!made) {
        diaglog("Font creation failed, <%s>", entry->face);
        return -1;
    }
    HGDIOBJ previous = SelectObject(dc, made);
    if (!previous || previous == HGDI_ERROR) {
        diaglog("Font selection failed (%x)", (unsigned)(UINT_PTR)previous);
        DeleteObject(made);
        seg->gdifont = NULL;
        return -1;
    }
    int measured = measuresegment(dc, seg);
    free(seg->widecopy);
    seg->widecopy = NULL;
    SelectObject(dc, font);
    DeleteObject(made);
    seg->gdifont = NULL;
    if (!measured) {
        diaglog("Unicode aligned text mallocate error");
        return -1;
    }
    return seg->width;
}

/* The width of the segments in segmentlist, or -1 after a diagnostics
   line. */
static int segmentswidth(HDC dc, const frameelem *frame, HFONT font)
{
    int sum = 0;
    for (textsegment *seg = segmentlist; seg; seg = seg->next) {
        if (!seg->text)
            continue;
        fontnode *entry = segmentfontentry(seg);
        if (!entry) {
            diaglog("Font number %d not found in font table!", seg->font);
            return -1;
        }
        textsegment *next = seg->next;
        if (next && next->text && next->font == seg->font && samesegmentstyle(seg, next)) {
            mergesegments(seg, next);
            continue;
        }
        int width = runwidth(dc, seg, entry, frame, font);
        if (width < 0)
            return -1;
        sum += width;
    }
    return sum;
}

int widthestimate(HDC dc, frameelem *frame, HFONT font)
{
    if (!frame || !(frame->flags2 & if_nowrap))
        return 0;
    int rest = widthestimate(dc, frame->next, font);
    if (frame->flags2 & if_prosecursor)
        return rest;
    textsegment *saved = segmentlist;
    segmentlist = NULL;
    int length = frame->text && frame->textlength > 0 ? frame->textlength : 0;
    char *buffer = (char *)malloc((size_t)length + 1);
    if (!buffer) {
        diaglog("Error mallocing temp. widthestimate buffer of %d bytes", length + 1);
        restoresegments(NULL, saved);
        return 0;
    }
    if (length)
        memcpy(buffer, frame->text, (size_t)length);
    buffer[length] = 0;
    int width = splitsegments(buffer, buffer + length, NULL) ? segmentswidth(dc, frame, font) : -1;
    restoresegments(buffer, saved);
    return width < 0 ? 0 : width + rest;
}

void restoresegments(char *buffer, textsegment *saved)
{
    free(buffer);
    freetbl(&segmentlist);
    segmentlist = saved;
}

/* ---- plain text ---- */

void striprtf(char *text)
{
    if (!text)
        return;
    size_t length = strlen(text);
    char *copy = (char *)malloc(length + 1);
    if (!copy) {
        diaglog("Error mallocing temp. striprtf buffer of %d bytes", (int)(length + 1));
        return;
    }
    memcpy(copy, text, length + 1);
    freetbl(&segmentlist);
    splitsegments(copy, copy + length, NULL);
    size_t total = 0;
    for (textsegment *seg = segmentlist; seg; seg = seg->next)
        total += (size_t)seg->length;
    /* Every code takes more bytes than it leaves, so the plain text and
       its terminator fit where the text was. */
    if (total < length) {
        char *out = text;
        for (textsegment *seg = segmentlist; seg; seg = seg->next) {
            memcpy(out, seg->text, (size_t)seg->length);
            out += seg->length;
        }
        out[0] = 0;
        if (unicodemode)
            out[1] = 0;
    }
    /* The segments point into the copy: none may outlive it. */
    free(copy);
    freetbl(&segmentlist);
}

/* ---- the UTF-16 form shell/unimarkup.cpp reads ---- */

/* Appends one code point as UTF-8; returns the bytes written. */
static int pututf8(unsigned cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
}

/* Writes the plain text of src to dst (which may be src: the output never
   grows past the input, since every escape is longer than what it makes,
   \u and \' included).  Groups and control words are dropped, \u code
   points and \'hh bytes (in the ANSI code page) kept as UTF-8. */
static void plaintext(const char *src, char *dst)
{
    const char *s = src;
    char *d = dst;
    while (*s) {
        char c = *s;
        if (c == '{' || c == '}') {
            s++;
            continue;
        }
        if (c != '\\') {
            *d++ = *s++;
            continue;
        }
        s++;
        if (*s == '\\' || *s == '{' || *s == '}') {
            *d++ = *s++;
        } else if (*s == '\'' && hexdigit(s[1]) >= 0 && hexdigit(s[2]) >= 0) {
            char byte = (char)(hexdigit(s[1]) * 16 + hexdigit(s[2]));
            WCHAR w;
            if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &w, 1) == 1)
                d += pututf8(w, d);
            s += 3;
        } else if (isletter(*s)) {
            char word[32];
            int n = 0;
            while (isletter(*s)) {
                if (n < (int)sizeof word - 1)
                    word[n++] = *s;
                s++;
            }
            word[n] = 0;
            int hasparam = *s == '-' || isdigitchar(*s);
            long param = hasparam ? strtol(s, (char **)&s, 10) : 0;
            if (*s == ' ')
                s++;
            if (strcmp(word, "u") == 0 && hasparam) {
                d += pututf8((unsigned)(param < 0 ? param + 65536 : param) & 0xFFFF, d);
                /* One fallback character follows for readers without \u. */
                if (s[0] == '\\' && s[1] == '\'' && s[2] && s[3])
                    s += 4;
                else if (*s && *s != '\\' && *s != '{' && *s != '}')
                    s++;
            } else if (strcmp(word, "tab") == 0) {
                *d++ = '\t';
            }
        } else if (*s) {
            s++;    /* a control symbol such as \~ or \- */
        }
    }
    *d = 0;
}

/* The bytes of quoted text in the Unicode form the RTF converter and the
   macros write, where every character is two bytes: a plain character
   with \'hh (its high byte) right after it, or two escapes \'ll\'hh.
   Groups and control words are dropped.  The byte count, or -1 when the
   text is not in that form (a plain character without its high byte, a
   \u word, an odd count). */
static int unicodebytes(const char *src, char *dst)
{
    const char *s = src;
    int n = 0;
    while (*s) {
        char c = *s;
        if (c == '{' || c == '}') {
            s++;
            continue;
        }
        if (c != '\\' || s[1] == '\\' || s[1] == '{' || s[1] == '}') {
            s += c == '\\' ? 2 : 1;
            dst[n++] = c == '\\' ? s[-1] : c;
            if (s[0] != '\\' || s[1] != '\'')
                return -1;
            continue;
        }
        s++;
        if (*s == '\'' && hexdigit(s[1]) >= 0 && hexdigit(s[2]) >= 0) {
            dst[n++] = (char)(hexdigit(s[1]) * 16 + hexdigit(s[2]));
            s += 3;
        } else if (isletter(*s)) {
            const char *word = s;
            while (isletter(*s))
                s++;
            if (s - word == 1 && *word == 'u')
                return -1;
            if (*s == '-' || isdigitchar(*s))
                strtol(s, (char **)&s, 10);
            if (*s == ' ')
                s++;
        } else if (*s) {
            s++;    /* a control symbol such as \~ or \- */
        }
    }
    return n % 2 ? -1 : n;
}

/* A text in that form as UTF-16 in out (cut to outlen - 1 units, always
   terminated); the units written, or -1 when the text is not in that form
   (or memory runs out). */
static int unicodeunits(const char *text, WCHAR *out, size_t outlen)
{
    char *bytes = (char *)malloc(strlen(text) + 1);
    if (!bytes)
        return -1;
    int n = unicodebytes(text, bytes);
    if (n < 0) {
        free(bytes);
        return -1;
    }
    size_t units = (size_t)n / 2;
    if (units >= outlen)
        units = outlen - 1;
    size_t k = 0;
    for (; k < units; k++) {
        out[k] = (WCHAR)((unsigned char)bytes[2 * k] | (unsigned char)bytes[2 * k + 1] << 8);
        if (!out[k])
            break;
    }
    out[k] = 0;
    free(bytes);
    return (int)k;
}

int striprtfwide(const char *text, WCHAR *out, size_t outlen)
{
    if (outlen == 0)
        return -1;
    out[0] = 0;
    if (unicodemode) {
        int units = unicodeunits(text, out, outlen);
        if (units >= 0)
            return units;
    }
    size_t len = strlen(text);
    char *plain = (char *)malloc(len + 1);
    if (!plain)
        return -1;
    plaintext(text, plain);
    int n = plain[0] ? MultiByteToWideChar(CP_UTF8, 0, plain, -1, out, (int)outlen) : 1;
    free(plain);
    if (n == 0) {
        out[0] = 0;
        return -1;
    }
    return n - 1;
}
