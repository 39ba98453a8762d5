/*
 * devicetesting.h: a real windowed Direct3D 9 device for the tests that
 * draw or allocate on one, with its window and Direct3D object; one per
 * test suite.  Test thread only.
 */
#ifndef TESTS_PRESENT_DEVICETESTING_H
#define TESTS_PRESENT_DEVICETESTING_H

#include <windows.h>
#include <d3d9.h>

struct testdevice {
    HWND window;
    IDirect3D9 *d3d;
    IDirect3DDevice9 *device;     /* null when Direct3D is missing */

    /* A w x h window of its own class and a multithreaded device with an
       X8R8G8B8 back buffer of its size. */
    void open(const char *classname, int w, int h)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = classname;
        RegisterClassA(&wc);
        window = CreateWindowA(classname, classname, WS_OVERLAPPEDWINDOW, 0, 0, w, h, NULL, NULL,
                               wc.hInstance, NULL);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        device = NULL;
        if (!window || !d3d)
            return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = (UINT)w;
        pp.BackBufferHeight = (UINT)h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                     &pp, &device)))
            device = NULL;
    }

    void close()
    {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        if (window)
            DestroyWindow(window);
        device = NULL;
        d3d = NULL;
        window = NULL;
    }
};

#endif
