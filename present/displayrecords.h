/*
 * displayrecords.h: the display mode and the display context, the two
 * display records that the job block holds by value.
 *
 * No data of its own.  A videomode is written on the main thread (the
 * parameter line fills the job's requested mode, display set-up the running
 * mode) and only read while the retrace thread runs.  The display context is
 * filled on the main thread before each Direct3D run and read by the texture
 * routines on the main and retrace threads; the caps part is filled on first
 * use.  No locks: nothing here changes while another thread reads it.
 */
#ifndef PRESENT_DISPLAYRECORDS_H
#define PRESENT_DISPLAYRECORDS_H

#include <windows.h>
#include <d3d9.h>

/* Six 32-bit integers, in this order; under FREESYNC every tick is 1 ms. */
struct videomode {
    INT32 width;
    INT32 height;
    INT32 bitsperpixel;
    INT32 refreshhz;
    INT32 d3dformat;    /* 22 X8R8G8B8 or 23 R5G6B5; 0 under DirectDraw */
    INT32 freesync;
};

/* What the texture routines get.  Everything after bits is zero once the
   record is filled; the caps are read on first use. */
struct displaycontext {
    HWND window;
    IDirect3D9 *d3d;
    IDirect3DDevice9 *d3ddevice;
    videomode *mode;
    HBITMAP framebitmap;    /* left eye, switched for right-eye frames */
    int stride;             /* (3 * width + 3) & ~3 */
    void *bits;
    int capsread;
    D3DCAPS9 caps;
    int maxtexturewidth;
    int maxtextureheight;
};

#endif
