/*
 * dialogs.cpp: the in-window dialogs.  A DIALOG or DIALOGEX resource is
 * read here and its controls are made as ordinary child windows of the
 * owner (the control window), centred in its client area; the system's
 * dialog manager is never used.
 *
 * Owns the one open dialog: its control table (dlgcontrols: the background
 * window first, then one element per control in template order, the
 * previous pointers closed into a ring once the dialog stands), its font,
 * the owner's saved title, the owner and the owner's dialog flag, and the
 * open callback.  A non-empty table or an open callback means a dialog
 * exists; at most one does.  Every control but the background is
 * subclassed with dlgctl_proc, which gives Tab, the arrow keys and Esc
 * their meaning and hands everything else to the control's own procedure.
 *
 * Main thread only (window procedures and the callbacks they call); no
 * locks.  Callbacks may call killdlg from inside any message, so nothing
 * here touches the table after a callback returns without looking again.
 */
#include "shell/dialogs.h"
#include "shell/diag.h"
#include "common/msgbox.h"
#include "common/strutil.h"
#include "common/tables.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#define SAVEDTITLELEN 256
#define FACELEN 32              /* LOGFONT face name, units with the terminator */
#define DIALOGEXSIGNATURE 0xFFFF0001u
#define FONTSAMPLE "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"

struct dlgcontrol {
    dlgcontrol *next;
    dlgcontrol *prev;           /* a ring once the dialog stands */
    HWND wnd;
    WNDPROC oldproc;            /* null for the background */
    int tabstop;
};

int dlgactive;
indlgcallback dlgcallback;
HMODULE dlgresourcemodule;

static dlgcontrol *dlgcontrols;
static HFONT dlgfont;
static char savedtitle[SAVEDTITLELEN];
static int titlechanged;        /* savedtitle holds the owner's own title */
static HWND dlgowner;
static int *dlgflag;
static indlgcallback opencallback;

/* ---- reading the template ---- */

/* A cursor over the template; every read is checked against its size, so a
   damaged resource fails instead of reading past its end. */
struct tmplreader {
    const BYTE *base;
    size_t size, pos;
    int bad;
};

static WORD readword(tmplreader *r)
{
    if (r->bad || r->pos > r->size || r->size - r->pos < 2) {
        r->bad = 1;
        return 0;
    }
    WORD w;
    memcpy(&w, r->base + r->pos, 2);
    r->pos += 2;
    return w;
}

static DWORD readdword(tmplreader *r)
{
    DWORD lo = readword(r);
    return lo | (DWORD)readword(r) << 16;
}

static void skipbytes(tmplreader *r, size_t n)
{
    if (r->bad || r->pos > r->size || r->size - r->pos < n)
        r->bad = 1;
    else
        r->pos += n;
}

/* Items start on 4-byte boundaries counted from the template's start. */
static void align4(tmplreader *r)
{
    skipbytes(r, (4 - (r->pos & 3)) & 3);
}

/* A text or ordinal field: 0xFFFF and a number, or a terminated UTF-16
   text.  Returns the field's start, as CreateWindowExW takes it, and the
   number (0 for a text) in *ordinal. */
static const WCHAR *readfield(tmplreader *r, WORD *ordinal)
{
    const WCHAR *start = (const WCHAR *)(r->base + r->pos);
    WORD w = readword(r);
    *ordinal = 0;
    if (w == 0xFFFF) {
        *ordinal = readword(r);
        return start;
    }
    while (w != 0 && !r->bad)
        w = readword(r);
    return start;
}

struct tmplheader {
    int ex;
    DWORD style;
    WORD count;
    short cx, cy;
    const WCHAR *title;
    WORD pointsize;
    const WCHAR *face;
};

