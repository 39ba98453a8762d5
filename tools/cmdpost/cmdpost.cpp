/*
 * cmdpost.cpp: presses a button of an in-window dialog from outside, for
 * the end-to-end tests.  Vorn's dialogs are child windows of its control
 * window, which routes a WM_COMMAND with the control's id to the open
 * dialog exactly as a click on that control does.
 *
 *   cmdpost CLASS ID [-t ms] [-n TITLE]
 *                              posts WM_COMMAND ID to the first top-level
 *                              window of class CLASS (and title TITLE, when
 *                              given), waiting for it up to ms milliseconds
 *                              (default 10000).  A dialog program's own
 *                              dialog gets the command as from a click too.
 *
 * Exit code 0 when posted, 1 when no such window appeared, 2 on bad usage.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 3 || argc % 2 == 0) {
        fprintf(stderr, "usage: cmdpost CLASS ID [-t ms] [-n TITLE]\n");
        return 2;
    }
    int id = atoi(argv[2]);
    DWORD wait = 10000;
    const char *title = NULL;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-t") == 0) {
            wait = (DWORD)atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "-n") == 0) {
            title = argv[i + 1];
        } else {
            fprintf(stderr, "usage: cmdpost CLASS ID [-t ms] [-n TITLE]\n");
            return 2;
        }
    }
    DWORD start = GetTickCount();
    for (;;) {
        HWND wnd = FindWindowA(argv[1], title);
        if (wnd) {
            if (!PostMessageW(wnd, WM_COMMAND, (WPARAM)id, 0))
                return 1;
            return 0;
        }
        if (GetTickCount() - start > wait) {
            fprintf(stderr, "cmdpost: no window of class %s\n", argv[1]);
            return 1;
        }
        Sleep(50);
    }
}
