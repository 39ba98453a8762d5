/*
 * main.cpp: UnloadQEB's entry: the command line split into arguments and
 * handed to dialog 1.
 *
 * Single-threaded, no locks.
 */
#include "utilities/unloadqeb/unloadqeb.h"

#include <shellapi.h>
#include <stdio.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdline, int show)
{
    (void)previous;
    (void)cmdline;
    (void)show;
    int argc = 0;
    WCHAR **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL) {
        fputs("\nCommandLineToArgvW failed", stdout);
        fflush(stdout);
        return 1;
    }
    unloadargs args = {argc - 1, argv + 1};
    DialogBoxParamW(instance, MAKEINTRESOURCEW(ud_dialog), GetDesktopWindow(),
                    unloadDlg_Proc, (LPARAM)&args);
    LocalFree(argv);
    return 1;
}
