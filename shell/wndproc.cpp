/*
 * wndproc.cpp: the display window and the control window.
 *
 * The display window is full screen; every frame of a run is shown on it
 * and it takes the subject's keys, mouse and touch input.  The control
 * window carries the menu and, inside its client area, one in-window dialog
 * at a time (dialogs.cpp), to whose callback it routes the dialog's
 * commands, timers and track-bar moves.  Also here: the experimenter signal
 * of the waiting state (flash, endflash), focuscontrolwnd and Help.
 *
 * Owns displayactive; the experimenter-signal words are the job's.
 * Main thread only: the procedures are also re-entered from a run's message
 * pumping, which nests inside the Run dialog's callback.  No locks.
 *
 * Handlers whose other half belongs to a later subsystem say in one line
 * what they wait for: the 2D pointer devices, the item restart.  Typed
 * characters go to typed-text entry and answer the naming-task question.
 * Esc reaches the run loop through escrequest and cuts the current item
 * short (abortitemfired).
 */
#include "shell/wndproc.h"
#include "shell/about.h"
#include "shell/dialogs.h"
#include "shell/rundlg.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "input/voicekey.h"
#include "input/pointer2d.h"
#include "input/prose.h"
#include "input/rtscore.h"
#include "common/msgbox.h"
#include "resources/resource.h"

#include <mmsystem.h>
#include <windowsx.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static_assert(IDM_RUNITEMFILE == cmd_rundialog && IDM_EXIT == cmd_exit,
              "start-up posts the menu's own commands");

#define HELPPATHLEN 520         /* units, with the terminator */
#define HHDISPLAYTOPIC 0        /* HTML Help's HH_DISPLAY_TOPIC */
#define SIGNALPERIODDEFAULT 2500
#define REMOTEFLASH "\33<flash>"
#define REMOTEENDFLASH "\33<endflash>"

int displayactive;

static DWORD clocknow(void)
{
    /* Whole milliseconds; the job clock takes over once it exists. */
    return timeGetTime();
}

DWORD (*flashclock)(void) = clocknow;

static const COLORREF idlecolour = RGB(0, 0, 64);

/* ---- the run loop's Esc ---- */

static int jobisrunning(void)
{
    return jobrunning;
}

/* The run loop asks its question at its next safe pass; the item on the
   screen is cut short meanwhile. */
static void noteescape(void)
{
    escrequest = 1;
    job.abortitemtime = mstime();
    InterlockedExchange(&job.abortitemfired, 1);
}

/* ---- the naming-task answer keys ---- */

/* The characters that answer the naming-task question.  One typed while
   no question is asked is dropped when the next question is posed. */
static const struct {
    char key;
    int answer;
} ntnkeys[] = {
    {'+', 1}, {'=', 1}, {'Y', 1}, {'y', 1},
    {'-', -1}, {'N', -1}, {'n', -1},
};

static void ntnkey(unsigned character)
{
    for (size_t i = 0; i < sizeof ntnkeys / sizeof ntnkeys[0]; i++)
        if (character == (unsigned char)ntnkeys[i].key) {
            namingtasknegation(ntnkeys[i].answer);
            return;
        }
}

/* ---- both windows ---- */

static void paintsolid(HWND wnd, COLORREF colour)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    HBRUSH brush = CreateSolidBrush(colour);
    if (dc && brush)
        FillRect(dc, &ps.rcPaint, brush);
    if (brush)
        DeleteObject(brush);
    EndPaint(wnd, &ps);
}

/* ---- Help ---- */

typedef HWND(WINAPI *htmlhelpfn)(HWND, LPCWSTR, UINT, DWORD_PTR);

/* Vorn's own folder, ending in a separator: runs change the current folder. */
static int programfolder(WCHAR *out, DWORD len)
{
    DWORD n = GetModuleFileNameW(NULL, out, len);
    if (n == 0 || n >= len)
        return 0;
    WCHAR *slash = wcsrchr(out, L'\\');
    if (!slash)
        return 0;
    slash[1] = 0;
    return 1;
}

