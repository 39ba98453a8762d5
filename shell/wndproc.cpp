/*
 * windows.cpp: the display window and the control window.
 *
 * Main thread only.  The control window opens diagnostics.txt when it is
 * created, takes diagnostics lines posted by worker threads, and ends Vorn
 * on the exit command or when it is closed.  The menu and the in-window
 * dialogs come with the dialog mechanism; their commands arrive here and
 * are taken without effect until then.
 */
#include "shell/wndproc.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "common/utf8file.h"

/* A run named on the command line.  Until the Run dialog takes it over,
   the file is only opened, so a wrong name is reported, and Vorn then ends
   as after every command-line run. */
static void runnamedfile(HWND wnd)
{
    if (!runfileoverride)
        return;
    HANDLE file = createfileutf8(runfileoverride, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        diaglog("Cannot open file <%s>", runfileoverride);
    else
        CloseHandle(file);
    PostMessageW(wnd, WM_COMMAND, cmd_exit, 0);
}

LRESULT CALLBACK displaywnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(wnd, msg, wparam, lparam);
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
    case WM_COMMAND:
        if (LOWORD(wparam) == cmd_run)
            runnamedfile(wnd);
        else if (LOWORD(wparam) == cmd_exit)
            DestroyWindow(wnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wparam, lparam);
}
