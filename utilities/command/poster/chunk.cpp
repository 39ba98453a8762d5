/*
 * chunk.cpp: the decoder that picks the body out of an HTTP answer for the
 * -o file.
 *
 * No state of its own: the decoder record belongs to the caller (one per
 * attempt).  Single-threaded, no locks.  The head is followed line by line
 * only to learn whether the body comes in chunks; chunk sizes are read in
 * 64 bits, and after the last (size 0) chunk nothing more is body, so a
 * trailer never reaches the file.  A body with a Content-Length ends
 * after that many bytes.  The decoder also tells whether the answer came
 * whole: a connection that ends before the last chunk or the stated
 * length has cut it short.
 */
#include "utilities/command/poster/poster.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

enum {
    HEAD,        /* in a head line */
    HEADCR,      /* '\r' ending a head line */
    HEADLF,      /* at the start of a head line */
    HEADEND,     /* '\r' of the blank line */
    CHUNKSIZE,        /* chunk-size digits */
    CHUNKEXT,    /* chunk extensions up to '\r' */
    CHUNKLF,
    DATA,
    DATACR,
    DATALF,
    PLAIN,       /* a body of no stated length: every byte is body */
    LENGTH,      /* a body of Content-Length bytes */
    DONE         /* after the body, or a size that does not fit */
};

void chunkstart(chunkdecoder *dec)
{
    memset(dec, 0, sizeof *dec);
    dec->state = HEAD;
    dec->length = -1;
}

int chunkwhole(const chunkdecoder *dec, int closed)
{
    return dec->complete || (dec->state == PLAIN && closed);
}

static int hasnocase(const char *text, const char *word)
{
    size_t n = strlen(word);
    for (; *text != '\0'; text++)
        if (_strnicmp(text, word, n) == 0)
            return 1;
    return 0;
}

/* The value of a "Content-Length:" line, or -1 when it holds no plain
   decimal number. */
static int64_t contentlength(const char *value)
{
    while (*value == ' ' || *value == '\t')
        value++;
    if (!isdigit((unsigned char)*value))
        return -1;
    char *end;
    unsigned long long n = strtoull(value, &end, 10);
    while (*end == ' ' || *end == '\t')
        end++;
    return *end == '\0' && n <= (unsigned long long)INT64_MAX ? (int64_t)n : -1;
}

/* A finished head line: "Transfer-Encoding:" naming chunked, or the
   "Content-Length:" that tells where the body ends. */
static void headline(chunkdecoder *dec)
{
    dec->line[dec->linelen] = '\0';
    static const char field[] = "transfer-encoding:";
    static const char length[] = "content-length:";
    if (_strnicmp(dec->line, field, sizeof field - 1) == 0
        && hasnocase(dec->line + sizeof field - 1, "chunked"))
        dec->chunked = 1;
    else if (_strnicmp(dec->line, length, sizeof length - 1) == 0)
        dec->length = contentlength(dec->line + sizeof length - 1);
    dec->linelen = 0;
}

/* The head is over: how the body is framed. */
static void bodystart(chunkdecoder *dec)
{
    dec->sizelen = 0;
    if (dec->chunked) {
        dec->state = CHUNKSIZE;
    } else if (dec->length >= 0) {
        dec->left = (uint64_t)dec->length;
        dec->state = dec->left > 0 ? LENGTH : DONE;
        dec->complete = dec->left == 0;
    } else {
        dec->state = PLAIN;
    }
}

static void headbyte(chunkdecoder *dec, unsigned char byte)
{
    if (byte == '\r') {
        dec->state = dec->state == HEADLF ? HEADEND : HEADCR;
        if (dec->state == HEADCR)
            headline(dec);
        return;
    }
    if (dec->state == HEADCR && byte == '\n') {
        dec->state = HEADLF;
        return;
    }
    if (dec->state == HEADEND && byte == '\n') {
        bodystart(dec);
        return;
    }
    dec->state = HEAD;
    if (dec->linelen < sizeof dec->line - 1)
        dec->line[dec->linelen++] = (char)byte;
}

/* The chunk-size digits are complete: an empty size ends the body too,
   but only a size of 0 is the last chunk of a whole body. */
static void sizeread(chunkdecoder *dec)
{
    dec->size[dec->sizelen] = '\0';
    dec->left = dec->sizelen > 0 ? strtoull(dec->size, NULL, 16) : 0;
    dec->complete = dec->sizelen > 0 && dec->left == 0;
    dec->sizelen = 0;
    dec->state = dec->left > 0 ? CHUNKEXT : DONE;
}

int chunkbyte(chunkdecoder *dec, unsigned char byte)
{
    switch (dec->state) {
    case HEAD:
    case HEADCR:
    case HEADLF:
    case HEADEND:
        headbyte(dec, byte);
        return 0;
    case CHUNKSIZE:
        if (isxdigit(byte)) {
            if (dec->sizelen == (int)sizeof dec->size - 1)
                dec->state = DONE; /* no chunk is that long */
            else
                dec->size[dec->sizelen++] = (char)byte;
            return 0;
        }
        sizeread(dec);
        if (dec->state == CHUNKEXT && byte == '\r')
            dec->state = CHUNKLF;
        return 0;
    case CHUNKEXT:
        if (byte == '\r')
            dec->state = CHUNKLF;
        return 0;
    case CHUNKLF:
        if (byte == '\n')
            dec->state = DATA;
        return 0;
    case DATA:
        if (--dec->left == 0)
            dec->state = DATACR;
        return 1;
    case DATACR:
        if (byte == '\r')
            dec->state = DATALF;
        return 0;
    case DATALF:
        if (byte == '\n')
            dec->state = CHUNKSIZE;
        return 0;
    case PLAIN:
        return 1;
    case LENGTH:
        if (--dec->left == 0) {
            dec->state = DONE;
            dec->complete = 1;
        }
        return 1;
    default:
        return 0;
    }
}
