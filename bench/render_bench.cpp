/*
 * render_bench.cpp: how long a frame's textures take to make.  Times
 * trianglesandtextures on a real Direct3D 9 device for a full-screen frame
 * bitmap and for the rectangle of one centred word, in both texture
 * formats, and prints the times in milliseconds.
 *
 *   render_bench [repeats]          (default 20)
 *
 * The screen is the desktop's size (1024 x 768 when that cannot be read).
 * Each timed call starts from an empty texture record, as rendering does,
 * and the record is released outside the timing.  The caps are read by an
 * untimed first call.  Exit codes: 0 measured, 1 no device.
 *
 * Single-threaded; no locks.
 */
#include "present/textures.h"
#include "present/framequeue.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <vector>

#define WORDWIDTH 200   /* a word of about eight letters at a large size */
#define WORDHEIGHT 60

struct timing {
    double least, mean;
    HRESULT failure;
};

static double nowms(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * (double)count.QuadPart / (double)frequency.QuadPart;
}

static HWND makewindow(int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "renderbench";
    RegisterClassA(&wc);
    return CreateWindowA("renderbench", "render_bench", WS_POPUP, 0, 0, width, height, NULL, NULL,
                         wc.hInstance, NULL);
}

/* Windowed, with a back buffer of the screen's size, created the way the
   display set-up creates its device. */
static IDirect3DDevice9 *makedevice(IDirect3D9 *d3d, HWND window, int width, int height)
{
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = (UINT)width;
    pp.BackBufferHeight = (UINT)height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    IDirect3DDevice9 *device = NULL;
    HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                   &pp, &device);
    if (FAILED(hr)) {
        fprintf(stderr, "CreateDevice failed 0x%08lx\n", (unsigned long)hr);
        return NULL;
    }
    return device;
}

static timing measure(displaycontext *context, RECT rect, int repeats)
{
    timing t = {1e30, 0, S_OK};
    for (int i = 0; i < repeats; i++) {
        texturerecord record = {NULL, NULL, NULL};
        RECT r = rect;
        double start = nowms();
        HRESULT hr = trianglesandtextures(0, context, &record, &r);
        double took = nowms() - start;
        releasetbl(&record);
        if (FAILED(hr)) {
            t.failure = hr;
            return t;
        }
        if (took < t.least)
            t.least = took;
        t.mean += took / repeats;
    }
    return t;
}

static void report(const char *what, const char *format, timing t)
{
    if (FAILED(t.failure))
        printf("%-34s %-9s failed 0x%08lx\n", what, format, (unsigned long)t.failure);
    else
        printf("%-34s %-9s least %8.3f ms   mean %8.3f ms\n", what, format, t.least, t.mean);
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 20;
    if (repeats < 1)
        repeats = 1;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        width = 1024;
        height = 768;
    }
    HWND window = makewindow(width, height);
    IDirect3D9 *d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : NULL;
    IDirect3DDevice9 *device = d3d ? makedevice(d3d, window, width, height) : NULL;
    if (!device) {
        fprintf(stderr, "render_bench: no Direct3D 9 device\n");
        return 1;
    }

    int stride = (3 * width + 3) & ~3;
    std::vector<BYTE> bitmap((size_t)stride * (size_t)height);
    for (size_t i = 0; i < bitmap.size(); i++)
        bitmap[i] = (BYTE)(i * 2654435761u >> 24);
    videomode mode = {width, height, 32, 60, D3DFMT_X8R8G8B8, 0};
    displaycontext context = {};
    context.window = window;
    context.d3d = d3d;
    context.d3ddevice = device;
    context.mode = &mode;
    context.stride = stride;
    context.bits = bitmap.data();

    RECT full = {0, 0, width, height};
    RECT word = {(width - WORDWIDTH) / 2, (height - WORDHEIGHT) / 2, (width + WORDWIDTH) / 2,
                 (height + WORDHEIGHT) / 2};
    measure(&context, word, 1);
    printf("render_bench: %dx%d screen, %d repeats, max texture %dx%d, texture caps 0x%lx\n",
           width, height, repeats, context.maxtexturewidth, context.maxtextureheight,
           (unsigned long)context.caps.TextureCaps);
    const struct {
        D3DFORMAT format;
        const char *name;
    } formats[] = {{D3DFMT_X8R8G8B8, "X8R8G8B8"}, {D3DFMT_R5G6B5, "R5G6B5"}};
    char what[64];
    for (const auto &f : formats) {
        mode.d3dformat = f.format;
        mode.bitsperpixel = f.format == D3DFMT_R5G6B5 ? 16 : 32;
        snprintf(what, sizeof what, "full screen %dx%d", width, height);
        report(what, f.name, measure(&context, full, repeats));
        snprintf(what, sizeof what, "centred word %dx%d", WORDWIDTH, WORDHEIGHT);
        report(what, f.name, measure(&context, word, repeats));
    }
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return 0;
}
