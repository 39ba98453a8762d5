/*
 * rtfconvert.cpp: the RTF converter.  Turns a rich-text item file (or a
 * built-in RCDATA resource) into plain item text, "rtfparsed.itm": plain
 * characters outside quoted text; inside quoted text the RTF control words
 * that frame drawing understands, opened by the formatting in force where
 * the quote began.  On the way it builds the font and colour tables and the
 * document defaults that rendering and the keyword handlers use for the
 * whole job, turns word-processor curly double quotes into straight ones
 * and, in Unicode mode, writes non-ASCII text in the escaped form that the
 * Unicode code path reads back.
 *
 * Owns fonttable, colortable, the defaults and the converter's state below
 * (the output file, the quote and code-page state, the last font seen).
 * Main thread only; no locks.
 */
#include "itemlang/rtfconvert.h"
#include "common/tables.h"
#include "common/utf8file.h"
#include "shell/diag.h"
#include "shell/vorn.h"

#include "common/strutil.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#define RTFSIGNATURE "{\\rtf"
#define UNSET (-1)              /* a value that no word has set */
#define WIDEUNITS 20            /* UTF-16 units from one or two \' bytes */
#define RTFWORDLEN 32           /* a control word's letters with the terminator */

fontnode *fonttable;
colornode *colortable;
int defaultfont, feedbackfont, defaultfontsize;
int rtfhasunicode;
int ignorertf;

/* The last \fN seen before any text was written: the font of feedback
   and screen messages.  Kept from one conversion to the next. */
static int rtflastfont;
static int rtfquoted;           /* inside quoted text */
static int rtfcodepage;         /* \ansicpgN; 0 is the system's ANSI code page */
static FILE *parsedfile;
static char parsedpath[PATHBUFLEN];     /* where the output was written */
static WCHAR pendinghigh;       /* a body \u high surrogate awaiting its low half */

/* What a group reads with. */
enum rtfstate {
    st_body = 0,
    st_fonttable = 1,
    st_colortable = 2,
    st_skip = 3,
    st_fieldinst = 4,           /* a field instruction inside quoted text */
    st_fallback = 5             /* the fallback characters of a \u */
};

/* The formatting a group remembers, UNSET where unset. */
struct rtfformat {
    int font, size, bold, italic, color, underline, strike, caps, supersub, rtl;
};

/* One group being read: the state, the formatting, the \uc count and how
   many fallback characters are still to skip, and in the font and colour
   tables the entry that the group's words fill. */
struct rtfgroupstate {
    int state;
    rtfformat format;
    const rtfformat *enclosing;
    int fallback;
    int skipping;
    fontnode *font;
    colornode *color;
};

/* One control word or symbol as read from the source. */
struct rtfword {
    char name[RTFWORDLEN];      /* the letters, or the symbol's one character */
    int symbol;
    int value;                  /* the number, 1 without one; \' its byte */
    int delimited;              /* a blank ended it */
    int numbered;               /* a number followed the letters */
    int negative;               /* the number had a minus sign */
    const char *start, *after;  /* the word as it stood */
};

/* The code page of a font: by character set first, then by a text in the
   face name. */
struct codepagerow {
    int codepage;
    int charset;                /* -1: none */
    const char *facetext;       /* null: none */
};

static const codepagerow rtfcodepages[] = {
    {1252, 0, NULL},           {932, 128, "SHIFTJIS"},   {949, 129, "HANGUL"},
    {936, 134, "GB2312"},      {950, 136, "CHINESEBIG5"}, {1253, 161, "GREEK"},
    {1254, 162, "TURKISH"},    {1255, 177, "HEBREW"},    {1256, 178, "ARABIC"},
    {1257, 186, "BALTIC"},     {1251, 204, "RUSSIAN"},   {874, 222, "THAI"},
    {1250, 238, NULL},         {1258, 163, "Vietnamese"}, {936, -1, "SimSun"},
    {950, -1, "MingLiU"},      {1251, -1, "Cyrillic"},   {57004, -1, "Tamil"},
    {57002, -1, "Nepali"},     {57002, -1, "Konkani"},   {57002, -1, "Hindi"},
    {57006, -1, "Assamese"},   {57003, -1, "Bengali"},   {57010, -1, "Gujarati"},
    {57008, -1, "Kannada"},    {57009, -1, "Malayalam"}, {57007, -1, "Oriya"},
    {57002, -1, "Marathi"},    {57011, -1, "Punjabi"},   {57005, -1, "Telugu"},
    {57002, -1, "Sanskrit"},   {932, -1, "Japan"},       {949, -1, "Korean"},
};

