/*
 * textbox.cpp: a long text in a modal, scrolling dialog with a Copy button
 * (help texts, reports).
 *
 * Owns the dialog's layout (widened in place by each call to fit the widest
 * line seen so far), the template built from it, and the shown text, its
 * caption and the mouse-wheel counters of the open dialog.  Main thread
 * only, one text box at a time; no locks.
 *
 * The text is UTF-8 with '\n' line ends.  The static control shows it from
 * the scroll position on; Copy puts the text's bytes on the clipboard as
 * CF_TEXT.
 */
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"

#include <stdlib.h>
#include <string.h>

#define TB_TEXT 101
#define TB_SCROLL 102
#define TB_COPY 103
// The template now takes 89 words: 9 for the header, 18 up to the end of the font name, the rest
// for four items with their padding. putwords and putitem do not count, so recount before adding
// items or longer titles.
#define TEMPLATEWORDS 256

// Starting sizes in dialog units, in the order dialogwidth, staticwidth, scrollx, okx, copyx.
// textboxwiden moves them together, so changing one alone changes the gaps between the controls
// for good.
textboxlayout textboxtemplate = {301, 263, 276, 95, 155};

static union {                  /* DWORD-aligned, as the template must be */
    DWORD align;
    WORD words[TEMPLATEWORDS];
} dlgtemplate;

// Borrowed from textbox's caller, who must keep it valid until the box closes: scrolling and Copy
// both read it again.
static const char *shown;       /* the open box's text, not copied */
static const char *showncaption;
static int shownlines;
static int wheelperline;        /* wheel delta of one line; 0: no wheel scrolling */
static int wheelsum;

const char *skiplines(int n, const char *text)
{
    while (n > 0 && *text) {
        const char *lf = strchr(text, '\n');
        if (lf == NULL)
            return text + strlen(text);
        text = lf + 1;
        n--;
    }
    return text;
}

// A horizontal dialog unit is a quarter of the average character width, hence the 4 / avgwidth.
// With widest 600 and avgwidth 6 the static becomes (600 + 30) * 4 / 6 = 420 units; from 263 that
// is d = 157, so the dialog grows from 301 to 458 and the scroll bar moves from 276 to 433. The
// buttons move by half, 78, to stay near the middle.
void textboxwiden(textboxlayout *layout, int widest, int avgwidth)
{
    // The average is a whole-number quotient and can be 0; the layout then stays as it was instead
    // of dividing by zero.
    if (avgwidth <= 0)
        return;
    int width = (widest + widest / 20) * 4 / avgwidth;
    int d = width - layout->staticwidth;
    layout->dialogwidth += d;
    layout->scrollx += d;
    layout->staticwidth = width;
    layout->okx += d / 2;
    layout->copyx += d / 2;
}

int textboxscroll(int pos, int code, int thumb, int lines)
{
    switch (code) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= TEXTBOXPAGE; break;
    case SB_PAGEDOWN: pos += TEXTBOXPAGE; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    default: break;
    }
    // For 20 lines the last position is 13, so a page down from 10 gives 18 and is cut to 13.
    // Codes without a case keep pos but are still clamped.
    int last = lines - TEXTBOXPAGE + 1;
    if (pos > last)
        pos = last;
    // Must come after the upper limit: a text of 5 lines has last = -2, and this brings it back to
    // 0.
    if (pos < 0)
        pos = 0;
    return pos;
}

/* ---- the template ---- */

static WORD *putwords(WORD *at, const WCHAR *text)
{
    // The terminator is copied too, so an empty title still takes one zero word, which the
    // template format needs.
    do
        *at++ = *text;
    while (*text++);
    return at;
}

// Appends one control and returns the place for the next. The 0xFFFF word says that a predefined
// class follows as a number: 0x0080 button, 0x0082 static, 0x0084 scroll bar.
static WORD *putitem(WORD *at, DWORD style, int x, int y, int cx, int cy, int id, WORD atom,
                     const WCHAR *title)
{
    /* Each item starts on a DWORD boundary. */
    if (((at - dlgtemplate.words) & 1) != 0)
        *at++ = 0;
    DLGITEMTEMPLATE *item = (DLGITEMTEMPLATE *)at;
    item->style = style | WS_CHILD | WS_VISIBLE;
    item->dwExtendedStyle = 0;
    item->x = (short)x;
    item->y = (short)y;
    item->cx = (short)cx;
    item->cy = (short)cy;
    item->id = (WORD)id;
    at = (WORD *)(item + 1);
    *at++ = 0xFFFF;
    *at++ = atom;
    at = putwords(at, title);
    *at++ = 0;                  /* no creation data */
    return at;
}

