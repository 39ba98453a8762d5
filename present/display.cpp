/*
 * display.cpp: display device set-up.  Owns the driver choice (video,
 * sound, capture), the Direct3D, DirectDraw and DirectSound root objects
 * made at start-up (WinMain asks for them), displaymode, the Direct3D device with its frame bitmaps
 * and its 3D Vision stereo handle, the DirectDraw flip chain with its
 * drawing surface and palette, and the resets between full screen and
 * windowed; also the device queries and settings that the parameter line
 * and the test modes need, and the DirectDraw flip.
 *
 * Threads: the main thread sets everything up and takes it down, while no
 * run's thread is using it; the retrace thread flips (flipprimary).  resetdevice may run on any thread (diaglog and
 * showerror call it before a box) and leavefullscreen on whichever thread
 * shows a box; on the retrace thread leavefullscreen must neither wait for
 * nor end that thread, so it halts the per-retrace tick instead.
 * Locks: none of its own; the Direct3D device is created multithreaded
 * because the retrace thread presents with it.
 *
 * Every COM object is held by one field, released before the field is
 * overwritten and cleared when released, on every path out.
 */
#include "present/display.h"
#include "present/displayrecords.h"
#include "present/nvapi.h"
#include "present/retrace.h"
#include "present/scheduler.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/releasecom.h"

#include <mmsystem.h>
#include <dsound.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define D3DFMT_DEFAULT16 D3DFMT_R5G6B5  /* when the desktop's format is unknown */

videomode displaymode;
displaycontext d3dcontext;
HBITMAP framebitmaps[2];
void *framebits[2];
IDirectDrawSurface *primarysurface;
IDirectDrawSurface2 *primarysurface2;
int backbuffers;
IDirectDrawSurface2 *backbuffersurfaces[MAXBACKBUFFERS];
IDirectDrawSurface2 *memorysurface;
IDirectDrawSurface *memorysurface1;
IDirectDrawPalette *ddpalette;
void (*displayrunjob)(void) = runjob;

static char videodriver[DRIVERNAMELEN] = "None";
static char sounddriver[DRIVERNAMELEN];
static char capturedriver[DRIVERNAMELEN];
static GUID videoguid, soundguid, captureguid;
static GUID *videoguidp, *soundguidp, *captureguidp;
static D3DFORMAT desktopformat;
/* The 3D Vision handle of d3dcontext.d3ddevice, kept with the device across a
   PRESERVEVM chain (each job's record starts empty); null without one. */
static void *stereohandle;
static int enumindex;

const char *videodrivername(void)
{
    return videodriver;
}

const char *sounddrivername(void)
{
    return sounddriver;
}

const char *capturedrivername(void)
{
    return capturedriver;
}

GUID *videodriverguid(void)
{
    return videoguidp;
}

GUID *capturedriverguid(void)
{
    return captureguidp;
}

UINT chosenadapter(void)
{
    return (UINT)atoi(videodriver);
}

/* ---- driver choice ---- */

/* The chosen driver's text, which fits by construction ("%d " and a
   description of at most 512 bytes), but is cut with a word if not. */
static void setdrivertext(char *dest, int index, const char *description)
{
    int n = snprintf(dest, DRIVERNAMELEN, "%d %s", index, description);
    if (n >= DRIVERNAMELEN)
        dbgprintf("Driver name cut to %d bytes: %s\n", DRIVERNAMELEN - 1, dest);
}

static void storeguid(GUID *guid, GUID *slot, GUID **out)
{
    if (guid) {
        *slot = *guid;
        *out = slot;
    } else {
        *out = NULL;
    }
}

/* The first HAL adapter (the -display one when given); its number, or one
   past the last adapter when none qualifies; -1 after a report. */
static int findhaladapter(char *text)
{
    UINT count = d3d->GetAdapterCount();
    for (UINT a = 0; a < count; a++) {
        D3DADAPTER_IDENTIFIER9 id;
        HRESULT hr = d3d->GetAdapterIdentifier(a, 0, &id);
        if (FAILED(hr)) {
            dbgprintf("GetAdapterIdentifier failed: %s\n", d3derror(hr));
            return -1;
        }
        D3DCAPS9 caps;
        hr = d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &caps);
        if (FAILED(hr)) {
            msgbox(boxowner, errorcaption, "GetDeviceCaps failed: %s\n%s", d3derror(hr),
                   hr == D3DERR_NOTAVAILABLE ? "\nIf you're trying to run VORN in a VM you probably "
                                               "need to install Direct3D drivers"
                                             : "");
            return -1;
        }
        if (caps.DeviceType == D3DDEVTYPE_HAL && (displayindex < 0 || (UINT)displayindex == a)) {
            setdrivertext(text, (int)a, id.Description);
            return (int)a;
        }
    }
    return (int)count;
}

