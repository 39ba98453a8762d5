/*
 * In-window dialogs: the child windows built from DIALOG and DIALOGEX
 * templates (made here in memory, word by word, as the resource compiler
 * lays them out), placement and widening, the tab ring, the failure path,
 * killdlg, and the dialog resources of the program itself checked against
 * their published layout.
 */
#include "shell/dialogs.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/vornmodule.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

/* ---- templates in memory ---- */

struct itemdesc {
    DWORD style;
    // Dialog units: x and cx count quarters of the horizontal base unit, y and cy eighths of the
    // vertical one.
    short x, y, cx, cy;
    // Written in full to a DIALOGEX template but cut to 16 bits in a DIALOG one, so 70000 can be
    // tested only in the former.
    DWORD id;
    WORD classord;              /* 0: classname */
    // Read only when classord is 0, so it may be null for the predefined classes.
    const wchar_t *classname;
    const wchar_t *title;
    WORD titleord;              /* non-zero: an ordinal title */
    DWORD exstyle;
};

// The template as a run of 16-bit words, the unit in which its fields, strings and padding are
// laid out. Callers pass w.data() and bytes() on to builddlg, so the object must live through that
// call.
struct tmpl {
    std::vector<WORD> w;
    void word(WORD v) { w.push_back(v); }
    // The low word goes first, as in memory on Windows: 0x1234 becomes the words 0x1234 and 0.
    void dword(DWORD v)
    {
        word((WORD)(v & 0xFFFF));
        word((WORD)(v >> 16));
    }
    // Writes the closing zero too, so an empty string still takes one word. A null pointer is not
    // allowed.
    void text(const wchar_t *s)
    {
        for (; *s; s++)
            word((WORD)*s);
        word(0);
    }
    // Two words make four bytes, so an odd count gets one zero word and an even count none.
    void align4()
    {
        while (w.size() % 2)
            word(0);
    }
    size_t bytes() const { return w.size() * 2; }
};

/* The dialog header; x, y are ignored by design. */
static tmpl maketmpl(bool ex, DWORD style, short cx, short cy, const wchar_t *title,
                     const std::vector<itemdesc> &items, WORD pointsize = 0,
                     const wchar_t *face = nullptr, WORD menuord = 0)
{
    tmpl t;
    // The word 1 followed by 0xFFFF is what marks a DIALOGEX template. It also puts the extended
    // style before the style, while a plain DIALOG has them the other way round.
    if (ex) {
        t.word(1);
        t.word(0xFFFF);
        t.dword(0x1234);        /* help id */
        t.dword(WS_EX_TOPMOST);
        t.dword(style);
    } else {
        t.dword(style);
        t.dword(WS_EX_TOPMOST);
    }
    t.word((WORD)items.size());
    t.word(7);
    t.word(9);
    t.word((WORD)cx);
    t.word((WORD)cy);
    // A menu given by number is 0xFFFF and the number; a single zero word means none. The failure
    // test passes 5 here to get a template that must be refused.
    if (menuord) {
        t.word(0xFFFF);
        t.word(menuord);
    } else {
        t.word(0);
    }
    t.word(0);                  /* class */
    t.text(title);
    // The font fields exist only under DS_SETFONT, and a reader would take them for the first item
    // otherwise. A caller that sets the style must also give a face. Weight and italic are set on
    // purpose in the extended form, so a test can show that they are not applied.
    if (style & DS_SETFONT) {
        t.word(pointsize);
        if (ex) {
            t.word(FW_BOLD);
            t.word(0x0101);     /* italic, character set */
        }
        t.text(face);
    }
    for (const itemdesc &it : items) {
        // Each item starts on a four-byte boundary, but the strings before it can end on an odd
        // word.
        t.align4();
        if (ex) {
            t.dword(0x4321);
            t.dword(it.exstyle);
            t.dword(it.style);
        } else {
            t.dword(it.style);
            t.dword(it.exstyle);
        }
        t.word((WORD)it.x);
        t.word((WORD)it.y);
        t.word((WORD)it.cx);
        t.word((WORD)it.cy);
        // The id is 32 bits wide in a DIALOGEX item and 16 bits in a DIALOG one. The wrong width
        // would shift everything after it.
        if (ex)
            t.dword(it.id);
        else
            t.word((WORD)it.id);
        // 0xFFFF announces a predefined class by number: 0x80 button, 0x81 edit, 0x82 static, 0x83
        // list box, 0x84 scroll bar. Any other first word begins a class name.
        if (it.classord) {
            t.word(0xFFFF);
            t.word(it.classord);
        } else {
            t.text(it.classname);
        }
        if (it.titleord) {
            t.word(0xFFFF);
            t.word(it.titleord);
        } else {
            t.text(it.title);
        }
        // Length of the creation data: none follows.
        t.word(0);
    }
    return t;
}

const DWORD CV = WS_CHILD | WS_VISIBLE;

/* ---- the owner and what it holds ---- */

static LRESULT CALLBACK ownerproc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcW(w, m, wp, lp);
}

