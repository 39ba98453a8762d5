/*
 * folders.cpp: making a file's folder the current directory.
 *
 * No state, main thread, no locks.
 */
#include "utilities/common/utilcommon.h"

#define FOLDERLEN 520           /* full paths, units with the terminator */

int chdirtofilew(const WCHAR *path)
{
    WCHAR full[FOLDERLEN];
    WCHAR *part = NULL;
    DWORD n = GetFullPathNameW(path, FOLDERLEN, full, &part);
    if (n == 0 || n >= FOLDERLEN)
        return 0;
    /* No file part: the path ends in a separator and is the folder. */
    if (part != NULL)
        *part = 0;
    return SetCurrentDirectoryW(full) != 0;
}

int chdirtofile(const char *path)
{
    char full[FOLDERLEN];
    char *part = NULL;
    DWORD n = GetFullPathNameA(path, FOLDERLEN, full, &part);
    if (n == 0 || n >= FOLDERLEN)
        return 0;
    if (part != NULL)
        *part = 0;
    return SetCurrentDirectoryA(full) != 0;
}
