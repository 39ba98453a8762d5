/*
 * encode.cpp: the form data's buffer, URL-encoding and base64.
 *
 * No state of its own; the buffers belong to the caller.  Single-threaded,
 * no locks.  Sizes are 64-bit so that a file of several gigabytes is
 * counted right (and refused cleanly where the address space is smaller).
 */
#include "utilities/command/poster/poster.h"

#include <stdlib.h>
#include <string.h>

int formreserve(formdata *form, uint64_t more)
{
    uint64_t need = form->len + more + 1;
    if (need < form->len || need > (uint64_t)SIZE_MAX)
        return 0;
    if (need <= form->cap)
        return 1;
    /* Doubling keeps appends cheap; a large file value gets exactly its
       room, so the buffer is never twice the size of a big form. */
    uint64_t cap = form->cap < 128 ? 256 : form->cap * 2;
    if (cap < need || cap > (uint64_t)SIZE_MAX)
        cap = need;
    char *grown = (char *)realloc(form->text, (size_t)cap);
    if (grown == NULL)
        return 0;
    if (form->text == NULL)
        grown[0] = '\0';
    form->text = grown;
    form->cap = cap;
    return 1;
}

int formappend(formdata *form, const char *data, uint64_t len)
{
    if (!formreserve(form, len))
        return 0;
    memcpy(form->text + form->len, data, (size_t)len);
    form->len += len;
    form->text[form->len] = '\0';
    return 1;
}

static int urlescaped(unsigned char c)
{
    return c < 32 || c >= 127 || c == '%' || c == '&' || c == '+' || c == '=';
}

int urlencodeappend(formdata *form, const unsigned char *data, uint64_t len)
{
    static const char hex[] = "0123456789abcdef";
    uint64_t encoded = 0;
    for (uint64_t i = 0; i < len; i++)
        encoded += urlescaped(data[i]) ? 3 : 1;
    if (!formreserve(form, encoded))
        return 0;
    char *to = form->text + form->len;
    for (uint64_t i = 0; i < len; i++) {
        unsigned char c = data[i];
        if (urlescaped(c)) {
            *to++ = '%';
            *to++ = hex[c >> 4];
            *to++ = hex[c & 15];
        } else {
            *to++ = c == ' ' ? '+' : (char)c;
        }
    }
    form->len += encoded;
    form->text[form->len] = '\0';
    return 1;
}

void formfree(formdata *form)
{
    free(form->text);
    form->text = NULL;
    form->len = form->cap = 0;
}

void base64quantum(const unsigned char *in, int n, char *out)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = (unsigned)in[0] << 16;
    if (n > 1)
        bits |= (unsigned)in[1] << 8;
    if (n > 2)
        bits |= in[2];
    out[0] = alphabet[bits >> 18 & 63];
    out[1] = alphabet[bits >> 12 & 63];
    out[2] = n > 1 ? alphabet[bits >> 6 & 63] : '=';
    out[3] = n > 2 ? alphabet[bits & 63] : '=';
}

enum { LINEGROUPS = 19 }; /* 76 characters a line */

char *base64encode(const unsigned char *data, const unsigned char *end)
{
    uint64_t len = (uint64_t)(end - data);
    uint64_t groups = (len + 2) / 3;
    uint64_t size = groups * 4 + groups / LINEGROUPS * 2 + 1;
    char *text = size <= (uint64_t)SIZE_MAX ? (char *)malloc((size_t)size) : NULL;
    if (text == NULL) {
        printf("\nfailure, can't mallocate base64 memory\n");
        return NULL;
    }
    char *to = text;
    for (uint64_t group = 1; data < end; group++) {
        int n = end - data >= 3 ? 3 : (int)(end - data);
        base64quantum(data, n, to);
        data += n;
        to += 4;
        if (group % LINEGROUPS == 0) {
            *to++ = '\r';
            *to++ = '\n';
        }
    }
    *to = '\0';
    return text;
}