/* A borderless top-level window whose client area is width x height. */
struct ownerwindow {
    HWND wnd;
    ownerwindow(int width = 900, int height = 700)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ownerproc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"dlgtestowner";
        // From the second owner on this fails because the class already exists, which does no
        // harm: the window is created from the first registration.
        RegisterClassW(&wc);
        wnd = CreateWindowExW(0, L"dlgtestowner", L"Owner", WS_POPUP | WS_VISIBLE, 0, 0, width,
                              height, NULL, NULL, wc.hInstance, NULL);
        SetForegroundWindow(wnd);
        // The owner starts with the focus, so a test can see the dialog take it and give it back.
        SetFocus(wnd);
    }
    // The dialog goes first, while its windows still exist, because destroying the owner would
    // destroy them as its children. With no dialog open killdlg just returns 0.
    ~ownerwindow()
    {
        killdlg();
        DestroyWindow(wnd);
    }
    // Walks the direct children in Z order. The tests count on the background being element 0 and
    // template item i being element i + 1.
    std::vector<HWND> children() const
    {
        std::vector<HWND> v;
        for (HWND c = GetWindow(wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            v.push_back(c);
        return v;
    }
    std::wstring title() const
    {
        WCHAR buf[300];
        GetWindowTextW(wnd, buf, 300);
        return buf;
    }
};

static std::wstring classof(HWND w)
{
    WCHAR buf[100];
    GetClassNameW(w, buf, 100);
    return buf;
}

static std::wstring textof(HWND w)
{
    WCHAR buf[300];
    // Leaves an empty string to return if the text cannot be read.
    buf[0] = 0;
    GetWindowTextW(w, buf, 300);
    return buf;
}

/* The window's rectangle in its parent's client coordinates. */
static RECT rectin(HWND w, HWND parent)
{
    RECT r;
    GetWindowRect(w, &r);
    // Both corners are mapped in one call, the RECT being taken as two points.
    MapWindowPoints(NULL, parent, (POINT *)&r, 2);
    return r;
}

// Rectangles are compared as text such as "(20,40 100x28)", so a failure prints position and size
// instead of raw bytes.
static std::string rectstr(const RECT &r)
{
    char buf[80];
    snprintf(buf, sizeof buf, "(%ld,%ld %ldx%ld)", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return buf;
}

static std::string rectstr(long x, long y, long cx, long cy)
{
    RECT r = {x, y, x + cx, y + cy};
    return rectstr(r);
}

struct units {
    int h, v;
};

static units systemunits()
{
    // The low word is the width and the high word the height of the system font's base unit. It
    // applies to templates that name no font.
    LONG u = GetDialogBaseUnits();
    return {LOWORD(u), HIWORD(u)};
}

/* Base units of a template font: the average width of the 62 letters and
   digits, and the text height, of the font at that point size. */
static units fontunits(HWND owner, const wchar_t *face, int points)
{
    HDC dc = GetDC(owner);
    // A negative height asks for the character height without the internal leading. At 96 dots per
    // inch 8 points give MulDiv(8, 96, 72) = 11, so -11.
    HFONT f = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, 0, 0, 0, 0,
                          ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DRAFT_QUALITY,
                          DEFAULT_PITCH, face);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SIZE s;
    GetTextExtentPoint32W(dc, L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ9876543210",
                          62, &s);
    // A font must not be deleted while it is selected in a device context, so the old one is put
    // back first.
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(owner, dc);
    // The division drops the remainder, so the average width is rounded down to whole pixels.
    return {s.cx / 62, tm.tmHeight};
}

/* Callbacks that record what they get. */
struct callrecord {
    int code;
    WPARAM wparam;
    LPARAM lparam;
};
// Shared by all tests because the callback is a plain function with no place for a context. SetUp
// empties it and resets the two switches below.
static std::vector<callrecord> calls;
// What the callback answers to DLG_INIT; 0 refuses the dialog.
static int initanswer = 1;
static int closeonclose = 1;

// The call is recorded before killdlg runs, so the close is on the list even though the dialog is
// gone when the callback returns.
static int recordingcb(int code, WPARAM wp, LPARAM lp)
{
    calls.push_back({code, wp, lp});
    if (code == DLG_CLOSE && closeonclose)
        killdlg();
    return code == DLG_INIT ? initanswer : 1;
}

// Removes the U+FEFF if there is one, so expected texts can be written without it.
static std::string boxtext(const boxseen &b)
{
    std::wstring t = b.text;
    if (!t.empty() && t[0] == 0xFEFF)
        t.erase(0, 1);
    return utf8of(t);
}

class dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        initanswer = 1;
        closeonclose = 1;
        flag = 0;
    }
    // Also runs after a failed assertion, so neither an open dialog nor a foreign resource module
    // reaches the next test. The dialog was given the address of flag, so it has to go while the
    // fixture still exists.
    void TearDown() override
    {
        killdlg();
        dlgresourcemodule = NULL;
    }
    // Builds from memory without looking up a resource; the number 77 only turns up in the failure
    // texts.
    int build(HWND owner, const tmpl &t, int scale = 0, int resource = 77)
    {
        return builddlg(owner, resource, t.w.data(), t.bytes(), recordingcb, &flag, scale);
    }
    // Set to 1 once a dialog is up and back to 0 when it is taken down or refused.
    int flag;
};

/* What each child of a built dialog must be. */
struct expectchild {
    const wchar_t *cls;
    int id;
    const wchar_t *text;
    DWORD stylebits;            /* must all be set */
    DWORD exstyle;              /* WS_EX_CLIENTEDGE or 0 */
};