/* Family words of the font table and their codes. */
static const struct {
    const char *name;
    int family;
} families[] = {
    {"fnil", 0},    {"froman", 16}, {"fswiss", 32}, {"fmodern", 48},
    {"fscript", 64}, {"fdecor", 80}, {"ftech", 96},  {"fbidi", 112},
};

/* Words that may stand in quoted text; frame drawing reads them. */
static const char *const quotedwords[] = {
    "f",    "b",    "i",     "fs",    "cf",     "ul",     "'",      "ulnone", "strike",
    "caps", "rtlch", "ltrch", "plain", "pard",   "\\",     "{",      "}",      "fldrslt",
    "secd", "field", "fldinst", "af", "afs",    "loch",   "hich",   "dbch",
};

/* Paragraph and language words that mean nothing to items. */
static const char *const ignoredwords[] = {
    "widowctrl", "nowidctlpar", "widctlpar", "ql",  "qr",  "qj",   "qc",    "fi",
    "li",        "ri",          "faauto",    "lin", "rin", "itap", "cgrid",
};

static int isletter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static int isdigitchar(char c)
{
    return c >= '0' && c <= '9';
}

static int inlist(const char *name, const char *const *list, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (strcmp(name, list[i]) == 0)
            return 1;
    return 0;
}

static int is(const rtfword *w, const char *name)
{
    return strcmp(w->name, name) == 0;
}

/* \\, \{ and \}: the characters that stand for themselves. */
static int isescapedchar(const rtfword *w)
{
    return w->symbol && (w->name[0] == '\\' || w->name[0] == '{' || w->name[0] == '}');
}

/* ---- writing ---- */

static int flushhigh(void);

static int writebytes(const char *bytes, size_t count, const char *message)
{
    if (pendinghigh && !flushhigh())
        return 0;
    if (fwrite(bytes, 1, count, parsedfile) != count) {
        diaglog("%s", message);
        return 0;
    }
    return 1;
}

static int writetext(const char *text, const char *message)
{
    return writebytes(text, strlen(text), message);
}

/* The "\'00" that follows every character of quoted text in Unicode mode,
   making it a UTF-16 unit. */
static int widepad(const char *message)
{
    if (!unicodemode || !rtfquoted)
        return 1;
    return writetext("\\'00", message);
}

static int rtfwriteword(const char *word)
{
    return writetext(word, "Error writing remembered boolean control word to RTF parsed file");
}

static int rtfwriteint(const char *format, int value)
{
    char word[32];
    int n = snprintf(word, sizeof word, format, value);
    if (n < 0 || (size_t)n >= sizeof word || fwrite(word, 1, (size_t)n, parsedfile) != (size_t)n) {
        diaglog("%s", "Error writing remembered int control word to RTF parsed file");
        return 0;
    }
    return 1;
}

/* UTF-16 units as UTF-8. */
static int writeutf8(const WCHAR *units, int count)
{
    char bytes[WIDEUNITS * 3 + 4];
    int n = WideCharToMultiByte(CP_UTF8, 0, units, count, bytes, (int)sizeof bytes, NULL, NULL);
    if (n <= 0) {
        diaglog("%s", "Error writing UTF-8 to RTF parsed file");
        return 0;
    }
    return writebytes(bytes, (size_t)n, "Error writing UTF-8 to RTF parsed file");
}

/* A high surrogate that found no low one: written alone, as it came. */
static int flushhigh(void)
{
    WCHAR unit = pendinghigh;
    pendinghigh = 0;
    return writeutf8(&unit, 1);
}

/* One \u unit of body text as UTF-8.  A surrogate pair arrives as two \u
   words (with their fallback characters between them) and must become one
   four-byte sequence, so a high surrogate waits for the next unit. */
static int writebodyunit(WCHAR unit)
{
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (pendinghigh && !flushhigh())
            return 0;
        pendinghigh = unit;
        return 1;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && pendinghigh) {
        WCHAR pair[2] = {pendinghigh, unit};
        pendinghigh = 0;
        return writeutf8(pair, 2);
    }
    return writeutf8(&unit, 1);
}

