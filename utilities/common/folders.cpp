/*
 * folders.cpp: making a file's folder the current directory, in the
 * UTF-16 and the ANSI form (one body through the overloads below).
 *
 * No state, main thread, no locks.
 */
#include "utilities/common/utilcommon.h"

#define FOLDERLEN 520           /* full paths, units with the terminator */

static DWORD fullpath(const WCHAR *path, WCHAR *full, WCHAR **part)
{
    return GetFullPathNameW(path, FOLDERLEN, full, part);
}

static DWORD fullpath(const char *path, char *full, char **part)
{
    return GetFullPathNameA(path, FOLDERLEN, full, part);
}

static BOOL setfolder(const WCHAR *folder)
{
    return SetCurrentDirectoryW(folder);
}

static BOOL setfolder(const char *folder)
{
    return SetCurrentDirectoryA(folder);
}

template <typename C>
static int chdirto(const C *path)
{
    C full[FOLDERLEN];
    C *part = NULL;
    DWORD n = fullpath(path, full, &part);
    if (n == 0 || n >= FOLDERLEN)
        return 0;
    /* No file part: the path ends in a separator and is the folder. */
    if (part != NULL)
        *part = 0;
    return setfolder(full) != 0;
}

int chdirtofilew(const WCHAR *path)
{
    return chdirto(path);
}

int chdirtofile(const char *path)
{
    return chdirto(path);
}