static void checklayout(HWND owner, const std::vector<HWND> &kids, const std::vector<itemdesc> &items,
                        units u, int left, int top)
{
    // Callers must have checked that there is one more child than items. With base units 8 by 16,
    // an item at 10,20 of size 50x14 belongs at 20,40 from the dialog's corner and measures
    // 100x28. Multiplying before dividing keeps the fraction until the end.
    for (size_t i = 0; i < items.size(); i++) {
        const itemdesc &it = items[i];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(rectstr(left + it.x * u.h / 4, top + it.y * u.v / 8, it.cx * u.h / 4,
                          it.cy * u.v / 8),
                  rectstr(rectin(kids[i + 1], owner)));
    }
}

static void checkbackground(HWND owner, HWND bg, units u, int cx, int cy, int left, int top)
{
    EXPECT_EQ(L"Static", classof(bg));
    // The background carries the id -1, which is also what labels without an id get in an extended
    // template.
    EXPECT_EQ(-1, GetDlgCtrlID(bg));
    EXPECT_EQ(L"", textof(bg));
    EXPECT_TRUE(GetWindowLongW(bg, GWL_STYLE) & WS_DLGFRAME);
    EXPECT_EQ(rectstr(left, top, cx * u.h / 4, cy * u.v / 8), rectstr(rectin(bg, owner)));
}

static LRESULT CALLBACK namedproc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    return DefWindowProcW(w, m, wp, lp);
}

static void registernamedclass()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = namedproc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"dlgtestnamed";
    RegisterClassW(&wc);
}

} // namespace

