/*
 * console.cpp: what the console utilities print and how they wait for a
 * key.
 *
 * No state, main thread (the utilities have no other), no locks.
 */
#include "utilities/common/utilcommon.h"

#include <conio.h>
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
