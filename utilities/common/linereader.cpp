/*
 * linereader.cpp: whole lines of a result file, read in large binary
 * blocks.
 *
 * Owns nothing global but the block-size seam and the text of the last
 * failure (per thread, as the system error texts); each linereader owns its
 * handle, block and line buffer.  Binary reads because the C runtime's text
 * mode stops at the first 0x1A byte, and a typed text or a file joined by
 * other tools can hold one mid-file.  A line is handed out in place when it
 * lies inside one block; only a line that crosses a block boundary is
 * gathered into the line buffer, which grows to the longest such line, so
 * memory stays flat whatever the file's size; a caller that reads result
 * lines bounds that line buffer with maxline.  One reader per caller, no
 * threads, no locks.
 */
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"

#include <stdlib.h>
#include <string.h>

size_t lineblocksize = LINEBLOCKSIZE;

int lineopen(linereader *reader, const char *name)
{
    memset(reader, 0, sizeof *reader);
    reader->file = createfileutf8(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (reader->file == INVALID_HANDLE_VALUE)
        return 0;
    reader->blocksize = lineblocksize < 16 ? 16 : lineblocksize;
    /* One byte more, for the NUL behind a line handed out in place. */
    reader->block = (char *)malloc(reader->blocksize + 1);
    if (reader->block == NULL) {
        CloseHandle(reader->file);
        reader->file = INVALID_HANDLE_VALUE;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return 1;
}

void lineclose(linereader *reader)
{
    if (reader->file != INVALID_HANDLE_VALUE && reader->file != NULL)
        CloseHandle(reader->file);
    free(reader->block);
    free(reader->line);
    memset(reader, 0, sizeof *reader);
    reader->file = INVALID_HANDLE_VALUE;
}

int linerewind(linereader *reader)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(reader->file, zero, NULL, FILE_BEGIN))
        return 0;
    reader->pos = reader->end = 0;
    reader->linelen = 0;
    reader->eof = 0;
    reader->error = 0;
    reader->lines = 0;
    reader->toolong = 0;
    return 1;
}

/* Refills the block from the file; false at the end or on an error. */
static int fill(linereader *reader)
{
    DWORD got = 0;
    reader->pos = reader->end = 0;
    if (reader->eof)
        return 0;
    if (!ReadFile(reader->file, reader->block, (DWORD)reader->blocksize, &got, NULL)) {
        reader->error = GetLastError();
        reader->eof = 1;
        return 0;
    }
    if (got == 0) {
        reader->eof = 1;
        return 0;
    }
    reader->end = got;
    return 1;
}

/* Appends bytes to the line buffer, keeping room for the NUL. */
static int gather(linereader *reader, const char *bytes, size_t n)
{
    if (reader->linelen + n + 1 > reader->linecap) {
        size_t cap = reader->linecap ? reader->linecap : 256;
        while (cap < reader->linelen + n + 1)
            cap *= 2;
        char *grown = (char *)realloc(reader->line, cap);
        if (grown == NULL) {
            reader->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        reader->line = grown;
        reader->linecap = cap;
    }
    memcpy(reader->line + reader->linelen, bytes, n);
    reader->linelen += n;
    return 1;
}

/* Cuts the line end (LF, or CR LF) off and terminates the line. */
static int handout(char *text, size_t len, int ended, const char **line, size_t *outlen)
{
    if (ended && len > 0 && text[len - 1] == '\r')
        len--;
    text[len] = 0;
    *line = text;
    *outlen = len;
    return 1;
}

/* A line that would grow past the caller's limit fails before it is
   gathered, so a file of one endless line costs no more than the limit. */
static int withinlimit(linereader *reader, const char *start, size_t more, int atlf)
{
    if (reader->maxline == 0)
        return 1;
    size_t total = reader->linelen + more;
    /* The CR of a CR LF is no part of the line; before its LF is seen, a
       line may hold that one byte more. */
    if (atlf && total > 0
        && (more > 0 ? start[more - 1] : reader->line[reader->linelen - 1]) == '\r')
        total--;
    if (total <= reader->maxline + (atlf ? 0 : 1))
        return 1;
    reader->toolong = 1;
    return 0;
}

int linenext(linereader *reader, const char **line, size_t *len)
{
    reader->linelen = 0;
    reader->lines++;
    for (;;) {
        if (reader->pos == reader->end && !fill(reader))
            break;
        char *start = reader->block + reader->pos;
        size_t avail = reader->end - reader->pos;
        char *lf = (char *)memchr(start, '\n', avail);
        if (!withinlimit(reader, start, lf != NULL ? (size_t)(lf - start) : avail, lf != NULL))
            return -1;
        if (lf != NULL) {
            size_t n = (size_t)(lf - start);
            reader->pos += n + 1;
            reader->ended = 1;
            if (reader->linelen == 0)
                return handout(start, n, 1, line, len);
            if (!gather(reader, start, n))
                return -1;
            return handout(reader->line, reader->linelen, 1, line, len);
        }
        if (!gather(reader, start, avail))
            return -1;
        reader->pos = reader->end;
    }
    if (reader->error != 0)
        return -1;
    /* The end of the file: what is gathered is the last line, without its
       line end.  An end-of-file mark is no data. */
    if (reader->linelen > 0 && reader->line[reader->linelen - 1] == 0x1A)
        reader->linelen--;
    if (reader->linelen == 0)
        return 0;
    if (reader->maxline != 0 && reader->linelen > reader->maxline) {
        reader->toolong = 1;
        return -1;
    }
    reader->ended = 0;
    return handout(reader->line, reader->linelen, 0, line, len);
}

const char *linefailure(const linereader *reader)
{
    static thread_local char text[96];
    if (!reader->toolong)
        return syserrortext(reader->error);
    boundedformat(text, sizeof text, "line %u longer than %u bytes, not a result-file line",
                  (unsigned)reader->lines, (unsigned)reader->maxline);
    return text;
}
