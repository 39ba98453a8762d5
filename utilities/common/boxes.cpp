/*
 * boxes.cpp: the utilities' message boxes and the centring of a dialog.
 *
 * No state; main thread (the utilities have no other).  No locks.  The
 * Unicode boxes go through common/'s msgboxtask, so the U+FEFF rule and
 * the caption icons are the same as Vorn's.
 */
#include "utilities/common/utilcommon.h"

#include <stdarg.h>
#include <string.h>

int msgboxw(const char *caption, const char *fmt, ...)
{
    char text[MSGBOXLEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, sizeof text, fmt, ap);
    va_end(ap);
    return msgboxtask(caption, MB_OK, text);
}

static UINT ansiicon(const char *caption)
{
    if (strcmp(caption, errorcaption) == 0)
        return MB_ICONERROR;
    if (strcmp(caption, failurecaption) == 0)
        return MB_ICONWARNING;
    return 0;
}

static int ansibox(const char *caption, UINT buttons, const char *fmt, va_list ap)
{
    char text[MSGBOXLEN];
    boundedvformat(text, sizeof text, fmt, ap);
    return MessageBoxA(GetActiveWindow(), text, caption,
                       ansiicon(caption) | MB_TASKMODAL | buttons);
}

int msgboxa(const char *caption, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int answer = ansibox(caption, MB_OK, fmt, ap);
    va_end(ap);
    return answer;
}

int msgboxyesnoa(const char *caption, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int answer = ansibox(caption, MB_YESNO, fmt, ap);
    va_end(ap);
    return answer == IDYES;
}

void centerdialog(HWND wnd)
{
    RECT desk, own;
    GetWindowRect(GetDesktopWindow(), &desk);
    GetWindowRect(wnd, &own);
    int x = desk.left + ((desk.right - desk.left) - (own.right - own.left)) / 2;
    int y = desk.top + ((desk.bottom - desk.top) - (own.bottom - own.top)) / 2;
    SetWindowPos(wnd, HWND_NOTOPMOST, x, y, 0, 0, SWP_NOSIZE);
}
