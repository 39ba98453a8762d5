/*
 * render.cpp: frame rendering.  Owns the rendering state (drawnrect,
 * framerect, lastbackground, surfaceclean, lastrole, the alpha and clear
 * rectangles, the DirectDraw bufferrecord ring, currentframebitmap), the
 * drawing surface's device context, the clearing of every surface, the
 * band copy of DirectDraw frame images into back buffers and the run
 * loop's idle wait.
 *
 * Threads: the main thread alone renders, clears and reads the state; no
 * lock guards it.  warmuppresentingthread runs on the retrace thread
 * before its first poll, while the main thread waits for it in
 * startretrace: it presents the warm-up tile that warmupdisplay made (the
 * device is made multithreaded) or flips the cleared chain.
 * flipchainround flips the chain on the main thread before anything is
 * queued, so the tick has nothing to flip meanwhile.
 * prepareframes works on frames no other thread knows yet.  moveimages
 * holds queuelock while it walks the display queue and copies a band, and
 * sets the ready flag by an interlocked operation (the retrace thread
 * reads the flags); clearsurfaces holds queuelock while it reclaims the
 * queue before a Direct3D reset.  The flip durations the DirectDraw
 * warm-up notes belong to the scheduler.
 *
 * COM objects made here (frame images, the alpha snapshot) are held by one
 * field each and cleared when released.
 */
#include "present/render.h"
#include "present/displayrecords.h"
#include "present/draw.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/retrace.h"
#include "present/scheduler.h"
#include "present/textures.h"
#include "itemlang/paramline.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/releasecom.h"

#include <stdint.h>
#include <string.h>

#define SAFEMODE_RESTART 4      /* SAFEMODE 3: restart the item on reactivation */
#define BLTRETRIES 1000
#define EMPTYWIDTH 8            /* a frame image is never narrower */
#define ALPHASCALE 1000000

RECT drawnrect[2];
RECT framerect[2];
COLORREF lastbackground[2];
int surfaceclean[2];
int lastrole;
RECT alphasourcerect;
RECT alphablendrect;
RECT lastclearrect;
bufferrecord bufferrecords[MAXBACKBUFFERS + 1];
int bufferindex;
HBITMAP currentframebitmap;
HRESULT (*buildtextures)(int trace, displaycontext *context, texturerecord *record,
                         RECT *rect) = trianglesandtextures;

/* The object the Direct3D surface context replaced, put back on release. */
static HGDIOBJ surfacedcprevious;

/* A restore that itself loses the surface again is not retried. */
static int restoring;

/* The alpha source snapshot of one prepareframes call. */
struct snapshot {
    IDirectDrawSurface *surface;
    IDirectDrawSurface2 *surface2;
};

int eyeofrole(int role)
{
    return role == sr_righteye ? eye_right : eye_left;
}

static int width(const RECT *r)
{
    return r->right - r->left;
}

static int height(const RECT *r)
{
    return r->bottom - r->top;
}

/* ---- the drawing surface's context ---- */

bool getsurfacedc(HDC *dc)
{
    if (!used3d) {
        if (!memorysurface)
            return false;
        return SUCCEEDED(memorysurface->GetDC(dc));
    }
    HDC made = CreateCompatibleDC(NULL);
    if (!made)
        return false;
    HGDIOBJ previous = currentframebitmap ? SelectObject(made, currentframebitmap) : NULL;
    if (!previous || previous == HGDI_ERROR) {
        DeleteDC(made);
        return false;
    }
    surfacedcprevious = previous;
    *dc = made;
    return true;
}

bool releasesurfacedc(HDC dc)
{
    if (!used3d)
        return memorysurface && memorysurface->ReleaseDC(dc) == DD_OK;
    if (surfacedcprevious) {
        SelectObject(dc, surfacedcprevious);
        surfacedcprevious = NULL;
    }
    return DeleteDC(dc) != 0;
}

/* ---- clearing ---- */

static void fillwith(HDC dc, const RECT *r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) {
        FillRect(dc, r, brush);
        DeleteObject(brush);
    }
}

/* Reports a lost surface while restoring is allowed and restores; 1 when
   it did. */
