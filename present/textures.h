/*
 * textures.h: a frame's Direct3D image, made ahead of time.  A rectangle of
 * the 24-bit frame bitmap is cut into tiles the device accepts as
 * textures; each tile becomes a default-pool texture and one quad of
 * pre-transformed vertices, so the present only sets textures and draws.
 * Also the draw and present of a frame's texture record, and the log
 * function of the texture routines, printhook.
 *
 * Threads: trianglesandtextures runs on the main thread (rendering); the
 * draw and present run on the retrace thread (and on the main thread while
 * a video plays or a run warms up), under queuelock where a frame is
 * presented; the caps part of the display context is filled on
 * trianglesandtextures' first call and only read afterwards.  printhook
 * is set once on the main thread when diagnostics.txt opens and is called
 * from the main and retrace threads.
 * No locks: the Direct3D device is multithreaded, and a frame's texture
 * record is the main thread's until the frame is queued.
 */
#ifndef PRESENT_TEXTURES_H
#define PRESENT_TEXTURES_H

#include <windows.h>
#include <d3d9.h>
#include "common/tables.h"
#include "present/displayrecords.h"

struct texturerecord;

/* printhook, the log of the texture routines, is declared in
   present/display.h, where the diagnostics set it. */

/* One element of a texture list: the texture in the word after the link,
   as releasetbl expects. */
struct texturenode {
    tblnode *next;
    IDirect3DTexture9 *texture;
};

/* A pre-transformed, textured vertex; six per tile, two triangles. */
struct texturevertex {
    float x, y, z, rhw;
    float u, v;
};
#define TEXTUREVERTEXFVF (D3DFVF_XYZRHW | D3DFVF_TEX1)
#define TEXTUREVERTEXSTRIDE 24
#define TILEVERTICES 6

/* The tiles of one rectangle: tile size, last column width and last row
   height, and the number of columns and rows.  Both counts are 0 for an
   empty rectangle. */
struct texturetiling {
    int tilewidth, tileheight;
    int lastwidth, lastheight;
    int columns, rows;
    int smallest;       /* the smallest tile the device takes: 4, or 16 square-only */
    int fullwidth, fullheight;  /* the tile size before the limits and the split */
};

/* Makes the textures and the vertex buffer of rect (clamped in place to
   the screen) into record.  A record that already holds textures (a
   video's) gets only its vertex buffer: one quad over the whole rectangle.
   trace logs every step through printhook; failures are always logged.
   Returns the failing call's result (D3DERR_WRONGTEXTUREFORMAT for a
   format other than X8R8G8B8 and R5G6B5), E_OUTOFMEMORY when a list
   element could not be made, else the last texture update's result (0).  An empty rectangle
   makes nothing and returns 0.  What was made before a failure stays in
   the record for releasetbl. */
HRESULT trianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                             RECT *rect);

/* The tiling of a w x h rectangle for a device with these texture caps and
   size limits (both above 0); hastextures: the record already holds its
   textures, which get one quad over the whole rectangle. */
texturetiling plantiles(DWORD texturecaps, int maxwidth, int maxheight, int w, int h,
                        int hastextures);

/* The six vertices of the tile with screen edges l, t, r, b and texture
   extents u, v, at the half-pixel offset that puts each texel on its own
   pixel. */
void tilequad(texturevertex *out, float l, float t, float r, float b, float u, float v);

/* Copies a width x height block of 24-bit blue, green, red pixels (rows
   stride bytes apart) into locked texture rows pitch bytes apart, in the
   format given; 0, or D3DERR_WRONGTEXTUREFORMAT for any format but
   D3DFMT_X8R8G8B8 and D3DFMT_R5G6B5.  X8R8G8B8 leaves each texel's fourth
   byte untouched. */
HRESULT copytexels(const BYTE *source, int stride, BYTE *texels, int pitch, int width, int height,
                   D3DFORMAT format);

/* Draws a frame's texture record (and the records chained to it) after
   clearing to colour; EndScene's result. */
HRESULT rendertrianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                                   D3DCOLOR colour);
/* The same, then Present when the drawing did not fail. */
HRESULT presenttrianglesandtextures(int trace, displaycontext *context, texturerecord *record,
                                    D3DCOLOR colour);

/* A colour as Direct3D clears with it (opaque). */
D3DCOLOR d3dcolour(COLORREF c);

/* A present's result that means the device was lost and must be reset. */
int isdevicelost(HRESULT hr);

#endif
