/*
 * textures.cpp: a frame's Direct3D textures and quads, made ahead of time
 * from the frame bitmap; their draw and present (the retrace thread's, and
 * the main thread's while a video plays or a run warms up); and printhook,
 * the texture routines' log.
 *
 * Threads: trianglesandtextures is called on the main thread (rendering).
 * It fills the display context's caps on its first call; later calls and
 * the retrace thread only read them.  The textures and the vertex buffer it
 * makes belong to the frame's texture record from then on and are released
 * with it (releasetbl).  printhook is written once on the main thread when
 * diagnostics.txt opens, and called from the main and retrace threads.
 * No locks: the device is created multithreaded.
 */
#include "present/textures.h"
#include "present/framequeue.h"
#include "common/errtext.h"
#include "common/msgbox.h"

#include <string.h>

void (*printhook)(const char *fmt, ...) = dbgprintf;

/* What the device is assumed to take when its caps cannot be read. */
#define FALLBACKTEXTURESIZE 256

/* The smallest power-of-two multiple of from that is not below size. */
static int pow2atleast(int from, int size)
{
    int n = from;
    while (n < size)
        n *= 2;
    return n;
}

/* Last tile along one side: a side that fills at most three quarters of a
   power-of-two tile takes a half tile plus a small last one, so texture
   memory stays close to the picture's size. */
static void splitside(int pow2, int smallest, int side, int *tile, int *last)
{
    *last = *tile;
    if (side % *tile == 0 || side > *tile / 2 + *tile / 4)
        return;
    *tile /= 2;
    int rest = side - *tile;
    *last = pow2 ? pow2atleast(smallest, rest) : rest;
}

static int tilesacross(int side, int tile)
{
    return (side + tile - 1) / tile;
}

texturetiling plantiles(DWORD texturecaps, int maxwidth, int maxheight, int w, int h,
                        int hastextures)
{
    texturetiling plan = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int pow2 = (texturecaps & D3DPTEXTURECAPS_POW2) != 0;
    int squareonly = (texturecaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    if (squareonly) {
        plan.smallest = 16;
        int s = w < h ? w : h;
        plan.tilewidth = plan.tileheight = pow2 ? pow2atleast(16, s) : s;
    } else {
        plan.smallest = 4;
        plan.tilewidth = pow2 ? pow2atleast(4, w) : w;
        plan.tileheight = pow2 ? pow2atleast(4, h) : h;
    }
    plan.fullwidth = plan.tilewidth;
    plan.fullheight = plan.tileheight;
    if (w <= 0 || h <= 0)
        return plan;
    if (plan.tilewidth > maxwidth)
        plan.tilewidth = maxwidth;
    if (plan.tileheight > maxheight)
        plan.tileheight = maxheight;
    plan.lastwidth = plan.tilewidth;
    plan.lastheight = plan.tileheight;
    if (hastextures) {
        /* The textures exist already (a video's): one quad covers them. */
        plan.columns = plan.rows = 1;
        return plan;
    }
    if (!squareonly) {
        splitside(pow2, plan.smallest, w, &plan.tilewidth, &plan.lastwidth);
        splitside(pow2, plan.smallest, h, &plan.tileheight, &plan.lastheight);
    }
    plan.columns = tilesacross(w, plan.tilewidth);
    plan.rows = tilesacross(h, plan.tileheight);
    return plan;
}

void tilequad(texturevertex *out, float l, float t, float r, float b, float u, float v)
{
    /* Pixel centres sit half a pixel inside the edges: shifting the edges
       by half a pixel puts texel centres on pixel centres. */
    const float corners[TILEVERTICES][4] = {
        {l, b, 0, v}, {l, t, 0, 0}, {r, b, u, v}, {r, t, u, 0}, {r, b, u, v}, {l, t, 0, 0}};
    for (int i = 0; i < TILEVERTICES; i++) {
        out[i].x = corners[i][0] - 0.5f;
        out[i].y = corners[i][1] - 0.5f;
        out[i].z = 0.5f;
        out[i].rhw = 1.0f;
        out[i].u = corners[i][2];
        out[i].v = corners[i][3];
    }
}

HRESULT copytexels(const BYTE *source, int stride, BYTE *texels, int pitch, int width, int height,
                   D3DFORMAT format)
{
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5)
        return D3DERR_WRONGTEXTUREFORMAT;
    for (int r = 0; r < height; r++) {
        const BYTE *from = source + (size_t)r * (size_t)stride;
        BYTE *to = texels + (size_t)r * (size_t)pitch;
        for (int c = 0; c < width; c++, from += 3) {
            if (format == D3DFMT_X8R8G8B8) {
                to[4 * c] = from[0];
                to[4 * c + 1] = from[1];
                to[4 * c + 2] = from[2];
            } else {
                WORD texel = (WORD)(((from[2] >> 3) << 11) | ((from[1] >> 2) << 5) | (from[0] >> 3));
                memcpy(to + 2 * c, &texel, sizeof texel);
            }
        }
    }
    return S_OK;
}

