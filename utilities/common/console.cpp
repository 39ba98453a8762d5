/*
 * console.cpp: what the console utilities share: printing on the standard
 * output, waiting for a key at their prompts, their wide arguments and the
 * converters' option loop, output names derived from input names, copying
 * a file through a line filter, and telling zillion item lines.
 *
 * No state, main thread (the utilities have no other), no locks.
 */
#include "utilities/common/utilcommon.h"

#include "common/errtext.h"
#include "common/strutil.h"

#include <conio.h>
#include <shellapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Prints through one bounded buffer and flushes at once, so a prompt is visible before waitkey
// blocks. A converter's arguments pass from consolearguments, which fetches them as UTF-16, to
// consoleoptions, which sets options and hands each file name in UTF-8 to the converter's
// callback. replacedext and swappedext are two different rules for naming the output, and
// filterfile opens and closes both files around a caller's line filter.
void vsay(const char *fmt, va_list ap)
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

void consolesay(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
}

// Passes linenext's result on: 1 for a line, 0 at the end, -1 after the message is printed. A
// caller's loop can stop at anything not positive.
int consolenextline(linereader *reader, const char *name, const char **line, size_t *len)
{
    int got = linenext(reader, line, len);
    if (got < 0)
        consolesay("\nread error on <%s>: %s\n", name, linefailure(reader));
    return got;
}

void waitkey(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    // GetConsoleMode succeeds only on a real console, where _getch takes one key without Enter.
    // For a pipe or file one byte is read instead, and at its end the wait is over at once.
    if (in != NULL && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
        _getch();
        return;
    }
    char byte;
    DWORD got;
    if (in != NULL && in != INVALID_HANDLE_VALUE)
        ReadFile(in, &byte, 1, &got, NULL);
}

// The caller frees the whole result with one LocalFree. NULL means the message is already printed.
wchar_t **consolearguments(int argc, int *wargc)
{
    *wargc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), wargc);
    if (wargv == NULL) {
        say("\nCommandLineToArgvW failed");
        return NULL;
    }
    // The C runtime and CommandLineToArgvW split the command line separately; when their counts
    // differ, the arguments are refused.
    if (*wargc != argc) {
        say("\nCommandLineToArgvW return different number of args (argc %d, "
            "nCommandLineToArgvW %d)",
            argc, *wargc);
        LocalFree(wargv);
        return NULL;
    }
    return wargv;
}

int argumentname(const wchar_t *arg, char *out, size_t len)
{
    wchar_t longname[MAX_PATH];
    DWORD n = GetLongPathNameW(arg, longname, MAX_PATH);
    // Expands a short name such as RESULT~1.QEB, so the output is named after the long one. The
    // call returns 0 for a file that does not exist and the needed size when the buffer is too
    // small; both fall back to the argument as typed.
    const wchar_t *name = (n != 0 && n < MAX_PATH) ? longname : arg;
    if (!WideCharToMultiByte(CP_UTF8, 0, name, -1, out, (int)len, NULL, NULL)) {
        say("\nInput name longer than %d bytes", (int)len - 1);
        return 0;
    }
    return 1;
}

// The match is exact and case-sensitive; whatever is not in the table counts as a file name.
static const consoleoption *findoption(const consoleoption *table, size_t options,
                                       const wchar_t *arg)
{
    for (size_t i = 0; i < options; i++)
        if (wcscmp(arg, table[i].name) == 0)
            return &table[i];
    return NULL;
}

/* A number option's value; false after the message when out of range. */
static int setnumber(const consoleoption *o, const wchar_t *arg)
{
    // Text without leading digits reads as 0, and 3.7 reads as 3.
    int v = _wtoi(arg);
    if (v < 0 || v > o->limit) {
        say("\n%s %d is out of range (0 to %d)", o->what, v, o->limit);
        return 0;
    }
    *o->target = v;
    return 1;
}

// Works strictly from left to right, so an option affects only the files after it. With a number
// option -p, "a.qeb -p 3 b.qeb" converts a.qeb with the old value and b.qeb with 3, and returns 2.
// After a failure the result is -1, whatever was converted before it.
int consoleoptions(int argc, wchar_t **argv, const consoleoption *table, size_t options,
                   int (*convert)(const char *name))
{
    int converted = 0;
    for (int i = 0; i < argc; i++) {
        const consoleoption *o = findoption(table, options, argv[i]);
        if (o == NULL) {
            char utf8[CONSOLENAMELEN];
            if (!argumentname(argv[i], utf8, sizeof utf8))
                return -1;
            say("%s\n", utf8);
            if (!convert(utf8))
                return -1;
            converted++;
        } else if (o->what == NULL) {
            *o->target = o->value;
        } else if (i + 1 < argc && !setnumber(o, argv[++i])) {
            return -1;
        }
    }
    return converted;
}

int iszillionitem(const char *line, size_t len)
{
    return len >= 6 && memcmp(line, "Item ", 5) == 0 && line[5] >= '0' && line[5] <= '9';
}

// The search runs on the lowered copy, so ext and orext must be lower case. C:\Data\RUN.QEB with
// .qeb and .csv gives c:\data\run.csv. The first match ends the name, so a.qeb.qeb gives a.csv;
// without a match the replacement is appended, as in run.dat.csv.
int replacedext(const char *input, const char *ext, const char *orext, const char *replacement,
                char *out, size_t len)
{
    size_t n = strlen(input), r = strlen(replacement);
    if (n >= len) {
        out[0] = 0;
        return 0;
    }
    for (size_t i = 0; i <= n; i++) {
        char c = input[i];
        // Only A to Z change; the bytes of non-ASCII UTF-8 characters lie outside that range.
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    /* Only the file name's own extension counts: a folder may hold a dot. */
    char *part = out + (filenamepart(input) - input);
    char *at = strstr(part, ext);
    if (at == NULL && orext != NULL)
        at = strstr(part, orext);
    if (at == NULL)
        at = out + n;
    if ((size_t)(at - out) + r + 1 > len) {
        out[0] = 0;
        return 0;
    }
    memcpy(at, replacement, r + 1);
    return 1;
}

int swappedext(const char *input, const char *ext, char *out, size_t len)
{
    const char *dot = strrchr(filenamepart(input), '.');
    size_t keep = dot ? (size_t)(dot - input) : strlen(input);
    size_t e = strlen(ext);
    if (keep + e + 1 > len) {
        out[0] = 0;
        return 0;
    }
    memcpy(out, input, keep);
    memcpy(out + keep, ext, e + 1);
    return 1;
}

int filterfile(const char *input, const char *outname, linefilter filter)
{
    linereader in;
    if (!lineopen(&in, input)) {
        consolesay("\nCannot open input <%s>", input);
        return 0;
    }
    // Opened after the input because "wb" empties an existing file; a missing input thus leaves an
    // old output intact.
    FILE *out = fopenutf8(outname, "wb");
    if (out == NULL) {
        consolesay("\nCannot open output <%s>", outname);
        lineclose(&in);
        return 0;
    }
    setvbuf(out, NULL, _IOFBF, FILTERBUFSIZE);
    int ok = filter(&in, input, out, outname);
    // Buffered data may fail to reach the disk only at fclose, so its result counts. The call
    // stands first in the test so that the file is closed even when the filter failed, and ok
    // keeps a second message from being printed.
    if (fclose(out) != 0 && ok) {
        consolesay("\nwrite error on <%s>\n", outname);
        ok = 0;
    }
    lineclose(&in);
    return ok;
}
