/*
 * unimarkup.cpp: in Unicode mode only the quoted segments of an item's
 * line carry RTF codes; each is replaced by its plain UTF-8 text.
 *
 * Owns one work buffer, grown as needed and freed by a call with a null
 * text (job release).  Main thread only; no locks.
 */
#include "shell/unimarkup.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "present/textseg.h"

#include <stdlib.h>
#include <string.h>

/* The work buffer holds a segment of up to `capacity` bytes and, behind
   it, the UTF-16 of its plain text, which can take two bytes for each
   byte of the segment. */
static char *work;
static size_t capacity;

static WCHAR *widepart(void)
{
    return (WCHAR *)(work + ((capacity + 1 + sizeof(WCHAR)) & ~(sizeof(WCHAR) - 1)));
}

static int grow(size_t len)
{
    if (work && len + 1 <= capacity)
        return 1;
    size_t newcap = len + 120;
    free(work);
    capacity = newcap;
    work = (char *)malloc(newcap + 1 + sizeof(WCHAR) + (newcap + 1) * sizeof(WCHAR));
    if (!work) {
        diaglog("stripunicodemarkup realloc fail %d", (int)newcap);
        return 0;
    }
    return 1;
}

void stripunicodemarkup(char *text)
{
    if (!text) {
        free(work);
        work = NULL;
        capacity = 0;
        return;
    }
    if (!unicodemode)
        return;
    char *p = text;
    for (;;) {
        char *open = strchr(p, '"');
        if (!open)
            return;
        char *seg = open + 1;
        char *close = strchr(seg, '"');
        if (!close)
            return;
        size_t len = (size_t)(close - seg);
        if (len <= 1) {
            p = close + 1;
            continue;
        }
        if (!grow(len))
            return;
        memcpy(work, seg, len);
        work[len] = 0;
        WCHAR *wide = widepart();
        if (striprtfwide(work, wide, len + 1) < 0)
            return;
        if (wide[0] == 0) {
            memmove(seg, close, strlen(close) + 1);
            p = seg + 1;
            continue;
        }
        int need = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
        /* The closing quote follows the text, so its terminator needs no
           room of its own. */
        if (need - 1 > (int)len) {
            diaglog("stripunicodemarkup WideCharToMultiByte fail, need %d, have %d", need, (int)len);
            return;
        }
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, work, (int)capacity + 1, NULL, NULL);
        memcpy(seg, work, (size_t)need - 1);
        memmove(seg + need - 1, close, strlen(close) + 1);
        p = seg + need;
    }
}
