/*
 * args.cpp: qeb2csv's banner, options and file arguments.
 *
 * Owns the option table.  Single-threaded, no locks.  Arguments come from
 * the wide command line so that names outside the ANSI code page survive.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"

const char qeb2csvbanner[] =
    "\nQEB2CSV vers 3.2 06/21/22, convert VORN .QEB (or <zil> <mrw> <zor>) files to linear "
    ".CSV files.\n\tNote if reading <zil> <mrw> <zor> files No Responses items will generate "
    "missing data points.\n";

/* The options, each a table row. */
static const consoleoption options[] = {
    {L"-precision", &csvopts.precision, 0, "Precision", MAXPRECISION},
    {L"-p", &csvopts.precision, 0, "Precision", MAXPRECISION},
    {L"-discarddisplayerrors", &csvopts.discard, 1, NULL, 0},
    {L"-d", &csvopts.discard, 1, NULL, 0},
};

static int convertargument(const char *name)
{
    return convertcsv(name, NULL);
}

int runarguments(int argc, wchar_t **argv)
{
    return consoleoptions(argc, argv, options, sizeof options / sizeof options[0],
                          convertargument);
}
