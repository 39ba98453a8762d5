/*
 * outfile.cpp: new files written through a large buffer, and the number
 * forms the utilities write.
 *
 * No global state; each outfile belongs to its caller.  Numbers go through
 * to_chars: the C runtime's printf is slow under Wine, and to_chars rounds
 * on the exact binary value as Windows' printf does.  No threads, no locks.
 */
#include "utilities/common/utilcommon.h"

#include <charconv>
#include <stdlib.h>
#include <string.h>

#define NUMBERLEN 512           /* any double in fixed notation with 40 decimals */

int outcreate(outfile *o, const char *name)
{
    memset(o, 0, sizeof *o);
    o->file = INVALID_HANDLE_VALUE;
    o->buf = (char *)malloc(OUTFILEBUFSIZE);
    if (o->buf == NULL) {
        o->error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    o->file = createfileutf8(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL);
    if (o->file == INVALID_HANDLE_VALUE) {
        o->error = GetLastError();
        free(o->buf);
        o->buf = NULL;
        return 0;
    }
    return 1;
}

int outflush(outfile *o)
{
    size_t at = 0;
    while (o->error == 0 && at < o->used) {
        DWORD done = 0;
        if (!WriteFile(o->file, o->buf + at, (DWORD)(o->used - at), &done, NULL))
            o->error = GetLastError();
        else if (done == 0)
            o->error = ERROR_WRITE_FAULT;
        at += done;
        o->written += done;
    }
    o->used = 0;
    return o->error == 0;
}

void outwrite(outfile *o, const void *bytes, size_t n)
{
    const char *p = (const char *)bytes;
    while (o->error == 0 && n > 0) {
        if (o->used == OUTFILEBUFSIZE && !outflush(o))
            return;
        size_t room = OUTFILEBUFSIZE - o->used;
        size_t chunk = n < room ? n : room;
        memcpy(o->buf + o->used, p, chunk);
        o->used += chunk;
        p += chunk;
        n -= chunk;
    }
}

void outtext(outfile *o, const char *text)
{
    outwrite(o, text, strlen(text));
}

static void padded(outfile *o, const char *num, size_t len, int width)
{
    static const char blanks[] = "                                ";
    size_t pad = width > 0 && (size_t)width > len ? (size_t)width - len : 0;
    while (pad > 0) {
        size_t n = pad < sizeof blanks - 1 ? pad : sizeof blanks - 1;
        outwrite(o, blanks, n);
        pad -= n;
    }
    outwrite(o, num, len);
}

void outint(outfile *o, long long value, int width)
{
    char num[24];
    std::to_chars_result r = std::to_chars(num, num + sizeof num, value);
    padded(o, num, (size_t)(r.ptr - num), width);
}

void outfixed(outfile *o, double value, int precision, int width)
{
    char num[NUMBERLEN];
    std::to_chars_result r =
        std::to_chars(num, num + sizeof num, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        /* Too long for the buffer: only an absurd precision or value. */
        outwrite(o, "?", 1);
        return;
    }
    padded(o, num, (size_t)(r.ptr - num), width);
}

int outsync(outfile *o)
{
    if (!outflush(o))
        return 0;
    if (!FlushFileBuffers(o->file))
        o->error = GetLastError();
    return o->error == 0;
}

int outrestart(outfile *o)
{
    o->used = 0;
    o->written = 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (o->error == 0 &&
        (!SetFilePointerEx(o->file, zero, NULL, FILE_BEGIN) || !SetEndOfFile(o->file)))
        o->error = GetLastError();
    return o->error == 0;
}

int outclose(outfile *o)
{
    int ok = 0;
    if (o->file != INVALID_HANDLE_VALUE && o->file != NULL) {
        ok = outflush(o);
        if (!CloseHandle(o->file) && o->error == 0) {
            o->error = GetLastError();
            ok = 0;
        }
    }
    free(o->buf);
    o->buf = NULL;
    o->file = INVALID_HANDLE_VALUE;
    return ok && o->error == 0;
}