static int choosed3ddriver(const char *key, const char *value, int keyread)
{
    char text[DRIVERNAMELEN];
    if (keyread && displayindex < 0) {
        snprintf(text, sizeof text, "%s", value);
    } else {
        int found = findhaladapter(text);
        if (found < 0)
            return 0;
        if (found >= (int)d3d->GetAdapterCount())
            snprintf(text, sizeof text, "%d ", found);
    }
    UINT adapter = (UINT)atoi(text);
    D3DADAPTER_IDENTIFIER9 id;
    HRESULT hr = d3d->GetAdapterIdentifier(adapter, 0, &id);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "GetAdapterIdentifier failed: %s\n", d3derror(hr));
        return 0;
    }
    if (strlen(text) < 2 || strcmp(id.Description, text + 2) != 0) {
        msgbox(boxowner, errorcaption, "Invalid DD Video Driver Name <%s> from Registry Key <%s>",
               text, key);
        return 0;
    }
    secondarydisplay = adapter > 0;
    snprintf(videodriver, sizeof videodriver, "%s", text);
    return 1;
}

static BOOL WINAPI ddenumcallback(GUID *guid, LPSTR description, LPSTR name, LPVOID wanted)
{
    (void)name;
    char text[DRIVERNAMELEN];
    setdrivertext(text, enumindex, description);
    const char *want = (const char *)wanted;
    int take = displayindex >= 0 ? displayindex == enumindex
                                 : ((ezmode || automode) && !want[0]) || strcmp(text, want) == 0;
    if (!take) {
        enumindex++;
        return TRUE;
    }
    storeguid(guid, &videoguid, &videoguidp);
    snprintf(videodriver, sizeof videodriver, "%s", text);
    secondarydisplay = enumindex > 1;
    return FALSE;
}

static BOOL WINAPI ddenumcallbackex(GUID *guid, LPSTR description, LPSTR name, LPVOID wanted,
                                    HMONITOR monitor)
{
    (void)monitor;
    return ddenumcallback(guid, description, name, wanted);
}

static int chooseddraw(const char *key, const char *value)
{
    enumindex = 0;
    HRESULT hr = DirectDrawEnumerateExA(ddenumcallbackex, (LPVOID)value,
                                        DDENUM_ATTACHEDSECONDARYDEVICES
                                            | DDENUM_DETACHEDSECONDARYDEVICES);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "DirectDrawEnumerateEx failed %s", dderror(hr));
        return 0;
    }
    if (!videodriver[0]) {
        msgbox(boxowner, errorcaption, "Invalid DD Video Driver Name <%s> from Registry Key <%s>",
               value, key);
        return 0;
    }
    return 1;
}

int choosevideodriver(void)
{
    char key[REGPATHLEN], value[REGVALUELEN];
    ristelkeyname(rk_videodriver, key, sizeof key, used3d);
    int keyread = getregstring(boxowner, key, value);
    if (!keyread) {
        value[0] = 0;
        if (!ezmode && !automode) {
            msgbox(boxowner, failurecaption,
                   "Could not open Registry Key <%s>\nYou need to run Ristel before using VORN.",
                   key);
            return 0;
        }
    }
    videodriver[0] = 0;
    videoguidp = NULL;
    int ok = used3d ? choosed3ddriver(key, value, keyread) : chooseddraw(key, value);
    if (!ok)
        snprintf(videodriver, sizeof videodriver, "None");
    return ok;
}

/* What the DirectSound enumerations look for, and where the choice goes. */
struct soundchoice {
    const char *wanted;
    char *name;
    GUID *slot;
    GUID **out;
    int taken;
};

static BOOL CALLBACK dsenumcallback(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID data)
{
    (void)module;
    soundchoice *choice = (soundchoice *)data;
    if (!(ezmode || automode) && strcmp(description, choice->wanted) != 0)
        return TRUE;
    storeguid(guid, choice->slot, choice->out);
    int n = snprintf(choice->name, DRIVERNAMELEN, "%s", description);
    if (n >= DRIVERNAMELEN)
        dbgprintf("Sound driver name cut to %d bytes: %s\n", DRIVERNAMELEN - 1, choice->name);
    choice->taken = 1;
    return FALSE;
}

