/*
 * typedtext.cpp: turns the recorded zillion key presses into typed text.
 *
 * Main thread; reads the response array the input threads fill (only the
 * entries below the count, which are complete).  No state of its own.
 */
#include "shell/job/typedtext.h"
#include "shell/job/jobblock.h"
#include "input/responses.h"
#include "input/devsetup.h"

#include <stdlib.h>
#include <string.h>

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
    for (int i = 0; zillionkeytable[i].scancode; i++)
        if (zillionkeytable[i].scancode == code)
            return zillionkeytable[i].character;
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