TEST_F(dialogs, dialogtemplatechildren)
{
    registernamedclass();
    // Covers the five predefined classes used here and one class by name. The list box has
    // LBS_NOINTEGRALHEIGHT, without which it would round its height down and miss the layout
    // check.
    std::vector<itemdesc> items = {
        {CV | BS_PUSHBUTTON | WS_TABSTOP, 10, 20, 50, 14, 1, 0x80, nullptr, L"OK"},
        {CV | BS_PUSHBUTTON, 70, 20, 50, 14, 2, 0x80, nullptr, L"Cancel"},
        {CV | SS_RIGHT, 4, 4, 40, 8, 0xFFFF, 0x82, nullptr, L"Label"},
        {CV | WS_BORDER | WS_TABSTOP, 50, 4, 30, 12, 104, 0x81, nullptr, L"typed"},
        {CV | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 4, 40, 100, 40, 103, 0x83, nullptr,
         L""},
        {CV | SBS_HORZ, 4, 84, 100, 10, 120, 0x84, nullptr, L""},
        {CV | WS_BORDER, 110, 40, 30, 30, 130, 0, L"dlgtestnamed", L"named", 0, WS_EX_STATICEDGE},
    };
    // Three things differ from the template: the button with id 2 becomes the default button, the
    // edit and list box gain a client edge, and the static edge asked for by the last item is
    // dropped. The label's 16-bit id 0xFFFF reads back as 65535, not -1.
    std::vector<expectchild> want = {
        {L"Button", 1, L"OK", BS_PUSHBUTTON | WS_TABSTOP, 0},
        {L"Button", 2, L"Cancel", BS_DEFPUSHBUTTON, 0},
        {L"Static", 0xFFFF, L"Label", SS_RIGHT, 0},
        {L"Edit", 104, L"typed", WS_BORDER | WS_TABSTOP, WS_EX_CLIENTEDGE},
        {L"ListBox", 103, L"", LBS_NOTIFY | WS_TABSTOP, WS_EX_CLIENTEDGE},
        {L"ScrollBar", 120, L"", SBS_HORZ, 0},
        {L"dlgtestnamed", 130, L"named", WS_BORDER, 0},
    };
    ownerwindow owner(800, 600);
    tmpl t = maketmpl(false, WS_POPUP | WS_CAPTION, 160, 100, L"Title", items);
    boxrecorder boxes;
    ASSERT_EQ(1, build(owner.wnd, t));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(1, flag);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(DLG_INIT, calls[0].code);
    EXPECT_EQ(L"Owner : Title", owner.title());

    std::vector<HWND> kids = owner.children();
    ASSERT_EQ(items.size() + 1, kids.size());
    units u = systemunits();
    // The dialog is centred in the client area. With base units 8 by 16 it measures 320x200, so it
    // starts at (800 - 320) / 2 = 240 and (600 - 200) / 2 = 200.
    int left = (800 - 160 * u.h / 4) / 2, top = (600 - 100 * u.v / 8) / 2;
    checkbackground(owner.wnd, kids[0], u, 160, 100, left, top);
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("item " + std::to_string(i));
        HWND k = kids[i + 1];
        EXPECT_EQ(0, _wcsicmp(want[i].cls, classof(k).c_str())) << utf8of(classof(k));
        EXPECT_EQ(want[i].id, GetDlgCtrlID(k));
        EXPECT_EQ(want[i].text, textof(k));
        DWORD style = (DWORD)GetWindowLongW(k, GWL_STYLE);
        // Only the listed bits must be set; further ones are allowed. BS_PUSHBUTTON is zero and so
        // adds nothing to the test.
        EXPECT_EQ(want[i].stylebits | CV, style & (want[i].stylebits | CV));
        /* Extended styles come from the class, never from the template. */
        EXPECT_EQ(want[i].exstyle,
                  (DWORD)GetWindowLongW(k, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        EXPECT_EQ(owner.wnd, GetParent(k));
    }
    checklayout(owner.wnd, kids, items, u, left, top);
    /* The id-2 button has the first focus. */
    EXPECT_EQ(kids[2], GetFocus());
}

TEST_F(dialogs, dialogextemplatechildrenandfont)
{
    // The ids try out the 32-bit field: 70000 does not fit in 16 bits, and 0xFFFFFFFF must read
    // back as -1.
    std::vector<itemdesc> items = {
        {CV | BS_AUTOCHECKBOX | BS_LEFTTEXT | WS_TABSTOP, 42, 31, 52, 9, 104, 0x80, nullptr,
         L"Diagnostic", 0, WS_EX_STATICEDGE},
        {CV | SS_RIGHT, 108, 32, 48, 9, 0xFFFFFFFF, 0x82, nullptr, L"Subject ID"},
        {CV | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 162, 30, 32, 12, 70000, 0x81, nullptr, L""},
        {CV | BS_PUSHBUTTON | BS_CENTER | WS_TABSTOP, 25, 63, 50, 14, 1, 0x80, nullptr, L"Run"},
    };
    ownerwindow owner(1000, 700);
    tmpl t = maketmpl(true, WS_POPUP | DS_SETFONT, 331, 90, L"VORN", items, 8, L"MS Sans Serif");
    boxrecorder boxes;
    ASSERT_EQ(1, build(owner.wnd, t));
    std::vector<HWND> kids = owner.children();
    ASSERT_EQ(items.size() + 1, kids.size());
    EXPECT_EQ(104, GetDlgCtrlID(kids[1]));
    EXPECT_EQ(-1, GetDlgCtrlID(kids[2]));
    EXPECT_EQ(70000, GetDlgCtrlID(kids[3]));
    EXPECT_EQ(L"Subject ID", textof(kids[2]));
    EXPECT_EQ(0u, (DWORD)GetWindowLongW(kids[1], GWL_EXSTYLE) & WS_EX_STATICEDGE);
    EXPECT_EQ(L"Owner : VORN", owner.title());

    /* Every control but the background gets the template's font. */
    EXPECT_EQ(0, SendMessageW(kids[0], WM_GETFONT, 0, 0));
    HFONT font = (HFONT)SendMessageW(kids[1], WM_GETFONT, 0, 0);
    ASSERT_NE((HFONT)NULL, font);
    LOGFONTW lf;
    ASSERT_TRUE(GetObjectW(font, sizeof lf, &lf));
    EXPECT_STREQ(L"MS Sans Serif", lf.lfFaceName);
    HDC dc = GetDC(owner.wnd);
    EXPECT_EQ(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), lf.lfHeight);
    ReleaseDC(owner.wnd, dc);
    // The template asked for bold and italic, but only the face and the size are taken over.
    EXPECT_EQ(0, lf.lfItalic);
    EXPECT_EQ(0, lf.lfWeight);
    // All controls share one font handle, so the dialog has a single font to free.
    for (size_t i = 2; i < kids.size(); i++)
        EXPECT_EQ(font, (HFONT)SendMessageW(kids[i], WM_GETFONT, 0, 0));

    // With a template font the layout is measured in that font's units, not the system's.
    units u = fontunits(owner.wnd, L"MS Sans Serif", 8);
    int left = (1000 - 331 * u.h / 4) / 2, top = (700 - 90 * u.v / 8) / 2;
    checkbackground(owner.wnd, kids[0], u, 331, 90, left, top);
    checklayout(owner.wnd, kids, items, u, left, top);
    /* No id-2 button: the first control with a tab-stop mark has the focus. */
    EXPECT_EQ(kids[1], GetFocus());

    ASSERT_EQ(1, killdlg());
    // GetObjectType gives 0 for a handle that no longer names an object.
    EXPECT_EQ(0u, GetObjectType(font));         /* the font went with the dialog */
}

/* Widening by the client width W and the dialog's width P in pixels. */
TEST_F(dialogs, widening)
{
    units u = systemunits();
    // With a base unit of 8, p is 240. A client of 2 * 290 = 580 gives 580 / 2 - 50 = 240, which
    // is not more than p, so nothing widens; 582 gives 241 and doubles. Likewise 870 / 3 - 50 =
    // 240 stays at two, and 873 gives 241 and trebles.
    const int cx = 120, cy = 60, p = cx * u.h / 4;
    struct row {
        const char *name;
        int width, scale, factor;
    } rows[] = {
        {"no scale flag", 3 * (p + 50) + 30, 0, 1},
        {"half less 50 equals P", 2 * (p + 50), 1, 1},
        {"just wider than twice", 2 * (p + 50) + 2, 1, 2},
        {"third less 50 equals P", 3 * (p + 50), 1, 2},
        {"just wider than three times", 3 * (p + 50) + 3, 1, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ownerwindow owner(r.width, 500);
        std::vector<itemdesc> items = {
            {CV | BS_PUSHBUTTON, 20, 10, 40, 14, 1, 0x80, nullptr, L"b"}};
        ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, cx, cy, L"w", items), r.scale));
        std::vector<HWND> kids = owner.children();
        ASSERT_EQ(2u, kids.size());
        // Only the horizontal unit is multiplied. Positions and widths across the dialog grow with
        // it, while heights stay as they were.
        units wu = {u.h * r.factor, u.v};
        int left = (r.width - cx * wu.h / 4) / 2, top = (500 - cy * u.v / 8) / 2;
        checkbackground(owner.wnd, kids[0], wu, cx, cy, left, top);
        checklayout(owner.wnd, kids, items, wu, left, top);
        ASSERT_EQ(1, killdlg());
    }
}

