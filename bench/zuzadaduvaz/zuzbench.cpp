/*
 * zuzbench.cpp: Zuzadaduvaz's concatenation run from the command line, as
 * its dialog's OK runs it (the .CAT file's folder made current first), with
 * every box printed on the standard output instead of shown.
 *
 *   zuzbench CATFILE       prints "result 1" on success, exit code 0
 *
 * Single-threaded, no locks.
 */
#include "utilities/common/utilcommon.h"
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"

#include <stdio.h>

static int WINAPI printbox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    (void)owner;
    (void)style;
    printf("box: %ls: %ls\n", caption, text);
    return IDOK;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zuzbench CATFILE\n");
        return 2;
    }
    msgboxshow = printbox;
    WCHAR wide[ZUZNAMELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, wide, ZUZNAMELEN) || !chdirtofilew(wide)) {
        fprintf(stderr, "zuzbench: no folder for %s\n", argv[1]);
        return 2;
    }
    int ok = zuzadaduvaz(argv[1]);
    freedasfiles();
    printf("result %d\n", ok);
    return ok ? 0 : 1;
}
