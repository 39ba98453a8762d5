/*
 * boxpress.cpp: the end-to-end tests' hand on the mouse.  Waits for a message
 * box of another program, prints its caption and text, and presses one of its
 * buttons, so a script can check what Vorn said and answer it.
 *
 *   boxpress [-t timeout_ms] [-b button] [-c caption]
 *   boxpress -w
 *
 * Output (UTF-8, "\n" line ends, nothing else on stdout):
 *   caption: <caption>
 *   bom: 0|1            1 when the text began with U+FEFF (dropped below)
 *   text: <text>        line breaks of the text kept, each as "\n"
 * Exit codes: 0 box found (and the button pressed and the box gone),
 * 1 no box within the time-out ("no box"), 2 bad usage, 3 the box has no
 * such button or did not close when it was pressed.
 *
 * Single-threaded; every global is written only while the command line is
 * read or inside EnumWindows callbacks on the main thread.  No locks.
 */
#include <windows.h>
#include <shellapi.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

static const wchar_t boxclass[] = L"#32770";
static const int boxtextid = 0xFFFF; /* the static control holding the text */
static const ULONGLONG pollms = 50;
static const ULONGLONG closems = 5000;

struct buttonname {
    const wchar_t *name;
    int id;
};

static const buttonname buttons[] = {
    {L"OK", IDOK},         {L"Cancel", IDCANCEL}, {L"Yes", IDYES},
    {L"No", IDNO},         {L"Retry", IDRETRY},   {L"Abort", IDABORT},
    {L"Ignore", IDIGNORE},
};

struct options {
    ULONGLONG timeoutms;
    const wchar_t *caption; /* NULL: any box */
    int button;             /* 0: press nothing */
    const wchar_t *buttonname;
    bool list;
};

/* Search state of one EnumWindows pass. */
static const wchar_t *wantcaption;
static HWND foundbox;

/* Writes UTF-16 text to stdout: as UTF-8 bytes to a pipe or file (never
 * translating "\n"), as UTF-16 to a console so it shows right there too. */
static bool writeout(const std::wstring &text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == NULL || out == INVALID_HANDLE_VALUE || text.empty())
        return text.empty();
    DWORD mode;
    if (GetConsoleMode(out, &mode)) {
        DWORD done;
        return WriteConsoleW(out, text.data(), (DWORD)text.size(), &done, NULL) != 0;
    }
    int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0, NULL, NULL);
    if (len <= 0)
        return false;
    std::string bytes((size_t)len, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], len, NULL, NULL);
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD done = 0;
        if (!WriteFile(out, bytes.data() + at, (DWORD)(bytes.size() - at), &done, NULL) || done == 0)
            return false;
        at += done;
    }
    return true;
}

static void writeerr(const wchar_t *text)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == NULL || err == INVALID_HANDLE_VALUE)
        return;
    char bytes[512];
    int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof bytes, NULL, NULL);
    if (len <= 1)
        return;
    DWORD done;
    WriteFile(err, bytes, (DWORD)(len - 1), &done, NULL);
}

/* The whole window text, however long; another program's window may
 * change it between the two calls, so a short read is simply what is there. */
static std::wstring windowtext(HWND wnd)
{
    int len = GetWindowTextLengthW(wnd);
    if (len <= 0)
        return std::wstring();
    std::wstring text((size_t)len + 1, L'\0');
    int got = GetWindowTextW(wnd, &text[0], len + 1);
    text.resize(got > 0 ? (size_t)got : 0);
    return text;
}

static std::wstring classname(HWND wnd)
{
    wchar_t name[257]; /* class names are at most 256 characters */
    int got = GetClassNameW(wnd, name, (int)(sizeof name / sizeof name[0]));
    return std::wstring(name, got > 0 ? (size_t)got : 0);
}

static BOOL CALLBACK findbox(HWND wnd, LPARAM unused)
{
    if (!IsWindowVisible(wnd) || classname(wnd) != boxclass)
        return TRUE;
    if (wantcaption != NULL && windowtext(wnd) != wantcaption)
        return TRUE;
    foundbox = wnd;
    return FALSE;
}

static BOOL CALLBACK listwindow(HWND wnd, LPARAM unused)
{
    if (IsWindowVisible(wnd))
        writeout(classname(wnd) + L"\t" + windowtext(wnd) + L"\n");
    return TRUE;
}