static BOOL CALLBACK dscenumcallback(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID data)
{
    return dsenumcallback(guid, description, module, data);
}

/* One of the two DirectSound choices; 1 when a driver was taken. */
static int choosesound(int capture, soundchoice *choice)
{
    char key[REGPATHLEN], value[REGVALUELEN];
    value[0] = 0;
    ristelkeyname(capture ? rk_capturedriver : rk_sounddriver, key, sizeof key);
    if (!ezmode && !automode && !getregstring(boxowner, key, value))
        return 0;
    choice->wanted = value;
    choice->name[0] = 0;
    *choice->out = NULL;
    HRESULT hr = capture ? DirectSoundCaptureEnumerateA(dscenumcallback, choice)
                         : DirectSoundEnumerateA(dsenumcallback, choice);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption,
               capture ? "DirectSoundCaptureEnumerate failed %s" : "DirectSoundEnumerate failed %s",
               dserror(hr));
        return 0;
    }
    if (!choice->taken) {
        msgbox(boxowner, errorcaption,
               capture ? "Invalid Sound Capture Driver Name <%s> from Registry Key <%s>"
                       : "Invalid Sound Driver Name <%s> from Registry Key <%s>",
               value, key);
        return 0;
    }
    return 1;
}

GUID *choosesounddriver(int *chosen)
{
    soundchoice choice = {NULL, sounddriver, &soundguid, &soundguidp, 0};
    *chosen = choosesound(0, &choice);
    return *chosen ? soundguidp : NULL;
}

GUID *choosecapturedriver(void)
{
    soundchoice choice = {NULL, capturedriver, &captureguid, &captureguidp, 0};
    return choosesound(1, &choice) ? captureguidp : NULL;
}

/* ---- the root objects, made once at start-up ---- */

int makedirect3d(void)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        msgbox(boxowner, errorcaption, "Couldn't initialize Direct3D, is DirectX 9 installed?");
        return 0;
    }
    return 1;
}

int makedirectdraw(void)
{
    HRESULT hr = DirectDrawCreate(videodriverguid(), &directdraw, NULL);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "DirectDrawCreate failed %s", dderror(hr));
        return 0;
    }
    hr = directdraw->QueryInterface(IID_IDirectDraw2, (void **)&directdraw2);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "QueryInterface failed %s", dderror(hr));
        directdraw->Release();
        directdraw = NULL;
        return 0;
    }
    hr = directdraw->SetCooperativeLevel(displaywnd, DDSCL_NORMAL);
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "DirectDraw SetCooperativeLevel to normal failed %s",
               dderror(hr));
    return 1;
}

void makedirectsound(void)
{
    int chosen = 0;
    GUID *driver = choosesounddriver(&chosen);
    if (!chosen)
        return;
    HRESULT hr = DirectSoundCreate(driver, &directsound, NULL);
    if (FAILED(hr)) {
        msgbox(boxowner, failurecaption, "DirectSoundCreate failed %s", dserror(hr));
        directsound = NULL;
        return;
    }
    hr = directsound->SetCooperativeLevel(displaywnd, DSSCL_EXCLUSIVE);
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "DirectSound SetCooperativeLevel to exclusive failed %s",
               dserror(hr));
}

void releasedisplayroots(void)
{
    releasecom(&directsound);
    releasecom(&directdraw2);
    releasecom(&directdraw);
    releasecom(&d3d);
}

/* ---- Direct3D ---- */

HRESULT createdevice(UINT adapter)
{
    D3DDISPLAYMODE mode;
    HRESULT hr = d3d->GetAdapterDisplayMode(adapter, &mode);
    if (FAILED(hr)) {
        dbgprintf("GetAdapterDisplayMode failed %s, assuming D3DFMT_R5G6B5\n", d3derror(hr));
        mode.Format = D3DFMT_DEFAULT16;
    }
    desktopformat = mode.Format;
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof pp);
    pp.BackBufferFormat = mode.Format;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = displaywnd;
    pp.Windowed = TRUE;
    releasecom(&d3dcontext.d3ddevice);
    return d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, displaywnd,
                             D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED
                                 | D3DCREATE_NOWINDOWCHANGES,
                             &pp, &d3dcontext.d3ddevice);
}

