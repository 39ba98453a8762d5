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
 * Everything else is ignored; a data line whose item number or RT cannot
 * be held fails the file.  The output is CSV with CR LF line ends and
 * quotes doubled inside quoted fields.  Numbers go through to_chars and
 * from_chars: the C runtime's scanf and printf are slow under Wine, and its
 * printf rounds exact ties otherwise than Windows does.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

csvoptions csvopts = {DEFAULTPRECISION, 0};
HWND csvdialog;

/* ---- reporting ---- */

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
    outfile file;
    const char *name;
    int open;
    int failed;                 /* a write failed; reported once */
};

/* Reports the output's first failure; false once there was one. */
static int outputok(csvout *out)
{
    if (out->file.error != 0 && !out->failed) {
        errorout("\nError writing output <%s>: %s", out->name, syserrortext(out->file.error));
        out->failed = 1;
    }
    return !out->failed;
}

static void put(csvout *out, const char *bytes, size_t n)
{
    outwrite(&out->file, bytes, n);
}

static void puttext(csvout *out, const char *text)
{
    outtext(&out->file, text);
}

static void putint(csvout *out, long long value)
{
    outint(&out->file, value, 0);
}

static void putrt(csvout *out, double rt)
{
    outfixed(&out->file, rt, csvopts.precision, 0);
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
    outrestart(&out->file);
    return outputok(out);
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
    if (d.matched < 0) {
        errorout("\n%s in .qeb\n<%.*s>", d.unheld, (int)len, line);
        return 0;
    }
    if (d.matched)
        s->item = d.item;
    if (d.matched == 2)
        return datarow(s, &d, line, end);
    if (issubjectline(line, end))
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
            errorout("\nError reading input <%s>: %s", s->input, linefailure(&s->in));
            return 0;
        }
        if (!convertline(s, line, len) || !outputok(&s->out))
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
    if (!outcreate(&s->out.file, output)) {
        errorout("\nCannot open output <%s>", output);
        return 0;
    }
    s->out.open = 1;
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
    s->in.maxline = RESULTLINEMAX;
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
    if (s->out.open) {
        put(&s->out, "\r\n", 2);
        outclose(&s->out.file);
        if (!outputok(&s->out))
            ok = 0;
    }
    free(s->id);
    free(s);
    return ok;
}
