/*
 * winmain.cpp: Vorn's entry point.
 *
 * Makes the program folder current, keeps to one instance (a mutex and a
 * window class shared with the calibration program), reads the command
 * line, creates the display window, has present/ and input/ make the
 * DirectX root objects, creates the
 * control window, posts the commands that open the Run dialog (and run a
 * named item file), then only pumps messages.  Main thread only; every
 * run happens inside the handling of one window message.
 */
#include "shell/vorn.h"
#include "shell/startup.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/wndproc.h"
#include "present/display.h"
#include "input/devsetup.h"
#include "input/dio.h"
#include "itemlang/keywords.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "resources/resource.h"
#include "common/releasecom.h"

#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>

static HANDLE instancemutex;

/* Another instance (or the calibration program) runs when the mutex exists
   and a window of the shared class is there: bring it to the front. */
static int otherinstance(void)
{
    instancemutex = CreateMutexA(NULL, FALSE, SHAREDMUTEX);
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return 0;
    HWND other = FindWindowA(SHAREDMUTEX, NULL);
    if (!other)
        return 0;
    /* SetFocus cannot reach another process's window; this can, since the
       user just started us and so we may give the foreground away. */
    if (IsIconic(other))
        ShowWindow(other, SW_RESTORE);
    SetForegroundWindow(other);
    CloseHandle(instancemutex);
    return 1;
}

static int makedisplaywindow(HINSTANCE instance, int show)
{
    /* Unicode windows: their procedures pass on to DefWindowProcW. */
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = displaywnd_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VORN));
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"" SHAREDMUTEX;
    if (!RegisterClassW(&wc)) {
        msgbox(NULL, errorcaption, "RegisterClass Failed");
        return 0;
    }
    displaywnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"" SHAREDMUTEX, L"" VORNTITLE, WS_POPUP, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                 NULL, NULL, instance, NULL);
    if (!displaywnd) {
        msgbox(NULL, errorcaption, "Window Creation Failed");
        return 0;
    }
    boxowner = displaywnd;
    opendriverlinxonce(displaywnd);
    ShowWindow(displaywnd, show);
    if (!UpdateWindow(displaywnd))
        msgbox(boxowner, errorcaption, "UpdateWindow Failed");
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    return 1;
}

static int makecontrolwindow(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = controlwnd_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VORN));
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszMenuName = L"" CONTROLCLASS;
    wc.lpszClassName = L"" CONTROLCLASS;
    if (!RegisterClassW(&wc)) {
        msgbox(NULL, errorcaption, "RegisterClass Failed");
        return 0;
    }
    snprintf(windowtitle, sizeof windowtitle, "%s%s%s%s", used3d ? "D3D " : "",
             automode ? "Automode " : "", ezmode ? "EZ " : "", VORNTITLE);
    /* The control window's creation opens diagnostics.txt, whose header
       names the window's title: set the box owner and title first. */
    WCHAR title[TITLELEN];
    MultiByteToWideChar(CP_UTF8, 0, windowtitle, -1, title, TITLELEN);
    controlwnd = CreateWindowExW(0, L"" CONTROLCLASS, title, WS_POPUPWINDOW | WS_DLGFRAME,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 NULL, NULL, instance, NULL);
    if (!controlwnd) {
        msgbox(NULL, errorcaption, "CreateWindow Failed");
        return 0;
    }
    frontwindow = boxowner = controlwnd;
    SetFocus(controlwnd);
    ShowWindow(controlwnd, SW_SHOWMAXIMIZED);
    UpdateWindow(controlwnd);
    return 1;
}

static void releaseroots(void)
{
    releasedirectinput();
    releasedisplayroots();
}

static int leave(int releases, int code)
{
    if (releases)
        releaseroots();
    closemonitor();
    DestroyWindow(displaywnd);
    resetoptions();
    CloseHandle(instancemutex);
    CoUninitialize();
    return code;
}

static int earlyfailure(int destroy)
{
    if (destroy)
        DestroyWindow(displaywnd);
    CloseHandle(instancemutex);
    CoUninitialize();
    return 0;
}

static void windowsrelease(DWORD *major, DWORD *minor)
{
    OSVERSIONINFOA os = {};
    os.dwOSVersionInfoSize = sizeof os;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    GetVersionExA(&os);
    *major = os.dwMajorVersion;
    *minor = os.dwMinorVersion;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdline, int show)
{
    vorninstance = instance;
    setdiagthread(GetCurrentThreadId());
    setprogramfolder();
    CoInitialize(NULL);
    setmsgboxhooks(&frontwindow, leavefullscreen);
    declaredio();
    if (otherinstance()) {
        CoUninitialize();
        return 1;
    }

    int rc = parsecmdline(cmdline, GetCommandLineW(), inprogramfiles());
    if (rc != cl_ok) {
        startupfailure(rc);
        return 0;
    }
    if (!makedisplaywindow(instance, show))
        return earlyfailure(displaywnd != NULL);
    startmonitor();

    DWORD major, minor;
    windowsrelease(&major, &minor);
    chooserenderer(cmdline, major, minor);
    if (used3d && !makedirect3d())
        return earlyfailure(1);
    if (!choosevideodriver())
        return leave(0, 1);
    if (!used3d && !makedirectdraw())
        return earlyfailure(1);
    makedirectsound();
    choosecapturedriver();
    if (!makedirectinput(instance))
        return leave(1, 1);
    checkkeywordtable();
    if (!makecontrolwindow(instance))
        return leave(1, 1);
    readpriorities();

    PostMessageW(controlwnd, WM_COMMAND, cmd_rundialog, 0);
    if (runfileoverride)
        PostMessageW(controlwnd, WM_COMMAND, cmd_run, 0);

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return leave(1, 1);
}