static void buildtemplate(const textboxlayout *l)
{
    memset(&dlgtemplate, 0, sizeof dlgtemplate);
    DLGTEMPLATE *dlg = (DLGTEMPLATE *)dlgtemplate.words;
    // DS_SETFONT makes the dialog loader expect the font size and name after the caption; the flag
    // and those words must stay or go together.
    dlg->style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT |
                 DS_3DLOOK;
    // Must equal the number of putitem calls below.
    dlg->cdit = 4;
    dlg->cx = (short)l->dialogwidth;
    dlg->cy = 158;
    WORD *at = (WORD *)(dlg + 1);
    *at++ = 0;                  /* no menu */
    *at++ = 0;                  /* the standard dialog class */
    *at++ = 0;                  /* caption set at run time */
    *at++ = 8;                  /* font size */
    at = putwords(at, L"MS Sans Serif");
    // Item order is tab order: OK comes first and so gets the focus when the box opens.
    at = putitem(at, BS_DEFPUSHBUTTON | WS_TABSTOP, l->okx, 136, 50, 14, IDOK, 0x0080, L"OK");
    at = putitem(at, SS_LEFT | SS_SUNKEN, 14, 9, l->staticwidth, 118, TB_TEXT, 0x0082, L"");
    at = putitem(at, SBS_VERT, l->scrollx, 8, 11, 118, TB_SCROLL, 0x0084, L"");
    putitem(at, BS_PUSHBUTTON | WS_TABSTOP, l->copyx, 136, 50, 14, TB_COPY, 0x0080, L"Copy");
}

/* ---- measuring ---- */

static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/* The measured width of one line in pixels plus 5 average widths per tab;
   -1 when it cannot be measured. */
static int linewidth(HDC dc, const char *line, size_t len, int avg)
{
    int tabs = 0;
    for (size_t i = 0; i < len; i++)
        tabs += line[i] == '\t';
    // An empty line skips the call because MultiByteToWideChar fails on a length of 0, which would
    // look like a bad conversion.
    int units = len ? MultiByteToWideChar(CP_UTF8, 0, line, (int)len, NULL, 0) : 0;
    if (len && units == 0) {
        dbgprintf("MultiByteToWideChar failed\n");
        return -1;
    }
    // The extra unit keeps the request above zero for an empty line; malloc(0) may return null and
    // be taken for a failure.
    WCHAR *wide = (WCHAR *)malloc(((size_t)units + 1) * sizeof(WCHAR));
    if (wide == NULL)
        return -1;
    MultiByteToWideChar(CP_UTF8, 0, line, (int)len, wide, units);
    SIZE size = {0, 0};
    BOOL ok = GetTextExtentPoint32W(dc, wide, units, &size);
    free(wide);
    if (!ok) {
        dbgprintf("GetTextExtentPoint32 failed\n");
        return -1;
    }
    return size.cx + 5 * avg * tabs;
}

