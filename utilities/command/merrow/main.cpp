/*
 * main.cpp: Merrow's entry: the banner, then every file named on the
 * command line, or the usage.
 *
 * Single-threaded, no locks.
 */
#include "utilities/command/merrow/merrow.h"
#include "utilities/common/utilcommon.h"

#include <shellapi.h>

// The narrow argv goes unused: the names are taken from the UTF-16 command line, so characters
// outside the ANSI code page survive.
int main(int argc, char **argv)
{
    (void)argv;
    int wargc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv == NULL) {
        consolesay("\nCommandLineToArgvW failed");
        return 1;
    }
    if (wargc != argc) {
        consolesay("\nCommandLineToArgvW return different number of args (argc %d, "
                   "nCommandLineToArgvW %d)",
                   argc, wargc);
        return 1;
    }
    consolesay("%s", merrowbanner);
    // The count includes the program name, so 1 means no files were given.
    if (wargc < 2) {
        consolesay("\nUsage: merrow [options] file.zil [morefiles.zil]");
        consolesay("\n\nYou can just drag .ZIL files to this program.\n");
        consolesay("\nFilenames and paths can now contian non-ASCII characters.");
        consolesay("\nhit any to continue...");
        waitkey();
        return 0;
    }
    int result = runmerrow(wargc - 1, wargv + 1);
    // One call frees the array and its strings together, so it must come after runmerrow, which
    // reads them.
    LocalFree(wargv);
    // A negative result means a file failed and those after it were not tried.
    if (result < 0) {
        consolesay("\nerrors encountered, hit any key to continue...");
        waitkey();
        return 1;
    }
    return 0;
}
