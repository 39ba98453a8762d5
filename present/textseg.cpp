/*
 * textseg.cpp: plain characters of RTF-coded text.
 *
 * Groups and control words are dropped, \u code points, \'hh bytes (in the
 * ANSI code page) and the escaped \\ \{ \} kept.  No state; any thread.
 */
#include "present/textseg.h"

#include <stdlib.h>
#include <string.h>

/* Appends one code point as UTF-8; returns the bytes written. */
static int pututf8(unsigned cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
}

static int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Writes the plain text of src to dst (which may be src: the output never
   grows past the input, since every escape is longer than what it makes,
   \u and \' included). */
static void plaintext(const char *src, char *dst)
{
    const char *s = src;
    char *d = dst;
    while (*s) {
        char c = *s;
        if (c == '{' || c == '}') {
            s++;
            continue;
        }
        if (c != '\\') {
            *d++ = *s++;
            continue;
        }
        s++;
        if (*s == '\\' || *s == '{' || *s == '}') {
            *d++ = *s++;
        } else if (*s == '\'' && hexval(s[1]) >= 0 && hexval(s[2]) >= 0) {
            char byte = (char)(hexval(s[1]) * 16 + hexval(s[2]));
            WCHAR w;
            if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &w, 1) == 1)
                d += pututf8(w, d);
            s += 3;
        } else if ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) {
            char word[32];
            int n = 0;
            while ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) {
                if (n < (int)sizeof word - 1)
                    word[n++] = *s;
                s++;
            }
            word[n] = 0;
            int hasparam = *s == '-' || (*s >= '0' && *s <= '9');
            long param = hasparam ? strtol(s, (char **)&s, 10) : 0;
            if (*s == ' ')
                s++;
            if (strcmp(word, "u") == 0 && hasparam) {
                d += pututf8((unsigned)(param < 0 ? param + 65536 : param) & 0xFFFF, d);
                /* One fallback character follows for readers without \u. */
                if (s[0] == '\\' && s[1] == '\'' && s[2] && s[3])
                    s += 4;
                else if (*s && *s != '\\' && *s != '{' && *s != '}')
                    s++;
            } else if (strcmp(word, "tab") == 0) {
                *d++ = '\t';
            }
        } else if (*s) {
            s++;    /* a control symbol such as \~ or \- */
        }
    }
    *d = 0;
}

void striprtf(char *text)
{
    if (text)
        plaintext(text, text);
}

int striprtfwide(const char *text, WCHAR *out, size_t outlen)
{
    if (outlen == 0)
        return -1;
    out[0] = 0;
    size_t len = strlen(text);
    char *plain = (char *)malloc(len + 1);
    if (!plain)
        return -1;
    plaintext(text, plain);
    int n = plain[0] ? MultiByteToWideChar(CP_UTF8, 0, plain, -1, out, (int)outlen) : 1;
    free(plain);
    if (n == 0) {
        out[0] = 0;
        return -1;
    }
    return n - 1;
}
