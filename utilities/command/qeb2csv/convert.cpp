/*
 * convert.cpp: one result file into one CSV file.
 *
 * Owns the conversion record of the file being converted (one at a time)
 * and the output buffer.  Main thread only, no locks.
 *
 * Input lines and what they give (the first rule that fits):
 *   " %d %lf" (white space after the item's digits) or "Item %d, %lf"
 *       a row: subject, [ID,] item, RT [, signal]
 *   "Subject N..."            a subject; ", ID text" turns the ID column on
 *   "... Display error ... item N"   item N's RT is a display error
 *   "********", "!  Zuzadaduvazd by UnloadQEB4web"   the subject ends
 *   "!  text" after a row     a quoted field appended to the row
 * Everything else is ignored.  The output is CSV with CR LF line ends and
 * quotes doubled inside quoted fields.  Numbers go through to_chars and
 * from_chars: the C runtime's scanf and printf are slow under Wine, and its
 * printf rounds exact ties otherwise than Windows does.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <charconv>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

csvoptions csvopts = {DEFAULTPRECISION, 0};
HWND csvdialog;

#define OUTBUFSIZE (256 * 1024)
#define NUMBERLEN 512           /* any double in fixed notation with MAXPRECISION decimals */

/* ---- reporting ---- */

static void vsay(const char *fmt, va_list ap)
{
    char text[MSGBOXLEN];
    boundedvformat(text, sizeof text, fmt, ap);
    fputs(text, stdout);
    fflush(stdout);
}

void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
}

void errorout(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (csvdialog != NULL) {
        char text[MSGBOXLEN];
        boundedvformat(text, sizeof text, fmt, ap);
        msgboxw(errorcaption, "%s", text);
    } else {
        vsay(fmt, ap);
    }
    va_end(ap);
}

/* ---- names ---- */

int csvoutputname(const char *input, char *out, size_t len)
{
    return replacedext(input, ".qeb", ".txt", ".csv", out, len);
}

int iszillionname(const char *input)
{
    static const char *const zillionexts[] = {".zil", ".mrw", ".zor"};
    const char *part = filenamepart(input);
    for (const char *ext : zillionexts)
        for (const char *p = part; *p; p++)
            if (_strnicmp(p, ext, 4) == 0)
                return 1;
    return 0;
}

/* ---- the output ---- */

struct csvout {
    HANDLE file;
    const char *name;
    char *buf;
    size_t used;
    int failed;                 /* a write failed; reported once */
};

static int flushout(csvout *out)
{
    size_t at = 0;
    while (!out->failed && at < out->used) {
        DWORD done = 0;
        DWORD chunk = (DWORD)(out->used - at);
        if (!WriteFile(out->file, out->buf + at, chunk, &done, NULL) || done == 0) {
            errorout("\nError writing output <%s>: %s", out->name,
                     syserrortext(GetLastError()));
            out->failed = 1;
        }
        at += done;
    }
    out->used = 0;
    return !out->failed;
}

static void put(csvout *out, const char *bytes, size_t n)
{
    if (out->used + n > OUTBUFSIZE && !flushout(out))
        return;
    while (n > OUTBUFSIZE) {
        /* Longer than the whole buffer: in pieces. */
        put(out, bytes, OUTBUFSIZE);
        bytes += OUTBUFSIZE;
        n -= OUTBUFSIZE;
        if (!flushout(out))
            return;
    }
    memcpy(out->buf + out->used, bytes, n);
    out->used += n;
}

static void puttext(csvout *out, const char *text)
{
    put(out, text, strlen(text));
}

static void putint(csvout *out, long long value)
{
    char num[24];
    std::to_chars_result r = std::to_chars(num, num + sizeof num, value);
    put(out, num, (size_t)(r.ptr - num));
}

static void putrt(csvout *out, double rt)
{
    char num[NUMBERLEN];
    std::to_chars_result r =
        std::to_chars(num, num + sizeof num, rt, std::chars_format::fixed, csvopts.precision);
    put(out, num, (size_t)(r.ptr - num));
}

