/*
 * main.cpp: qeb2csv's entry: the banner, then the files named on the
 * command line, or the dialog when none is.
 *
 * Single-threaded, no locks.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"

#include <shellapi.h>

int main(int argc, char **argv)
{
    say("%s", qeb2csvbanner);
    int wargc = 0;
    wchar_t **wargv = consolearguments(argc, &wargc);
    if (wargv == NULL)
        return 1;
    if (wargc < 2) {
        DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(qd_dialog), GetDesktopWindow(),
                        qeb2csvDlg_Proc, 0);
        return 1;
    }
    if (runarguments(wargc - 1, wargv + 1) < 0) {
        say("\nerrors encountered, hit any key to continue...");
        waitkey();
        return 1;
    }
    LocalFree(wargv);
    return 0;
}