TEST_F(dialogs, tallerthanclientstartsattop10)
{
    ownerwindow owner(600, 200);
    units u = systemunits();
    std::vector<itemdesc> items = {{CV | BS_PUSHBUTTON, 5, 5, 40, 14, 1, 0x80, nullptr, L"b"}};
    ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 400, L"tall", items)));
    std::vector<HWND> kids = owner.children();
    // With a vertical unit of 16 the dialog is 800 pixels high in a client of 200. Centring would
    // put its top at -300, out of sight, so it starts at 10.
    checkbackground(owner.wnd, kids[0], u, 100, 400, (600 - 100 * u.h / 4) / 2, 10);
}

TEST_F(dialogs, tabringskipsunmarkedandwraps)
{
    std::vector<itemdesc> items = {
        {CV | BS_PUSHBUTTON, 5, 5, 40, 14, 11, 0x80, nullptr, L"push"},         /* marked always */
        {CV | SS_LEFT | WS_TABSTOP, 5, 25, 40, 8, 12, 0x82, nullptr, L"text"},  /* never */
        {CV | WS_BORDER, 5, 40, 40, 12, 13, 0x81, nullptr, L""},                /* always */
        {CV | BS_AUTOCHECKBOX, 5, 55, 40, 10, 14, 0x80, nullptr, L"check"},    /* no WS_TABSTOP */
        {CV | WS_TABSTOP, 60, 5, 40, 40, 15, 0x83, nullptr, L""},               /* WS_TABSTOP */
        {CV, 60, 50, 40, 40, 16, 0x83, nullptr, L""},                           /* none */
    };
    ownerwindow owner;
    ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 120, 100, L"tabs", items)));
    // No button has id 2, so the first marked control gets the focus.
    ASSERT_EQ(11, GetDlgCtrlID(GetFocus()));
    // The ring is 11, 13, 15. Tab, Right and Down go forwards, Left and Up backwards. From 15 the
    // walk passes the unmarked 16 and the background before it reaches 11.
    struct step {
        WPARAM key;
        int from, to;
    } steps[] = {
        {VK_TAB, 11, 13},   {VK_TAB, 13, 15},  {VK_TAB, 15, 11}, /* wraps past the background */
        {VK_RIGHT, 11, 13}, {VK_DOWN, 13, 15}, {VK_LEFT, 15, 13},
        {VK_UP, 13, 11},    {VK_LEFT, 11, 15}, /* wraps backwards */
    };
    for (const step &s : steps) {
        SCOPED_TRACE("key " + std::to_string(s.key) + " from " + std::to_string(s.from));
        HWND from = GetDlgItem(owner.wnd, s.from);
        // Each row sets its own starting point, so one failing row does not upset those after it.
        SetFocus(from);
        SendMessageW(from, WM_KEYDOWN, s.key, 0);
        EXPECT_EQ(s.to, GetDlgCtrlID(GetFocus()));
    }
}

/* With no marked control ahead, the control just before the current one
   ends the walk and takes the focus. */
TEST_F(dialogs, tabwithnomarkedcontrolstopsbeforeself)
{
    std::vector<itemdesc> items = {
        {CV | SS_LEFT, 5, 5, 40, 8, 21, 0x82, nullptr, L"text"},
        {CV | BS_AUTOCHECKBOX, 5, 20, 40, 10, 22, 0x80, nullptr, L"check"},
    };
    ownerwindow owner;
    ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"none", items)));
    // Neither control is marked, so from 22 the walk goes right round and ends on the static text
    // 21, which Tab would otherwise pass over.
    HWND check = GetDlgItem(owner.wnd, 22);
    SetFocus(check);
    SendMessageW(check, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(21, GetDlgCtrlID(GetFocus()));
}

TEST_F(dialogs, escinacontrolclosesthroughthecallback)
{
    std::vector<itemdesc> items = {
        {CV | WS_BORDER, 5, 5, 40, 12, 31, 0x81, nullptr, L""},
        {CV | BS_PUSHBUTTON, 5, 20, 40, 14, 32, 0x80, nullptr, L"b"},
    };
    ownerwindow owner;
    ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"esc", items)));
    HWND edit = GetDlgItem(owner.wnd, 31);
    // The callback takes the dialog down within this very call, so the edit that received the key
    // is already destroyed when SendMessageW returns.
    EXPECT_EQ(0, SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(DLG_CLOSE, calls[1].code);
    EXPECT_EQ(0, flag);
    EXPECT_TRUE(owner.children().empty());
    EXPECT_EQ(L"Owner", owner.title());
    /* The keys reach the owner again. */
    EXPECT_EQ(owner.wnd, GetFocus());
}