static int readheader(tmplreader *r, int resource, HWND owner, tmplheader *h)
{
    memset(h, 0, sizeof *h);
    h->ex = r->size >= 4 && readdword(r) == DIALOGEXSIGNATURE;
    r->pos = 0;
    if (h->ex) {
        skipbytes(r, 8);                /* version, signature, help id */
        readdword(r);                   /* extended style: not used */
        h->style = readdword(r);
    } else {
        h->style = readdword(r);
        readdword(r);
    }
    h->count = readword(r);
    skipbytes(r, 4);                    /* x, y: the dialog is centred */
    h->cx = (short)readword(r);
    h->cy = (short)readword(r);
    size_t at = r->pos;
    WORD menu = readword(r), menuord;
    WORD wndclass = readword(r);
    if (!r->bad && (menu != 0 || wndclass != 0)) {
        msgbox(owner, failurecaption, "Menu or class of resource %d not NULL (%x,%x instead)",
               resource, menu, wndclass);
        return 0;
    }
    r->pos = at;
    readfield(r, &menuord);
    readfield(r, &menuord);
    h->title = readfield(r, &menuord);
    if (h->style & DS_SETFONT) {
        h->pointsize = readword(r);
        if (h->ex)
            skipbytes(r, 4);            /* weight, italic, character set */
        h->face = readfield(r, &menuord);
    }
    if (r->bad) {
        msgbox(owner, failurecaption, "Dialog resource %d is cut short", resource);
        return 0;
    }
    return 1;
}

struct tmplitem {
    DWORD style;
    short x, y, cx, cy;
    DWORD id;
    const WCHAR *classname;     /* null when given by ordinal */
    WORD classord;
    const WCHAR *title;
};

static void readitem(tmplreader *r, int ex, tmplitem *it)
{
    align4(r);
    if (ex) {
        skipbytes(r, 8);                /* help id, extended style: not used */
        it->style = readdword(r);
    } else {
        it->style = readdword(r);
        readdword(r);
    }
    it->x = (short)readword(r);
    it->y = (short)readword(r);
    it->cx = (short)readword(r);
    it->cy = (short)readword(r);
    it->id = ex ? readdword(r) : readword(r);
    it->classname = readfield(r, &it->classord);
    if (it->classord)
        it->classname = NULL;
    WORD titleord;
    it->title = readfield(r, &titleord);
    skipbytes(r, readword(r));          /* creation data, if any */
}

/* ---- building ---- */

/* The window classes a template names by ordinal. */
struct ordinalclass {
    WORD ordinal;
    const WCHAR *name;
    DWORD exstyle;
    int tabstop;                /* 1 always, 0 never, -1 from WS_TABSTOP */
};

static const ordinalclass ordinalclasses[] = {
    {0x80, L"BUTTON", 0, -1}, /* push buttons always: see tabstopmark */
    {0x81, L"EDIT", WS_EX_CLIENTEDGE, 1},
    {0x82, L"STATIC", 0, 0},
    {0x83, L"LISTBOX", WS_EX_CLIENTEDGE, -1},
    {0x84, L"SCROLLBAR", 0, 1},
    {0x85, L"COMBOBOX", 0, 1},
};

static const ordinalclass *findordinal(WORD ordinal)
{
    for (size_t i = 0; i < sizeof ordinalclasses / sizeof ordinalclasses[0]; i++)
        if (ordinalclasses[i].ordinal == ordinal)
            return &ordinalclasses[i];
    return NULL;
}

static int tabstopmark(const ordinalclass *oc, DWORD style)
{
    if (oc && oc->ordinal == 0x80 && (style & 7) == BS_PUSHBUTTON)
        return 1;
    if (oc && oc->tabstop >= 0)
        return oc->tabstop;
    return (style & WS_TABSTOP) != 0;
}

/* Base units and placement of the open dialog, in pixels. */
struct dlglayout {
    int h, v;                   /* horizontal and vertical base units */
    int left, top;
};

static void reportsyserror(HWND owner, const char *fmt, int a, int b)
{
    char *text = lasterrortext();
    msgbox(owner, failurecaption, fmt, a, b, text ? text : "");
    if (text)
        LocalFree(text);
}

static void facetoutf8(const WCHAR *face, char *out, int len)
{
    if (!WideCharToMultiByte(CP_UTF8, 0, face, -1, out, len, NULL, NULL))
        strcpy(out, "?");
}

