/*
 * display.h: display device set-up.  The choice of the video, sound and
 * capture drivers at start-up; for each run the full-screen display of
 * either renderer (a Direct3D 9 device, or DirectDraw's exclusive mode with
 * a flip chain and a drawing surface), the run itself inside it, and the
 * way back to the desktop.  Also the device queries and settings the
 * parameter line and the test modes need (the desktop's mode, the
 * adapter's monitor, wire frames) and the DirectDraw flip.
 *
 * Threads: everything here is the main thread's, except leavefullscreen
 * (the pre-box hook, on whichever thread shows a box), resetdevice
 * (reached through diaglog and showerror from any thread) and flipprimary
 * (the retrace thread's present under DirectDraw).  The display
 * objects below are written only while no run's threads use them (set-up
 * before runjob, take-down after it); during a run the retrace thread
 * presents with them and the main thread draws into the drawing surface.
 * No locks of their own: the Direct3D device is multithreaded.
 */
#ifndef PRESENT_DISPLAY_H
#define PRESENT_DISPLAY_H

#include <windows.h>
#include "present/videomode.h"

#define DRIVERNAMELEN 520       /* a chosen driver's "%d %s" text or description */
#define MAXBACKBUFFERS 24

/* ---- driver choice (start-up) ---- */

/* Chooses the video driver from the calibration program's key (or the
   first usable one in EZ and auto mode, or the -display index).  1 when
   one was chosen, else 0 after a box.  Under Direct3D the adapter is
   chosenadapter(); under DirectDraw the driver is videodriverguid(). */
int choosevideodriver(void);
GUID *videodriverguid(void);            /* DirectDraw driver, or null: primary */
UINT chosenadapter(void);               /* Direct3D adapter of the chosen driver */
/* The chosen video driver as "%d %s" (index and description), "None"
   before a choice; the per-mode timing key is built from it. */
const char *videodrivername(void);

/* The sound and capture drivers; null for the primary one.  *chosen is 0
   when no sound driver was chosen (the key is missing, or after a box). */
GUID *choosesounddriver(int *chosen);
GUID *choosecapturedriver(void);
/* The capture driver choosecapturedriver took; null: the primary one. */
GUID *capturedriverguid(void);
const char *sounddrivername(void);
const char *capturedrivername(void);

/* ---- the root objects (vorn.h), made once at start-up ---- */

/* d3d; 0 after a box. */
int makedirect3d(void);
/* directdraw and directdraw2 on the chosen driver, cooperative level
   normal; 0 after a box. */
int makedirectdraw(void);
/* directsound on the chosen sound driver, exclusive; left null when no
   driver was chosen or after a box. */
void makedirectsound(void);
/* Releases directsound, directdraw2, directdraw and d3d. */
void releasedisplayroots(void);

/* ---- the running display ---- */

/* The mode of the running display, copied from the job's request. */
extern videomode displaymode;

/* Direct3D: the frame bitmaps that frames are drawn into, left eye [0]
   and right eye [1], with their pixel bits; 24-bit top-down DIB sections
   of the screen's size.  The device and the DirectDraw surfaces are
   present/'s own (displayrecords.h). */
extern HBITMAP framebitmaps[2];
extern void *framebits[2];

/* DirectDraw: the number of back buffers in the flip chain. */
extern int backbuffers;

/* Sets the display up for the opened job, runs it (displayrunjob) and
   takes the display down.  Failures are boxes; under Direct3D they abort
   the job, a DirectDraw failure skips the run. */
void setupdisplay(void);

/* Starts the retrace clock (startretrace) on the running display: its
   Direct3D device or DirectDraw interface, driver name and mode, with the
   run's retrace timing; startretrace's result. */
int startdisplayretrace(int priority);

/* Between full screen and windowed: 1 to windowed, 0 back to full screen.
   Failures go to posterror or the debugger; the device is left as it was. */
void resetdevice(int windowed);
/* Direct3D: windowed, then the device released. */
void releasedevice(void);
/* Ends a display that a chained job was to keep (PRESERVEVM) when that job
   does not start. */
void enddisplay(void);
/* Before a box: stops the retrace clock and makes the display windowed so
   the box is seen.  On the retrace thread itself the clock is only told to
   stop presenting; the thread is never waited for or ended from within. */
void leavefullscreen(void);

/* The DirectDraw flip chain's back-buffer count: the requested count
   (at most 24) when one was asked for; otherwise as many screens as the
   video memory holds (at least 1, at most 24), or 24 when the memory is
   unknown (vidmemknown 0). */
int backbuffercount(int requested, int vidmemknown, DWORD vidmem, const videomode *mode);

/* requestedmode := the desktop's mode; 1, or 0 after a diagnostics line. */
int desktopvideomode(void);

/* The monitor of the chosen Direct3D adapter; null under DirectDraw or
   without Direct3D. */
HMONITOR chosenmonitor(void);

/* The mode frames are laid out for: the running display's during a
   Direct3D run, else the job's requested mode. */
const videomode *modeinuse(void);

/* Direct3D: wire frames (on) or solid fill for the running device (the
   clear-colour test mode); nothing without a device. */
void setwireframe(int on);

/* The printf-style log of the Direct3D texture routines: the debugger
   output until the diagnostics file is open, then diaglog. */
extern void (*printhook)(const char *fmt, ...);

/* Test seam: what runs inside the display; runjob by default. */
extern void (*displayrunjob)(void);

#endif
