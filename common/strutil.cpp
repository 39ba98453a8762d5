/*
 * strutil.cpp: nullstr, nextword, lasterrortext, filenamepart,
 * safefilepart and hexdigit.
 *
 * No state, callable from any thread, no locks.
 */
#include "common/strutil.h"

#include <windows.h>
#include <string.h>

// Scans text byte by byte and returns pointers into the caller's own string, never copies; only
// lasterrortext hands out newly allocated memory.
const char *nullstr(const char *text)
{
    return text != NULL ? text : "NULL";
}

const char *nextword(const char *cursor)
{
    if (cursor == NULL)
        return NULL;
    while (*cursor != '\0' && !isblankin(*cursor, blanks_white))
        cursor++;
    return skipblanks(cursor, blanks_white);
}

char *lasterrortext(void)
{
    // Read first, since a later system call may overwrite the thread's error code.
    DWORD code = GetLastError();
    char *text = NULL;
    // The system allocates the buffer and stores its address in text, hence the cast; inserts stay
    // unexpanded because no arguments are passed.
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               (LPSTR)&text, 0, NULL);
    if (len == 0)
        return NULL;
    return text;
}

int hexdigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int safefilepart(const char *text)
{
    // Two adjacent dots anywhere refuse the text, so "a..b" fails while "a.b" passes.
    return strpbrk(text, "\\/:") == NULL && strstr(text, "..") == NULL;
}

const char *filenamepart(const char *path)
{
    const char *part = path;
    // "C:\dir\a.txt" gives "a.txt"; "dir\" gives the empty text at its terminator.
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            part = p + 1;
    return part;
}
