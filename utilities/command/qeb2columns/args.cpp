/*
 * args.cpp: qeb2columns's banner, usage, options and file arguments.
 *
 * Owns the option table.  Single-threaded, no locks.  Arguments come from
 * the wide command line so that names outside the ANSI code page survive.
 */
#include "utilities/command/qeb2columns/qeb2columns.h"
#include "utilities/common/utilcommon.h"

const char columnsbanner[] =
    "\nQEB2COLUMNS vers 3.0, convert VORN .QEB (or <zil> <zor> <mrw>) files to columnar .TXT "
    "files.\n\tNote if reading <zil> <mrw> <zor> files No Responses items will generate missing "
    "data points.\n\n";

void columnsusage(void)
{
    say("\nUsage: QEB2COLUMNS [options] file.qeb [morefiles.qeb]");
    say("\n   options are:");
    say("\n       -sort [-s] : does not retain item order and all but first column");
    say("\n               item numbers dropped");
    say("\n       -discarddisplayerrors [-d] : discards RTs in items with displayerrors");
    say("\n       -precision [-p] : next option is number of decimal places printed, default is "
        "%d",
        colopts.precision);
    say("\n       -width [-w] : next option is width of each column, default is %d",
        colopts.width);
    say("\n\nYou can just drag .QEB files to this program.  The new .TXT file(s) should be "
        "dropped in\n\twhatever directory the .QEB file(s) is(are) in.\n");
    say("\nFilenames and paths can now contian non-ASCII characters.");
}

/* The options, each a table row. */
static const consoleoption options[] = {
    {L"-width", &colopts.width, 0, "Width", MAXCOLWIDTH},
    {L"-w", &colopts.width, 0, "Width", MAXCOLWIDTH},
    {L"-precision", &colopts.precision, 0, "Precision", MAXCOLPRECISION},
    {L"-p", &colopts.precision, 0, "Precision", MAXCOLPRECISION},
    {L"-sort", &colopts.keeporder, 0, NULL, 0},
    {L"-s", &colopts.keeporder, 0, NULL, 0},
    {L"-discarddisplayerrors", &colopts.discard, 1, NULL, 0},
    {L"-d", &colopts.discard, 1, NULL, 0},
};

static int convertargument(const char *name)
{
    return convertcolumns(name, colopts.keeporder, colopts.discard);
}

int columnarguments(int argc, wchar_t **argv)
{
    return consoleoptions(argc, argv, options, sizeof options / sizeof options[0],
                          convertargument);
}