TEST_F(dialogs, seconddialogrefusedwithoutabox)
{
    std::vector<itemdesc> items = {{CV | BS_PUSHBUTTON, 5, 5, 40, 14, 1, 0x80, nullptr, L"b"}};
    ownerwindow owner;
    tmpl t = maketmpl(false, WS_POPUP, 100, 60, L"one", items);
    ASSERT_EQ(1, build(owner.wnd, t));
    boxrecorder boxes;
    // The refused dialog has a flag of its own, so the check on flag below speaks for the open
    // dialog alone.
    int otherflag = 0;
    EXPECT_EQ(0, builddlg(owner.wnd, 78, t.w.data(), t.bytes(), recordingcb, &otherflag, 0));
    EXPECT_EQ(0, makedlg(owner.wnd, 1, recordingcb, &otherflag, 0));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(2u, owner.children().size());
    EXPECT_EQ(1, flag);
    EXPECT_EQ(L"Owner : one", owner.title());
    // The single call is the first dialog's DLG_INIT; neither refused attempt reached the
    // callback.
    EXPECT_EQ(1u, calls.size());
}

TEST_F(dialogs, callbackrefusingatinittakesitdown)
{
    std::vector<itemdesc> items = {{CV | BS_PUSHBUTTON, 5, 5, 40, 14, 1, 0x80, nullptr, L"b"}};
    ownerwindow owner;
    // Must be set before the build, because DLG_INIT is sent while builddlg is still running.
    initanswer = 0;
    EXPECT_EQ(0, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"no", items)));
    EXPECT_EQ(0, flag);
    EXPECT_TRUE(owner.children().empty());
    EXPECT_EQ(L"Owner", owner.title());
    // Returning 0 shows that the refused dialog is not still counted as open.
    EXPECT_EQ(0, killdlg());
}

TEST_F(dialogs, killdlg)
{
    ownerwindow owner;
    EXPECT_EQ(0, killdlg());
    std::vector<itemdesc> items = {
        {CV | LBS_NOTIFY, 5, 5, 80, 40, 103, 0x83, nullptr, L""},
    };
    ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"k", items)));
    // The handles are collected now because the owner has no children left to list after killdlg,
    // and each one has to be checked as destroyed.
    std::vector<HWND> kids = owner.children();
    // Makes the dialog's list the diagnostics list, as one that shows the log would, so that
    // killdlg has a global to clear.
    diaglistbox = dlgitem(103);
    ASSERT_EQ(kids[1], diaglistbox);
    EXPECT_EQ((HWND)NULL, dlgitem(-1));         /* the background is no control */
    EXPECT_EQ(1, killdlg());
    EXPECT_EQ(0, flag);
    EXPECT_EQ(L"Owner", owner.title());
    for (HWND k : kids)
        EXPECT_FALSE(IsWindow(k));
    EXPECT_EQ((HWND)NULL, diaglistbox);         /* no line goes to a dead list */
    EXPECT_EQ((HWND)NULL, dlgitem(103));
    EXPECT_EQ(0, killdlg());
    /* A new dialog opens after it. */
    EXPECT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"again", items)));
}

namespace {
static int allocsleft = -1;     /* negative: never fail */
// Has calloc's signature so it can take its place in buildtblalloc. With allocsleft at 2 the
// background and item 0 get their table elements and the third request, for item 1, fails; with 0
// even the background gets none.
static void *failingalloc(size_t n, size_t size)
{
    if (allocsleft == 0)
        return NULL;
    if (allocsleft > 0)
        allocsleft--;
    return calloc(n, size);
}
} // namespace

/* A dialog that fails part-way leaves nothing behind, and the next one
   opens. */