static int htmlhelp(const WCHAR *folder, const WCHAR *topic)
{
    static htmlhelpfn fn;
    WCHAR file[HELPPATHLEN];
    int n = _snwprintf(file, HELPPATHLEN, L"%lsvornh.chm::%ls", folder, topic);
    if (n < 0 || n >= HELPPATHLEN)
        return 0;               /* a path cut short would open another file */
    if (!fn) {
        /* Loaded once and kept: the help window lives on after the call. */
        HMODULE lib = LoadLibraryW(L"hhctrl.ocx");
        fn = lib ? (htmlhelpfn)(void *)GetProcAddress(lib, "HtmlHelpW") : NULL;
        if (!fn)
            return 0;
    }
    return fn(GetDesktopWindow(), file, HHDISPLAYTOPIC, 0) != NULL;
}

static int winhelp(const WCHAR *folder, HWND owner, DWORD context)
{
    WCHAR wide[HELPPATHLEN];
    char file[HELPPATHLEN * 2];
    BOOL lossy = FALSE;
    int n = _snwprintf(wide, HELPPATHLEN, L"%lsvornh.hlp", folder);
    if (n < 0 || n >= HELPPATHLEN)
        return 0;
    /* WinHelp takes an ANSI name; a folder the code page cannot spell is
       one it cannot open. */
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, file, sizeof file, NULL, &lossy) || lossy)
        return 0;
    return WinHelpA(owner, file, HELP_CONTEXT, context);
}

void openhelp(const WCHAR *topic, HWND owner, DWORD context)
{
    WCHAR folder[HELPPATHLEN];
    if (programfolder(folder, HELPPATHLEN)
        && (htmlhelp(folder, topic) || winhelp(folder, owner, context)))
        return;
    msgbox(owner, failurecaption, "Help Broke, Sorry");
}

/* ---- the experimenter signal ---- */

void flash(void)
{
    if (!job.signalexperimenter)
        return;
    unsigned now = flashclock();
    if (now < (unsigned)job.nextsignaltime)
        return;
    if (job.signalperiod == 0)
        job.signalperiod = SIGNALPERIODDEFAULT;
    job.nextsignaltime = (int)(now + (unsigned)job.signalperiod);
    if (job.signalexperimenter & signal_acoustic)
        bellpending = 1;
    if (job.signalexperimenter & signal_visual) {
        FlashWindow(controlwnd, TRUE);
        sendmonitorevent(REMOTEFLASH, "### Error sending remote flash");
    }
}

void endflash(void)
{
    if (!(job.signalexperimenter & signal_visual))
        return;
    FlashWindow(controlwnd, FALSE);
    sendmonitorevent(REMOTEENDFLASH, "### Error sending remote end flash");
}

void focuscontrolwnd(void)
{
    frontwindow = boxowner = controlwnd;
    /* a display kept for a chained item file (CHAIN with PRESERVEVM) waits for the display set-up */
    SetForegroundWindow(controlwnd);
    SetFocus(controlwnd);
}

/* ---- the display window ---- */

/* Fetches the points of a touch message for touch2d; the handle is
   closed on every path. */
static void displaytouch(UINT count, HTOUCHINPUT handle)
{
    inputdevice *device = touch2d;
    TOUCHINPUT *points = device && count ? (TOUCHINPUT *)calloc(count, sizeof(TOUCHINPUT)) : NULL;
    if (points && GetTouchInputInfo(handle, count, points, sizeof(TOUCHINPUT)))
        touch2dinput(device, points, count);
    free(points);
    CloseTouchInputHandle(handle);
}

static LRESULT displayactivate(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (LOWORD(wparam) && frontwindow == wnd) {
        /* the item restart (SAFEMODE 3) waits for the item compiler and the display queue */
        displayactive = 1;
        ShowWindow(wnd, SW_SHOWMAXIMIZED);
    } else {
        displayactive = 0;
    }
    return DefWindowProcW(wnd, msg, wparam, lparam);
}

