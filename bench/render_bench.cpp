/*
 * render_bench.cpp: how long a frame takes to become ready.  On a real
 * Direct3D 9 device:
 *   - trianglesandtextures alone, for a full-screen frame bitmap and for
 *     the rectangle of one centred word, in both texture formats;
 *   - the whole rendering of typical frames through prepareframes (drawing
 *     into the frame bitmap, then its textures): a centred word, a 10-line
 *     instruction screen (ten rows joined by commas, as an item writes
 *     them), a full-screen picture (a bitmap made in memory, handed to
 *     the frame as a loaded picture is) and typed text of 50 and 500
 *     characters as PROSE shows it (one frame per word in the instruction
 *     flow; the position macros' writes are left out), with the share of
 *     the texture building, and the slack that leaves before the item's
 *     first frame is due.
 * Times are printed in milliseconds; the goal is every typical frame ready
 * within one 60 Hz retrace (16.7 ms).  Nothing is asserted.
 *
 *   render_bench [repeats]          (default 20)
 *
 * The screen is the desktop's size (1024 x 768 when that cannot be read).
 * Each timed call starts from an empty texture record, as rendering does,
 * and the record is released outside the timing.  The caps are read by an
 * untimed first call.  Exit codes: 0 measured, 1 no device, 2 a frame
 * failed to render.
 *
 * The slack is estimated, not measured: the item compiler renders an
 * item's frames before it reads the retrace count and queues them, and
 * under REQUESTSCHEDULED (or a continuous run) the first frame is due on
 * the retrace after the request tick plus the item's DELAY.  At DELAY 0
 * that is one retrace after the previous item ended, two at DELAY 1; the
 * slack printed is that many 60 Hz periods minus the rendering time (the
 * compile and the wait for the main thread to be scheduled come on top).
 *
 * Single-threaded; no locks.
 */
#include "bench/benchcommon.h"
#include "present/textures.h"
#include "present/displayrecords.h"
#include "present/framequeue.h"
#include "present/render.h"
#include "present/display.h"
#include "itemlang/rtfconvert.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#define WORDWIDTH 200   /* a word of about eight letters at a large size */
#define WORDHEIGHT 60
#define RETRACEMS (1000.0 / 60)
#define INSTRUCTIONLINES 10
#define RCO 0x2000      /* method of display: the frame's writing colour */

struct timing {
    double least, mean;
    HRESULT failure;
};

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

/* ---- whole frames through prepareframes ---- */

/* Texture time inside one prepareframes call, through the rendering's
   texture seam. */
static double texturems;

static HRESULT timedtextures(int trace, displaycontext *context, texturerecord *record, RECT *rect)
{
    double start = nowms();
    HRESULT hr = trianglesandtextures(trace, context, record, rect);
    texturems += nowms() - start;
    return hr;
}

/* What one frame kind is built from; rebuilt for every repeat, since
   rendering rewrites the text in place and fills in the frames. */
struct framekit {
    std::vector<frameelem> frames;
    std::vector<std::vector<char>> texts;
};

static void addframe(framekit *kit, const char *text, int flags, int row, void *image)
{
    frameelem f;
    memset(&f, 0, sizeof f);
    kit->texts.push_back(std::vector<char>(text, text + strlen(text) + 1));
    f.textlength = (INT32)strlen(text);
    f.flags = flags;
    f.textrow = row;
    f.image = image;
    f.x = f.y = -1;
    f.variant1.value = -1;
    f.variant2.value = -1;
    f.variant3 = f.variant4 = -1;
    f.writingcolor = RGB(255, 255, 255);
    f.backgroundcolor = RGB(0, 0, 0);
    f.fontmultipliers[0] = 0;
    f.fontmultipliers[1] = 1;
    f.bmpmultipliers[0] = f.bmpmultipliers[1] = 1;
    kit->frames.push_back(f);
}

static frameelem *linkkit(framekit *kit)
{
    for (size_t i = 0; i < kit->frames.size(); i++) {
        kit->frames[i].text = kit->texts[i].data();
        kit->frames[i].next = i + 1 < kit->frames.size() ? &kit->frames[i + 1] : NULL;
    }
    kit->frames.back().flags |= ff_lastframe;
    return kit->frames.data();
}

enum { kind_word, kind_instructions, kind_picture, kind_typed50, kind_typed500 };

/* One frame of a kind, as the item compiler hands it over.  The
   instruction screen's rows after the first keep what came before (a
   comma frame: zero duration, and the next one does not erase). */
static void buildkit(framekit *kit, int kind, HBITMAP picture)
{
    kit->frames.clear();
    kit->texts.clear();
    if (kind == kind_word) {
        addframe(kit, "{\\fs48 elephant}", 0, 0, NULL);
    } else if (kind == kind_instructions) {
        static const char line[] = "Press the right button as soon as you see a word on the screen";
        for (int i = 0; i < INSTRUCTIONLINES; i++) {
            int flags = i > 0 ? ff_noerase : 0;
            if (i + 1 < INSTRUCTIONLINES)
                flags |= ff_zeroduration;
            addframe(kit, line, flags, i - INSTRUCTIONLINES / 2 + 1, NULL);
        }
    } else if (kind == kind_picture) {
        addframe(kit, "picture.bmp", ff_picture, 0, picture);
    } else {
        /* words of five letters and a blank after the empty first frame */
        int words = (kind == kind_typed50 ? 50 : 500) / 6;
        addframe(kit, "", ff_zeroduration, 0, NULL);
        for (int i = 0; i < words; i++)
            addframe(kit, "abcde ", ff_noerase | (i + 1 < words ? ff_zeroduration : 0), 0, NULL);
    }
}

