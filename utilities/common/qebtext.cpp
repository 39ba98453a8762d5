/*
 * qebtext.cpp: reading the lines of result files as the converters'
 * patterns do, on text of known length.
 *
 * No state, no threads, no locks.  Numbers go through from_chars: the C
 * runtime's scanf is slow under Wine.
 */
#include "utilities/common/utilcommon.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdlib.h>
#include <string.h>


bool qebwhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static const char *skipwhite(const char *p, const char *end)
{
    while (p < end && qebwhite(*p))
        p++;
    return p;
}

/* "%d" after white space: an optional sign and at least one digit. */
const char *readint(const char *p, const char *end, int *value, bool *outofrange)
{
    p = skipwhite(p, end);
    const char *start = p;
    if (p < end && (*p == '+' || *p == '-'))
        p++;
    const char *digits = p;
    long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 1000000000000LL)
            v = v * 10 + (*p - '0');
        p++;
    }
    if (p == digits)
        return NULL;
    if (*start == '-')
        v = -v;
    if (v > INT_MAX || v < INT_MIN) {
        if (outofrange == NULL)
            return NULL;
        *outofrange = true;
        return p;
    }
    *value = (int)v;
    return p;
}

/* "%lf" after white space. */
const char *readdouble(const char *p, const char *end, double *value)
{
    p = skipwhite(p, end);
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-')
        p++;
    std::from_chars_result r = std::from_chars(p, end, *value);
    if (r.ec == std::errc::invalid_argument)
        return NULL;
    if (r.ec == std::errc::result_out_of_range) {
        /* from_chars leaves the value alone; scanf reads the limit. */
        char text[64];
        size_t n = (size_t)(r.ptr - p) < sizeof text - 1 ? (size_t)(r.ptr - p) : sizeof text - 1;
        memcpy(text, p, n);
        text[n] = 0;
        *value = strtod(text, NULL);
    }
    return r.ptr;
}

/* The number after the first word at, as atoi reads it (0 without digits). */
int atoiat(const char *p, const char *end)
{
    int value = 0;
    return readint(p, end, &value, NULL) ? value : 0;
}

const char *findtext(const char *line, const char *end, const char *text)
{
    size_t n = strlen(text);
    for (const char *p = line; (size_t)(end - p) >= n; p++) {
        p = (const char *)memchr(p, text[0], (size_t)(end - p));
        if (p == NULL || (size_t)(end - p) < n)
            return NULL;
        if (memcmp(p, text, n) == 0)
            return p;
    }
    return NULL;
}

bool beginswith(const char *line, const char *end, const char *text)
{
    size_t n = strlen(text);
    return (size_t)(end - line) >= n && memcmp(line, text, n) == 0;
}

/* A data line whose item number or RT does not fit what the converters
   hold is reported by them, never taken as another kind of line. */
static dataline unheld(dataline d, bool itemoutofrange)
{
    if (d.matched == 2 && (itemoutofrange || !std::isfinite(d.rt))) {
        d.unheld = itemoutofrange ? "item number outside -2147483648 to 2147483647"
                                  : "RT not a finite number";
        d.matched = -1;
    } else if (itemoutofrange) {
        d.matched = 0;
    }
    return d;
}

dataline readdataline(const char *line, const char *end)
{
    dataline d = {0, 0, 0.0, NULL, NULL};
    bool big = false;
    const char *p = readint(line, end, &d.item, &big);
    if (p != NULL) {
        /* Keyed lines always have blanks after the item; a zillion response
           line (" 523.45,+a") or a 2D log line has a '.' or ',' there. */
        if (p == end || !qebwhite(*p))
            return d;
        d.matched = 1;
        if (readdouble(p, end, &d.rt) != NULL)
            d.matched = 2;
        return unheld(d, big);
    }
    if (!beginswith(line, end, "Item"))
        return d;
    p = readint(line + 4, end, &d.item, &big);
    if (p == NULL)
        return d;
    d.matched = 1;
    if (p >= end || *p != ',')
        return unheld(d, big);
    p = readdouble(p + 1, end, &d.rt);
    if (p == NULL)
        return unheld(d, big);
    d.matched = 2;
    double response;
    p = readdouble(p, end, &response);
    if (p != NULL && p < end && *p == ',') {
        const char *last = end;
        while (last[-1] != ',')
            last--;
        d.signal = last;
    }
    return unheld(d, big);
}


bool issubjectline(const char *line, const char *end)
{
    return end - line > 8 && beginswith(line, end, "Subject ") && line[8] >= '0' &&
           line[8] <= '9';
}
