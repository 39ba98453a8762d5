/*
 * videomode.h: the display mode record, which the job record (the
 * requested mode) and the run record (the running display's mode) hold by
 * value.
 *
 * No data of its own and no DirectX: the mode is six integers, so the item
 * language and the job engine can read it without the display's headers.
 * A videomode is written on the main thread (the parameter line fills the
 * job's requested mode, display set-up the running mode) and only read
 * while the retrace thread runs.
 */
#ifndef PRESENT_VIDEOMODE_H
#define PRESENT_VIDEOMODE_H

#include <windows.h>

/* Six 32-bit integers, in this order; under FREESYNC every tick is 1 ms. */
struct videomode {
    INT32 width;
    INT32 height;
    INT32 bitsperpixel;
    INT32 refreshhz;
    INT32 d3dformat;    /* vf_*; 0 under DirectDraw */
    INT32 freesync;
};

/* The Direct3D back-buffer formats of d3dformat, by their fixed D3DFORMAT
   numbers, so that the mode is read and written without DirectX headers
   (present/displayrecords.h checks them against d3d9.h). */
enum {
    vf_x8r8g8b8 = 22,   /* D3DFMT_X8R8G8B8 */
    vf_r5g6b5 = 23      /* D3DFMT_R5G6B5 */
};

#endif