void filldisplaycontext(HWND window, displaycontext *record)
{
    /* The record holds the device's one reference, which outlives a run
       in a PRESERVEVM chain: everything else starts again. */
    IDirect3DDevice9 *device = record->d3ddevice;
    memset(record, 0, sizeof *record);
    record->window = window;
    record->d3d = d3d;
    record->d3ddevice = device;
    record->mode = &displaymode;
    record->framebitmap = framebitmaps[0];
    record->bits = framebits[0];
    record->stride = (3 * displaymode.width + 3) & ~3;
}

static void fullscreenparameters(D3DPRESENT_PARAMETERS *pp, const videomode *mode)
{
    memset(pp, 0, sizeof *pp);
    pp->BackBufferWidth = (UINT)mode->width;
    pp->BackBufferHeight = (UINT)mode->height;
    pp->BackBufferFormat = (D3DFORMAT)mode->d3dformat;
    pp->BackBufferCount = 1;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->hDeviceWindow = displaywnd;
    pp->Windowed = FALSE;
    pp->FullScreen_RefreshRateInHz = (UINT)mode->refreshhz;
}

/* One step of the 3D Vision set-up; 0 after its box. */
static int stereostep(int status, const char *message)
{
    if (status == NVAPI_OK)
        return 1;
    msgbox(boxowner, errorcaption, message, nvapierror(status));
    return 0;
}

/* 3D Vision before the device is made: the library, stereo on, and the
   direct driver mode, in which the presents choose each eye; 0 after a
   box. */
static int startstereo(void)
{
    return stereostep(nvinitialize(), "Error initializing NVIDIA 3D Vision NvAPI_Initialize %s")
           && stereostep(nvstereoenable(),
                         "Error initializing NVIDIA 3D Vision NvAPI_Stereo_Enable %s")
           && stereostep(nvstereosetdrivermode(NVSTEREO_DIRECTMODE),
                         "Error initializing NVIDIA 3D Vision NvAPI_Stereo_SetDriverMode %s");
}

/* The handle goes before the device it was made from. */
static void dropdevice(void)
{
    if (stereohandle)
        nvstereodestroyhandle(stereohandle);
    stereohandle = NULL;
    job.stereohandle = NULL;
    releasecom(&d3dcontext.d3ddevice);
}

/* The device for a run, full screen in the requested mode; 0 after a box
   and the job's abort (the device is then released). */
static int startdevice(void)
{
    if (job.stereo && !startstereo()) {
        abortjob();
        return 0;
    }
    HRESULT hr = createdevice(chosenadapter());
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "Error creating 3D device! %s", d3derror(hr));
        dropdevice();
        abortjob();
        return 0;
    }
    if (job.stereo
        && !stereostep(nvstereocreatehandle(d3dcontext.d3ddevice, &stereohandle),
                       "Error initializing NVIDIA 3D Vision "
                       "NvAPI_Stereo_CreateHandleFromIUnknown %s")) {
        stereohandle = NULL;
        dropdevice();
        abortjob();
        return 0;
    }
    D3DPRESENT_PARAMETERS pp;
    fullscreenparameters(&pp, &job.requestedmode);
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    hr = d3dcontext.d3ddevice->Reset(&pp);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption,
               "Reset to full screen failed! %s\nYou will have to use another video mode or\n"
               "just use <vm desktop> instead.",
               d3derror(hr));
        dropdevice();
        abortjob();
        return 0;
    }
    hr = d3dcontext.d3ddevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (FAILED(hr))
        msgbox(boxowner, errorcaption, "SetRenderState D3DRS_CULLMODE failed! %s", d3derror(hr));
    return 1;
}

static void deleteframebitmaps(void)
{
    for (int eye = 1; eye >= 0; eye--) {
        if (framebitmaps[eye])
            DeleteObject(framebitmaps[eye]);
        framebitmaps[eye] = NULL;
        framebits[eye] = NULL;
    }
}

/* The left frame bitmap, and the right one with stereo; 0 after a box. */
static int makeframebitmaps(void)
{
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) {
        msgbox(boxowner, errorcaption, "CreateCompatibleDC failed\n");
        return 0;
    }
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = displaymode.width;
    info.bmiHeader.biHeight = -displaymode.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    int ok = 1;
    framebitmaps[0] = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &framebits[0], NULL, 0);
    if (!framebitmaps[0]) {
        msgbox(boxowner, errorcaption, "CreateDIBSection failed\n");
        ok = 0;
    } else if (job.stereo) {
        framebitmaps[1] = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &framebits[1], NULL, 0);
        if (!framebitmaps[1]) {
            msgbox(boxowner, errorcaption, "Right Eye CreateDIBSection failed\n");
            ok = 0;
        }
    }
    DeleteDC(dc);
    return ok;
}

