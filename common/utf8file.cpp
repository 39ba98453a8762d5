/*
 * utf8file.cpp: UTF-8 names into the wide-name file calls, and the temp
 * and item-folder fallback names.
 *
 * Owns utf8towide's two buffers and call counter, temppath's buffer and the
 * buffer the two media-path routines share.  Those are touched only on the
 * main thread; the file calls use stack buffers and are safe on any thread.
 * No locks.
 */
#include "common/utf8file.h"

#include <errno.h>
#include <io.h>
#include <string.h>
#include <wchar.h>

static wchar_t widebufs[2][UTF8TOWIDELEN];
static unsigned widecalls;
static char tempbuf[PATHBUFLEN];
static char mediabuf[PATHBUFLEN];

/* Converts text into buf of units UTF-16 units.  A text that does not fit
   leaves buf empty, never half converted, and the last error says the name
   is too long. */
static bool towide(const char *text, wchar_t *buf, int units)
{
    buf[0] = 0;
    if (text == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, buf, units) != 0)
        return true;
    DWORD err = GetLastError();
    buf[0] = 0;
    SetLastError(err == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : err);
    return false;
}

wchar_t *utf8towide(const char *text)
{
    wchar_t *buf = widebufs[widecalls++ & 1];
    towide(text, buf, UTF8TOWIDELEN);
    return buf;
}

HANDLE createfileutf8(const char *name, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags)
{
    wchar_t wname[NAMEWIDELEN];
    if (!towide(name, wname, NAMEWIDELEN))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(wname, access, share, NULL, disposition, flags, NULL);
}

FILE *fopenutf8(const char *name, const char *mode)
{
    wchar_t wname[NAMEWIDELEN];
    wchar_t wmode[MODEWIDELEN];
    if (!towide(name, wname, NAMEWIDELEN)) {
        errno = ENAMETOOLONG;
        return NULL;
    }
    if (!towide(mode, wmode, MODEWIDELEN)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return NULL;
    }
    return _wfopen(wname, wmode);
}

int creatutf8(const char *name, int pmode)
{
    wchar_t wname[NAMEWIDELEN];
    if (!towide(name, wname, NAMEWIDELEN)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return _wcreat(wname, pmode);
}

int replacefileutf8(const char *from, const char *to)
{
    wchar_t wfrom[NAMEWIDELEN], wto[NAMEWIDELEN];
    if (!towide(from, wfrom, NAMEWIDELEN) || !towide(to, wto, NAMEWIDELEN))
        return 0;
    return MoveFileExW(wfrom, wto, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int deletefileutf8(const char *name)
{
    wchar_t wname[NAMEWIDELEN];
    if (!towide(name, wname, NAMEWIDELEN))
        return 0;
    return DeleteFileW(wname) != 0;
}

HBITMAP loadimageutf8(const char *name)
{
    wchar_t wname[NAMEWIDELEN];
    if (!towide(name, wname, NAMEWIDELEN))
        return NULL;
    return (HBITMAP)LoadImageW(NULL, wname, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
}

/* buf (PATHBUFLEN bytes) := first followed by second, whole or not at all:
   a result that does not fit leaves "" rather than a cut name.  Built aside
   first, since a caller may pass in an earlier result of the same buffer. */
static char *joinpath(char *buf, const char *first, const char *second)
{
    char joined[PATHBUFLEN];
    size_t a = strlen(first);
    size_t b = strlen(second);
    if (a + b >= PATHBUFLEN) {
        buf[0] = '\0';
        return buf;
    }
    memcpy(joined, first, a);
    memcpy(joined + a, second, b + 1);
    memcpy(buf, joined, a + b + 1);
    return buf;
}

/* The file part of name's full path, or null when no full path can be
   formed.  A full path ending in a separator has an empty file part. */
static const char *filepart(const char *name, char *full, DWORD len)
{
    char *part = NULL;
    DWORD n = GetFullPathNameA(name, len, full, &part);
    if (n == 0 || n >= len)
        return NULL;
    return part != NULL ? part : "";
}

char *temppath(const char *name)
{
    wchar_t wtemp[NAMEWIDELEN];
    char folder[PATHBUFLEN];
    char full[PATHBUFLEN];

    DWORD n = name != NULL ? GetTempPathW(NAMEWIDELEN, wtemp) : 0;
    if (n == 0 || n >= NAMEWIDELEN ||
        WideCharToMultiByte(CP_UTF8, 0, wtemp, -1, folder, PATHBUFLEN, NULL, NULL) == 0) {
        tempbuf[0] = '\0';
        return tempbuf;
    }
    const char *part = filepart(name, full, PATHBUFLEN);
    return joinpath(tempbuf, folder, part != NULL ? part : name);
}

char *mediapath_filepart(const char *folder, const char *name)
{
    char full[PATHBUFLEN];
    const char *part = name != NULL ? filepart(name, full, PATHBUFLEN) : NULL;
    return joinpath(mediabuf, folder != NULL ? folder : "",
                    part != NULL ? part : "");
}

char *mediapath_name(const char *folder, const char *name)
{
    return joinpath(mediabuf, folder != NULL ? folder : "",
                    name != NULL ? name : "");
}