/* The font the template names, and the base units it gives. */
static int makefont(HWND owner, int resource, const tmplheader *hd, dlglayout *lay)
{
    char face[4 * FACELEN];
    facetoutf8(hd->face, face, sizeof face);
    HDC dc = GetDC(owner);
    if (!dc) {
        msgbox(owner, failurecaption, "GetDC for resource %d failed", resource);
        return 0;
    }
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(hd->pointsize, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    /* A face name that does not fit would silently name another font. */
    size_t facelen = wcslen(hd->face);
    if (facelen < FACELEN) {
        memcpy(lf.lfFaceName, hd->face, (facelen + 1) * sizeof(WCHAR));
        dlgfont = CreateFontIndirectW(&lf);
    }
    if (!dlgfont) {
        ReleaseDC(owner, dc);
        msgbox(owner, failurecaption, "CreateFontIndirect %s of resource %d failed", face,
               resource);
        return 0;
    }
    HGDIOBJ old = SelectObject(dc, dlgfont);
    if (!old || old == HGDI_ERROR) {
        ReleaseDC(owner, dc);
        msgbox(owner, failurecaption, "SelectObject %s of resource %d failed", face, resource);
        return 0;
    }
    TEXTMETRICA tm;
    SIZE extent;
    int ok = GetTextMetricsA(dc, &tm);
    int extentok = ok && GetTextExtentPoint32A(dc, FONTSAMPLE, 62, &extent);
    SelectObject(dc, old);
    ReleaseDC(owner, dc);
    if (!ok) {
        msgbox(owner, failurecaption, "GetTextMetrics %s of resource %d failed", face, resource);
        return 0;
    }
    if (!extentok) {
        msgbox(owner, failurecaption, "GetTextExtentPoint32 %s of resource %d failed", face,
               resource);
        return 0;
    }
    lay->h = extent.cx / 62;
    lay->v = tm.tmHeight;
    return 1;
}

/* Widening, then centring; the dialog never starts above 10 pixels. */
static void place(HWND owner, const tmplheader *hd, int scale, dlglayout *lay)
{
    RECT client;
    GetClientRect(owner, &client);
    if (scale) {
        int w = client.right, p = hd->cx * lay->h / 4;
        if (p < w / 2 - 50)
            lay->h *= p < w / 3 - 50 ? 3 : 2;
    }
    lay->left = (client.right - hd->cx * lay->h / 4) / 2;
    lay->top = (client.bottom - hd->cy * lay->v / 8) / 2;
    if (lay->top < 10)
        lay->top = 10;
}

static void changetitle(HWND owner, const WCHAR *title)
{
    GetWindowTextA(owner, savedtitle, sizeof savedtitle);
    titlechanged = 1;
    char newtitle[SAVEDTITLELEN];
    int n = WideCharToMultiByte(CP_ACP, 0, title, -1, NULL, 0, NULL, NULL);
    char *conv = n > 0 ? (char *)malloc((size_t)n) : NULL;
    if (conv && !WideCharToMultiByte(CP_ACP, 0, title, -1, conv, n, NULL, NULL))
        conv[0] = 0;
    boundedformat(newtitle, sizeof newtitle, "%s : %s", savedtitle, conv ? conv : "");
    free(conv);
    SetWindowTextA(owner, newtitle);
}

static dlgcontrol *findcontrol(HWND wnd)
{
    for (dlgcontrol *c = dlgcontrols; c; c = c->next)
        if (c->wnd == wnd)
            return c;
    return NULL;
}

static dlgcontrol *ringnext(dlgcontrol *c)
{
    return c->next ? c->next : dlgcontrols;
}

/* Forward from the next control to the first with a tab-stop mark; the
   control just before the current one ends the walk and takes the focus
   whatever its mark. */
static dlgcontrol *forwardstop(dlgcontrol *cur)
{
    dlgcontrol *stop = cur->prev, *c = ringnext(cur);
    while (!c->tabstop && c != stop)
        c = ringnext(c);
    return c;
}

static dlgcontrol *backwardstop(dlgcontrol *cur)
{
    dlgcontrol *stop = ringnext(cur), *c = cur->prev;
    while (!c->tabstop && c != stop)
        c = c->prev;
    return c;
}

static LRESULT CALLBACK dlgctl_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    dlgcontrol *self = findcontrol(wnd);
    if (!self || !self->oldproc)
        return DefWindowProcW(wnd, msg, wparam, lparam);
    /* A callback may take the dialog down, table and all. */
    WNDPROC old = self->oldproc;
    if (msg == WM_KEYDOWN && self->prev) {
        switch (wparam) {
        case VK_TAB:
        case VK_RIGHT:
        case VK_DOWN:
            SetFocus(forwardstop(self)->wnd);
            break;
        case VK_LEFT:
        case VK_UP:
            SetFocus(backwardstop(self)->wnd);
            break;
        case VK_ESCAPE:
            if (opencallback) {
                opencallback(DLG_CLOSE, 0, 0);
                return 0;
            }
            break;
        }
        if (!IsWindow(wnd))
            return 0;
    }
    return CallWindowProcW(old, wnd, msg, wparam, lparam);
}