static void flushregistry(void)
{
    RegFlushKey(HKEY_CLASSES_ROOT);
    RegFlushKey(HKEY_CURRENT_USER);
}

/* A secondary display's window covers its own monitor, and the pointer's
   clip rectangle moves with it. */
static void movetomonitor(void)
{
    HMONITOR monitor = d3d->GetAdapterMonitor(chosenadapter());
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoA(monitor, &info))
        return;
    const RECT *r = &info.rcMonitor;
    MoveWindow(displaywnd, r->left, r->top, r->right - r->left, r->bottom - r->top, FALSE);
    OffsetRect(&job.cliprect, r->left, r->top);
}

/* After a run only the device stays in the context: the run's window,
   mode and bitmaps are not to be used until the next run fills them. */
static void emptydisplaycontext(void)
{
    IDirect3DDevice9 *device = d3dcontext.d3ddevice;
    memset(&d3dcontext, 0, sizeof d3dcontext);
    d3dcontext.d3ddevice = device;
}

static void setupdirect3d(void)
{
    if ((!preservevm || !d3dcontext.d3ddevice) && !startdevice())
        return;
    displaymode = job.requestedmode;
    job.stereohandle = stereohandle;
    if (makeframebitmaps()) {
        filldisplaycontext(displaywnd, &d3dcontext);
        flushregistry();
        if (secondarydisplay)
            movetomonitor();
        resumeretracetick();
        displayrunjob();
        resumeretracetick();    /* the retrace thread is gone */
    }
    emptydisplaycontext();
    deleteframebitmaps();
    if (!preservevm)
        releasedevice();
}

/* ---- DirectDraw ---- */

int backbuffercount(int requested, int vidmemknown, DWORD vidmem, const videomode *mode)
{
    if (requested > 0)
        return requested < MAXBACKBUFFERS ? requested : MAXBACKBUFFERS;
    if (!vidmemknown)
        return MAXBACKBUFFERS;
    unsigned long long screen = (unsigned long long)mode->width * (unsigned long long)mode->height
                                * (unsigned long long)(mode->bitsperpixel / 8);
    unsigned long long n = screen ? vidmem / screen : MAXBACKBUFFERS;
    if (n < 1)
        n = 1;
    return n > MAXBACKBUFFERS ? MAXBACKBUFFERS : (int)n;
}

static int requestedbuffercount(void)
{
    if (requestedbackbuffers > 0)
        return backbuffercount(requestedbackbuffers, 0, 0, &displaymode);
    DDSCAPS caps;
    memset(&caps, 0, sizeof caps);
    caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    DWORD total = 0, freemem = 0;
    HRESULT hr = directdraw2->GetAvailableVidMem(&caps, &total, &freemem);
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "GetAvailableVidMem failed! %s", dderror(hr));
    return backbuffercount(0, SUCCEEDED(hr), total, &displaymode);
}

/* The primary surface with as many back buffers as fit, at most n; 0
   after a box. */
static int makeprimary(int n)
{
    DDSURFACEDESC desc;
    for (;;) {
        memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps =
            DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        desc.dwBackBufferCount = (DWORD)n;
        HRESULT hr = directdraw2->CreateSurface(&desc, &primarysurface, NULL);
        if (SUCCEEDED(hr))
            break;
        if (hr == DDERR_OUTOFVIDEOMEMORY && n > 1) {
            n--;
            continue;
        }
        if (hr == DDERR_OUTOFVIDEOMEMORY)
            msgbox(boxowner, failurecaption, "Not enough Video Memory for that mode.");
        else if (hr == DDERR_NODIRECTDRAWHW)
            msgbox(boxowner, failurecaption,
                   "DirectX reports no support for Page Flipping.\n  While Ristel allows certain "
                   "use of this VORN will not. %s",
                   dderror(hr));
        else
            msgbox(boxowner, errorcaption, "Create surface failed! %s", dderror(hr));
        primarysurface = NULL;
        return 0;
    }
    backbuffers = n;
    HRESULT hr = primarysurface->QueryInterface(IID_IDirectDrawSurface2, (void **)&primarysurface2);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "DirectDrawSurface2 QueryInterface failed! %s", dderror(hr));
        primarysurface2 = NULL;
        releasecom(&primarysurface);
        return 0;
    }
    return 1;
}