// Any failure before textboxwiden leaves the layout of the previous call, and the box still opens
// with it. A line that cannot be measured only ends the search, and the widest line found until
// then counts.
static void measure(HWND owner, const char *text)
{
    HDC dc = GetDC(owner);
    if (dc == NULL) {
        dbgprintf("GetDC failed\n");
        return;
    }
    // The same 8 point font as in the template, or the widths would not match what the dialog
    // shows. At 96 dots per inch the height is -11; the minus sign asks for character height
    // rather than cell height.
    HFONT font = CreateFontW(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                             0, 0, 0, DEFAULT_CHARSET, 0, 0, DRAFT_QUALITY, 0, L"MS Sans Serif");
    if (font == NULL) {
        dbgprintf("CreateFont failed\n");
        ReleaseDC(owner, dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    if (old == NULL) {
        dbgprintf("SelectObject failed\n");
    } else {
        SIZE size;
        if (!GetTextExtentPoint32A(dc, alphabet, 62, &size)) {
            dbgprintf("GetTextExtentPoint32 failed\n");
        } else {
            int avg = size.cx / 62;
            int widest = 20;
            for (const char *line = text; *line;) {
                const char *lf = strchr(line, '\n');
                size_t len = lf ? (size_t)(lf - line) : strlen(line);
                int w = linewidth(dc, line, len, avg);
                if (w < 0)
                    break;
                if (w > widest)
                    widest = w;
                // Steps over the line feed when there is one; otherwise line lands on the final
                // NUL and the loop ends.
                line += len + (lf ? 1 : 0);
            }
            textboxwiden(&textboxtemplate, widest, avg);
        }
        // The font must be out of the device context before DeleteObject can delete it.
        SelectObject(dc, old);
    }
    DeleteObject(font);
    ReleaseDC(owner, dc);
}

// The order matters: measure sets the layout that buildtemplate reads, and shown and showncaption
// must be set before the dialog call, since initdialog reads them during it. The call returns only
// when the box is closed.
void textbox(HWND owner, const char *text, const char *caption)
{
    measure(owner, text);
    buildtemplate(&textboxtemplate);
    shown = text;
    showncaption = caption;
    HINSTANCE inst = owner ? (HINSTANCE)GetWindowLongPtrW(owner, GWLP_HINSTANCE)
                           : GetModuleHandleW(NULL);
    INT_PTR rc = DialogBoxIndirectParamW(inst, (LPCDLGTEMPLATEW)dlgtemplate.words, owner,
                                         textboxDlg_Proc, (LPARAM)text);
    if (rc == -1)
        msgboxw(errorcaption, "DialogBoxIndirectParam failed:\n%s", syserrortext(GetLastError()));
    shown = NULL;
}

/* ---- the dialog ---- */

static void settextw(HWND wnd, const char *text)
{
    // The length -1 makes the count include the NUL. If conversion or allocation fails, the bytes
    // are shown as ANSI text rather than not at all.
    int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    WCHAR *wide = units > 0 ? (WCHAR *)malloc((size_t)units * sizeof(WCHAR)) : NULL;
    if (wide == NULL) {
        SetWindowTextA(wnd, text);
        return;
    }
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units);
    SetWindowTextW(wnd, wide);
    free(wide);
}

static void copytext(HWND dlg)
{
    size_t len = strlen(shown);
    // SetClipboardData needs a moveable block, and CF_TEXT a closing NUL, hence len + 1.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, len + 1);
    if (block == NULL) {
        msgboxw(failurecaption, "textboxDlg_Proc: GlobalAlloc failed -- maybe out of memory");
        return;
    }
    char *bytes = (char *)GlobalLock(block);
    if (bytes == NULL) {
        msgboxw(failurecaption, "textboxDlg_Proc: GlobalLock failed");
        GlobalFree(block);
        return;
    }
    memcpy(bytes, shown, len + 1);
    GlobalUnlock(block);
    int copied = 0;
    if (OpenClipboard(dlg)) {
        // Emptying also makes the dialog the clipboard's owner, so it has to come before
        // SetClipboardData.
        EmptyClipboard();
        copied = SetClipboardData(CF_TEXT, block) != NULL;
        CloseClipboard();
    }
    if (!copied) {
        /* The clipboard owns the block only when it took it. */
        GlobalFree(block);
        msgboxw(errorcaption, "textboxDlg_Proc: SetClipboardData failed");
        return;
    }
    msgboxw("Success", "Text copied to ClipBoard.");
}

// The scroll bar itself holds the current position; no variable mirrors it. The static is simply
// given the text from line pos on, so each step converts the rest of the text again.
static void scrollto(HWND dlg, int code, int thumb)
{
    HWND bar = GetDlgItem(dlg, TB_SCROLL);
    int pos = textboxscroll(GetScrollPos(bar, SB_CTL), code, thumb, shownlines);
    settextw(GetDlgItem(dlg, TB_TEXT), skiplines(pos, shown));
    SetScrollPos(bar, SB_CTL, pos, TRUE);
}

static void readwheel(void)
{
    UINT lines = 0;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // Three lines per notch give 120 / 3 = 40 delta units a line. A setting of 0 is kept as 0,
    // which wheel treats as off.
    wheelperline = lines ? WHEEL_DELTA / (int)lines : 0;
}

// Small deltas add up until they make a line. At 40 units a line, two deltas of 30 scroll nothing
// and then one line up, leaving 20 for the next message. Positive deltas scroll up.
static void wheel(HWND dlg, int delta)
{
    // With 0 units a line the loops below would never end.
    if (wheelperline == 0)
        return;
    wheelsum += delta;
    while (wheelsum >= wheelperline) {
        scrollto(dlg, SB_LINEUP, 0);
        wheelsum -= wheelperline;
    }
    while (wheelsum <= -wheelperline) {
        scrollto(dlg, SB_LINEDOWN, 0);
        wheelsum += wheelperline;
    }
}

static void initdialog(HWND dlg)
{
    // Counts line feeds plus one, so a text ending in a line feed has an empty last line.
    shownlines = 1;
    for (const char *p = shown; *p; p++)
        shownlines += *p == '\n';
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // With nMin 0 and this page size the bar's own last position is nMax - nPage + 1, the same
    // limit textboxscroll uses; change both together.
    si.nMax = shownlines;
    si.nPage = TEXTBOXPAGE;
    SetScrollInfo(GetDlgItem(dlg, TB_SCROLL), SB_CTL, &si, TRUE);
    centerdialog(dlg);
    settextw(GetDlgItem(dlg, TB_TEXT), shown);
    settextw(dlg, showncaption ? showncaption : "");
    // Drops what an earlier box left over, so the first wheel movement starts from zero.
    wheelsum = 0;
    readwheel();
}

INT_PTR CALLBACK textboxDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        initdialog(dlg);
        return TRUE;
    // Sent when a system setting changes, so a new wheel setting takes effect while the box is
    // open.
    case WM_WININICHANGE:
        readwheel();
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK:
        // Esc and the caption's close button arrive as IDCANCEL, though the template has no such
        // button.
        case IDCANCEL:
            EndDialog(dlg, LOWORD(wparam));
            return TRUE;
        case TB_COPY:
            copytext(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_VSCROLL:
        scrollto(dlg, LOWORD(wparam), (short)HIWORD(wparam));
        return TRUE;
    case WM_MOUSEWHEEL:
        wheel(dlg, GET_WHEEL_DELTA_WPARAM(wparam));
        return TRUE;
    }
    return FALSE;
}