static dlgcontrol *addcontrol(HWND wnd, WNDPROC oldproc, int tabstop)
{
    dlgcontrol *c = (dlgcontrol *)buildtbl(&dlgcontrols, sizeof *c);
    if (c) {
        c->wnd = wnd;
        c->oldproc = oldproc;
        c->tabstop = tabstop;
    }
    return c;
}

static int makebackground(HWND owner, int resource, const tmplheader *hd, const dlglayout *lay)
{
    HINSTANCE inst = (HINSTANCE)GetWindowLongPtrW(owner, GWLP_HINSTANCE);
    HWND bg = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_DLGFRAME | SS_CENTER,
                              lay->left, lay->top, hd->cx * lay->h / 4, hd->cy * lay->v / 8, owner,
                              (HMENU)(INT_PTR)-1, inst, NULL);
    if (!bg) {
        char *text = lasterrortext();
        msgbox(owner, failurecaption, "Failed to make background of resource %d\n%s", resource,
               text ? text : "");
        if (text)
            LocalFree(text);
        return 0;
    }
    if (!addcontrol(bg, NULL, 0)) {
        DestroyWindow(bg);
        msgbox(owner, failurecaption, "Failed to build list of hwnds of resource %d", resource);
        return 0;
    }
    return 1;
}

/* One control; *defbutton gets the id-2 button. */
static int makeitem(HWND owner, int resource, int index, const tmplitem *it,
                    const dlglayout *lay, HWND *defbutton)
{
    const ordinalclass *oc = NULL;
    if (!it->classname) {
        oc = findordinal(it->classord);
        if (!oc) {
            msgbox(owner, failurecaption, "Item %d Resource %d unknown ordinal value %x", index,
                   resource, it->classord);
            return 0;
        }
    }
    DWORD style = it->style;
    int isdefault = oc && oc->ordinal == 0x80 && it->id == DLG_CLOSE;
    if (isdefault)
        style |= BS_DEFPUSHBUTTON;
    HINSTANCE inst = (HINSTANCE)GetWindowLongPtrW(owner, GWLP_HINSTANCE);
    HWND wnd = CreateWindowExW(oc ? oc->exstyle : 0, oc ? oc->name : it->classname, it->title,
                               style, lay->left + it->x * lay->h / 4, lay->top + it->y * lay->v / 8,
                               it->cx * lay->h / 4, it->cy * lay->v / 8, owner,
                               (HMENU)(ULONG_PTR)it->id, inst, NULL);
    if (!wnd) {
        reportsyserror(owner, "Failed to make item %d of resource %d\n%s", index, resource);
        return 0;
    }
    dlgcontrol *c = addcontrol(wnd, NULL, tabstopmark(oc, it->style));
    if (!c) {
        DestroyWindow(wnd);
        msgbox(owner, failurecaption, "Failed to add item %d to list of hwnds for resource %d",
               index, resource);
        return 0;
    }
    c->oldproc = (WNDPROC)SetWindowLongPtrW(wnd, GWLP_WNDPROC, (LONG_PTR)dlgctl_proc);
    if (dlgfont)
        SendMessageW(wnd, WM_SETFONT, (WPARAM)dlgfont, TRUE);
    if (isdefault)
        *defbutton = wnd;
    return 1;
}

/* The dialog's windows, font and title go; the caller decides whether that
   counts as a dialog closed. */
static void teardown(void)
{
    /* Callbacks reached while the windows die (focus notifications) must
       find the dialog already closed. */
    opencallback = NULL;
    if (dlgflag)
        *dlgflag = 0;
    if (titlechanged && dlgowner)
        SetWindowTextA(dlgowner, savedtitle);
    titlechanged = 0;
    HWND focus = GetFocus();
    int hadfocus = 0;
    for (dlgcontrol *c = dlgcontrols; c; c = c->next) {
        if (c->wnd == diaglistbox)
            diaglistbox = NULL;         /* the list dies with the dialog */
        hadfocus |= c->wnd == focus;
    }
    for (dlgcontrol *c = dlgcontrols; c; c = c->next)
        DestroyWindow(c->wnd);
    if (dlgfont)
        DeleteObject(dlgfont);
    dlgfont = NULL;
    dlgcontrols = (dlgcontrol *)freetbl(&dlgcontrols);
    /* Keys must reach the owner again, not a window that is gone. */
    if (hadfocus && dlgowner && IsWindow(dlgowner))
        SetFocus(dlgowner);
}