TEST_F(dialogs, failurepartwaytakesdownwhatitbuilt)
{
    std::vector<itemdesc> good = {
        {CV | BS_PUSHBUTTON, 5, 5, 40, 14, 1, 0x80, nullptr, L"b"},
        {CV | WS_BORDER, 5, 25, 40, 12, 3, 0x81, nullptr, L""},
    };
    std::vector<itemdesc> badordinal = good;
    // Comes after the two good items, hence "Item 2" in the message, which gives the ordinal in
    // hexadecimal. By then two controls exist that have to be taken down again.
    badordinal.push_back({CV, 5, 40, 40, 12, 4, 0x86, nullptr, L""});
    std::vector<itemdesc> badclass = good;
    // Inserted between the good items, so the failure is at item 1 with one control already made.
    badclass.insert(badclass.begin() + 1, {CV, 5, 40, 40, 12, 4, 0, L"nosuchclassatall", L""});
    tmpl cut = maketmpl(true, WS_POPUP, 100, 60, L"cut", good);
    // Removes the last item's creation data length, its empty title and its class number. The text
    // now ends right after the 0xFFFF that promises a number.
    cut.w.resize(cut.w.size() - 3);

    struct row {
        const char *name;
        tmpl t;
        int allocs;             /* table elements that can be made */
        std::string text;       /* the box, up to its first line end */
    } rows[] = {
        {"unknown ordinal", maketmpl(false, WS_POPUP, 100, 60, L"x", badordinal), -1,
         "Item 2 Resource 77 unknown ordinal value 86"},
        {"unknown class", maketmpl(true, WS_POPUP, 100, 60, L"x", badclass), -1,
         "Failed to make item 1 of resource 77"},
        {"menu", maketmpl(false, WS_POPUP, 100, 60, L"x", good, 0, nullptr, 5), -1,
         "Menu or class of resource 77 not NULL (ffff,5 instead)"},
        {"cut short", cut, -1, "Dialog resource 77 is cut short"},
        {"no table for the background", maketmpl(false, WS_POPUP, 100, 60, L"x", good), 0,
         "Failed to build list of hwnds of resource 77"},
        {"no table for an item", maketmpl(false, WS_POPUP, 100, 60, L"x", good), 2,
         "Failed to add item 1 to list of hwnds for resource 77"},
    };
    // One owner serves all rows, so anything a failed build leaves behind would show up in the
    // next one.
    ownerwindow owner;
    for (row &r : rows) {
        SCOPED_TRACE(r.name);
        calls.clear();
        flag = 0;
        {
            boxrecorder boxes;
            allocsleft = r.allocs;
            buildtblalloc = failingalloc;
            EXPECT_EQ(0, build(owner.wnd, r.t));
            // The real allocator is back before any assertion can leave the test, and before the
            // follow-up build needs it.
            buildtblalloc = calloc;
            allocsleft = -1;
            ASSERT_EQ(1u, boxes.boxes.size());
            EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
            std::string text = boxtext(boxes.boxes[0]);
            // Compares only the first line of the box. Without a line end find returns npos and
            // the whole text is taken.
            EXPECT_EQ(r.text, text.substr(0, text.find('\n')));
        }
        // The failure comes before DLG_INIT, so the callback never learns of the dialog.
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(0, flag);
        EXPECT_TRUE(owner.children().empty());
        EXPECT_EQ(L"Owner", owner.title());
        // A good dialog must open straight away, which it could not if the failed one were still
        // counted as open. Its three children are the background and two controls.
        ASSERT_EQ(1, build(owner.wnd, maketmpl(false, WS_POPUP, 100, 60, L"next", good)));
        EXPECT_EQ(3u, owner.children().size());
        EXPECT_EQ(1, killdlg());
    }
}

TEST_F(dialogs, missingresource)
{
    ownerwindow owner;
    boxrecorder boxes;
    // The number is one the module does not have, so the failure is in the lookup, before any
    // window is made.
    EXPECT_EQ(0, makedlg(owner.wnd, 4711, recordingcb, &flag, 0));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Failed to find Dialog resource 4711", boxtext(boxes.boxes[0]));
    EXPECT_TRUE(owner.children().empty());
}

/* ---- the program's own dialog resources ---- */

namespace {

struct rescontrol {
    int id;
    const wchar_t *cls;
    // Null where the text is not checked.
    const wchar_t *text;
    short x, y, cx, cy;
    int check;                  /* what the control leaves as made */
};

/* Combo boxes keep their closed height, list boxes round theirs down to
   whole lines, icons take the icon's size, the up-down control moves beside
   its buddy and narrows it. */
enum { rc_all, rc_poswidth, rc_pos, rc_none };

/* The published layout of dialogs 1, 3 and 4. */
static const rescontrol runcontrols[] = {
    {1, L"Button", L"Run", 25, 63, 50, 14, rc_all},
    {106, L"Button", L"Syntax Check", 82, 63, 50, 14, rc_all},
    {22, L"Button", L"Exit", 139, 63, 50, 14, rc_all},
    {9, L"Button", L"Help", 196, 63, 50, 14, rc_all},
    {101, L"ComboBox", L"", 25, 12, 216, 165, rc_poswidth},
    {102, L"Button", L"Browse", 257, 12, 48, 13, rc_all},
    {103, L"ListBox", L"", 13, 89, 304, 243, rc_poswidth},
    {104, L"Button", L"Diagnostic", 42, 31, 52, 9, rc_all},
    {105, L"Edit", L"", 162, 30, 32, 12, rc_all},
    {-1, L"Static", L"Subject ID", 108, 32, 48, 9, rc_all},
    {107, L"Button", L"Ignore unknown RTF", 205, 31, 85, 12, rc_all},
    {1003, L"Button", L"Unicode", 247, 48, 43, 10, rc_all},
    {108, L"Button", L"Diagnostic Branching", 14, 48, 80, 9, rc_all},
    {10, L"Button", L"Introduction", 253, 63, 50, 14, rc_all},
    {1004, L"Button", L"Copy", 140, 331, 50, 14, rc_all},
};

// The unnamed labels read back as 65535 here and as -1 in the other two tables, the same
// difference as between the DIALOG and DIALOGEX tests above. The edit 104 is checked for position
// only, since the up-down control takes part of its width.
static const rescontrol voxcontrols[] = {
    {1, L"Button", L"OK", 71, 111, 50, 14, rc_all},
    {2, L"Button", L"Cancel", 151, 110, 50, 14, rc_all},
    {9, L"Button", L"Help", 229, 110, 50, 14, rc_all},
    {101, L"msctls_progress32", L"ProgressBar1", 28, 10, 304, 12, rc_all},
    {65535, L"Static", L"VU", 6, 11, 16, 8, rc_all},
    {103, L"Static", nullptr, 244, 71, 20, 20, rc_pos},
    {102, L"msctls_trackbar32", L"TrackBar1", 24, 25, 312, 12, rc_all},
    {108, L"msctls_trackbar32", L"TrackBar1", 24, 57, 312, 12, rc_all},
    {104, L"Edit", L"", 92, 75, 32, 12, rc_pos},
    {1001, L"msctls_updown32", nullptr, 123, 76, 11, 10, rc_none},
    {65535, L"Static", L"Zoom", 62, 77, 22, 8, rc_all},
    {65535, L"Static", L"Trigger", 212, 77, 23, 8, rc_all},
    {105, L"Static", L"WARNING:\nNo Data Received", 130, 72, 77, 18, rc_all},
    {65535, L"Static", L"0%", 26, 72, 33, 8, rc_all},
    {106, L"Static", L"100%", 299, 73, 32, 8, rc_all},
    {107, L"msctls_progress32", L"ProgressBar1", 28, 41, 304, 12, rc_all},
    {109, L"Button", L"Enhanced VOX", 44, 92, 65, 12, rc_all},
    {65535, L"Static", L"Enhanced Window ms", 208, 94, 77, 8, rc_all},
    {65535, L"Static", L"Sib.", 4, 42, 19, 8, rc_all},
    {111, L"Button", L"High Freq. Filter", 131, 92, 74, 12, rc_all},
    {110, L"Edit", L"", 290, 92, 20, 12, rc_all},
};

static const rescontrol aboutcontrols[] = {
    {1, L"Button", L"OK", 26, 227, 52, 15, rc_all},
    {102, L"Static", L"text1", 11, 53, 220, 171, rc_all},
    {101, L"Static", L"Text0", 5, 3, 231, 37, rc_all},
    {-1, L"Static", L"", 5, 41, 231, 186, rc_all},
    {9, L"Button", L"Help", 160, 227, 52, 15, rc_all},
    {1004, L"Button", L"Upgrade", 93, 227, 52, 15, rc_all},
};

struct resdialog {
    int number;
    const wchar_t *title;
    short cx, cy;
    const rescontrol *controls;
    // Controls without the background, so the owner must show one child more.
    size_t count;
};

static const resdialog resdialogs[] = {
    {1, L"VORN", 331, 352, runcontrols, sizeof runcontrols / sizeof runcontrols[0]},
    {3, L"Set ZeriduzADE Threshold", 348, 130, voxcontrols, sizeof voxcontrols / sizeof voxcontrols[0]},
    {4, L"About VORN", 239, 247, aboutcontrols, sizeof aboutcontrols / sizeof aboutcontrols[0]},
};


} // namespace