static int restorelost(HRESULT hr, const char *what)
{
    if (hr != DDERR_SURFACELOST || !soldieron || restoring)
        return 0;
    diagprintf("Surface Lost while %s (possibly due to another application stealing focus), "
               "Restoring",
               what);
    return 1;
}

static void clearsurfacesagain(int rerequest)
{
    restoring = 1;
    clearsurfaces(1, rerequest);
    restoring = 0;
    job.displaydirty |= dd_restored;
}

/* The back buffers and the primary surface, each with its ring record. */
static void clearflipchain(COLORREF colour, const RECT *screen)
{
    for (int i = 0; i <= backbuffers; i++) {
        bufferrecords[i].background = colour;
        bufferrecords[i].clean = 1;
        int primary = i == backbuffers;
        IDirectDrawSurface2 *s = primary ? primarysurface2 : backbuffersurfaces[i];
        if (primary)
            drainmessages();
        if (!s)
            continue;
        HDC dc;
        HRESULT hr = s->GetDC(&dc);
        if (FAILED(hr)) {
            if (restorelost(hr, "clearing")) {
                clearsurfacesagain(0);
                return;
            }
            if (primary)
                joberror("GetDC for primary memory surface failed! %s", dderror(hr));
            else
                joberror("GetDC for bbuffer %d memory surface failed! %s", i, dderror(hr));
            return;
        }
        fillwith(dc, screen, colour);
        hr = s->ReleaseDC(dc);
        if (FAILED(hr)) {
            if (primary)
                joberror("ReleaseDC for primary surface failed! %s", dderror(hr));
            else
                joberror("ReleaseDC for bbuffer %d memory surface failed! %s", i, dderror(hr));
            return;
        }
    }
}

static void filldrawingsurface(const RECT *screen, COLORREF colour, const char *getfailure,
                               const char *releasefailure)
{
    HDC dc;
    if (!getsurfacedc(&dc)) {
        joberror("%s", getfailure);
        return;
    }
    fillwith(dc, screen, colour);
    if (!releasesurfacedc(dc))
        joberror("%s", releasefailure);
}

static void restoresurfaces(void)
{
    if (used3d) {
        int locked = queuelockalive;
        if (locked)
            EnterCriticalSection(&queuelock);
        releasequeue(1);
        if (locked)
            LeaveCriticalSection(&queuelock);
        resetdevice(1);
        resetdevice(0);
    } else if (primarysurface2) {
        primarysurface2->Restore();
    }
    Sleep(250);
}

/* The drawing surface exists only while a display is set up. */
static int surfaceexists(void)
{
    return used3d ? framebitmaps[eye_left] != NULL : memorysurface != NULL;
}

void clearsurfaces(int restore, int rerequest)
{
    /* A syntax check shows nothing, and without a display set up (no
       drawing surface) there is nothing to clear. */
    if (syntaxcheck || !surfaceexists())
        return;
    if (restore)
        restoresurfaces();
    COLORREF colour = job.defaultbackgroundcolor;
    RECT screen = {0, 0, displaymode.width, displaymode.height};
    if (!used3d)
        clearflipchain(colour, &screen);
    lastbackground[eye_left] = lastbackground[eye_right] = colour;
    if (used3d)
        currentframebitmap = framebitmaps[eye_left];
    surfaceclean[eye_left] = surfaceclean[eye_right] = 1;
    filldrawingsurface(&screen, colour, "1st GetDC for memory surface failed!",
                       "1st ReleaseDC for memory surface failed!");
    if (job.stereo && used3d && framebitmaps[eye_right]) {
        currentframebitmap = framebitmaps[eye_right];
        filldrawingsurface(&screen, colour, "1st right eye GetDC for memory surface failed!",
                           "1st right eye ReleaseDC for memory surface failed!");
    }
    if (rerequest && (job.safemode & SAFEMODE_RESTART)) {
        if (job.itemrestarted) {
            InterlockedExchange(&job.requestflag, 1);
            job.itemrestarted = 0;
        } else {
            diagprintf("%s", "gack, no WM_ACTIVATE");
        }
    }
}

/* ---- prepareframes: one frame ---- */

