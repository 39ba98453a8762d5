/*
 * cmdpost.cpp: presses a button of an in-window dialog from outside, for
 * the end-to-end tests.  Vorn's dialogs are child windows of its control
 * window, which routes a WM_COMMAND with the control's id to the open
 * dialog exactly as a click on that control does.
 *
 *   cmdpost CLASS ID [-t ms]   posts WM_COMMAND ID to the first top-level
 *                              window of class CLASS, waiting for it up to
 *                              ms milliseconds (default 10000)
 *
 * Exit code 0 when posted, 1 when no such window appeared, 2 on bad usage.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 5 && strcmp(argv[3], "-t") == 0)) {
        fprintf(stderr, "usage: cmdpost CLASS ID [-t ms]\n");
        return 2;
    }
    int id = atoi(argv[2]);
    DWORD wait = argc == 5 ? (DWORD)atoi(argv[4]) : 10000;
    DWORD start = GetTickCount();
    for (;;) {
        HWND wnd = FindWindowA(argv[1], NULL);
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
