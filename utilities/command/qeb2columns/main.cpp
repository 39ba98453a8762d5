/*
 * main.cpp: qeb2columns's entry: the banner, then the files named on the
 * command line, or the usage when none is.
 *
 * Single-threaded, no locks.
 */
#include "utilities/command/qeb2columns/qeb2columns.h"
#include "utilities/common/utilcommon.h"

int main(int argc, char **argv)
{
    (void)argv;
    int wargc = 0;
    wchar_t **wargv = consolearguments(argc, &wargc);
    if (wargv == NULL)
        return 1;
    say("%s", columnsbanner);
    if (wargc < 2) {
        columnsusage();
        say("\nhit any to continue...");
        waitkey();
        return 0;
    }
    int converted = columnarguments(wargc - 1, wargv + 1);
    LocalFree(wargv);
    if (converted < 0) {
        say("\nerrors encountered, hit any key to continue...");
        waitkey();
        /* Not 0: a batch must see that a file failed. */
        return 1;
    }
    return 0;
}