static HWND waitforbox(const wchar_t *caption, ULONGLONG timeoutms)
{
    ULONGLONG start = GetTickCount64();
    wantcaption = caption;
    for (;;) {
        foundbox = NULL;
        EnumWindows(findbox, 0);
        if (foundbox != NULL)
            return foundbox;
        if (GetTickCount64() - start >= timeoutms)
            return NULL;
        Sleep((DWORD)pollms);
    }
}

/* Each "\r\n" and each lone "\n" becomes one "\n": scripts compare lines,
 * and the box may hold either. */
static std::wstring unixlines(const std::wstring &text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        out += text[i];
    }
    return out;
}

static void reportbox(HWND box)
{
    std::wstring text;
    HWND textwnd = GetDlgItem(box, boxtextid);
    if (textwnd != NULL)
        text = windowtext(textwnd);
    bool bom = !text.empty() && text[0] == 0xFEFF;
    if (bom)
        text.erase(0, 1);
    writeout(L"caption: " + windowtext(box) + L"\n");
    writeout(bom ? L"bom: 1\n" : L"bom: 0\n");
    writeout(L"text: " + unixlines(text) + L"\n");
}

/* Posts the button's own click notification to the box, which ends the
 * box with that answer.  Waits for the box to go so a following boxpress
 * cannot find this box again. */
static int pressbutton(HWND box, int id, const wchar_t *name)
{
    HWND button = GetDlgItem(box, id);
    if (button == NULL || !IsWindowVisible(button)) {
        writeerr(L"boxpress: the box has no button ");
        writeerr(name);
        writeerr(L"\n");
        return 3;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    ULONGLONG start = GetTickCount64();
    while (IsWindow(box) && IsWindowVisible(box)) {
        if (GetTickCount64() - start >= closems) {
            writeerr(L"boxpress: the box stayed open after the press\n");
            return 3;
        }
        Sleep((DWORD)pollms);
    }
    return 0;
}

static void usage(void)
{
    writeerr(L"usage: boxpress [-t timeout_ms] [-b OK|Cancel|Yes|No|Retry|Abort|Ignore] [-c caption]\n"
             L"       boxpress -w   (list visible top-level windows: class<TAB>title)\n");
}

static bool parsems(const wchar_t *text, ULONGLONG *ms)
{
    if (text[0] == L'\0' || wcslen(text) > 9)
        return false;
    ULONGLONG value = 0;
    for (const wchar_t *p = text; *p != L'\0'; p++) {
        if (*p < L'0' || *p > L'9')
            return false;
        value = value * 10 + (ULONGLONG)(*p - L'0');
    }
    *ms = value;
    return true;
}

static bool parsebutton(const wchar_t *text, options *opt)
{
    for (size_t i = 0; i < sizeof buttons / sizeof buttons[0]; i++) {
        if (_wcsicmp(text, buttons[i].name) == 0) {
            opt->button = buttons[i].id;
            opt->buttonname = buttons[i].name;
            return true;
        }
    }
    return false;
}

static bool parseargs(int argc, wchar_t **argv, options *opt)
{
    opt->timeoutms = 10000;
    opt->caption = NULL;
    opt->button = 0;
    opt->buttonname = NULL;
    opt->list = false;
    for (int i = 1; i < argc; i++) {
        const wchar_t *arg = argv[i];
        if (wcscmp(arg, L"-w") == 0) {
            opt->list = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const wchar_t *value = argv[++i];
        if (wcscmp(arg, L"-t") == 0) {
            if (!parsems(value, &opt->timeoutms))
                return false;
        } else if (wcscmp(arg, L"-b") == 0) {
            if (!parsebutton(value, opt))
                return false;
        } else if (wcscmp(arg, L"-c") == 0) {
            opt->caption = value;
        } else {
            return false;
        }
    }
    return true;
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    options opt;
    if (argv == NULL || !parseargs(argc, argv, &opt)) {
        usage();
        return 2;
    }
    if (opt.list) {
        EnumWindows(listwindow, 0);
        return 0;
    }
    HWND box = waitforbox(opt.caption, opt.timeoutms);
    if (box == NULL) {
        writeout(L"no box\n");
        return 1;
    }
    reportbox(box);
    if (opt.button == 0)
        return 0;
    return pressbutton(box, opt.button, opt.buttonname);
}
