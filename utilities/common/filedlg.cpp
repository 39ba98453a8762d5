/*
 * filedlg.cpp: the open-file dialog bound to a history combo box.
 *
 * The dialog starts in the folder of the name the combo box shows and puts
 * the chosen file's full path back into it.  One body serves the UTF-16
 * and the ANSI form through the overloads below.  Owns the dialog-call
 * seams.  Main thread, no locks.
 */
#include "utilities/common/utilcommon.h"
#include "common/history.h"

#include <commdlg.h>
#include <string.h>
#include <wchar.h>

#define FILENAMELEN 260         /* the dialog's name buffers, units */

BOOL(WINAPI *openfileboxw)(LPOPENFILENAMEW ofn) = GetOpenFileNameW;
BOOL(WINAPI *openfileboxa)(LPOPENFILENAMEA ofn) = GetOpenFileNameA;

/* The calls that differ between the two forms. */
static int gettext(HWND wnd, WCHAR *buf, int len)
{
    if (GetWindowTextLengthW(wnd) >= len)
        return 0;
    int n = GetWindowTextW(wnd, buf, len);
    if (n > 0 && buf[0] == HISTORYMARK)
        memmove(buf, buf + 1, (size_t)n * sizeof(WCHAR));
    return n;
}

static int gettext(HWND wnd, char *buf, int len)
{
    if (GetWindowTextLengthA(wnd) >= len)
        return 0;
    return GetWindowTextA(wnd, buf, len);
}

static DWORD fullpath(const WCHAR *name, WCHAR *full, WCHAR **part)
{
    return GetFullPathNameW(name, FILENAMELEN, full, part);
}

static DWORD fullpath(const char *name, char *full, char **part)
{
    return GetFullPathNameA(name, FILENAMELEN, full, part);
}

static void copytext(WCHAR *to, const WCHAR *from)
{
    wcscpy(to, from);
}

static void copytext(char *to, const char *from)
{
    strcpy(to, from);
}

static BOOL runbox(OPENFILENAMEW *ofn)
{
    return openfileboxw(ofn);
}

static BOOL runbox(OPENFILENAMEA *ofn)
{
    return openfileboxa(ofn);
}

static void settext(HWND wnd, const WCHAR *text)
{
    SetWindowTextW(wnd, text);
}

static void settext(HWND wnd, const char *text)
{
    SetWindowTextA(wnd, text);
}

template <typename C, typename OFN>
static int choose(HWND wnd, int comboid, const C *filter, const C *title, DWORD flags,
                  const C *defext, const C *rootfolder)
{
    HWND combo = GetDlgItem(wnd, comboid);
    C current[FILENAMELEN + 1], full[FILENAMELEN], file[FILENAMELEN], folder[FILENAMELEN];
    file[0] = folder[0] = 0;
    if (gettext(combo, current, FILENAMELEN + 1) == 0)
        current[0] = 0;
    if (current[0] == '<') {
        /* The empty-history text: no name to start from. */
        copytext(folder, rootfolder);
    } else {
        C *part = NULL;
        DWORD n = fullpath(current, full, &part);
        if (n != 0 && n < FILENAMELEN && part != NULL) {
            copytext(file, part);
            *part = 0;
            copytext(folder, full);
        }
    }
    OFN ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = wnd;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = FILENAMELEN;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = title;
    ofn.Flags = flags | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = defext;
    if (!runbox(&ofn))
        return 0;
    settext(combo, file);
    return 1;
}

int choosefilew(HWND wnd, int comboid, const WCHAR *filter, const WCHAR *title, DWORD flags,
                const WCHAR *defext)
{
    return choose<WCHAR, OPENFILENAMEW>(wnd, comboid, filter, title, flags, defext, L"C:\\");
}

int openfiledlgw(HWND wnd, int comboid, const WCHAR *filter, const WCHAR *title, DWORD flags,
                 const WCHAR *defext)
{
    return choosefilew(wnd, comboid, filter, title, flags, defext);
}

int choosefile(HWND wnd, int comboid, const char *filter, const char *title, DWORD flags,
               const char *defext)
{
    return choose<char, OPENFILENAMEA>(wnd, comboid, filter, title, flags, defext, "C:\\");
}

int openfiledlg(HWND wnd, int comboid, const char *filter, const char *title, DWORD flags,
                const char *defext)
{
    return choosefile(wnd, comboid, filter, title, flags, defext);
}
