/*
 * args.cpp: qeb2csv's banner, options and file arguments.
 *
 * Owns the option table.  Single-threaded, no locks.  Arguments come from
 * the wide command line so that names outside the ANSI code page survive.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

const char qeb2csvbanner[] =
    "\nQEB2CSV vers 3.2 06/21/22, convert VORN .QEB (or <zil> <mrw> <zor>) files to linear "
    ".CSV files.\n\tNote if reading <zil> <mrw> <zor> files No Responses items will generate "
    "missing data points.\n";

/* The options, each a table row. */
enum { opt_precision, opt_discard };
struct csvoption {
    const wchar_t *name;
    int option;
};
static const csvoption options[] = {
    {L"-precision", opt_precision},
    {L"-p", opt_precision},
    {L"-discarddisplayerrors", opt_discard},
    {L"-d", opt_discard},
};

static int findoption(const wchar_t *arg)
{
    for (const csvoption &o : options)
        if (wcscmp(arg, o.name) == 0)
            return o.option;
    return -1;
}

/* A precision as atoi reads it, within 0 .. MAXPRECISION. */
static int setprecision(const wchar_t *arg)
{
    int value = _wtoi(arg);
    if (value < 0 || value > MAXPRECISION) {
        errorout("\nPrecision %d is out of range (0 to %d)", value, MAXPRECISION);
        return 0;
    }
    csvopts.precision = value;
    return 1;
}

static int convertargument(const wchar_t *arg)
{
    char utf8[QEB2CSVNAMELEN];
    if (!argumentname(arg, utf8, sizeof utf8))
        return 0;
    say("%s\n", utf8);
    return convertcsv(utf8, NULL);
}

int runarguments(int argc, wchar_t **argv)
{
    int converted = 0;
    for (int i = 0; i < argc; i++) {
        switch (findoption(argv[i])) {
        case opt_precision:
            if (i + 1 < argc && !setprecision(argv[++i]))
                return -1;
            break;
        case opt_discard:
            csvopts.discard = 1;
            break;
        default:
            if (!convertargument(argv[i]))
                return -1;
            converted++;
            break;
        }
    }
    return converted;
}

