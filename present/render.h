/*
 * render.h: rendering frames ahead of time.  Each frame is drawn into the
 * screen-sized drawing surface (drawimage) and the part of the surface it
 * changed becomes the frame's own image: textures and a vertex buffer
 * under Direct3D, an off-screen surface under DirectDraw.  Also the
 * drawing surface's device context and the state that says what the
 * surface holds, the clearing of every surface, the band-by-band copy of
 * DirectDraw images into free back buffers, and the run loop's idle wait.
 *
 * Threads: the rendering state below is the main thread's alone (no lock).
 * moveimages runs on the main thread and holds queuelock while it reads
 * the display queue; it sets a frame's ready flag by interlocked exchange
 * because the retrace thread reads the flags.  clearsurfaces holds
 * queuelock while it reclaims the queue (Direct3D restore).
 */
#ifndef PRESENT_RENDER_H
#define PRESENT_RENDER_H

#include <windows.h>
#include "present/display.h"

struct frameelem;
struct texturerecord;
struct displaycontext;

/* Eye indexes of the per-eye state: 0 the left eye and every frame
   without stereo, 1 the right eye. */
enum { eye_left = 0, eye_right = 1 };

/* One surface of the DirectDraw flip chain: what was last copied into it
   and the background it was filled with. */
struct bufferrecord {
    RECT rect;
    COLORREF background;
    int clean;              /* shows only its background */
};

/* What the drawing surface holds, per eye.  drawnrect: the part that
   differs from a plain fill, which the next image must cover; framerect:
   the frame drawn last; lastbackground: the last fill's colour;
   surfaceclean: nothing drawn since that fill. */
extern RECT drawnrect[2];
extern RECT framerect[2];
extern COLORREF lastbackground[2];
extern int surfaceclean[2];
extern int lastrole;            /* stereo role of the frame drawn last */
extern RECT alphasourcerect;    /* the latest alpha-source frame */
extern RECT alphablendrect;     /* the current alpha-blend frame with the source */
extern RECT lastclearrect;      /* the rectangle cleared behind a frame last */

/* The flip chain's ring: backbuffers + 1 records, bufferindex the next. */
extern bufferrecord bufferrecords[MAXBACKBUFFERS + 1];
extern int bufferindex;

/* Direct3D: the frame bitmap getsurfacedc selects (left or right eye). */
extern HBITMAP currentframebitmap;

/* The eye of a stereo role. */
int eyeofrole(int role);

/* Renders every frame of the list that starts at first; 1, or 0 after a
   job error (frames after the failing one stay unrendered). */
int prepareframes(frameelem *first);

/* The drawing surface's device context; false when it cannot be had.
   Every success is paired with releasesurfacedc. */
bool getsurfacedc(HDC *dc);
bool releasesurfacedc(HDC dc);

/* Fills every surface with the job's default background and puts the
   rendering state into its clean form; restore first (a lost device or
   surface) when restore is set; rerequest restarts an item restarted by
   SAFEMODE 3.  Errors go to joberror.  Nothing happens during a syntax
   check or while no display is set up (no drawing surface). */
void clearsurfaces(int restore, int rerequest);

/* At the start of a run, before the retrace clock starts: one textured
   present of the background under Direct3D, so that the device's
   first-draw costs are paid before the first frame is due.  The tile it
   drew stays for warmuppresentingthread until endwarmup.  Failures are
   left to the run's own presents to report. */
void warmupdisplay(void);

/* The same for the retrace thread, which presents the frames (under Wine
   a thread's first present or flip costs 50-100 ms, and its first textured
   draw more again): under Direct3D the warm-up tile drawn and presented,
   waited for; under DirectDraw the chain flipped once, then once round,
   each flip of the round timed for the scheduler (noteflipduration).  Run
   there before its first poll (retracethreadstart). */
void warmuppresentingthread(void);

/* DirectDraw, main thread, once the run's frame lists are reset (which
   clears the flip chain through GDI) and before anything is queued: the
   chain flipped once round, so the first flip of the run's frames does
   not pay for the clear.  Nothing under Direct3D. */
void flipchainround(void);

/* Releases the warm-up tile; after startretrace, on the main thread. */
void endwarmup(void);

/* One run-loop step under DirectDraw: one band of the next prepared image
   into a free back buffer (only idlesleep under Direct3D). */
void moveimages(void);

/* DirectDraw: copies the frame's next band of rows (the band-rows count
   of the retrace timing) from its image surface into back buffer n, and
   marks the frame image-ready once the band reached its bottom; the
   Blt's result.  The caller holds queuelock. */
HRESULT copyband(frameelem *f, int n);

/* The run loop's idle wait. */
void idlesleep(void);

/* Test seam: how a frame's textures are built; trianglesandtextures. */
extern HRESULT (*buildtextures)(int trace, displaycontext *context, texturerecord *record,
                                RECT *rect);

#endif
