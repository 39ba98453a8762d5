/*
 * main.cpp: plinket's entry: the banner, then the options and files named
 * on the command line, or the usage.
 *
 * Single-threaded, no locks.
 */
#include "utilities/command/plinket/plinket.h"
#include "utilities/common/utilcommon.h"

int main(int argc, char **argv)
{
    consolesay("%s", plinketbanner);
    if (argc < 2) {
        consolesay("\nUsage: plinket [options] file.zil [morefiles.zil]");
        consolesay("\n   options are:");
        consolesay("\n       -precision [-p] : next option is number of decimal places printed, "
                   "default is %d",
                   pktprecision);
        consolesay("\n\nYou can just drag .ZIL files to this program.");
        consolesay("\nhit any to continue...");
        waitkey();
        return 0;
    }
    if (runplinket(argc - 1, argv + 1) < 0) {
        consolesay("\nerrors encountered, hit any key to continue...");
        waitkey();
        return 1;
    }
    return 0;
}
