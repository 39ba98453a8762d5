/*
 * displayrecords.h: the display device's records, private to present/: the
 * Direct3D display context (d3dcontext), which holds the one reference to
 * the Direct3D device, and the DirectDraw flip chain.  Files outside
 * present/ never include this header; they reach the display through
 * present/display.h, which names no DirectX type.
 *
 * Lifetimes: the device (d3dcontext.d3ddevice) lives from createdevice
 * until releasedevice, across the jobs of a PRESERVEVM chain; the rest of
 * d3dcontext is filled again by filldisplaycontext before each Direct3D
 * run, and the caps part on the texture routines' first use.  The flip
 * chain lives from DirectDraw set-up to take-down, within one run.
 *
 * Threads: written on the main thread while no run's thread uses them
 * (set-up before the run, take-down after it; resetdevice resets the device
 * in place from any thread before a box).  During a run the retrace thread
 * presents or flips with them and the main thread draws and builds
 * textures.  No locks: the Direct3D device is created multithreaded, and
 * nothing else here changes while another thread reads it.
 */
#ifndef PRESENT_DISPLAYRECORDS_H
#define PRESENT_DISPLAYRECORDS_H

#include <windows.h>
#include <d3d9.h>
#include <ddraw.h>
#include "present/videomode.h"
#include "present/display.h"

static_assert((int)vf_x8r8g8b8 == (int)D3DFMT_X8R8G8B8 && (int)vf_r5g6b5 == (int)D3DFMT_R5G6B5,
              "videomode's formats are the D3DFORMAT numbers");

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

/* The running Direct3D display.  Its d3ddevice is the device's one
   reference: created by createdevice, released by releasedevice, kept by
   filldisplaycontext. */
extern displaycontext d3dcontext;

/* DirectDraw: the primary surface with its second interface, the flip
   chain's back buffers, the drawing surface in system memory (its second
   interface and its first), and the palette of 8-bit modes. */
extern IDirectDrawSurface *primarysurface;
extern IDirectDrawSurface2 *primarysurface2;
extern IDirectDrawSurface2 *backbuffersurfaces[MAXBACKBUFFERS];
extern IDirectDrawSurface2 *memorysurface;
extern IDirectDrawSurface *memorysurface1;
extern IDirectDrawPalette *ddpalette;

/* Creates the device (d3dcontext.d3ddevice) windowed on the adapter in the
   desktop's format; IDirect3D9::CreateDevice's result. */
HRESULT createdevice(UINT adapter);

/* Fills the texture routines' record for a Direct3D run; the record's
   device is kept. */
void filldisplaycontext(HWND window, displaycontext *record);

/* DirectDraw: one flip of the primary surface's chain, its result (DD_OK,
   also without a chain).  Retrace thread. */
HRESULT flipprimary(void);

/* DirectDraw: an off-screen system-memory surface of w x h in format
   (through directdraw2) with its second interface.  The failing call's
   result; *failedstep is 0 when CreateSurface failed, 1 after it (the
   interfaces not made stay null). */
HRESULT makesurface(int w, int h, const DDPIXELFORMAT *format, IDirectDrawSurface **s1,
                    IDirectDrawSurface2 **s2, HRESULT *failedstep);

#endif