TEST_F(dialogs, programresourcesmatchtheirlayout)
{
    HMODULE vorn = loadvornmodule();
    ASSERT_NE((HMODULE)NULL, vorn) << "Vorn.exe is built beside the tests folder";
    // Makes makedlg look in the loaded program instead of the test's own module.
    dlgresourcemodule = vorn;
    ownerwindow owner(1000, 740);
    // The expected pixels for all three dialogs come from this one font, which their templates
    // have to name at 8 points.
    units u = fontunits(owner.wnd, L"MS Sans Serif", 8);
    for (const resdialog &d : resdialogs) {
        SCOPED_TRACE("dialog " + std::to_string(d.number));
        boxrecorder boxes;
        ASSERT_EQ(1, makedlg(owner.wnd, d.number, recordingcb, &flag, 0));
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(std::wstring(L"Owner : ") + d.title, owner.title());
        std::vector<HWND> kids = owner.children();
        // An assertion rather than an expectation, because the loop below indexes kids by the
        // table's count.
        ASSERT_EQ(d.count + 1, kids.size());
        int left = (1000 - d.cx * u.h / 4) / 2, top = (740 - d.cy * u.v / 8) / 2;
        // The same lower limit as for a dialog taller than its owner.
        if (top < 10)
            top = 10;
        checkbackground(owner.wnd, kids[0], u, d.cx, d.cy, left, top);
        for (size_t i = 0; i < d.count; i++) {
            const rescontrol &c = d.controls[i];
            SCOPED_TRACE("control " + std::to_string(c.id));
            HWND k = kids[i + 1];
            EXPECT_EQ(0, _wcsicmp(c.cls, classof(k).c_str())) << utf8of(classof(k));
            EXPECT_EQ(c.id, GetDlgCtrlID(k));
            if (c.text) {
                EXPECT_EQ(c.text, textof(k));
            }
            RECT r = rectin(k, owner.wnd);
            // The position is checked for every kind but rc_none. rc_poswidth adds the width, and
            // rc_all compares the whole rectangle, which includes the height.
            if (c.check != rc_none) {
                EXPECT_EQ(left + c.x * u.h / 4, r.left);
                EXPECT_EQ(top + c.y * u.v / 8, r.top);
            }
            if (c.check == rc_poswidth) {
                EXPECT_EQ(c.cx * u.h / 4, r.right - r.left);
            }
            if (c.check == rc_all) {
                EXPECT_EQ(rectstr(left + c.x * u.h / 4, top + c.y * u.v / 8, c.cx * u.h / 4,
                                  c.cy * u.v / 8),
                          rectstr(r));
            }
        }
        // Each dialog has to go before the next is made, since a second one is refused while one
        // is open.
        ASSERT_EQ(1, killdlg());
    }
    // The global is cleared before the module is unloaded, so no later lookup can use a handle
    // that is no longer valid.
    dlgresourcemodule = NULL;
    FreeLibrary(vorn);
}