int killdlg(void)
{
    if (!opencallback || !dlgcontrols)
        return 0;
    teardown();
    return 1;
}

HWND dlgitem(int id)
{
    for (dlgcontrol *c = dlgcontrols ? dlgcontrols->next : NULL; c; c = c->next)
        if (GetDlgCtrlID(c->wnd) == id)
            return c->wnd;
    return NULL;
}

static void linkring(void)
{
    dlgcontrol *prev = NULL;
    for (dlgcontrol *c = dlgcontrols; c; c = c->next) {
        c->prev = prev;
        prev = c;
    }
    dlgcontrols->prev = prev;
}

static HWND firsttabstop(void)
{
    for (dlgcontrol *c = dlgcontrols; c; c = c->next)
        if (c->tabstop)
            return c->wnd;
    return NULL;
}

/* Header, title, font, placement and the background. */
static int buildframe(HWND owner, int resource, tmplreader *r, int scale, tmplheader *hd,
                      dlglayout *lay)
{
    if (!readheader(r, resource, owner, hd))
        return 0;
    changetitle(owner, hd->title);
    if (hd->style & DS_SETFONT) {
        if (!makefont(owner, resource, hd, lay))
            return 0;
    } else {
        LONG units = GetDialogBaseUnits();
        lay->h = LOWORD(units);
        lay->v = HIWORD(units);
    }
    place(owner, hd, scale, lay);
    return makebackground(owner, resource, hd, lay);
}

static void registercommoncontrols(void)
{
    static int done;
    if (done)
        return;
    /* Templates may name the progress, track bar and up-down classes. */
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    done = InitCommonControlsEx(&icc);
}

int builddlg(HWND owner, int resource, const void *tmpl, size_t size, indlgcallback callback,
             int *flag, int scale)
{
    if (opencallback || dlgcontrols || !callback)
        return 0;
    registercommoncontrols();
    dlgowner = owner;
    dlgflag = flag;
    tmplreader r = {(const BYTE *)tmpl, size, 0, 0};
    tmplheader hd;
    dlglayout lay = {};
    if (!buildframe(owner, resource, &r, scale, &hd, &lay)) {
        teardown();
        return 0;
    }
    HWND defbutton = NULL;
    for (int i = 0; i < hd.count; i++) {
        tmplitem it;
        readitem(&r, hd.ex, &it);
        if (r.bad) {
            msgbox(owner, failurecaption, "Dialog resource %d is cut short", resource);
            teardown();
            return 0;
        }
        if (!makeitem(owner, resource, i, &it, &lay, &defbutton)) {
            teardown();
            return 0;
        }
    }
    linkring();
    opencallback = callback;
    if (!callback(DLG_INIT, 0, 0)) {
        killdlg();
        return 0;
    }
    if (!dlgcontrols)
        return 0;               /* the callback took it down itself */
    *flag = 1;
    InvalidateRect(owner, NULL, TRUE);
    UpdateWindow(owner);
    HWND first = defbutton ? defbutton : firsttabstop();
    if (first)
        SetFocus(first);
    return 1;
}

int makedlg(HWND owner, int resource, indlgcallback callback, int *flag, int scale)
{
    if (opencallback || dlgcontrols)
        return 0;
    HMODULE module = dlgresourcemodule ? dlgresourcemodule : GetModuleHandleW(NULL);
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(resource), (LPCSTR)RT_DIALOG);
    if (!res) {
        msgbox(owner, failurecaption, "Failed to find Dialog resource %d", resource);
        return 0;
    }
    HGLOBAL mem = LoadResource(module, res);
    if (!mem) {
        msgbox(owner, failurecaption, "Failed to load Dialog resource %d", resource);
        return 0;
    }
    const void *tmpl = LockResource(mem);
    if (!tmpl) {
        msgbox(owner, failurecaption, "Failed to lock Dialog resource %d", resource);
        return 0;
    }
    return builddlg(owner, resource, tmpl, SizeofResource(module, res), callback, flag, scale);
}
