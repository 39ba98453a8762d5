/*
 * unloaddriver.cpp: runs one unload from the command line with its boxes
 * printed instead of shown, and stands in for another UnloadQEB holding a
 * destination's lock.
 *
 *   unloaddriver unload SOURCE DESTINATION [STEP]
 *       unloads; each box prints "box: <caption>: <text>" and is answered
 *       No (the lock question) or OK; prints "result N".  With STEP, the
 *       process is killed when the unload reaches that step, as a crash or
 *       a power cut would end it (exit code 99).
 *   unloaddriver hold LOCKFILE MS
 *       holds the lock file as UnloadQEB does, prints "held", waits MS
 *       milliseconds (or until its standard input ends, when MS is 0).
 *
 * Single-threaded, no locks.
 */
#include "utilities/common/utilcommon.h"
#include "utilities/unloadqeb/unloadqeb.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int crashstep;

static void crashat(int step)
{
    if (step == crashstep)
        TerminateProcess(GetCurrentProcess(), 99);
}

static int WINAPI printbox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    (void)owner;
    if (text[0] == 0xFEFF)
        text++;
    printf("box: %ls: %ls\n", caption, text);
    fflush(stdout);
    return (style & 0xF) == MB_YESNO ? IDNO : IDOK;
}

static int hold(const char *lock, DWORD ms)
{
    HANDLE h = createfileutf8(lock, GENERIC_WRITE, 0, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
    if (h == INVALID_HANDLE_VALUE) {
        printf("cannot hold %s: %lu\n", lock, GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    if (ms > 0) {
        Sleep(ms);
    } else {
        char byte;
        DWORD got;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, NULL) && got > 0) {
        }
    }
    CloseHandle(h);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "hold") == 0)
        return hold(argv[2], (DWORD)atoi(argv[3]));
    if ((argc != 4 && argc != 5) || strcmp(argv[1], "unload") != 0) {
        fprintf(stderr, "usage: unloaddriver unload SOURCE DESTINATION [STEP] | hold LOCK MS\n");
        return 2;
    }
    msgboxshow = printbox;
    if (argc == 5) {
        crashstep = atoi(argv[4]);
        unloadstephook = crashat;
    }
    printf("result %d\n", unload(argv[2], argv[3]));
    return 0;
}
