/*
 * args.cpp: qeb2columns's banner, usage, options and file arguments.
 *
 * Owns the option table.  Single-threaded, no locks.  Arguments come from
 * the wide command line so that names outside the ANSI code page survive.
 */
#include "utilities/command/qeb2columns/qeb2columns.h"
#include "utilities/common/utilcommon.h"

#include <stdlib.h>
#include <wchar.h>

// Turns the command line into option settings and file conversions in one left-to-right pass. Each
// argument is looked up in the option table; a match changes the shared colopts, and anything else
// is taken as a file name and converted at once. An option therefore reaches just the files after
// it: "a.qeb -s b.qeb" writes a.qeb in run order and b.qeb sorted.
const char columnsbanner[] =
    "\nQEB2COLUMNS vers 3.0, convert VORN .QEB (or <zil> <zor> <mrw>) files to columnar .TXT "
    "files.\n\tNote if reading <zil> <mrw> <zor> files No Responses items will generate missing "
    "data points.\n\n";

// The defaults shown are read from colopts at the time of the call, so it has to run before any
// option is parsed.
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

enum { opt_width, opt_precision, opt_sort, opt_discard };
struct coloption {
    const wchar_t *name;
    int option;
};
static const coloption options[] = {
    {L"-width", opt_width},     {L"-w", opt_width},
    {L"-precision", opt_precision}, {L"-p", opt_precision},
    {L"-sort", opt_sort},       {L"-s", opt_sort},
    {L"-discarddisplayerrors", opt_discard}, {L"-d", opt_discard},
};

// The match is exact and case-sensitive. -1 lies outside the enum, which starts at 0, and sends
// the argument to the caller's file-name branch.
static int findoption(const wchar_t *arg)
{
    for (const coloption &o : options)
        if (wcscmp(arg, o.name) == 0)
            return o.option;
    return -1;
}

/* A number as atoi reads it, within 0 .. limit. */
static int setnumber(const wchar_t *arg, const char *what, int limit, int *value)
{
    int v = _wtoi(arg);
    if (v < 0 || v > limit) {
        say("\n%s %d is out of range (0 to %d)", what, v, limit);
        // *value is not yet written, so a refused number leaves the earlier setting in place.
        return 0;
    }
    *value = v;
    return 1;
}

static int convertargument(const wchar_t *arg)
{
    char utf8[COLUMNSNAMELEN];
    if (!argumentname(arg, utf8, sizeof utf8))
        return 0;
    say("%s\n", utf8);
    return convertcolumns(utf8, colopts.keeporder, colopts.discard);
}

int columnarguments(int argc, wchar_t **argv)
{
    int converted = 0;
    for (int i = 0; i < argc; i++) {
        switch (findoption(argv[i])) {
        case opt_width:
            // The bound is tested before ++i, so a trailing -width without a number changes
            // nothing. Otherwise the next argument is consumed as the number, whatever it looks
            // like.
            if (i + 1 < argc && !setnumber(argv[++i], "Width", MAXCOLWIDTH, &colopts.width))
                return -1;
            break;
        case opt_precision:
            if (i + 1 < argc &&
                !setnumber(argv[++i], "Precision", MAXCOLPRECISION, &colopts.precision))
                return -1;
            break;
        case opt_sort:
            colopts.keeporder = 0;
            break;
        case opt_discard:
            colopts.discard = 1;
            break;
        default:
            // A failure gives -1 even when earlier files were converted; their output stays.
            if (!convertargument(argv[i]))
                return -1;
            converted++;
            break;
        }
    }
    // 0 when only options were given.
    return converted;
}