/* The text ends at its length.  Inside item_buf the terminator is written
   only within the buffer; a text elsewhere was made with its own. */
static int terminatetext(frameelem *f)
{
    if (!f->text)
        return 1;
    size_t length = f->textlength > 0 ? (size_t)f->textlength : 0;
    uintptr_t start = (uintptr_t)job.item_buf;
    uintptr_t limit = start + (job.itembufsize > 0 ? (size_t)job.itembufsize : 0);
    uintptr_t text = (uintptr_t)f->text;
    if (job.item_buf && text >= start && text < limit) {
        if (length >= limit - text) {
            joberror("Frame text of %d bytes runs past the end of the item buffer",
                     (int)length);
            return 0;
        }
    }
    if (f->text[length] != 0)
        f->text[length] = 0;
    return 1;
}

/* The pixel format of the flip chain: the drawing surface was made in it. */
static HRESULT surfaceformat(DDPIXELFORMAT *format)
{
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_PIXELFORMAT;
    HRESULT hr = memorysurface ? memorysurface->GetSurfaceDesc(&desc) : E_POINTER;
    *format = desc.ddpfPixelFormat;
    return hr;
}

/* An off-screen system-memory surface with its second interface; the
   failing call's result (the fields stay null). */
HRESULT makesurface(int w, int h, const DDPIXELFORMAT *format, IDirectDrawSurface **s1,
                    IDirectDrawSurface2 **s2, HRESULT *failedstep)
{
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = (DWORD)w;
    desc.dwHeight = (DWORD)h;
    desc.ddpfPixelFormat = *format;
    *failedstep = 0;
    HRESULT hr = directdraw2 ? directdraw2->CreateSurface(&desc, s1, NULL) : E_POINTER;
    if (FAILED(hr)) {
        *s1 = NULL;
        return hr;
    }
    *failedstep = 1;
    hr = (*s1)->QueryInterface(IID_IDirectDrawSurface2, (void **)s2);
    if (FAILED(hr))
        *s2 = NULL;
    return hr;
}