/* 8-bit modes: a palette from the system's 256 entries. */
static void makepalette(void)
{
    HDC dc = GetDC(displaywnd);
    if (!dc) {
        msgbox(boxowner, failurecaption, "GetDC for palette failed");
        return;
    }
    PALETTEENTRY entries[256];
    memset(entries, 0, sizeof entries);
    if (GetSystemPaletteEntries(dc, 0, 256, entries) == 0)
        msgbox(boxowner, failurecaption, "GetSystemPaletteEntries failed %d", (int)GetLastError());
    HRESULT hr = directdraw2->CreatePalette(DDPCAPS_8BIT, entries, &ddpalette, NULL);
    if (FAILED(hr)) {
        msgbox(boxowner, failurecaption, "CreatePalette failed %s", dderror(hr));
        ddpalette = NULL;
    } else {
        hr = primarysurface2->SetPalette(ddpalette);
        if (FAILED(hr))
            msgbox(boxowner, errorcaption, "SetPalette failed! %s", dderror(hr));
    }
    ReleaseDC(displaywnd, dc);
}

static int attachbackbuffers(void)
{
    DDSCAPS caps;
    memset(&caps, 0, sizeof caps);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    HRESULT hr = primarysurface2->GetAttachedSurface(&caps, &backbuffersurfaces[0]);
    if (FAILED(hr)) {
        backbuffersurfaces[0] = NULL;
        msgbox(boxowner, errorcaption, "first GetAttachedSurface failed! %s", dderror(hr));
        return 0;
    }
    caps.dwCaps = DDSCAPS_FLIP;
    for (int i = 1; i < backbuffers; i++) {
        hr = backbuffersurfaces[i - 1]->GetAttachedSurface(&caps, &backbuffersurfaces[i]);
        if (FAILED(hr)) {
            backbuffersurfaces[i] = NULL;
            msgbox(boxowner, errorcaption, "secondary GetAttachedSurface %d failed! %s", i,
                   dderror(hr));
            return 0;
        }
    }
    diaglog("%d video memory buffer%s at %dx%d %d bpp", backbuffers, backbuffers == 1 ? "" : "s",
            displaymode.width, displaymode.height, displaymode.bitsperpixel);
    return 1;
}

static int makememorysurface(void)
{
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    HRESULT hr = primarysurface2->GetSurfaceDesc(&desc);
    if (FAILED(hr)) {
        msgbox(boxowner, errorcaption, "Get Surface Desc failed %s", dderror(hr));
        return 0;
    }
    DDPIXELFORMAT format = desc.ddpfPixelFormat;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = (DWORD)displaymode.width;
    desc.dwHeight = (DWORD)displaymode.height;
    desc.ddpfPixelFormat = format;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    hr = directdraw2->CreateSurface(&desc, &memorysurface1, NULL);
    if (FAILED(hr)) {
        memorysurface1 = NULL;
        msgbox(boxowner, errorcaption, "Create memory Surface failed %s", dderror(hr));
        return 0;
    }
    hr = memorysurface1->QueryInterface(IID_IDirectDrawSurface2, (void **)&memorysurface);
    if (FAILED(hr)) {
        memorysurface = NULL;
        msgbox(boxowner, errorcaption, "DirectDrawSurface2 memory QueryInterface failed! %s",
               dderror(hr));
        releasecom(&memorysurface1);
        return 0;
    }
    return 1;
}

/* Everything of the flip chain, in reverse order of making. */
static void releaseflipchain(void)
{
    releasecom(&memorysurface);
    releasecom(&memorysurface1);
    for (int i = MAXBACKBUFFERS - 1; i >= 0; i--)
        releasecom(&backbuffersurfaces[i]);
    releasecom(&ddpalette);
    releasecom(&primarysurface2);
    releasecom(&primarysurface);
    backbuffers = 0;
}

/* Hands the screen back to GDI with the picture it shows.  The GDI
   surface is one buffer of the flip chain, and which one is in front
   depends on how many flips came before: flipping to it as it is shows
   whatever it held last, an earlier frame or the bare background, in
   place of the frame on the screen (at a run's end, the last item's).
   So the front buffer is copied into it first. */
