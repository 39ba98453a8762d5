/*
 * argtext.cpp: the text of names and keyword arguments as every reader of
 * item files takes it (the compiler, the keywords, the parameter line, the
 * device lines, the media scan): escapes, a Unicode name narrowed to
 * UTF-8, and a text argument cleaned of quotes, blanks and RTF coding.
 *
 * No state of its own; main thread (the readers of item text), no locks.
 */
#include "itemlang/argtext.h"
#include "present/textseg.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/strutil.h"

#include <stdio.h>
#include <string.h>

#define NAMEMESSAGELEN 200

void convertescapes(char *text)
{
    char *w = text;
    for (const char *r = text; *r;) {
        if (r[0] == '\'' && r[1] == '\'') {
            *w++ = '"';
            r += 2;
        } else if (r[0] == '.' && r[1] == ',') {
            *w++ = ';';
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

/* A quoted Unicode name keeps bytes 0 and 1 and the odd bytes from 3 on,
   up to its closing quote, after which the rest follows. */
static void narrowquoted(char *text)
{
    if (!text[1] || !text[2])
        return;
    size_t w = 2, r = 3;
    while (text[r - 1] && text[r] && text[r] != '"') {
        text[w++] = text[r];
        r += 2;
    }
    if (!text[r - 1])
        r--;            /* the terminator: never step past it */
    memmove(text + w, text + r, strlen(text + r) + 1);
}

/* The name for a message, whatever its form: its UTF-16 units' UTF-8. */
static void namefortext(const WCHAR *wide, char *out, size_t outsize)
{
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)outsize, NULL, NULL) == 0)
        snprintf(out, outsize, "%s", "(unreadable name)");
}

int narrowname(char *text)
{
    if (!unicodemode || !text)
        return 1;
    if (text[0] == '"') {
        narrowquoted(text);
        return 1;
    }
    /* The UTF-16 units, copied out so that no unaligned read is made. */
    WCHAR wide[NAMELEN];
    size_t units = 0;
    for (;; units++) {
        if (units >= NAMELEN - 1) {
            wide[units] = 0;
            char shown[NAMEMESSAGELEN];
            namefortext(wide, shown, sizeof shown);
            joberror("Name too long (limit %d bytes): %s...", NARROWNAMELEN - 1, shown);
            return 0;
        }
        WCHAR unit = (WCHAR)((unsigned char)text[2 * units]
                             | ((unsigned char)text[2 * units + 1] << 8));
        wide[units] = unit;
        if (!unit)
            break;
    }
    /* The UTF-8 form must fit both the bound and the bytes the UTF-16 form
       held, since it is written back in their place. */
    char narrow[NARROWNAMELEN];
    size_t room = 2 * units + 2 < sizeof narrow ? 2 * units + 2 : sizeof narrow;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, (int)sizeof narrow, NULL, NULL);
    if (n <= 0 || (size_t)n > room) {
        char shown[NAMEMESSAGELEN];
        namefortext(wide, shown, sizeof shown);
        joberror("Name too long (limit %d bytes): %s", (int)room - 1, shown);
        return 0;
    }
    memcpy(text, narrow, (size_t)n);
    return 1;
}

char *cleanargument(char *text)
{
    size_t len = strlen(text);
    if (!len)
        return text;
    if (text[len - 1] == '"')
        text[--len] = 0;
    const char *start = skipblanks(text, blanks_white);
    memmove(text, start, len - (size_t)(start - text) + 1);
    if (text[0] == '"') {
        memmove(text, text + 1, strlen(text));
        striprtf(text);
        narrowname(text);
    } else
        striprtf(text);
    return text;
}
