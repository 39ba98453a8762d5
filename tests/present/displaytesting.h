/*
 * displaytesting.h: what the display set-up tests share: the program's
 * display globals kept and put back around a test, the full-screen window
 * that stands in for the display window, the renderer's DirectX roots,
 * and a job asking for the desktop's mode.  Test thread only.
 */
#ifndef TESTS_PRESENT_DISPLAYTESTING_H
#define TESTS_PRESENT_DISPLAYTESTING_H

#include "present/display.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/releasecom.h"

#include <windows.h>

/* The globals a display test changes, as they were before it. */
struct displayglobals {
    int used3d, automode, ezmode, displayindex, backbuffers;
    IDirect3D9 *d3d;
    IDirectDraw *directdraw;
    IDirectDraw2 *directdraw2;
    HWND displaywnd, boxowner, frontwindow;
    void (*runner)(void);

    void save()
    {
        used3d = ::used3d;
        automode = ::automode;
        ezmode = ::ezmode;
        displayindex = ::displayindex;
        backbuffers = requestedbackbuffers;
        d3d = ::d3d;
        directdraw = ::directdraw;
        directdraw2 = ::directdraw2;
        displaywnd = ::displaywnd;
        boxowner = ::boxowner;
        frontwindow = ::frontwindow;
        runner = displayrunjob;
    }
    void restore()
    {
        ::used3d = used3d;
        ::automode = automode;
        ::ezmode = ezmode;
        ::displayindex = displayindex;
        requestedbackbuffers = backbuffers;
        ::d3d = d3d;
        ::directdraw = directdraw;
        ::directdraw2 = directdraw2;
        ::displaywnd = displaywnd;
        ::boxowner = boxowner;
        ::frontwindow = frontwindow;
        displayrunjob = runner;
    }
};

/* A visible full-screen window made the display window, the box owner and
   the front window. */
inline HWND makedisplaywindow(void)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"display", WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  NULL, NULL, NULL, NULL);
    displaywnd = boxowner = frontwindow = window;
    return window;
}

/* The renderer's DirectX roots as start-up makes them: the Direct3D
   object when d3dflag is set, else DirectDraw with its second interface.
   False when they cannot be made. */
inline bool opendxroots(int d3dflag)
{
    if (d3dflag)
        return (d3d = Direct3DCreate9(D3D_SDK_VERSION)) != NULL;
    return DirectDrawCreate(NULL, &directdraw, NULL) == DD_OK
           && directdraw->QueryInterface(IID_IDirectDraw2, (void **)&directdraw2) == S_OK;
}

/* Releases whichever roots are held; all three are null afterwards. */
inline void closedxroots(void)
{
    releasecom(&directdraw2);
    releasecom(&directdraw);
    releasecom(&d3d);
}

/* The job asks for adapter 0's desktop mode at 32 bits; 0 when the mode
   cannot be read. */
inline int requestdesktopmode(IDirect3D9 *direct3d)
{
    D3DDISPLAYMODE mode;
    if (!direct3d || FAILED(direct3d->GetAdapterDisplayMode(0, &mode)))
        return 0;
    job.requestedmode.width = (INT32)mode.Width;
    job.requestedmode.height = (INT32)mode.Height;
    job.requestedmode.bitsperpixel = 32;
    job.requestedmode.refreshhz = (INT32)mode.RefreshRate;
    job.requestedmode.d3dformat = mode.Format;
    job.requestedmode.freesync = 0;
    return 1;
}

#endif