static void fliptogdi(void)
{
    if (!directdraw2)
        return;
    IDirectDrawSurface *gdi = NULL;
    if (primarysurface && SUCCEEDED(directdraw2->GetGDISurface(&gdi)) && gdi) {
        DDSCAPS caps;
        if (SUCCEEDED(gdi->GetCaps(&caps)) && !(caps.dwCaps & DDSCAPS_FRONTBUFFER)) {
            HRESULT hr = gdi->Blt(NULL, primarysurface, NULL, DDBLT_WAIT, NULL);
            if (FAILED(hr))
                dbgprintf("Blt of the front buffer to the GDI surface failed %s\n", dderror(hr));
        }
        gdi->Release();
    }
    directdraw2->FlipToGDISurface();
}

/* Steps inside exclusive mode and the requested display mode. */
static void runflipchain(void)
{
    displaymode = job.requestedmode;
    if (!makeprimary(requestedbuffercount()))
        return;
    if (displaymode.bitsperpixel <= 8)
        makepalette();
    if (attachbackbuffers() && makememorysurface()) {
        flushregistry();
        resumeretracetick();
        displayrunjob();
        resumeretracetick();    /* the retrace thread is gone */
        fliptogdi();
    }
    releaseflipchain();
}

static void setupdirectdraw(void)
{
    HRESULT hr = directdraw2->SetCooperativeLevel(
        displaywnd, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE);
    if (FAILED(hr)) {
        msgbox(boxowner, failurecaption, "SetCooperativeLevel to exclusive failed! %s",
               dderror(hr));
        return;
    }
    const videomode *m = &job.requestedmode;
    hr = directdraw2->SetDisplayMode((DWORD)m->width, (DWORD)m->height, (DWORD)m->bitsperpixel,
                                     ezmode ? 0 : (DWORD)m->refreshhz, 0);
    if (FAILED(hr))
        msgbox(boxowner, errorcaption, "SetDisplayMode failed! %s", dderror(hr));
    else
        runflipchain();
    hr = directdraw2->RestoreDisplayMode();
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "RestoreDisplayMode failed! %s", dderror(hr));
    hr = directdraw2->SetCooperativeLevel(displaywnd, DDSCL_NORMAL);
    if (FAILED(hr))
        msgbox(boxowner, failurecaption, "SetCooperativeLevel to normal failed! %s", dderror(hr));
}

void setupdisplay(void)
{
    if (used3d)
        setupdirect3d();
    else
        setupdirectdraw();
}

/* ---- resets and the end ---- */

/* 1 when the device can be reset now; 0 after a report. */
static int devicereadyforreset(void)
{
    HRESULT hr;
    while ((hr = d3dcontext.d3ddevice->TestCooperativeLevel()) == D3DERR_DEVICELOST) {
        dbgprintf("TestCooperativeLevel reports D3DERR_DEVICELOST\n%s\n", d3derror(hr));
        SetFocus(displaywnd);
        ShowWindow(displaywnd, SW_MINIMIZE);
        ShowWindow(displaywnd, SW_MAXIMIZE);
        drainmessages();
        Sleep(100);
    }
    if (hr != S_OK && hr != D3DERR_DEVICENOTRESET) {
        posterror("Failed to reset device, TestCooperativeLevel returns%x\n%s", (unsigned)hr,
                  d3derror(hr));
        return 0;
    }
    return 1;
}

static void sizetodesktop(void)
{
    D3DDEVICE_CREATION_PARAMETERS created;
    HRESULT hr = d3dcontext.d3ddevice->GetCreationParameters(&created);
    if (FAILED(hr)) {
        dbgprintf("GetCreationParameters failed\n%s\n", d3derror(hr));
        return;
    }
    D3DDISPLAYMODE mode;
    hr = d3d->GetAdapterDisplayMode(created.AdapterOrdinal, &mode);
    if (FAILED(hr)) {
        dbgprintf("GetAdapterDisplayMode failed\n%s\n", d3derror(hr));
        return;
    }
    SetWindowPos(displaywnd, HWND_NOTOPMOST, 0, 0, (int)mode.Width, (int)mode.Height, SWP_NOMOVE);
}

