/*
 * typedtext.cpp: turns the recorded zillion key presses into typed text.
 *
 * Main thread; reads the response array the input threads fill (only the
 * entries below the count, which are complete).  No state of its own.
 */
#include "shell/job/typedtext.h"
#include "shell/job/jobblock.h"
#include "input/responses.h"

#include <stdlib.h>
#include <string.h>

/* Characters of the keyboard scan codes "+#n" that type one. */
static const struct {
    int code;
    char ch;
} scancodechars[] = {
    {79, '1'}, {80, '2'}, {81, '3'}, {75, '4'}, {76, '5'}, {77, '6'}, {71, '7'}, {72, '8'},
    {73, '9'}, {82, '0'},
    {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}, {9, '8'}, {10, '9'},
    {11, '0'},
    {16, 'Q'}, {17, 'W'}, {18, 'E'}, {19, 'R'}, {20, 'T'}, {21, 'Y'}, {22, 'U'}, {23, 'I'},
    {24, 'O'}, {25, 'P'},
    {30, 'A'}, {31, 'S'}, {32, 'D'}, {33, 'F'}, {34, 'G'}, {35, 'H'}, {36, 'J'}, {37, 'K'},
    {38, 'L'},
    {44, 'Z'}, {45, 'X'}, {46, 'C'}, {47, 'V'}, {48, 'B'}, {49, 'N'}, {50, 'M'},
};

static const char *const erasenames[] = {"+Delete", "+Backspace", "+Numpad .", "+Num Del",
                                         "+Left Arrow"};
static const char *const erasecodes[] = {"+#211", "+#14", "+#83", "+#203"};

static int iserase(const char *name)
{
    for (size_t i = 0; i < sizeof erasenames / sizeof *erasenames; i++)
        if (!_stricmp(name, erasenames[i]))
            return 1;
    for (size_t i = 0; i < sizeof erasecodes / sizeof *erasecodes; i++)
        if (!strcmp(name, erasecodes[i]))
            return 1;
    return 0;
}

/* The character of "+#n", or 0 when the name is not that form or n types
   nothing. */
static char scancodechar(const char *name)
{
    if (strncmp(name, "+#", 2) != 0 || !name[2])
        return 0;
    int code = 0;
    for (const char *p = name + 2; *p; p++) {
        if (*p < '0' || *p > '9' || code > 1000)
            return 0;
        code = code * 10 + (*p - '0');
    }
    for (size_t i = 0; i < sizeof scancodechars / sizeof *scancodechars; i++)
        if (scancodechars[i].code == code)
            return scancodechars[i].ch;
    return 0;
}

static int isscancodeform(const char *name)
{
    if (strncmp(name, "+#", 2) != 0 || !name[2])
        return 0;
    for (const char *p = name + 2; *p; p++)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

char *typedresponsetext(char *buf)
{
    size_t len = 0;
    int count = responses ? (int)responsecount : 0;
    if (count > job.responsecapacity)
        count = job.responsecapacity;
    for (int i = 0; i < count; i++) {
        const char *name = responses[i].button;
        char ch = 0;
        if (!name)
            continue;
        if (iserase(name)) {
            if (len)
                len--;
            continue;
        }
        if (!_stricmp(name, "+Space") || !strcmp(name, "+#57"))
            ch = ' ';
        else if (isscancodeform(name))
            ch = scancodechar(name);
        else if ((name[0] == '+' && strlen(name) == 2) || !strncmp(name, "+Num", 4))
            ch = name[strlen(name) - 1];
        if (ch && len < TYPEDTEXTLEN - 1)
            buf[len++] = ch;
    }
    buf[len] = 0;
    return buf;
}
