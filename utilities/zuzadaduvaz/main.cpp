/*
 * main.cpp: Zuzadaduvaz's entry: the dialog, given the command line's
 * arguments (a .CAT name pre-fills it).
 *
 * Single-threaded, no locks.
 */
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"

#include <wchar.h>

int main(void)
{
    /* The arguments after the program's own name. */
    const wchar_t *line = GetCommandLineW();
    int quoted = 0;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); line++)
        if (*line == '"')
            quoted = !quoted;
    while (*line == ' ' || *line == '\t')
        line++;
    DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(zd_dialog), GetDesktopWindow(),
                    zuzadaduvazDlg_Proc, (LPARAM)line);
    return 1;
}