/* One more quoted CSV field: ,"lead text" with every quote of text
   doubled. */
static void putquoted(csvout *out, const char *lead, const char *text, size_t len)
{
    put(out, ",\"", 2);
    puttext(out, lead);
    for (;;) {
        const char *q = (const char *)memchr(text, '"', len);
        if (q == NULL)
            break;
        size_t n = (size_t)(q - text) + 1;
        put(out, text, n);
        put(out, "\"", 1);
        text += n;
        len -= n;
    }
    put(out, text, len);
    put(out, "\"", 1);
}

/* Empties the output file for a new start. */
static int truncateout(csvout *out)
{
    out->used = 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(out->file, zero, NULL, FILE_BEGIN) || !SetEndOfFile(out->file)) {
        errorout("\nError writing output <%s>: %s", out->name, syserrortext(GetLastError()));
        out->failed = 1;
        return 0;
    }
    return 1;
}

/* ---- reading numbers as the patterns do ---- */

static bool iswhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static const char *skipwhite(const char *p, const char *end)
{
    while (p < end && iswhite(*p))
        p++;
    return p;
}

/* "%d" after white space: an optional sign and at least one digit. */
static const char *readint(const char *p, const char *end, int *value)
{
    p = skipwhite(p, end);
    const char *start = p;
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    const char *digits = p;
    long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 1000000000000LL)
            v = v * 10 + (*p - '0');
        p++;
    }
    if (p == digits || v > 2147483647LL)
        return NULL;
    *value = (int)(*start == '-' ? -v : v);
    return p;
}

/* "%lf" after white space. */
static const char *readdouble(const char *p, const char *end, double *value)
{
    p = skipwhite(p, end);
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-')
        p++;
    std::from_chars_result r = std::from_chars(p, end, *value);
    if (r.ec == std::errc::invalid_argument)
        return NULL;
    if (r.ec == std::errc::result_out_of_range) {
        /* from_chars leaves the value alone; scanf reads the limit. */
        char text[64];
        size_t n = (size_t)(r.ptr - p) < sizeof text - 1 ? (size_t)(r.ptr - p) : sizeof text - 1;
        memcpy(text, p, n);
        text[n] = 0;
        *value = strtod(text, NULL);
    }
    return r.ptr;
}

/* The number after the first word at, as atoi reads it (0 without digits). */
static int atoiat(const char *p, const char *end)
{
    int value = 0;
    return readint(p, end, &value) ? value : 0;
}

static const char *findtext(const char *line, const char *end, const char *text)
{
    size_t n = strlen(text);
    for (const char *p = line; (size_t)(end - p) >= n; p++) {
        p = (const char *)memchr(p, text[0], (size_t)(end - p));
        if (p == NULL || (size_t)(end - p) < n)
            return NULL;
        if (memcmp(p, text, n) == 0)
            return p;
    }
    return NULL;
}

static bool beginswith(const char *line, const char *end, const char *text)
{
    size_t n = strlen(text);
    return (size_t)(end - line) >= n && memcmp(line, text, n) == 0;
}

/* ---- the conversion ---- */

struct csvstate {
    linereader in;
    csvout out;
    const char *input;
    int zillion;
    int subject;                /* 0: no subject open */
    char *id;                   /* the subject's ID, idlen bytes (heap, grown) */
    size_t idlen, idcap;
    int idmode;
    int headerpending;
    int item;                   /* item of the last data-line match, -1 none */
    int errorpending;           /* display-error item for the next row, -1 none */
    int displayerrors;
};

/* What a data line gives. */
struct dataline {
    int matched;                /* 0 no item, 1 the item only, 2 item and RT */
    int item;
    double rt;
    const char *signal;         /* text after the last ',' when a response follows */
};