/* Reads the caps of the device's adapter once per display context. */
static void readcaps(displaycontext *context)
{
    if (context->capsread)
        return;
    context->capsread = 1;
    D3DDEVICE_CREATION_PARAMETERS creation;
    UINT adapter = 0;
    HRESULT hr = context->d3ddevice->GetCreationParameters(&creation);
    if (FAILED(hr))
        printhook("GetCreationParameters failed\n%s\n", d3derror(hr));
    else
        adapter = creation.AdapterOrdinal;
    hr = context->d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &context->caps);
    if (FAILED(hr)) {
        printhook("GetDeviceCaps failed, assuming 256x256 textures\n%s\n", d3derror(hr));
        ZeroMemory(&context->caps, sizeof context->caps);
        context->caps.MaxTextureWidth = FALLBACKTEXTURESIZE;
        context->caps.MaxTextureHeight = FALLBACKTEXTURESIZE;
    }
}

/* The texture size limits, from the caps unless set.  A device that
   reports no limit at all gets the fallback size rather than tiles of no
   width. */
static void texturelimits(displaycontext *context)
{
    if (context->maxtexturewidth <= 0)
        context->maxtexturewidth = (int)context->caps.MaxTextureWidth;
    if (context->maxtextureheight <= 0)
        context->maxtextureheight = (int)context->caps.MaxTextureHeight;
    if (context->maxtexturewidth <= 0)
        context->maxtexturewidth = FALLBACKTEXTURESIZE;
    if (context->maxtextureheight <= 0)
        context->maxtextureheight = FALLBACKTEXTURESIZE;
}

static void clamprect(RECT *rect, const videomode *mode)
{
    if (rect->left < 0)
        rect->left = 0;
    if (rect->top < 0)
        rect->top = 0;
    if (rect->right > mode->width)
        rect->right = mode->width;
    if (rect->bottom > mode->height)
        rect->bottom = mode->height;
}

/* Makes the record's vertex buffer for count tiles and locks it whole.
   An older buffer in the record is released first. */
static HRESULT makevertexbuffer(displaycontext *context, texturerecord *record, int count,
                                texturevertex **vertices)
{
    if (record->vertexbuffer) {
        record->vertexbuffer->Release();
        record->vertexbuffer = NULL;
    }
    IDirect3DVertexBuffer9 *buffer = NULL;
    HRESULT hr = context->d3ddevice->CreateVertexBuffer(
        (UINT)count * TILEVERTICES * TEXTUREVERTEXSTRIDE,
        D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING, TEXTUREVERTEXFVF, D3DPOOL_DEFAULT,
        &buffer, NULL);
    if (FAILED(hr)) {
        printhook("CreateVertexBuffer failed\n%s\nRequest was for %d prims, max is %d", d3derror(hr),
                  count, (int)context->caps.MaxPrimitiveCount);
        return hr;
    }
    record->vertexbuffer = buffer;
    void *locked = NULL;
    hr = buffer->Lock(0, 0, &locked, 0);
    if (FAILED(hr)) {
        printhook("VB Lock failed\n%s\n", d3derror(hr));
        return hr;
    }
    *vertices = (texturevertex *)locked;
    return hr;
}

