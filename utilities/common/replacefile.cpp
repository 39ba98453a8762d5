/*
 * replacefile.cpp: writing a file through a temporary one beside it that
 * then replaces it in one rename, and telling whether two names open the
 * same file: the calls with UTF-8 names that UnloadQEB and Zuzadaduvaz
 * share.
 *
 * No state, main thread, no locks.
 */
#include "utilities/common/utilcommon.h"

#include <string.h>
#include <wchar.h>

#define MOVETRIES 50            /* tries of a move that is refused for the moment */
#define MOVEPAUSE 100           /* ms between them */

int widefullpath(const char *name, WCHAR *full, WCHAR **part)
{
    WCHAR wname[NAMEWIDELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, NAMEWIDELEN))
        return 0;
    *part = NULL;
    DWORD n = GetFullPathNameW(wname, UTILPATHLEN, full, part);
    return n != 0 && n < UTILPATHLEN && *part != NULL;
}

int tempname(const char *destination, char *out, size_t len)
{
    WCHAR full[UTILPATHLEN], temp[UTILPATHLEN + 2];
    WCHAR *part;
    if (!widefullpath(destination, full, &part))
        return 0;
    size_t folder = (size_t)(part - full);
    if (wcslen(full) + 3 > UTILPATHLEN)
        return 0;
    wmemcpy(temp, full, folder);
    temp[folder] = L'~';
    wcscpy(temp + folder + 1, part);
    wcscat(temp, L"~");
    return WideCharToMultiByte(CP_UTF8, 0, temp, -1, out, (int)len, NULL, NULL) != 0;
}

/* A file that another program has open for a moment (a virus scanner, a
   preview, another UnloadQEB checking its names) cannot be replaced or
   moved: that is tried again for a few seconds before it counts as a
   failure. */
int movefileexutf8(const char *from, const char *to, DWORD flags)
{
    WCHAR wfrom[NAMEWIDELEN], wto[NAMEWIDELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, from, -1, wfrom, NAMEWIDELEN) ||
        !MultiByteToWideChar(CP_UTF8, 0, to, -1, wto, NAMEWIDELEN))
        return 0;
    for (int tries = 1;; tries++) {
        if (MoveFileExW(wfrom, wto, flags))
            return 1;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            tries >= MOVETRIES)
            return 0;
        Sleep(MOVEPAUSE);
        SetLastError(error);
    }
}

int unlinkutf8(const char *name)
{
    WCHAR wname[NAMEWIDELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, NAMEWIDELEN))
        return 0;
    return DeleteFileW(wname) != 0;
}

/* Names are no guide (case, short names, links, "..", another drive
   letter for the same share): the volume and the file index are. */
int samefile(const char *a, const char *b)
{
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE ha = createfileutf8(a, 0, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    HANDLE hb = createfileutf8(b, 0, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION ia, ib;
    int same = ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
               GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
               ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    if (ha != INVALID_HANDLE_VALUE)
        CloseHandle(ha);
    if (hb != INVALID_HANDLE_VALUE)
        CloseHandle(hb);
    return same;
}