static dataline readdataline(const char *line, const char *end)
{
    dataline d = {0, 0, 0.0, NULL};
    const char *p = readint(line, end, &d.item);
    if (p != NULL) {
        /* Keyed lines always have blanks after the item; a zillion response
           line (" 523.45,+a") or a 2D log line has a '.' or ',' there. */
        if (p == end || !iswhite(*p))
            return d;
        d.matched = 1;
        if (readdouble(p, end, &d.rt) != NULL)
            d.matched = 2;
        return d;
    }
    if (!beginswith(line, end, "Item"))
        return d;
    p = readint(line + 4, end, &d.item);
    if (p == NULL)
        return d;
    d.matched = 1;
    if (p >= end || *p != ',')
        return d;
    p = readdouble(p + 1, end, &d.rt);
    if (p == NULL)
        return d;
    d.matched = 2;
    double response;
    p = readdouble(p, end, &response);
    if (p != NULL && p < end && *p == ',') {
        const char *last = end;
        while (last[-1] != ',')
            last--;
        d.signal = last;
    }
    return d;
}

static void writeheader(csvstate *s)
{
    puttext(&s->out, s->idmode ? "subject,ID,item,rt" : "subject,item,rt");
    if (s->zillion)
        puttext(&s->out, ",signal");
    s->headerpending = 0;
}

static int datarow(csvstate *s, const dataline *d, const char *line, const char *end)
{
    if (s->subject == 0) {
        errorout("\ndata encountered before subject definition in .qeb\n<%.*s>",
                 (int)(end - line), line);
        return 0;
    }
    double rt = d->rt;
    if (d->item == s->errorpending) {
        s->displayerrors++;
        if (csvopts.discard)
            rt = 0.0;
    }
    put(&s->out, "\r\n", 2);
    putint(&s->out, s->subject);
    if (s->idmode)
        putquoted(&s->out, "", s->id, s->idlen);
    put(&s->out, ",", 1);
    putint(&s->out, d->item);
    put(&s->out, ",", 1);
    putrt(&s->out, rt);
    if (d->signal != NULL)
        putquoted(&s->out, " ", d->signal, (size_t)(end - d->signal));
    else if (s->zillion)
        put(&s->out, ",", 1);   /* every row has the header's columns */
    s->errorpending = -1;
    return 1;
}

/* Starts the file again with the ID column on: the rows written so far
   lack it. */
static int restart(csvstate *s)
{
    if (!linerewind(&s->in)) {
        errorout("\nCannot read input <%s> again: %s", s->input, syserrortext(GetLastError()));
        return 0;
    }
    if (!truncateout(&s->out))
        return 0;
    s->idmode = 1;
    writeheader(s);
    s->subject = 0;
    s->idlen = 0;
    s->item = -1;
    s->errorpending = -1;
    s->displayerrors = 0;
    return 1;
}

static int setid(csvstate *s, const char *id, const char *end)
{
    size_t n = (size_t)(end - id);
    if (n > s->idcap) {
        char *grown = (char *)realloc(s->id, n);
        if (grown == NULL) {
            errorout("\nNo memory for the subject ID in <%s>", s->input);
            return 0;
        }
        s->id = grown;
        s->idcap = n;
    }
    if (n > 0)
        memcpy(s->id, id, n);
    s->idlen = n;
    return 1;
}

static int subjectline(csvstate *s, const char *line, const char *end)
{
    s->subject = atoiat(line + 8, end);
    s->errorpending = -1;
    const char *id = findtext(line, end, ", ID ");
    if (id == NULL) {
        if (s->headerpending)
            writeheader(s);
        s->idlen = 0;
        return 1;
    }
    if (!s->idmode && !s->headerpending)
        return restart(s);
    s->idmode = 1;
    if (s->headerpending)
        writeheader(s);
    return setid(s, id + 5, end);
}

static int displayerrorline(csvstate *s, const char *line, const char *end)
{
    const char *item = findtext(line, end, " item ");
    if (item == NULL) {
        errorout("\" Display error \" encountered without \" item \" in .qeb\n<%.*s>",
                 (int)(end - line), line);
        return 0;
    }
    s->errorpending = atoiat(item + 6, end);
    return 1;
}