LRESULT CALLBACK displaywnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
    case WM_NCACTIVATE:
        return displayactivate(wnd, msg, wparam, lparam);
    case WM_PAINT:
        paintsolid(wnd, jobrunning ? (COLORREF)job.defaultbackgroundcolor : idlecolour);
        return 0;
    case WM_KEYDOWN:
        prosekey(0, (unsigned)wparam);
        if (wparam == VK_ESCAPE) {
            noteescape();
            return 0;
        }
        break;
    case WM_CHAR:
        prosekey((unsigned short)wparam, 0);
        ntnkey((unsigned)wparam);
        break;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_SCREENSAVE || (wparam & 0xFFF0) == SC_MONITORPOWER)
            return 0;
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        mouse2dinput(msg, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_TOUCH:
        displaytouch(LOWORD(wparam), (HTOUCHINPUT)lparam);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wparam, lparam);
}

/* ---- the control window ---- */

static void opendialog(HWND wnd, indlgcallback callback, int resource, int scale)
{
    dlgcallback = callback;
    makedlg(wnd, resource, callback, &dlgactive, scale);
}

static void menucommand(HWND wnd, int id)
{
    switch (id) {
    case IDM_RUNITEMFILE:
        opendialog(wnd, runDlg_Proc, IDD_RUN, 1);
        break;
    case IDM_TESTVOX:
        opendialog(wnd, zeriduzadeDlg_Proc, IDD_VOX, 0);
        break;
    case IDM_ABOUT:
        opendialog(wnd, aboutDlg_Proc, IDD_ABOUT, 0);
        break;
    case IDM_HELPTOPICS:
        openhelp(L"/html/vornhvorn.htm", wnd, 1);
        break;
    case IDM_EXIT:
        DestroyWindow(wnd);
        break;
    case IDM_EXITDIALOG:
        break;                  /* reaches an open dialog as its close */
    }
}

/* An open dialog gets its controls' commands; a menu command closes it
   first and goes ahead only when the dialog agreed to close. */
static void command(HWND wnd, int id)
{
    if (dlgactive) {
        if (id <= DLG_MAXCONTROLID) {
            if (dlgcallback)
                dlgcallback(id, 0, 0);
            return;
        }
        if (dlgcallback)
            dlgcallback(DLG_CLOSE, 0, 0);
        if (dlgactive)
            return;
    }
    menucommand(wnd, id);
}

static void controlescape(HWND wnd)
{
    noteescape();
    if (jobisrunning())
        return;
    if (dlgactive) {
        if (dlgcallback)
            dlgcallback(DLG_CLOSE, 0, 0);
    } else {
        PostMessageW(wnd, WM_CLOSE, 0, 0);
    }
}

static void controlactivate(HWND wnd, WPARAM wparam)
{
    if (LOWORD(wparam) != WA_INACTIVE && frontwindow == displaywnd && displaywnd) {
        SetFocus(displaywnd);
        ShowWindow(displaywnd, SW_SHOWMAXIMIZED);
    } else if (LOWORD(wparam) == WA_INACTIVE && frontwindow == wnd) {
        SetFocus(wnd);
    }
}

LRESULT CALLBACK controlwnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_CREATE:
        opendiagnostics();
        return 0;
    case WM_DIAGLINE:
        diagdeliver(lparam);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        controlactivate(wnd, wparam);
        return 0;
    case WM_KILLFOCUS:
        /* The focus may go to a dialog control; anywhere else it comes back
           while the control window is meant to be in front. */
        if (!(wparam && IsChild(wnd, (HWND)wparam)) && frontwindow == wnd)
            SetFocus(wnd);
        return 0;
    case WM_PAINT:
        paintsolid(wnd, idlecolour);
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE)
            controlescape(wnd);
        return 0;
    case WM_COMMAND:
        command(wnd, LOWORD(wparam));
        return 0;
    case WM_TIMER:
        if (dlgactive && dlgcallback)
            dlgcallback((int)wparam, 0, 0);
        return 0;
    case WM_HSCROLL:
        if (dlgactive && dlgcallback)
            dlgcallback(DLG_HSCROLL, wparam, lparam);
        return 0;
    case WM_MOUSEMOVE:
        if (dlgactive && dlgcallback == runDlg_Proc)
            showversionmessage();
        return 0;
    }
    return DefWindowProcW(wnd, msg, wparam, lparam);
}