/* Writes the quads of every tile in tile order, row by row from the top. */
static void writequads(int trace, const texturetiling *plan, const RECT *rect, int hastextures,
                       int pow2, texturevertex *vertices)
{
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    for (int row = 0, y = rect->top; row < plan->rows; row++, y += plan->tileheight) {
        int lastrow = y + plan->tileheight >= rect->bottom;
        for (int column = 0, x = rect->left; column < plan->columns;
             column++, x += plan->tilewidth) {
            int lastcolumn = x + plan->tilewidth >= rect->right;
            int n = lastcolumn ? plan->lastwidth : plan->tilewidth;
            int k = lastrow ? plan->lastheight : plan->tileheight;
            int texturewidth = n, textureheight = k;
            if (hastextures) {
                n = w;
                k = h;
                texturewidth = plan->tilewidth;
                textureheight = pow2 ? plan->tilewidth : plan->tileheight;
            }
            float u = (float)n / (float)texturewidth, v = (float)k / (float)textureheight;
            tilequad(vertices, (float)x, (float)y, (float)(x + n), (float)(y + k), u, v);
            for (int i = 0; trace && i < TILEVERTICES; i++)
                printhook("trianglesandtextures: %.1f %.1f %.1f %.1f\n", vertices[i].x,
                          vertices[i].y, vertices[i].u, vertices[i].v);
            vertices += TILEVERTICES;
        }
    }
}

/* Fills a staging copy of one tile from the frame bitmap and moves it into
   the tile's default-pool texture.  The staging texture is released on
   every path. */
static HRESULT filltile(displaycontext *context, IDirect3DTexture9 *texture, int left, int top,
                        int width, int height)
{
    D3DFORMAT format = (D3DFORMAT)context->mode->d3dformat;
    IDirect3DTexture9 *staging = NULL;
    HRESULT hr = context->d3ddevice->CreateTexture((UINT)width, (UINT)height, 1, 0, format,
                                                   D3DPOOL_SYSTEMMEM, &staging, NULL);
    if (FAILED(hr)) {
        printhook("CreateTexture D3DPOOL_SYSTEMMEM failed %s\nTexture size %dx%d, format %d",
                  d3derror(hr), width, height, (int)format);
        return hr;
    }
    D3DLOCKED_RECT locked;
    hr = staging->LockRect(0, &locked, NULL, 0);
    if (FAILED(hr)) {
        printhook("Texture LockRect failed\n%s\n", d3derror(hr));
        staging->Release();
        return hr;
    }
    /* Only the part of the tile that lies on the bitmap is copied. */
    int rows = top + height <= context->mode->height ? height : context->mode->height - top;
    int columns = left + width <= context->mode->width ? width : context->mode->width - left;
    const BYTE *source =
        (const BYTE *)context->bits + (size_t)top * (size_t)context->stride + (size_t)left * 3;
    hr = copytexels(source, context->stride, (BYTE *)locked.pBits, locked.Pitch, columns, rows,
                    format);
    staging->UnlockRect(0);
    if (FAILED(hr)) {
        printhook("unknown texture format %d\n", (int)format);
        staging->Release();
        return hr;
    }
    hr = context->d3ddevice->UpdateTexture(staging, texture);
    if (FAILED(hr))
        printhook("UpdateTexture failed %s", d3derror(hr));
    staging->Release();
    return hr;
}

/* Makes one default-pool texture per tile, appended to the record's list
   in tile order. */
static HRESULT maketextures(displaycontext *context, texturerecord *record,
                            const texturetiling *plan, const RECT *rect)
{
    HRESULT hr = S_OK;
    D3DFORMAT format = (D3DFORMAT)context->mode->d3dformat;
    for (int row = 0, y = rect->top; row < plan->rows; row++, y += plan->tileheight) {
        int height = y + plan->tileheight >= rect->bottom ? plan->lastheight : plan->tileheight;
        for (int column = 0, x = rect->left; column < plan->columns;
             column++, x += plan->tilewidth) {
            int width = x + plan->tilewidth >= rect->right ? plan->lastwidth : plan->tilewidth;
            texturenode *node = (texturenode *)buildtbl(&record->texturelist, sizeof(texturenode));
            if (!node) {
                printhook("buildtbl failed\n");
                return E_OUTOFMEMORY;
            }
            hr = context->d3ddevice->CreateTexture((UINT)width, (UINT)height, 1, 0, format,
                                                   D3DPOOL_DEFAULT, &node->texture, NULL);
            if (FAILED(hr)) {
                node->texture = NULL;
                printhook("CreateTexture D3DPOOL_DEFAULT failed %s\nTexture size %dx%d, format %d",
                          d3derror(hr), width, height, (int)format);
                return hr;
            }
            hr = filltile(context, node->texture, x, y, width, height);
            if (FAILED(hr))
                return hr;
        }
    }
    return hr;
}