/* A power of two from 1 up, not below n. */
static int pow2above(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

/* A video picture fills only part of its power-of-two texture: the quad's
   texture coordinates end where the picture does. */
static int fitvideotexture(frameelem *f)
{
    medianode *node = (medianode *)f->variant2.pointer;
    IDirect3DVertexBuffer9 *vb = (IDirect3DVertexBuffer9 *)f->textures.vertexbuffer;
    if (!node || !vb || !d3dcontext.capsread
        || !(d3dcontext.caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        return 1;
    float u = (float)node->picturewidth / (float)pow2above(node->picturewidth);
    float v = (float)node->pictureheight / (float)pow2above(node->pictureheight);
    texturevertex *vertices;
    HRESULT hr = vb->Lock(0, 0, (void **)&vertices, 0);
    if (FAILED(hr)) {
        joberror("POW2 VB Lock failed %s", d3derror(hr));
        return 0;
    }
    const float uv[TILEVERTICES][2] = {{0, v}, {0, 0}, {u, v}, {u, 0}, {u, v}, {0, 0}};
    for (int i = 0; i < TILEVERTICES; i++) {
        vertices[i].u = uv[i][0];
        vertices[i].v = uv[i][1];
    }
    vb->Unlock();
    return 1;
}

static int imaged3d(frameelem *f, int e)
{
    if (f->stereorole == sr_righteye && f->partner)
        f->partner->flags |= ff_zeroduration;
    RECT *r = &framerect[e];
    /* A frame wholly off the screen has nothing to build textures from. */
    if (height(&drawnrect[e]) != 0 && width(r) > 0 && height(r) > 0) {
        if (e == eye_right) {
            d3dcontext.framebitmap = framebitmaps[eye_right];
            d3dcontext.bits = framebits[eye_right];
        }
        HRESULT hr = buildtextures(0, &d3dcontext, &f->textures, r);
        d3dcontext.framebitmap = framebitmaps[eye_left];
        d3dcontext.bits = framebits[eye_left];
        if (FAILED(hr)) {
            if (!(soldieron && (hr == D3DERR_DEVICELOST || hr == D3DERR_INVALIDCALL))) {
                joberror("Failed to build trianglesandtextures %s", d3derror(hr));
                return 0;
            }
            diagprintf("%s", "Failed to build trianglesandtextures");
            InterlockedExchange(&job.requestflag, 1);
        }
    }
    if ((f->flags & ff_digitalvideo) && !fitvideotexture(f))
        return 0;
    if (!(f->flags & ff_digitalvideo))
        f->flags |= ff_imageready;
    return 1;
}

/* An image at least one row high and EMPTYWIDTH wide, kept on the
   screen. */
static void widenempty(RECT *r)
{
    if (r->right == r->left)
        r->right = r->left + EMPTYWIDTH;
    if (r->bottom == r->top)
        r->bottom = r->top + 1;
    if (r->right > displaymode.width && displaymode.width >= EMPTYWIDTH) {
        r->left -= r->right - displaymode.width;
        r->right = displaymode.width;
    }
    if (r->bottom > displaymode.height && displaymode.height >= 1) {
        r->top -= r->bottom - displaymode.height;
        r->bottom = displaymode.height;
    }
}

static int imageddraw(frameelem *f, int e)
{
    DDPIXELFORMAT format;
    HRESULT hr = surfaceformat(&format);
    if (FAILED(hr)) {
        joberror("Get Surface Desc for qptr failed %s", dderror(hr));
        return 0;
    }
    RECT *r = &drawnrect[e];
    widenempty(r);
    IDirectDrawSurface *s1;
    IDirectDrawSurface2 *s2;
    HRESULT step;
    hr = makesurface(width(r), height(r), &format, &s1, &s2, &step);
    f->image = s1;
    f->variant1.pointer = s2;
    if (FAILED(hr)) {
        if (!step)
            joberror("Create memory %dx%d Surface for qptr failed %s", width(r), height(r),
                     dderror(hr));
        else
            joberror("DDS2 memory QueryInterface for qptr failed! %s", dderror(hr));
        return 0;
    }
    for (int tries = 0;; tries++) {
        hr = s2->Blt(NULL, memorysurface, r, DDBLT_WAIT, NULL);
        if (SUCCEEDED(hr))
            return 1;
        if (tries >= BLTRETRIES) {
            joberror("DDS2 memory to qptr Blt failed! %s", dderror(hr));
            return 0;
        }
        Sleep(1);
    }
}

/* The three contexts of a blend, given back in reverse. */
struct blendcontexts {
    HDC surface, source, image;
};

static void dropblend(blendcontexts *c, IDirectDrawSurface2 *snap, IDirectDrawSurface2 *image)
{
    if (c->image)
        image->ReleaseDC(c->image);
    if (c->source)
        snap->ReleaseDC(c->source);
    if (c->surface)
        releasesurfacedc(c->surface);
}

static void blendpixels(const blendcontexts *c, float alpha, const RECT *origin)
{
    long long a = (long long)(alpha * ALPHASCALE);
    for (int y = alphablendrect.top; y < alphablendrect.bottom; y++) {
        for (int x = alphablendrect.left; x < alphablendrect.right; x++) {
            COLORREF c1 = GetPixel(c->surface, x, y), c2 = GetPixel(c->source, x, y);
            int r1 = GetRValue(c1), g1 = GetGValue(c1), b1 = GetBValue(c1);
            long long r = r1 + (GetRValue(c2) - r1) * a / ALPHASCALE;
            long long g = g1 + (GetGValue(c2) - g1) * a / ALPHASCALE;
            long long b = b1 + (GetBValue(c2) - b1) * a / ALPHASCALE;
            SetPixel(c->image, x - origin->left, y - origin->top,
                     RGB((BYTE)r, (BYTE)g, (BYTE)b));
        }
    }
}

static int alphablend(frameelem *f, int e, snapshot *snap)
{
    if (used3d) {
        joberror("%s", "Alpha blending not available with Direct3D");
        return 0;
    }
    if (!snap->surface2) {
        joberror("Alpha Blend specified in item %d with no previous Alpha Source specified",
                 job.itemnumber);
        return 0;
    }
    IDirectDrawSurface2 *image = (IDirectDrawSurface2 *)f->variant1.pointer;
    blendcontexts c = {NULL, NULL, NULL};
    if (!getsurfacedc(&c.surface)) {
        joberror("%s", "GetDC for drawimage's memory surface failed!");
        return 0;
    }
    HRESULT hr = snap->surface2->GetDC(&c.source);
    if (FAILED(hr)) {
        c.source = NULL;
        dropblend(&c, snap->surface2, image);
        joberror("GetDC for alpha source memory surface failed! %s", dderror(hr));
        return 0;
    }
    hr = image->GetDC(&c.image);
    if (FAILED(hr)) {
        c.image = NULL;
        dropblend(&c, snap->surface2, image);
        joberror("GetDC for que memory surface failed! %s", dderror(hr));
        return 0;
    }
    blendpixels(&c, f->alpha, &drawnrect[e]);
    dropblend(&c, snap->surface2, image);
    return 1;
}

static int alphasource(snapshot *snap)
{
    if (used3d) {
        joberror("%s", "Alpha blending not available with Direct3D");
        return 0;
    }
    if (!snap->surface2) {
        DDPIXELFORMAT format;
        HRESULT step, hr = surfaceformat(&format);
        if (FAILED(hr)) {
            joberror("Get Surface Desc for qptr failed %s", dderror(hr));
            return 0;
        }
        hr = makesurface(displaymode.width, displaymode.height, &format, &snap->surface,
                         &snap->surface2, &step);
        if (FAILED(hr)) {
            if (!step)
                joberror("Create alpha memory %dx%d Surface for qptr failed %s", displaymode.width,
                         displaymode.height, dderror(hr));
            else
                joberror("DDS2 alpha memory QueryInterface for qptr failed! %s", dderror(hr));
            return 0;
        }
    }
    HRESULT hr = snap->surface2->Blt(NULL, memorysurface, NULL, DDBLT_WAIT, NULL);
    if (FAILED(hr)) {
        joberror("DDS2 alpha memory to qptr Blt failed ! %s", dderror(hr));
        return 0;
    }
    return 1;
}

static void setframerect(frameelem *f, const RECT *r)
{
    f->x = r->left;
    f->y = r->top;
    f->right = r->right;
    f->bottom = r->bottom;
}

static int prepareone(frameelem *f, snapshot *snap)
{
    int e = eyeofrole(f->stereorole);
    if (used3d)
        currentframebitmap = framebitmaps[e] ? framebitmaps[e] : framebitmaps[eye_left];
    if (!terminatetext(f))
        return 0;
    if (f->flags & (ff_sound | ff_soundspec))
        return 1;
    if (job.flowflags && !(f->flags2 & if_outsideflow)) {
        f->x = flowx;
        f->y = job.instructionrect.top;
    }
    if (!drawimage(f))
        return 0;
    if (f->flags & ff_zeroduration) {
        f->image = NULL;
        return 1;
    }
    if (used3d ? !imaged3d(f, e) : !imageddraw(f, e))
        return 0;
    if (f->alpha > 0 && !alphablend(f, e, snap))
        return 0;
    setframerect(f, &drawnrect[e]);
    if ((f->flags & ff_alphasource) && !alphasource(snap))
        return 0;
    return 1;
}

/* ---- prepareframes: animation compositing ---- */

/* Frames with an image of their own: not sound, not zero-duration, and
   never a frame that only names a sound. */
static int hasimage(const frameelem *f)
{
    return !(f->flags & (ff_sound | ff_zeroduration | ff_soundspec)) && f->image
           && f->variant1.pointer;
}

static int recomposite(frameelem *f, const RECT *all, const DDPIXELFORMAT *format)
{
    RECT at = {f->x, f->y, f->right, f->bottom};
    HRESULT hr = memorysurface->Blt(&at, (IDirectDrawSurface2 *)f->variant1.pointer, NULL,
                                    DDBLT_WAIT, NULL);
    if (FAILED(hr)) {
        joberror("DDS2 qptr to memory animate Blt failed ! %s", dderror(hr));
        return 0;
    }
    IDirectDrawSurface2 *old2 = (IDirectDrawSurface2 *)f->variant1.pointer;
    IDirectDrawSurface *old1 = (IDirectDrawSurface *)f->image;
    releasecom(&old2);
    releasecom(&old1);
    IDirectDrawSurface *s1;
    IDirectDrawSurface2 *s2;
    HRESULT step;
    hr = makesurface(width(all), height(all), format, &s1, &s2, &step);
    f->image = s1;
    f->variant1.pointer = s2;
    if (FAILED(hr)) {
        if (!step)
            joberror("Create memory %dx%d Surface for animate qptr failed %s", width(all),
                     height(all), dderror(hr));
        else
            joberror("DDS2 memory QueryInterface for animate qptr failed! %s", dderror(hr));
        return 0;
    }
    RECT source = *all;
    hr = s2->Blt(NULL, memorysurface, &source, DDBLT_WAIT, NULL);
    if (FAILED(hr)) {
        joberror("DDS2 memory to animate qptr Blt failed ! %s", dderror(hr));
        return 0;
    }
    setframerect(f, all);
    medianode *node = (medianode *)f->variant2.pointer;
    if ((f->flags & ff_digitalvideo) && node)
        OffsetRect(&node->placedrect, -all->left, -all->top);
    return 1;
}

/* Each image shows the background with every frame so far drawn over it,
   each at its own place, over the union of their rectangles. */
static int composite(frameelem *first, frameelem *last)
{
    int e = last ? eyeofrole(last->stereorole) : eye_left;
    RECT *all = &drawnrect[e];
    for (frameelem *f = first; f; f = f->next) {
        if (hasimage(f)) {
            RECT r = {f->x, f->y, f->right, f->bottom};
            if (r.left < all->left)
                all->left = r.left;
            if (r.top < all->top)
                all->top = r.top;
            if (r.right > all->right)
                all->right = r.right;
            if (r.bottom > all->bottom)
                all->bottom = r.bottom;
        }
    }
    int filled = 0;
    for (frameelem *f = first; f; f = f->next) {
        if (!hasimage(f))
            continue;
        if (!filled) {
            HDC dc;
            if (!getsurfacedc(&dc)) {
                joberror("%s", "4th GetDC for memory surface failed!");
                return 0;
            }
            fillwith(dc, all, f->backgroundcolor);
            if (!releasesurfacedc(dc)) {
                joberror("%s", "4th ReleaseDC for memory surface failed!");
                return 0;
            }
            filled = 1;
        }
        DDPIXELFORMAT format;
        HRESULT hr = surfaceformat(&format);
        if (FAILED(hr)) {
            joberror("Get Surface Desc for animate qptr failed %s", dderror(hr));
            return 0;
        }
        if (!recomposite(f, all, &format))
            return 0;
    }
    framerect[e] = *all;
    for (int i = 0; i <= backbuffers; i++) {
        bufferrecords[i].rect = *all;
        bufferrecords[i].clean = 0;
    }
    if (!job.surfacescleared)
        clearsurfaces(0, 0);
    return 1;
}

int prepareframes(frameelem *first)
{
    if (job.flowflags) {
        flowlastheight = 0;
        flowx = (job.flowflags & 2) ? job.instructionrect.right : job.instructionrect.left;
        flowlineheight = 0;
    }
    snapshot snap = {NULL, NULL};
    int ok = 1;
    frameelem *last = NULL;
    for (frameelem *f = first; f && ok; f = f->next) {
        last = f;
        ok = prepareone(f, &snap);
    }
    if (ok && !used3d && job.displaydirty)
        ok = composite(first, last);
    releasecom(&snap.surface2);
    releasecom(&snap.surface);
    return ok;
}

/* ---- the start of a run ---- */

/* A small corner of the drawing surface: enough for one tile. */
#define WARMUPSIDE 8
#define WARMUPWAIT 5000         /* ms at most for the device to finish it */

/* Waits until the device has carried out everything issued so far (or
   WARMUPWAIT has passed): Present only queues the work. */
static void awaitdevice(IDirect3DDevice9 *device)
{
    IDirect3DQuery9 *query = NULL;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
        return;
    if (SUCCEEDED(query->Issue(D3DISSUE_END))) {
        DWORD until = GetTickCount() + WARMUPWAIT;
        while (query->GetData(NULL, 0, D3DGETDATA_FLUSH) == S_FALSE
               && (LONG)(until - GetTickCount()) > 0)
            Sleep(1);
    }
    query->Release();
}

/* The background tile of the start-up warm-up: drawn by the main thread's
   warm-up, drawn again by the retrace thread's, released by endwarmup. */
static texturerecord warmuprecord;
static D3DCOLOR warmupclear;

/* One flip of the chain, timed, after a retrace period's pause: flips in
   a run come at least that far apart, and under Wine one straight after
   another is quicker than one after a pause. */
static double timedflip(void)
{
    Sleep(retracetiming.period > 0 ? (DWORD)retracetiming.period : 1);
    double start = mstime();
    primarysurface->Flip(NULL, DDFLIP_WAIT);
    return mstime() - start;
}

void warmuppresentingthread(void)
{
    IDirect3DDevice9 *device = d3dcontext.d3ddevice;
    if (syntaxcheck)
        return;
    /* Every buffer of the flip chain holds the background, so the flips
       show what the screen shows already.  The first pays for the thread's
       rendering context; the flips after it, round the chain and as many
       as the scheduler keeps, tell how long a flip takes here, which it
       starts each flip ahead of the blank by. */
    if (!used3d) {
        if (!primarysurface) {
            resetflipdurations(0);
            return;
        }
        double start = mstime();
        primarysurface->Flip(NULL, DDFLIP_WAIT);
        resetflipdurations(mstime() - start);
        for (int i = 0; i < FLIPSAMPLES || i <= backbuffers; i++)
            notewarmupflip(timedflip());
        return;
    }
    if (!device)
        return;
    /* The same textured draw as a frame's: a thread's first one builds its
       own copy of the drawing state (under Wine on a software renderer,
       compiled shaders), 10-30 ms that a clear alone does not pay. */
    HRESULT hr = warmuprecord.texturelist
                     ? presenttrianglesandtextures(0, &d3dcontext, &warmuprecord, warmupclear)
                     : E_FAIL;
    if (FAILED(hr)) {
        D3DCOLOR clear = d3dcolour(job.defaultbackgroundcolor);
        if (FAILED(device->Clear(0, NULL, D3DCLEAR_TARGET, clear, 1.0f, 0))
            || FAILED(device->Present(NULL, NULL, NULL, NULL)))
            return;
    }
    awaitdevice(device);
}

void flipchainround(void)
{
    if (used3d || syntaxcheck || !primarysurface)
        return;
    /* Filling a buffer through GDI, as clearing does, leaves its picture
       where the flip must fetch it again: under Wine the first flip of a
       run after the clear took 25-50 ms beside 5-9 for the warm-up's on a
       loaded machine, longer than the lead and at times than a period.
       Every buffer holds the background now, so the screen does not
       change while the round pays for it. */
    for (int i = 0; i <= backbuffers; i++) {
        double start = mstime();
        primarysurface->Flip(NULL, DDFLIP_WAIT);
        noteroundflip(mstime() - start);
    }
}

void endwarmup(void)
{
    if (releasetbl(&warmuprecord) > 0)
        dbgprintf("warmupdisplay: textures not released\n");
    memset(&warmuprecord, 0, sizeof warmuprecord);
}

void warmupdisplay(void)
{
    endwarmup();
    if (!used3d || syntaxcheck || !d3dcontext.d3ddevice || !surfaceexists())
        return;
    /* The first textured draw on a new device pays for the driver's
       buffers and the swap chain's first frame; under Wine on a software
       renderer that took from half a second to several, during which the
       first frames of a run were on their retraces but not on the screen
       (and the window showed an old size meanwhile).  One draw of the
       background here, waited for, pays it before anything is timed, and
       leaves the screen in the job's background colour.  The tile is kept
       for the retrace thread's own first draw. */
    COLORREF c = job.defaultbackgroundcolor;
    RECT corner = {0, 0, WARMUPSIDE, WARMUPSIDE};
    HDC dc;
    if (!getsurfacedc(&dc))
        return;
    fillwith(dc, &corner, c);
    if (!releasesurfacedc(dc))
        return;
    warmupclear = d3dcolour(c);
    if (FAILED(buildtextures(0, &d3dcontext, &warmuprecord, &corner))) {
        endwarmup();
        return;
    }
    if (SUCCEEDED(presenttrianglesandtextures(0, &d3dcontext, &warmuprecord, warmupclear)))
        awaitdevice(d3dcontext.d3ddevice);
}

/* ---- the run loop's steps ---- */

void idlesleep(void)
{
    if (job.skipdisplay || job.branch.type != bt_none)
        return;
    if (job.methodofdisplay & md_minimumsleep) {
        Sleep(0);
        return;
    }
    /* A seventh of a retrace at most, but back at once when input reaches
       the thread (nothing is dispatched here).  Under Wine the window
       thread reads the X server's key and button events only inside the
       message functions, so a plain Sleep held each press for up to this
       long before DirectInput or the window saw it.  Only input new since
       the thread last looked wakes the wait, and Wine counts a message wait
       as no look: reading the queue's status first keeps messages left
       queued (the loop may not pump) from cutting every wait short. */
    GetQueueStatus(QS_ALLINPUT);
    MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)(retracetiming.period / 7), QS_ALLINPUT);
}

/* What moveimages finds in the queue. */
struct queuescan {
    int held;               /* frames holding a back buffer */
    int repeating;          /* one of them repeats */
    frameelem *candidate;   /* the earliest frame still to be copied */
};

static queuescan scanqueue(void)
{
    queuescan s = {0, 0, NULL};
    for (frameelem *f = displayqueue; f; f = f->next) {
        LONG flags = f->flags;
        if ((flags & ff_imageready) && !(flags & (ff_done | ff_zeroduration | ff_sound)))
            s.held++;
        if ((flags & ff_imageready) && !(flags & ff_done) && f->repeatperiod > 0)
            s.repeating = 1;
        if (!(flags & (ff_done | ff_imageready | ff_zeroduration | ff_sound))
            && (!s.candidate || f->duetick < s.candidate->duetick))
            s.candidate = f;
    }
    return s;
}

HRESULT copyband(frameelem *f, int n)
{
    int rows = retracetiming.bandrows;
    int frameheight = f->bottom - f->y;
    if (rows <= 0)
        rows = frameheight > 0 ? frameheight : 1;
    int from = f->bandindex * rows;
    RECT to = {f->x, f->y + from, f->right, f->y + from + rows};
    if (to.bottom > f->bottom)
        to.bottom = f->bottom;
    RECT source = {0, from, f->right - f->x, from + (to.bottom - to.top)};
    HRESULT hr = backbuffersurfaces[n]->Blt(&to, (IDirectDrawSurface2 *)f->variant1.pointer,
                                            &source, 0, NULL);
    if (SUCCEEDED(hr)) {
        f->bandindex++;
        if (to.bottom >= f->bottom)
            InterlockedOr(&f->flags, ff_imageready);
    }
    return hr;
}

void moveimages(void)
{
    if (used3d) {
        idlesleep();
        return;
    }
    EnterCriticalSection(&queuelock);
    if (lockedgetdouble(&lastpresentlock, &lastpresenttime) >= mstime()) {
        LeaveCriticalSection(&queuelock);
        return;
    }
    queuescan s = scanqueue();
    if (!s.candidate || (s.candidate->repeatperiod <= 0 && s.repeating) || s.held >= backbuffers
        || !backbuffersurfaces[s.held] || !s.candidate->variant1.pointer) {
        LeaveCriticalSection(&queuelock);
        idlesleep();
        return;
    }
    HRESULT hr = copyband(s.candidate, s.held);
    if (SUCCEEDED(hr)) {
        LeaveCriticalSection(&queuelock);
        return;
    }
    if (hr == DDERR_SURFACELOST) {
        if (restorelost(hr, "moving images")) {
            clearsurfacesagain(1);
            LeaveCriticalSection(&queuelock);
            return;
        }
        LeaveCriticalSection(&queuelock);
        joberror("%s", "Surface Lost while moving images (possibly due to another application "
                       "stealing focus)");
        return;
    }
    LeaveCriticalSection(&queuelock);
    idlesleep();
}