static void releasekit(framekit *kit)
{
    for (frameelem &f : kit->frames)
        releasetbl(&f.textures);
}

struct frametiming {
    double least, mean, worst, texturemean;
    int failed;
};

static frametiming measureframes(int kind, HBITMAP picture, int repeats)
{
    frametiming t = {1e30, 0, 0, 0, 0};
    framekit kit;
    for (int i = 0; i < repeats; i++) {
        buildkit(&kit, kind, picture);
        frameelem *first = linkkit(&kit);
        texturems = 0;
        double start = nowms();
        int ok = prepareframes(first);
        double took = nowms() - start;
        releasekit(&kit);
        if (!ok) {
            t.failed = 1;
            return t;
        }
        if (took < t.least)
            t.least = took;
        if (took > t.worst)
            t.worst = took;
        t.mean += took / repeats;
        t.texturemean += texturems / repeats;
    }
    return t;
}

static void reportframe(const char *what, frametiming t)
{
    if (t.failed) {
        printf("%-30s failed to render\n", what);
        return;
    }
    printf("%-30s least %7.3f  mean %7.3f  worst %7.3f ms (textures %7.3f)  %s\n", what,
           t.least, t.mean, t.worst, t.texturemean,
           t.worst < RETRACEMS ? "within a retrace" : "OVER a retrace");
    printf("%-30s slack (estimated) at DELAY 0: %7.3f ms, at DELAY 1: %7.3f ms\n", "",
           RETRACEMS - t.worst, 2 * RETRACEMS - t.worst);
}

/* A 24-bit top-down DIB section of the screen's size: the frame bitmap
   the display set-up makes, or a picture as the loaders leave it. */
static HBITMAP makedib(int width, int height, void **bits)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(NULL, &info, DIB_RGB_COLORS, bits, NULL, 0);
}

/* The state a Direct3D run leaves for rendering: the frame bitmap in the
   display context, one font and the job's drawing defaults. */
static int setuprendering(displaycontext *context, videomode *mode)
{
    static fontnode arial = {NULL, 0, "Arial", 0, ANSI_CHARSET, 0, 0};
    void *bits = NULL;
    HBITMAP bitmap = makedib(mode->width, mode->height, &bits);
    if (!bitmap)
        return 0;
    used3d = 1;
    displaymode = *mode;
    d3dcontext.d3ddevice = context->d3ddevice;
    framebitmaps[eye_left] = bitmap;
    framebits[eye_left] = bits;
    d3dcontext = *context;
    d3dcontext.mode = &displaymode;
    d3dcontext.framebitmap = bitmap;
    d3dcontext.bits = bits;
    d3dcontext.stride = (3 * mode->width + 3) & ~3;
    fonttable = &arial;
    defaultfont = 0;
    defaultfontsize = 20;
    job.methodofdisplay = RCO;
    job.defaultbackgroundcolor = RGB(0, 0, 0);
    job.oversize[0] = job.oversize[2] = 5;
    job.oversize[1] = job.oversize[3] = 12;
    buildtextures = timedtextures;
    clearsurfaces(0, 0);
    return 1;
}

static int benchframes(displaycontext *context, int repeats)
{
    videomode mode = *context->mode;
    mode.bitsperpixel = 32;
    mode.d3dformat = D3DFMT_X8R8G8B8;
    if (!setuprendering(context, &mode)) {
        fprintf(stderr, "render_bench: no frame bitmap\n");
        return 0;
    }
    void *picturebits = NULL;
    HBITMAP picture = makedib(mode.width, mode.height, &picturebits);
    if (!picture) {
        fprintf(stderr, "render_bench: no picture bitmap\n");
        return 0;
    }
    int stride = (3 * mode.width + 3) & ~3;
    BYTE *p = (BYTE *)picturebits;
    for (size_t i = 0; i < (size_t)stride * (size_t)mode.height; i++)
        p[i] = (BYTE)(i * 2654435761u >> 24);

    printf("\nwhole frames through prepareframes, X8R8G8B8 (render and texture; the goal "
           "is below %.1f ms):\n", RETRACEMS);
    const struct {
        int kind;
        const char *name;
    } kinds[] = {{kind_word, "centred word (24 pt)"},
                 {kind_instructions, "instruction screen, 10 lines"},
                 {kind_picture, "full-screen picture"},
        {kind_typed50, "typed text, 50 characters"},
        {kind_typed500, "typed text, 500 characters"}};
    int ok = 1;
    for (const auto &k : kinds) {
        /* the flow of <inst 100, 100, 900> for the typed text */
        job.flowflags = k.kind >= kind_typed50 ? 1 : 0;
        job.instructionrect = {100, 100, 900, 0};
        measureframes(k.kind, picture, 1);
        frametiming t = measureframes(k.kind, picture, repeats);
        reportframe(k.name, t);
        ok = ok && !t.failed;
    }
    buildtextures = trianglesandtextures;
    DeleteObject(picture);
    DeleteObject(framebitmaps[eye_left]);
    framebitmaps[eye_left] = NULL;
    framebits[eye_left] = NULL;
    currentframebitmap = NULL;
    d3dcontext.d3ddevice = NULL;
    memset(&d3dcontext, 0, sizeof d3dcontext);
    return ok;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 20;
    if (repeats < 1)
        repeats = 1;
    int width, height;
    screensize(&width, &height);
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
    mode.d3dformat = D3DFMT_X8R8G8B8;
    mode.bitsperpixel = 32;
    int framesok = benchframes(&context, repeats);
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return framesok ? 0 : 2;
}
