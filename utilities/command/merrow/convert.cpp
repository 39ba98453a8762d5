/*
 * convert.cpp: one multi-line zillion file into the one-line form.
 *
 * An item line with responses is written without its line end, and the
 * continuation lines after it (each beginning with a blank, keeping it)
 * are appended to it; any other line ends the joined line first, so a
 * comment or trailer after an item keeps its own line.  Lines of any
 * length are read whole.  Line ends are written as CR LF; a last line that
 * had none gets none.
 *
 * No state between files.  Main thread only, no locks.
 */
#include "utilities/command/merrow/merrow.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <stdio.h>
#include <string.h>

const char merrowbanner[] =
    "\nmerrow vers 2.0, convert VORN .ZIL files that weren't recorded with <mrw> to <mrw> "
    "format\n\n";

int mrwoutputname(const char *input, char *out, size_t len)
{
    return replacedext(input, ".zil", NULL, ".mrw", out, len);
}

/* A continuation line: it begins with a blank. */
static int iscontinuation(const char *line, size_t len)
{
    return len > 0 && line[0] == ' ';
}

static int hasnoresponses(const char *line, size_t len)
{
    static const char marker[] = " No Responses";
    size_t m = sizeof marker - 1;
    for (size_t i = 0; i + m <= len; i++)
        if (line[i] == ' ' && memcmp(line + i, marker, m) == 0)
            return 1;
    return 0;
}

/* Copies the lines; false after a reported failure. */
static int copylines(linereader *in, const char *inname, FILE *out, const char *outname)
{
    int joined = 0;
    for (;;) {
        const char *line;
        size_t len;
        int got = consolenextline(in, inname, &line, &len);
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        int join;
        int ok = 1;
        if (iszillionitem(line, len))
            join = !hasnoresponses(line, len);
        else
            join = joined && iscontinuation(line, len);
        if (joined && !iscontinuation(line, len))
            ok = fwrite("\r\n", 1, 2, out) == 2;
        if (ok && len > 0)
            ok = fwrite(line, 1, len, out) == len;
        if (ok && !join && in->ended)
            ok = fwrite("\r\n", 1, 2, out) == 2;
        if (!ok) {
            consolesay("\nwrite error on <%s>\n", outname);
            return 0;
        }
        joined = join;
    }
    return 1;
}

int convertmrw(const wchar_t *input)
{
    char name[MRWNAMELEN];
    if (!WideCharToMultiByte(CP_UTF8, 0, input, -1, name, sizeof name, NULL, NULL)) {
        consolesay("\nInput name longer than %d bytes", MRWNAMELEN - 1);
        return 0;
    }
    consolesay("<%s>\n", name);
    char outname[MRWNAMELEN];
    if (!mrwoutputname(name, outname, sizeof outname)) {
        consolesay("\nOutput name longer than %d bytes", MRWNAMELEN - 1);
        return 0;
    }
    return filterfile(name, outname, copylines);
}

int runmerrow(int argc, wchar_t **argv)
{
    int converted = 0;
    for (int i = 0; i < argc; i++) {
        /* A name without a long form (a missing file) goes on as given:
           the conversion reports what it cannot open. */
        wchar_t longname[MRWNAMELEN];
        DWORD n = GetLongPathNameW(argv[i], longname, MRWNAMELEN);
        const wchar_t *name = (n != 0 && n < MRWNAMELEN) ? longname : argv[i];
        char utf8[MRWNAMELEN * 3];
        WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, NULL, NULL);
        consolesay("%s\n", utf8);
        if (!convertmrw(name))
            return -1;
        converted++;
    }
    return converted;
}