/* One line: 1 to go on, 0 when the file fails. */
static int convertline(csvstate *s, const char *line, size_t len)
{
    const char *end = line + len;
    dataline d = readdataline(line, end);
    if (d.matched)
        s->item = d.item;
    if (d.matched == 2)
        return datarow(s, &d, line, end);
    if (len > 8 && beginswith(line, end, "Subject ") && line[8] >= '0' && line[8] <= '9')
        return subjectline(s, line, end);
    if (findtext(line, end, " Display error ") != NULL)
        return displayerrorline(s, line, end);
    if (beginswith(line, end, "********") ||
        beginswith(line, end, "!  Zuzadaduvazd by UnloadQEB4web")) {
        s->subject = 0;
        s->item = -1;
        return 1;
    }
    if (s->item != -1 && s->subject != 0 && s->errorpending == -1 &&
        beginswith(line, end, "!  "))
        putquoted(&s->out, "", line + 3, len - 3);
    return 1;
}

static int convertlines(csvstate *s)
{
    for (;;) {
        const char *line;
        size_t len;
        int got = linenext(&s->in, &line, &len);
        if (got == 0)
            return 1;
        if (got < 0) {
            errorout("\nError reading input <%s>: %s", s->input, syserrortext(s->in.error));
            return 0;
        }
        if (!convertline(s, line, len) || s->out.failed)
            return 0;
    }
}

/* True when name is the file the reader has open: writing it would empty
   the result file before it is read. */
static int isinput(csvstate *s, const char *name)
{
    HANDLE other = createfileutf8(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, 0);
    if (other == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION a, b;
    int same = GetFileInformationByHandle(s->in.file, &a) &&
               GetFileInformationByHandle(other, &b) &&
               a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

static int openoutput(csvstate *s, const char *output)
{
    if (isinput(s, output)) {
        errorout("\nOutput <%s> is the input file", output);
        return 0;
    }
    s->out.name = output;
    s->out.buf = (char *)malloc(OUTBUFSIZE);
    if (s->out.buf == NULL) {
        errorout("\nNo memory to convert <%s>", s->input);
        return 0;
    }
    s->out.file = createfileutf8(output, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL);
    if (s->out.file == INVALID_HANDLE_VALUE) {
        errorout("\nCannot open output <%s>", output);
        return 0;
    }
    return 1;
}

int convertcsv(const char *input, const char *output)
{
    say("\n<%s>\n", input);
    csvstate *s = (csvstate *)calloc(1, sizeof *s);
    if (s == NULL) {
        errorout("\nNo memory to convert <%s>", input);
        return 0;
    }
    s->input = input;
    s->out.file = INVALID_HANDLE_VALUE;
    s->subject = 0;
    s->headerpending = 1;
    s->item = -1;
    s->errorpending = -1;
    int ok = 0;
    char derived[QEB2CSVNAMELEN];
    if (!lineopen(&s->in, input)) {
        errorout("\nCannot open input <%s>", input);
        free(s);
        return 0;
    }
    if (output == NULL) {
        if (!csvoutputname(input, derived, sizeof derived)) {
            errorout("\nOutput name for <%s> longer than %d bytes", input, QEB2CSVNAMELEN - 1);
            goto done;
        }
        output = derived;
    }
    s->zillion = iszillionname(input);
    if (!openoutput(s, output))
        goto done;
    ok = convertlines(s);
    if (ok)
        say("\n%d display error%s%s", s->displayerrors, s->displayerrors == 1 ? "" : "s",
            csvopts.discard ? " discarded" : "");
done:
    lineclose(&s->in);
    if (s->out.file != INVALID_HANDLE_VALUE) {
        put(&s->out, "\r\n", 2);
        if (!flushout(&s->out))
            ok = 0;
        CloseHandle(s->out.file);
    }
    free(s->out.buf);
    free(s->id);
    free(s);
    return ok;
}
