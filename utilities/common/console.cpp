/*
 * console.cpp: what the console utilities share: printing on the standard
 * output, waiting for a key at their prompts, and telling zillion item
 * lines.
 *
 * No state, no threads, no locks.
 */
#include "utilities/common/utilcommon.h"

#include <conio.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void consolesay(const char *fmt, ...)
{
    char text[MSGBOXLEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stdout);
    fflush(stdout);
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

int iszillionitem(const char *line, size_t len)
{
    return len >= 6 && memcmp(line, "Item ", 5) == 0 && line[5] >= '0' && line[5] <= '9';
}
