/*
 * console.cpp: what the console utilities print and how they wait for a
 * key.
 *
 * No state, main thread (the utilities have no other), no locks.
 */
#include "utilities/common/utilcommon.h"

#include <conio.h>
#include <shellapi.h>
#include <stdio.h>

void vsay(const char *fmt, va_list ap)
{
    char text[MSGBOXLEN];
    boundedvformat(text, sizeof text, fmt, ap);
    fputs(text, stdout);
    fflush(stdout);
}

void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
}

void waitkey(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in != NULL && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
        _getch();
        return;
    }
    char byte;
    DWORD got;
    if (in != NULL && in != INVALID_HANDLE_VALUE)
        ReadFile(in, &byte, 1, &got, NULL);
}

wchar_t **consolearguments(int argc, int *wargc)
{
    *wargc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), wargc);
    if (wargv == NULL) {
        say("\nCommandLineToArgvW failed");
        return NULL;
    }
    if (*wargc != argc) {
        say("\nCommandLineToArgvW return different number of args (argc %d, "
            "nCommandLineToArgvW %d)",
            argc, *wargc);
        LocalFree(wargv);
        return NULL;
    }
    return wargv;
}

int argumentname(const wchar_t *arg, char *out, size_t len)
{
    wchar_t longname[MAX_PATH];
    DWORD n = GetLongPathNameW(arg, longname, MAX_PATH);
    const wchar_t *name = (n != 0 && n < MAX_PATH) ? longname : arg;
    if (!WideCharToMultiByte(CP_UTF8, 0, name, -1, out, (int)len, NULL, NULL)) {
        say("\nInput name longer than %d bytes", (int)len - 1);
        return 0;
    }
    return 1;
}
