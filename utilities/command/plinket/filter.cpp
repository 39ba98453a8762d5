/*
 * filter.cpp: one one-line zillion file of typed responses into its
 * typing times.
 *
 * An item line "Item 3, (hi) 812.00,+H 905.50,-H ..." keeps its text up to
 * two characters after the ')' and gets "first last": the first response's
 * time (a time of 0 does not count as first) and the time of the last
 * response before "+Enter" (the first time when Enter came first).  Other
 * lines are copied.  Lines of any length are read whole and the new line
 * is built apart from the one read.  Line ends are written as CR LF.
 *
 * Owns the precision.  Main thread only, no locks.
 */
#include "utilities/command/plinket/plinket.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <charconv>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NUMBERLEN 512           /* any double in fixed notation with PKTMAXPRECISION decimals */

int pktprecision = PKTDEFAULTPRECISION;

const char plinketbanner[] =
    "\nplinket vers 1.0, a console win32 app to filter VORN .ZIL for total typing time\n\n";

int pktoutputname(const char *input, char *out, size_t len)
{
    return replacedext(input, ".zil", ".txt", "pkt.txt", out, len);
}

/* A time as atof reads it: leading white space, an optional sign, the
   longest number; 0 when none. */
static double readtime(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    if (p < end && *p == '+')
        p++;
    double value = 0;
    if (std::from_chars(p, end, value, std::chars_format::general).ec != std::errc())
        return 0;
    return value;
}

static void appendtime(std::string *out, double value, int precision)
{
    char text[NUMBERLEN];
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    out->append(text, r.ptr - text);
}

int typingtimes(const char *line, size_t len, int precision, std::string *out)
{
    const char *end = line + len;
    const char *paren = (const char *)memchr(line, ')', len);
    if (paren == NULL || end - paren < 2)
        return 0;
    const char *p = paren + 2;
    double first = 0, last = 0;
    int haslast = 0;
    for (;;) {
        if (p < end && *p == ' ')
            p++;
        double t = readtime(p, end);
        if (first == 0)
            first = t;
        const char *comma = (const char *)memchr(p, ',', end - p);
        if (comma == NULL)
            return 0;
        if (end - comma > 6 && memcmp(comma + 1, "+Enter", 6) == 0)
            break;
        last = t;
        haslast = 1;
        p = (const char *)memchr(comma, ' ', end - comma);
        if (p == NULL)
            break;
    }
    if (!haslast)
        last = first;
    out->assign(line, paren + 2 - line);
    appendtime(out, first, precision);
    out->push_back(' ');
    appendtime(out, last, precision);
    return 1;
}

/* Filters the lines; false after a reported failure. */
static int filterlines(linereader *in, const char *inname, FILE *out, const char *outname)
{
    std::string rewritten;
    for (;;) {
        const char *line;
        size_t len;
        int got = consolenextline(in, inname, &line, &len);
        if (got < 0)
            return 0;
        if (got == 0)
            return 1;
        const char *text = line;
        size_t n = len;
        if (iszillionitem(line, len)) {
            if (!typingtimes(line, len, pktprecision, &rewritten)) {
                consolesay("\nnon zillion typed responses data found <%s>\n", line);
                return 0;
            }
            text = rewritten.data();
            n = rewritten.size();
        }
        int ok = n == 0 || fwrite(text, 1, n, out) == n;
        if (ok && (in->ended || text != line))
            ok = fwrite("\r\n", 1, 2, out) == 2;
        if (!ok) {
            consolesay("\nwrite error on <%s>\n", outname);
            return 0;
        }
    }
}

int totaltypingtime(const char *input)
{
    consolesay("<%s>\n", input);
    char outname[PKTNAMELEN];
    if (!pktoutputname(input, outname, sizeof outname)) {
        consolesay("\nOutput name longer than %d bytes", PKTNAMELEN - 1);
        return 0;
    }
    return filterfile(input, outname, filterlines);
}

/* A precision as atoi reads it, within 0 .. PKTMAXPRECISION. */
static int setprecision(const char *arg)
{
    int value = atoi(arg);
    if (value < 0 || value > PKTMAXPRECISION) {
        consolesay("\nPrecision %d is out of range (0 to %d)", value, PKTMAXPRECISION);
        return 0;
    }
    pktprecision = value;
    return 1;
}

int runplinket(int argc, char **argv)
{
    int filtered = 0;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "-precision") == 0 || strcmp(argv[i], "-p") == 0) {
            if (i + 1 < argc && !setprecision(argv[++i]))
                return -1;
            continue;
        }
        /* A name without a long form (a missing file) goes on as given:
           the filter reports what it cannot open. */
        char longname[PKTNAMELEN];
        DWORD n = GetLongPathNameA(argv[i], longname, PKTNAMELEN);
        const char *name = (n != 0 && n < PKTNAMELEN) ? longname : argv[i];
        consolesay("%s\n", name);
        if (!totaltypingtime(name))
            return -1;
        filtered++;
    }
    return filtered;
}
