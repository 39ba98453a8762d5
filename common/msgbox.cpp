/*
 * msgbox.cpp: error boxes, yes/no questions, debugger lines and the one
 * bounded formatter behind every report.
 *
 * Owns msgboxslot/msgboxhook (set once by WinMain before any other thread
 * starts) and msgboxdiagfile (set once when diagnostics.txt opens).  Any
 * thread may show a box; it blocks only that thread.  No locks: the words
 * are written before the job's threads exist and only read afterwards.
 */
#include "common/msgbox.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

const char errorcaption[] = "Error";
const char failurecaption[] = "Failure";

int (WINAPI *msgboxshow)(HWND, LPCWSTR, LPCWSTR, UINT) = MessageBoxW;

static HWND *msgboxslot;
static void (*msgboxhook)(void);
static HANDLE msgboxdiagfile = INVALID_HANDLE_VALUE;

static const char cutmark[] = " [text cut]";

int boundedvformat(char *buf, size_t len, const char *fmt, va_list ap)
{
    if (len == 0)
        return 0;
    int n = vsnprintf(buf, len, fmt, ap);
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    if ((size_t)n < len)
        return n;
    /* The text did not fit: say so at the end rather than cut silently.
       Step back over a partial UTF-8 sequence so the mark starts clean. */
    size_t keep = len - 1;
    if (len > sizeof cutmark) {
        keep = len - sizeof cutmark;
        while (keep > 0 && ((unsigned char)buf[keep] & 0xC0) == 0x80)
            keep--;
        memcpy(buf + keep, cutmark, sizeof cutmark);
        return (int)(keep + sizeof cutmark - 1);
    }
    buf[keep] = 0;
    return (int)keep;
}

int boundedformat(char *buf, size_t len, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = boundedvformat(buf, len, fmt, ap);
    va_end(ap);
    return n;
}

void dbgprintf(const char *fmt, ...)
{
    char buf[MSGBOXLEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(buf, sizeof buf, fmt, ap);
    va_end(ap);
    OutputDebugStringA(buf);
}

void setmsgboxdiagfile(HANDLE file)
{
    msgboxdiagfile = file;
}

void setmsgboxhooks(HWND *slot, void (*hook)(void))
{
    msgboxslot = slot;
    msgboxhook = hook;
}

static UINT captionicon(const char *caption)
{
    if (caption && strcmp(caption, errorcaption) == 0)
        return MB_ICONERROR;
    if (caption && strcmp(caption, failurecaption) == 0)
        return MB_ICONWARNING;
    return 0;
}

/* Box text in UTF-16 behind a U+FEFF, which keeps a right-to-left or
   complex-script text from deciding the direction of a text that starts
   in ASCII; a text that starts with a non-ASCII character needs none. */
static void boxtext(const char *utf8, WCHAR *out, int outlen)
{
    out[0] = 0xFEFF;
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out + 1, outlen - 1);
    if (n == 0) {
        /* Longer than the box buffer: keep what fits, terminated. */
        n = MultiByteToWideChar(CP_UTF8, 0, utf8, (int)strlen(utf8), out + 1, outlen - 2);
        out[1 + (n > 0 ? n : 0)] = 0;
    }
    if ((unsigned)out[1] >= 128)
        memmove(out, out + 1, (size_t)(outlen - 1) * sizeof(WCHAR));
}

static void captiontext(const char *caption, WCHAR *out, int outlen)
{
    if (!caption || !MultiByteToWideChar(CP_UTF8, 0, caption, -1, out, outlen))
        out[0] = 0;
}

void msgbox(HWND owner, const char *caption, const char *fmt, ...)
{
    char text[MSGBOXLEN];
    va_list ap;
    va_start(ap, fmt);
    /* Room is kept for the line end added for the diagnostics file. */
    boundedvformat(text, sizeof text - 2, fmt, ap);
    va_end(ap);

    HWND saved = NULL;
    if (msgboxslot) {
        saved = *msgboxslot;
        *msgboxslot = owner;
    }
    dbgprintf("%s\n", text);
    if (msgboxhook)
        msgboxhook();
    ShowCursor(TRUE);

    /* Boxes may show on several threads at once: buffers on the stack. */
    WCHAR wt[MSGBOXLEN + 1], wc[CAPTIONLEN];
    boxtext(text, wt, MSGBOXLEN + 1);
    captiontext(caption, wc, CAPTIONLEN);

    if (msgboxdiagfile != INVALID_HANDLE_VALUE) {
        char line[MSGBOXLEN];
        int n = boundedformat(line, sizeof line, "%s\r\n", text);
        DWORD written;
        WriteFile(msgboxdiagfile, line, (DWORD)n, &written, NULL);
    }
    msgboxshow(owner, wt, wc, captionicon(caption) | MB_SYSTEMMODAL);
    ShowCursor(FALSE);
    if (msgboxslot)
        *msgboxslot = saved;
}

int msgboxtask(const char *caption, UINT buttons, const char *text)
{
    WCHAR wt[MSGBOXLEN + 1], wc[CAPTIONLEN];
    boxtext(text, wt, MSGBOXLEN + 1);
    captiontext(caption, wc, CAPTIONLEN);
    return msgboxshow(GetActiveWindow(), wt, wc, captionicon(caption) | MB_TASKMODAL | buttons);
}

int msgboxyesno(const char *caption, const char *fmt, ...)
{
    char text[MSGBOXLEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, sizeof text, fmt, ap);
    va_end(ap);
    return msgboxtask(caption, MB_YESNO, text) == IDYES;
}
