/*
 * vblank.cpp: finds the vertical blank's period and phase on the
 * performance counter, for the end-to-end tests that must know when the
 * display's retraces fall without asking Vorn.
 *
 *   vblank [MS]     polls IDirect3DDevice9::GetRasterStatus on a small
 *                   window for MS milliseconds (default 300) and prints
 *                   "freq F", "now Q" (the counter when it finished), then
 *                   "edge Q" for every start of a vertical blank seen
 *
 * Exit code 0, or 1 when no device or no blank edge was found.
 * Single-threaded; no locks.
 */
#include <windows.h>
#include <d3d9.h>
#include <stdio.h>
#include <stdlib.h>

static IDirect3DDevice9 *opendevice(HWND wnd, IDirect3D9 *d3d)
{
    D3DPRESENT_PARAMETERS pp;
    ZeroMemory(&pp, sizeof pp);
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.hDeviceWindow = wnd;
    IDirect3DDevice9 *device = NULL;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
        return NULL;
    return device;
}

int main(int argc, char **argv)
{
    int ms = argc > 1 ? atoi(argv[1]) : 300;
    HWND wnd = CreateWindowA("STATIC", "vblank", WS_POPUP, 0, 0, 16, 16, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9 *device = d3d && wnd ? opendevice(wnd, d3d) : NULL;
    if (!device) {
        fprintf(stderr, "vblank: no Direct3D device\n");
        return 1;
    }
    LARGE_INTEGER freq, now, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    end.QuadPart = now.QuadPart + freq.QuadPart * ms / 1000;
    static LONGLONG edges[4096];
    int count = 0, wasblank = 1;
    while (now.QuadPart < end.QuadPart && count < 4096) {
        D3DRASTER_STATUS status;
        if (FAILED(device->GetRasterStatus(0, &status)))
            break;
        QueryPerformanceCounter(&now);
        if (status.InVBlank && !wasblank)
            edges[count++] = now.QuadPart;
        wasblank = status.InVBlank != 0;
    }
    printf("freq %lld\nnow %lld\n", (long long)freq.QuadPart, (long long)now.QuadPart);
    for (int i = 0; i < count; i++)
        printf("edge %lld\n", (long long)edges[i]);
    device->Release();
    d3d->Release();
    return count ? 0 : 1;
}
