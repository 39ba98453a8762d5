/*
 * copylb.cpp: copies the diagnostics list to the clipboard for the Run
 * dialog's Copy button.
 *
 * Main thread only (the list is the main thread's window).  No locks.
 */
#include "shell/copylb.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"

#include <windows.h>

#define BOM 0xFEFF

/* Units the copy needs: every line, without its U+FEFF, plus CR LF; then
   the terminator.  -1 when the list cannot be read. */
static SIZE_T measure(HWND list, LRESULT count)
{
    SIZE_T units = 1;
    for (LRESULT i = 0; i < count; i++) {
        LRESULT len = SendMessageW(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        if (len == LB_ERR)
            return (SIZE_T)-1;
        units += (SIZE_T)len + 2;
    }
    return units;
}

/* Writes the lines into out (room for units); 0 when a line cannot be
   read or has grown since it was measured. */
static int fill(HWND list, LRESULT count, WCHAR *out, SIZE_T units)
{
    SIZE_T at = 0;
    for (LRESULT i = 0; i < count; i++) {
        LRESULT len = SendMessageW(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        if (len == LB_ERR || at + (SIZE_T)len + 3 > units)
            return 0;
        if (SendMessageW(list, LB_GETTEXT, (WPARAM)i, (LPARAM)(out + at)) == LB_ERR)
            return 0;
        if (len > 0 && out[at] == BOM) {
            MoveMemory(out + at, out + at + 1, (SIZE_T)len * sizeof(WCHAR));
            len--;
        }
        at += (SIZE_T)len;
        out[at++] = L'\r';
        out[at++] = L'\n';
    }
    out[at] = 0;
    return 1;
}

int copylb(void)
{
    HWND list = diaglistbox;
    LRESULT count = list ? SendMessageW(list, LB_GETCOUNT, 0, 0) : LB_ERR;
    if (count == LB_ERR)
        return 0;
    SIZE_T units = measure(list, count);
    if (units == (SIZE_T)-1)
        return 0;
    /* Two bytes per unit, and a little room besides. */
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, units * sizeof(WCHAR) + 3);
    if (!block) {
        msgbox(boxowner, errorcaption, "copylb: GlobalAlloc failed -- maybe out of memory");
        return 0;
    }
    WCHAR *out = (WCHAR *)GlobalLock(block);
    if (!out) {
        msgbox(boxowner, errorcaption, "copylb: GlobalLock failed");
        GlobalFree(block);
        return 0;
    }
    int filled = fill(list, count, out, units);
    GlobalUnlock(block);
    if (!filled) {
        GlobalFree(block);
        return 0;
    }
    if (!OpenClipboard(controlwnd)) {
        GlobalFree(block);
        return 0;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) {
        CloseClipboard();
        msgbox(boxowner, errorcaption, "copylb: SetClipboardData failed");
        GlobalFree(block);
        return 0;
    }
    CloseClipboard();
    return 1;
}