/* One UTF-16 unit in the escaped form of quoted text: low byte, high byte. */
static int writeunit(unsigned unit)
{
    char text[16];
    snprintf(text, sizeof text, "\\'%02x\\'%02x", unit & 0xFF, (unit >> 8) & 0xFF);
    return writetext(text, "Error writing unicode to RTF parsed file");
}

/* ---- formatting ---- */

static void rtfcopystate(rtfformat *to, const rtfformat *from, int withfont)
{
    int font = to->font, size = to->size;
    if (from) {
        *to = *from;
    } else {
        to->bold = to->italic = to->color = to->underline = UNSET;
        to->strike = to->caps = to->supersub = to->rtl = UNSET;
        to->font = to->size = UNSET;
    }
    if (!withfont) {
        to->font = font;
        to->size = size;
    }
}

/* The opening of a quoted text: a brace and the formatting in force, so
   that the text looks as it did in the word processor.  The brace stays
   open; readers of quoted text accept that. */
static int rtfopenquote(const rtfformat *f)
{
    if (!writetext("{", "Error writing token open bracket to RTF parsed file"))
        return 0;
    if (f->font != UNSET && f->font != defaultfont && !rtfwriteint("\\f%d ", f->font))
        return 0;
    if (f->size != UNSET && f->size != defaultfontsize && !rtfwriteint("\\fs%d ", f->size))
        return 0;
    const char *words[] = {
        f->bold == 1 ? "\\b " : NULL,
        f->italic == 1 ? "\\i " : NULL,
        f->supersub == 1 ? "\\super " : f->supersub == 2 ? "\\sub " : NULL,
    };
    for (const char *w : words)
        if (w && !rtfwriteword(w))
            return 0;
    if (f->color != UNSET && f->color != 0 && !rtfwriteint("\\cf%d ", f->color))
        return 0;
    const char *after[] = {
        f->underline == 1 ? "\\ul " : NULL,
        f->strike == 1 ? "\\strike " : NULL,
        f->caps == 1 ? "\\caps " : NULL,
    };
    for (const char *w : after)
        if (w && !rtfwriteword(w))
            return 0;
    return 1;
}

/* A double-quote character, however it was written: it opens or closes
   quoted text. */
static int doublequote(const rtfgroupstate *g, const char *message)
{
    if (!writetext("\"", message))
        return 0;
    rtfquoted = !rtfquoted;
    return !rtfquoted || rtfopenquote(&g->format);
}

/* The fallback characters of a \u follow; they are skipped. */
static void armfallback(rtfgroupstate *g)
{
    g->skipping = g->fallback;
    if (g->skipping > 0)
        g->state = st_fallback;
}

/* ---- fonts and code pages ---- */

static const fontnode *findfont(int number)
{
    for (const fontnode *f = fonttable; f; f = f->next)
        if (f->number == number)
            return f;
    return NULL;
}

/* The font in force: the group's, else the document's default. */
static const fontnode *currentfont(const rtfgroupstate *g)
{
    return findfont(g->format.font != UNSET ? g->format.font : defaultfont);
}

/* Where the second text occurs in the first, compared over at most the
   first 64 characters of each without regard to case; null when it does
   not (or for a null text). */