HRESULT trianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                             RECT *rect)
{
    if (trace)
        printhook("trianglesandtextures entry: %x\n", (unsigned)(UINT_PTR)context);
    readcaps(context);
    clamprect(rect, context->mode);
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0)
        return S_OK;    /* nothing of it is on the screen: nothing to draw */
    texturelimits(context);
    int hastextures = record->texturelist != NULL;
    DWORD texturecaps = context->caps.TextureCaps;
    texturetiling plan = plantiles(texturecaps, context->maxtexturewidth,
                                   context->maxtextureheight, w, h, hastextures);
    if (trace) {
        printhook("trianglesandtextures: %d %d\n", plan.fullwidth, plan.fullheight);
        printhook("trianglesandtextures: %d %d %d %d\n", plan.tilewidth, plan.tileheight,
                  plan.lastwidth, plan.lastheight);
        printhook("trianglesandtextures: m %d n %d sz.cx %d sz.cy %d\n", plan.columns, plan.rows,
                  w, h);
    }
    texturevertex *vertices = NULL;
    HRESULT hr = makevertexbuffer(context, record, plan.columns * plan.rows, &vertices);
    if (FAILED(hr))
        return hr;
    writequads(trace, &plan, rect, hastextures, (texturecaps & D3DPTEXTURECAPS_POW2) != 0,
               vertices);
    hr = ((IDirect3DVertexBuffer9 *)record->vertexbuffer)->Unlock();
    if (hastextures)
        return hr;
    return maketextures(context, record, &plan, rect);
}

/* ---- drawing a record ---- */

static HRESULT logged(HRESULT hr, const char *fmt)
{
    if (FAILED(hr))
        printhook(fmt, d3derror(hr));
    return hr;
}

static void drawrecord(int trace, IDirect3DDevice9 *device, texturerecord *record)
{
    if (trace)
        printhook("rendertrianglesandtextures: ptl %x\n", (unsigned)(UINT_PTR)record);
    logged(device->SetStreamSource(0, (IDirect3DVertexBuffer9 *)record->vertexbuffer, 0,
                                   TEXTUREVERTEXSTRIDE),
           "SetStreamSource failed %s");
    logged(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), "SetVertexShader failed %s");
    UINT i = 0;
    for (tblnode *n = record->texturelist; n; n = n->next, i++) {
        IDirect3DTexture9 *texture = ((texturenode *)n)->texture;
        /* A video before its first picture, or between its surfaces. */
        if (!texture)
            continue;
        if (trace)
            printhook("rendertrianglesandtextures: tx %x\n", (unsigned)(UINT_PTR)texture);
        logged(device->SetTexture(0, texture), "SetTexture failed %s");
        logged(device->DrawPrimitive(D3DPT_TRIANGLELIST, 6 * i, 2), "DrawPrimitive failed %s");
    }
    device->SetTexture(0, NULL);
}

HRESULT rendertrianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                                   D3DCOLOR colour)
{
    IDirect3DDevice9 *device = context->d3ddevice;
    if (trace)
        printhook("rendertrianglesandtextures entry: %x\n", (unsigned)(UINT_PTR)record);
    logged(device->Clear(0, NULL, D3DCLEAR_TARGET, colour, 0.0f, 0), "Clear failed %s");
    logged(device->BeginScene(), "BeginScene failed %s");
    logged(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
           "SetTextureStageState D3DTSS_COLOROP failed %s");
    logged(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
           "SetTextureStageState D3DTSS_COLORARG1 failed %s");
    logged(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
           "SetTextureStageState D3DTSS_ALPHAOP failed %s");
    logged(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE),
           "SetTextureStageState D3DTSS_ALPHAARG1 failed %s");
    for (texturerecord *r = record; r; r = r->link)
        if (r->texturelist)
            drawrecord(trace, device, r);
    device->SetStreamSource(0, NULL, 0, TEXTUREVERTEXSTRIDE);
    return logged(device->EndScene(), "EndScene failed %s");
}

HRESULT presenttrianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                                    D3DCOLOR colour)
{
    HRESULT hr = rendertrianglesandtextures(trace, context, record, colour);
    if (FAILED(hr))
        return hr;
    return logged(context->d3ddevice->Present(NULL, NULL, NULL, NULL), "Present failed %s");
}

D3DCOLOR d3dcolour(COLORREF c)
{
    return 0xFF000000u | ((DWORD)GetRValue(c) << 16) | ((DWORD)GetGValue(c) << 8) | GetBValue(c);
}

int isdevicelost(HRESULT hr)
{
    return hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET;
}