void resetdevice(int windowed)
{
    if (!used3d) {
        fliptogdi();
        return;
    }
    if (!d3dcontext.d3ddevice || !devicereadyforreset())
        return;
    D3DPRESENT_PARAMETERS pp;
    if (windowed) {
        memset(&pp, 0, sizeof pp);
        pp.BackBufferFormat = desktopformat;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = displaywnd;
    } else {
        fullscreenparameters(&pp, &displaymode);
    }
    HRESULT hr = d3dcontext.d3ddevice->Reset(&pp);
    if (FAILED(hr)) {
        dbgprintf("Reset to %s failed! %s", windowed ? "windowed" : "full screen", d3derror(hr));
    } else if (windowed) {
        sizetodesktop();
    } else {
        d3dcontext.d3ddevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    if (windowed && SUCCEEDED(hr))
        SetFocus(frontwindow);
}

void releasedevice(void)
{
    if (!used3d)
        return;
    resetdevice(1);
    dropdevice();
}

void enddisplay(void)
{
    if (!preservevm)
        return;
    releasedevice();
    cursorcount++;
    ShowCursor(TRUE);
    preservevm = 0;
    focuscontrolwnd();
    InvalidateRect(controlwnd, NULL, TRUE);
    UpdateWindow(controlwnd);
}

void leavefullscreen(void)
{
    if (!used3d || !d3dcontext.d3ddevice)
        return;
    if (onretracethread())
        haltretracetick();
    else
        stopretrace();
    resetdevice(1);
}

/* ---- for the parameter line and the test modes ---- */

int desktopvideomode(void)
{
    videomode *mode = &job.requestedmode;
    if (used3d) {
        D3DDISPLAYMODE d3dmode;
        if (!d3d || FAILED(d3d->GetAdapterDisplayMode(chosenadapter(), &d3dmode))) {
            diaglog("Unable to get desktop video mode");
            return 0;
        }
        if (d3dmode.Format == D3DFMT_R5G6B5)
            mode->bitsperpixel = 16;
        else if (d3dmode.Format == D3DFMT_X8R8G8B8)
            mode->bitsperpixel = 24;
        else {
            diaglog("Unable to use desktop color format %u", (unsigned)d3dmode.Format);
            return 0;
        }
        mode->width = (INT32)d3dmode.Width;
        mode->height = (INT32)d3dmode.Height;
        mode->d3dformat = (INT32)d3dmode.Format;
        mode->refreshhz = (INT32)d3dmode.RefreshRate;
        return 1;
    }
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    HRESULT hr = directdraw ? directdraw->GetDisplayMode(&desc) : E_POINTER;
    if (FAILED(hr)) {
        diaglog("Unable to GetDisplayMode for <vm desktop> %s", dderror(hr));
        return 0;
    }
    DWORD flags = desc.ddpfPixelFormat.dwFlags;
    if (flags & DDPF_PALETTEINDEXED1)
        mode->bitsperpixel = 1;
    else if (flags & DDPF_PALETTEINDEXED2)
        mode->bitsperpixel = 2;
    else if (flags & DDPF_PALETTEINDEXED4)
        mode->bitsperpixel = 4;
    else if (flags & DDPF_PALETTEINDEXED8)
        mode->bitsperpixel = 8;
    else if (flags & DDPF_RGB)
        mode->bitsperpixel = (INT32)desc.ddpfPixelFormat.dwRGBBitCount;
    else {
        diaglog("Unusable desktop video mode color bit depth");
        return 0;
    }
    mode->width = (INT32)desc.dwWidth;
    mode->height = (INT32)desc.dwHeight;
    mode->refreshhz = (INT32)desc.dwRefreshRate;
    mode->d3dformat = 0;
    return 1;
}

HMONITOR chosenmonitor(void)
{
    if (!used3d || !d3d)
        return NULL;
    return d3d->GetAdapterMonitor(chosenadapter());
}

void setwireframe(int on)
{
    /* Only inside a run: a device kept from a chained job's run is left
       as it is until the next run fills the context. */
    if (used3d && d3dcontext.mode && d3dcontext.d3ddevice)
        d3dcontext.d3ddevice->SetRenderState(D3DRS_FILLMODE,
                                             on ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

const videomode *modeinuse(void)
{
    return d3dcontext.mode ? d3dcontext.mode : &job.requestedmode;
}

int startdisplayretrace(int priority)
{
    return startretrace(boxowner, priority, retracetick, d3dcontext.d3ddevice, directdraw2,
                        videodrivername(), displaymode, &retracetiming, &retracetiming.stats,
                        ezmode, automode);
}

HRESULT flipprimary(void)
{
    return primarysurface ? primarysurface->Flip(NULL, 0) : DD_OK;
}