static const char *stristr(const char *text, const char *find)
{
    if (!text || !find)
        return NULL;
    char a[RTFFACELEN + 1], b[RTFFACELEN + 1];
    snprintf(a, sizeof a, "%s", text);
    snprintf(b, sizeof b, "%s", find);
    for (char *p = a; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    for (char *p = b; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    const char *at = strstr(a, b);
    return at ? text + (at - a) : NULL;
}

static UINT fontcodepage(const fontnode *font)
{
    if (!font)
        return (UINT)rtfcodepage;
    for (const codepagerow &row : rtfcodepages)
        if (row.charset == font->charset)
            return (UINT)row.codepage;
    for (const codepagerow &row : rtfcodepages)
        if (row.facetext && stristr(font->face, row.facetext))
            return (UINT)row.codepage;
    return (UINT)rtfcodepage;
}

/* The character sets whose fonts use \'93 and \'94 as lead bytes. */
static int doublebytecharset(const fontnode *font)
{
    if (!font)
        return 0;
    int c = font->charset;
    return c == 128 || c == 129 || c == 134 || c == 136;
}

/* ---- reading a control word ---- */

/* Reads the word after the backslash at p (which is not at the end and not
   followed by a line break).  Null after a diagnostics line. */
static const char *readword(const char *p, const char *end, rtfword *w)
{
    w->start = p;
    w->value = 1;
    w->delimited = 0;
    w->numbered = 0;
    w->negative = 0;
    const char *q = p + 1;
    char c = *q;
    if (!isletter(c) && !isdigitchar(c)) {
        w->symbol = 1;
        w->name[0] = c;
        w->name[1] = 0;
        q++;
        if (c == '\'') {
            /* Its hexadecimal digits, never read past the end. */
            int value = 0;
            for (int i = 0; i < 2 && q < end && hexdigit(*q) >= 0; i++, q++)
                value = value * 16 + hexdigit(*q);
            w->value = value;
        }
        w->after = q;
        return q;
    }
    w->symbol = 0;
    size_t len = 0;
    w->name[len++] = *q++;
    while (q < end && isletter(*q)) {
        if (len == RTFWORDLEN - 1) {
            w->name[len] = 0;
            diaglog("Invalid RTF control word <\\%s> longer than %d chars", w->name, RTFWORDLEN);
            return NULL;
        }
        w->name[len++] = *q++;
    }
    w->name[len] = 0;
    if (q < end && (*q == '-' || isdigitchar(*q))) {
        w->negative = *q == '-';
        w->numbered = 1;
        if (w->negative)
            q++;
        /* A number too large for an int keeps the largest one. */
        long long value = 0;
        for (; q < end && isdigitchar(*q); q++)
            if (value <= INT_MAX)
                value = value * 10 + (*q - '0');
        if (value > INT_MAX)
            value = INT_MAX;
        w->value = w->negative ? (int)-value : (int)value;
        if (w->value < 0)
            w->value += 65536;
    }
    if (q < end && *q == ' ') {
        q++;
        w->delimited = 1;
    }
    w->after = q;
    return q;
}

/* ---- the font and colour tables ---- */

static int appendface(fontnode *font, char c)
{
    size_t len = strlen(font->face);
    if (len >= RTFFACELEN) {
        diaglog("Font face name too long <%s>", font->face);
        return 0;
    }
    font->face[len] = c;
    font->face[len + 1] = 0;
    return 1;
}

static fontnode *newfont(void)
{
    fontnode *font = (fontnode *)buildtbl(&fonttable, sizeof(fontnode));
    if (!font)
        diaglog("%s", "Error building RTF font table");
    return font;
}

static colornode *newcolor(void)
{
    colornode *color = (colornode *)buildtbl(&colortable, sizeof(colornode));
    if (!color)
        diaglog("%s", "Error building RTF color table");
    return color;
}

static int fonttableword(rtfgroupstate *g, const rtfword *w)
{
    fontnode *font = g->font;
    if (!font)
        return 1;
    if (w->symbol)
        return w->name[0] != '\'' || appendface(font, (char)w->value);
    if (is(w, "f"))
        font->number = w->value;
    else if (is(w, "fcharset"))
        font->charset = w->value;
    else if (is(w, "fprq"))
        font->pitch = w->value;
    for (const auto &f : families)
        if (is(w, f.name))
            font->family = f.family;
    return 1;
}

static void colortableword(rtfgroupstate *g, const rtfword *w)
{
    colornode *color = g->color;
    if (!color || w->symbol)
        return;
    if (is(w, "red"))
        color->red = w->value;
    else if (is(w, "green"))
        color->green = w->value;
    else if (is(w, "blue"))
        color->blue = w->value;
}

/* ---- the body ---- */

/* What a body word did: failed, finished, or goes on to the common end;
   word_notmine: a helper left it to the next. */
enum { word_failed = -1, word_done = 0, word_goeson = 1, word_notmine = 2 };

/* The formatting words, first of all for every word. */
static void formatword(rtfgroupstate *g, const rtfword *w)
{
    if (w->symbol)
        return;
    rtfformat *f = &g->format;
    const struct {
        const char *name;
        int *field;
    } fields[] = {
        {"f", &f->font},      {"b", &f->bold},     {"i", &f->italic}, {"fs", &f->size},
        {"cf", &f->color},    {"strike", &f->strike}, {"caps", &f->caps}, {"rtlch", &f->rtl},
        {"ul", &f->underline},
    };
    for (const auto &field : fields)
        if (is(w, field.name))
            *field.field = w->value;
    if (is(w, "ulnone"))
        f->underline = 0;
    else if (is(w, "super"))
        f->supersub = 1;
    else if (is(w, "sub"))
        f->supersub = 2;
    else if (is(w, "nosupersub"))
        f->supersub = 0;
    else if (is(w, "ltrch") && w->value != 0)
        f->rtl = 0;
}

static int unicodeword(rtfgroupstate *g, const rtfword *w)
{
    rtfhasunicode = 1;
    if (w->value == 8220 || w->value == 8221) {
        armfallback(g);
        return doublequote(g, "Error writing double quote to RTF parsed file");
    }
    /* Outside Unicode mode the fallback characters stand for it. */
    if (!unicodemode)
        return 1;
    if (!rtfquoted) {
        if (!writebodyunit((WCHAR)w->value))
            return 0;
    } else if (!writeunit((unsigned)w->value)) {
        return 0;
    }
    armfallback(g);
    return 1;
}

/* A word that writes a fixed text, then in Unicode mode inside quoted text
   the "\'00" that makes it a UTF-16 unit. */
static int replaceword(const char *text, const char *message)
{
    return writetext(text, message) && widepad(message);
}

static int result(int ok)
{
    return ok ? word_done : word_failed;
}

/* The words that set the document's or the group's state. */
static int settingword(rtfgroupstate *g, const rtfword *w)
{
    if (is(w, "fldinst")) {
        if (!rtfquoted) {
            g->state = st_skip;
            return word_done;
        }
        g->state = st_fieldinst;
        return word_goeson;
    }
    if (is(w, "ansicpg"))
        rtfcodepage = w->value;
    else if (is(w, "uc"))
        g->fallback = w->value;
    else if (is(w, "deff"))
        defaultfont = w->value;
    else if (is(w, "fonttbl")) {
        g->state = st_fonttable;
        g->font = newfont();
        return result(g->font != NULL);
    } else if (is(w, "colortbl")) {
        g->state = st_colortable;
        g->color = newcolor();
        return result(g->color != NULL);
    } else if (is(w, "*") || is(w, "info") || is(w, "stylesheet") || is(w, "header")
             || is(w, "headerr") || is(w, "headerl") || is(w, "pict") || is(w, "object")
             || is(w, "nonshppict"))
        g->state = st_skip;     /* a picture's or object's data is no item text */
    else if (is(w, "cs") || is(w, "s") || is(w, "ds")
             || (!w->symbol && strncmp(w->name, "lang", 4) == 0)
             || inlist(w->name, ignoredwords, sizeof ignoredwords / sizeof ignoredwords[0]))
        ;   /* nothing to items */
    else
        return word_notmine;
    return word_done;
}

/* The words that write something in place of themselves. */
static int writingword(rtfgroupstate *g, const rtfword *w)
{
    const char *dblquote = "Error writing double quote to RTF parsed file";
    if (is(w, "u"))
        return result(unicodeword(g, w));
    if (w->symbol && w->name[0] == '\'' && (w->value == 0x93 || w->value == 0x94)
        && !nosmartquotes && !doublebytecharset(currentfont(g)))
        return result(doublequote(g, dblquote));
    if (is(w, "ldblquote") || is(w, "rdblquote"))
        return result(doublequote(g, dblquote));
    const struct {
        const char *name;
        const char *text;
        const char *message;
    } replaced[] = {
        {"lquote", "'", "Error writing quote to RTF parsed file"},
        {"rquote", "'", "Error writing quote to RTF parsed file"},
        {"tab", " ", "Error writing whitespace to RTF parsed file"},
        {"~", " ", "Error writing whitespace to RTF parsed file"},
        {"endash", "-", "Error writing endash to minus conversion to RTF parsed file"},
    };
    for (const auto &r : replaced)
        if (is(w, r.name))
            return result(replaceword(r.text, r.message));
    if (is(w, "par") || is(w, "line"))
        return result(writetext("\n", "Error writing newline to RTF parsed file"));
    return word_notmine;
}

/* A word of the body: finished here, or on to be copied or converted. */
static int bodyword(rtfgroupstate *g, const rtfword *w)
{
    formatword(g, w);
    if (is(w, "plain"))
        rtfcopystate(&g->format, g->enclosing, 1);
    else if (is(w, "pard") || is(w, "secd"))
        rtfcopystate(&g->format, g->enclosing, 0);
    else if (is(w, "f") && feedbackfont == UNSET)
        rtflastfont = w->value;
    else if (is(w, "fs") && defaultfontsize == UNSET)
        defaultfontsize = w->value;
    int done = settingword(g, w);
    if (done == word_notmine)
        done = writingword(g, w);
    if (done != word_notmine)
        return done;
    if (rtfquoted && !inlist(w->name, quotedwords, sizeof quotedwords / sizeof quotedwords[0])) {
        if (ignorertf)
            return word_done;
        diaglog("RTF control word <\\%s> used in quoted text, not supported", w->name);
        diaglog("%s", "Try checking the Ignore unknown RTF check box");
        return word_failed;
    }
    return word_goeson;
}

/* In Unicode mode a \' byte (with the \' byte right after it, a possible
   double-byte character) becomes UTF-16 in the code page of the current
   font.  Returns the position after what was read, or null. */
static const char *widensymbol(rtfgroupstate *g, const rtfword *w, const char *end)
{
    UINT codepage = fontcodepage(currentfont(g));
    char bytes[2] = {(char)w->value, 0};
    int count = 1;
    const char *p = w->after;
    if (end - p >= 2 && p[0] == '\\' && p[1] == '\'') {
        rtfword second;
        readword(p, end, &second);
        bytes[1] = (char)second.value;
        count = 2;
    }
    WCHAR units[WIDEUNITS];
    int n = MultiByteToWideChar(codepage, 0, bytes, count, units, WIDEUNITS);
    if (n <= 0) {
        for (int i = 0; i < count; i++)
            units[i] = (WCHAR)(unsigned char)bytes[i];
        n = count;
    }
    if (count == 2) {
        if (codepage == 932 && n == 2 && (units[0] < 0xD800 || units[0] > 0xDFFF)) {
            n = 1;      /* the second byte is a character of its own: read next */
        } else {
            g->state = st_fallback;
            g->skipping = 1;
        }
    }
    for (int i = 0; i < n; i++) {
        if (units[i] == 0x201C || units[i] == 0x201D) {
            if (!doublequote(g, "Error writing double quote to RTF parsed file"))
                return NULL;
        } else if (!rtfquoted) {
            return writeutf8(units + i, n - i) ? w->after : NULL;
        } else if (!writeunit(units[i])) {
            return NULL;
        }
    }
    return w->after;
}

/* The words that reach the end of the body table: copied into quoted
   text as they stood; outside it only \\, \{ and \} write anything. */
static int copyword(const rtfword *w)
{
    if (!rtfquoted) {
        if (isescapedchar(w))
            return writebytes(w->name, 1, "Error writing control char to RTF parsed file");
        return 1;
    }
    if (!writebytes(w->start, (size_t)(w->after - w->start),
                    "Error writing control word to RTF parsed file"))
        return 0;
    if (isescapedchar(w))
        return widepad("Error writing control word to RTF parsed file");
    if (!w->delimited && !(w->symbol && w->name[0] == '\''))
        return writetext(" ", "Error writing space after control word to RTF parsed file");
    return 1;
}

/* \binN: N bytes of raw data follow the word in any state; they may hold
   braces and backslashes, so they are stepped over unread.  Data that runs
   past the end leaves its group unclosed.  A negative count is no data:
   with the 65536 that other words' negative numbers get, \bin-1 would
   swallow 64 KB of the items after it. */
static const char *skipbinary(const rtfword *w, const char *end)
{
    size_t count = w->numbered && !w->negative && w->value > 0 ? (size_t)w->value : 0;
    if ((size_t)(end - w->after) < count)
        return end;
    return w->after + count;
}

/* A control word or symbol at the backslash p in the group's state;
   returns the position after it, or null. */
static const char *controlword(rtfgroupstate *g, const char *p, const char *end)
{
    rtfword w;
    if (!readword(p, end, &w))
        return NULL;
    if (!w.symbol && is(&w, "bin"))
        return skipbinary(&w, end);
    if (is(&w, "*"))
        g->state = st_skip;
    switch (g->state) {
    case st_fonttable:
        return fonttableword(g, &w) ? w.after : NULL;
    case st_colortable:
        colortableword(g, &w);
        return w.after;
    case st_skip:
        if (!is(&w, "fldinst"))
            return w.after;
        break;
    case st_fallback:
        if (--g->skipping <= 0)
            g->state = st_body;
        return w.after;
    }
    int result = bodyword(g, &w);
    if (result == word_failed)
        return NULL;
    if (result == word_done)
        return w.after;
    if (unicodemode && w.symbol && w.name[0] == '\'')
        return widensymbol(g, &w, end);
    return copyword(&w) ? w.after : NULL;
}

/* ---- characters ---- */

static int bodychar(rtfgroupstate *g, char c)
{
    if (c == '\r' || c == '\n')
        return 1;
    if (c == '"') {
        if (g->state == st_fieldinst)
            return 1;
        return doublequote(g, "Error writing quote to RTF parsed file");
    }
    if (c == ';')
        rtfquoted = 0;      /* an item's end closes any quote */
    if (feedbackfont == UNSET)
        feedbackfont = rtflastfont;
    if (!writebytes(&c, 1, "Error writing char to RTF parsed file"))
        return 0;
    return g->state == st_fieldinst || widepad("Error writing char to RTF parsed file");
}

static int character(rtfgroupstate *g, char c)
{
    switch (g->state) {
    case st_body:
    case st_fieldinst:
        return bodychar(g, c);
    case st_fonttable:
        if (c == ';') {
            g->font = newfont();
            return g->font != NULL;
        }
        if (c == '\r' || c == '\n' || !g->font)
            return 1;
        return appendface(g->font, c);
    case st_colortable:
        if (c == ';') {
            g->color = newcolor();
            return g->color != NULL;
        }
        return 1;
    case st_fallback:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            return 1;
        if (--g->skipping <= 0)
            g->state = st_body;
        return 1;
    }
    return 1;
}

/* ---- groups ---- */

static int writesbraces(const rtfgroupstate *g)
{
    return (g->state == st_body || g->state == st_fieldinst) && rtfquoted;
}

/* Reads the group whose "{" came just before p; returns the position
   after its "}", or null after a diagnostics line. */
static const char *rtfgroup(const char *p, const char *end, int state, fontnode *font,
                            colornode *color, const rtfformat *enclosing, int fallback,
                            int depth, int braced)
{
    rtfgroupstate g;
    g.state = state;
    rtfcopystate(&g.format, enclosing, 1);
    g.enclosing = enclosing;
    g.fallback = fallback;
    g.skipping = fallback;
    g.font = font;
    g.color = color;
    while (p < end) {
        char c = *p;
        if (c == '}') {
            /* A skipped group (a picture in quoted text) still closes the
               brace that opened it, or the next "}" would end the wrong
               group of frame text. */
            int close = writesbraces(&g) || (braced && rtfquoted);
            if (close && !writetext("}", "Error writing } to RTF parsed file"))
                return NULL;
            return p + 1;
        }
        if (c == '{') {
            int open = writesbraces(&g);
            if (open && !writetext("{", "Error writing { to RTF parsed file"))
                return NULL;
            if (g.state == st_fonttable && g.font && g.font->next)
                g.font = g.font->next;
            if (g.state == st_colortable && g.color && g.color->next)
                g.color = g.color->next;
            if (depth + 1 >= RTFGROUPDEPTH) {
                diaglog("RTF groups nested deeper than %d levels", RTFGROUPDEPTH);
                return NULL;
            }
            p = rtfgroup(p + 1, end, g.state, g.font, g.color, &g.format, g.fallback, depth + 1,
                         open);
            if (!p)
                return NULL;
            continue;
        }
        if (c != '\\') {
            if (!character(&g, c))
                return NULL;
            p++;
            continue;
        }
        if (p + 1 >= end) {
            diaglog("%s", "Invalid RTF control word at end of file");
            return NULL;
        }
        if (p[1] == '\r' || p[1] == '\n') {
            if (!writetext("\n", "Error writing newline to RTF parsed file"))
                return NULL;
            p += (p[1] == '\r' && p + 2 < end && p[2] == '\n') ? 3 : 2;
            continue;
        }
        p = controlword(&g, p, end);
        if (!p)
            return NULL;
    }
    diaglog("%s", "Missing } in RTF file");
    return NULL;
}

/* ---- the conversion ---- */

/* The output goes to the current folder (the item folder), else under the
   same name to the temp folder; parsedpath gets the path written, which is
   what the readers get, so a stale file in the item folder is never read
   in place of the new one. */
static FILE *openparsedfile(void)
{
    FILE *out = fopenutf8(RTFPARSEDNAME, "wt");
    if (out) {
        strcpy(parsedpath, RTFPARSEDNAME);
        return out;
    }
    const char *fallback = temppath(RTFPARSEDNAME);
    out = fallback[0] ? fopenutf8(fallback, "wt") : NULL;
    if (!out)
        diaglog("cannot open <%s> rtf parsed output file", fallback);
    else
        strcpy(parsedpath, fallback);
    return out;
}

/* Whatever the document left unset gets the values rendering expects. */
static void settledefaults(void)
{
    if (feedbackfont == UNSET)
        feedbackfont = 0;
    if (defaultfont == UNSET)
        defaultfont = 0;
    if (defaultfontsize == UNSET)
        defaultfontsize = 20;
}

/* A plain-text item file has no font or colour table of its own: an
   earlier RTF file's must not stay in force for it, and its text gets the
   defaults an RTF file without them gets. */
static void forgetdocument(void)
{
    freetbl(&fonttable);
    freetbl(&colortable);
    feedbackfont = defaultfont = defaultfontsize = UNSET;
    rtfhasunicode = 0;
    settledefaults();
}

const char *rtfparse(const char *text, size_t length)
{
    freetbl(&fonttable);
    freetbl(&colortable);
    feedbackfont = defaultfont = defaultfontsize = UNSET;
    rtfhasunicode = 0;
    parsedfile = openparsedfile();
    if (!parsedfile) {
        settledefaults();
        return NULL;
    }
    rtfquoted = 0;
    rtfcodepage = 0;
    const char *end = text + length;
    const char *start = length > 0 ? text + 1 : end;
    pendinghigh = 0;
    int ok = rtfgroup(start, end, st_body, NULL, NULL, NULL, 1, 0, 0) != NULL;
    if (ok && pendinghigh)
        ok = flushhigh();
    if (fclose(parsedfile) != 0 && ok) {
        diaglog("Error writing <%s> rtf parsed output file", parsedpath);
        ok = 0;
    }
    parsedfile = NULL;
    settledefaults();
    return ok ? parsedpath : NULL;
}

const char *rtfparsefile(const char *name)
{
    HANDLE file = createfileutf8(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        diaglog("Cannot open file <%s>", name);
        return NULL;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        size.QuadPart = 0;
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!mapping) {
        CloseHandle(file);
        diaglog("%s", "Cannot create file mapping object");
        return NULL;
    }
    /* The view is the whole file: a file too large for the address space
       is refused here, so its size fits a size_t below. */
    const char *view = (const char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(file);
        diaglog("Cannot Map file <%s>, maybe too large", name);
        return NULL;
    }
    size_t length = (size_t)size.QuadPart;
    const char *result;
    size_t n = sizeof RTFSIGNATURE - 1;
    if (length < n || memcmp(view, RTFSIGNATURE, n) != 0) {
        diaglog("<%s> is not an RTF file, first chars are not \"{\\rtf\"", name);
        forgetdocument();
        result = name;
    } else {
        result = rtfparse(view, length);
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return result;
}

const char *rtfparseresource(int number)
{
    HMODULE module = vorninstance ? (HMODULE)vorninstance : GetModuleHandleW(NULL);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(number), (LPCWSTR)RT_RCDATA);
    HGLOBAL loaded = res ? LoadResource(module, res) : NULL;
    const char *bytes = loaded ? (const char *)LockResource(loaded) : NULL;
    if (!bytes)
        return NULL;
    return rtfparse(bytes, SizeofResource(module, res));
}
