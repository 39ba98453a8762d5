/*
 * retrace.h: the vertical-retrace clock.  One thread per run counts the
 * display's vertical retraces, stamps each on the mstime clock and calls
 * the per-retrace callback right after counting it.  The count itself and
 * the FREESYNC event that the 1 ms timer sets are in retraceclock.h.
 *
 * retracetiming: cleared and filled by the run loop on the main thread
 * before the thread starts; while it runs the thread writes the statistics
 * (the counters by interlocked increment) and relaxedrt, and the main
 * thread reads them after stopretrace.  relaxrequests is raised by the
 * keyword handler on the main thread and cleared by the thread.
 * Locks: retracelock (outer) and retracetimelock (inner), created by
 * startretrace and deleted by stopretrace; lastretracetime takes only the
 * inner one.
 */
#ifndef PRESENT_RETRACE_H
#define PRESENT_RETRACE_H

#include <windows.h>
#include "present/videomode.h"
#include "present/retraceclock.h"

struct IDirect3DDevice9;
struct IDirectDraw2;

struct retracestats {
    volatile LONG extrapolated;         /* counted without seeing the blank */
    volatile LONG extrapolatedinarow;
    volatile LONG shiftevents;          /* cleared by the per-retrace tick */
    volatile LONG missedperiods;        /* cleared by the per-retrace tick */
    INT32 relaxedrt;                    /* ms; 0 polls without sleeping */
    BYTE warningshown;
    volatile LONG relaxrequests;        /* raised by TESTMODE 18 */
    INT32 lastsleep;
};

struct timingrec {
    INT32 sleep;            /* ms after a retrace before polling starts */
    double threshold;       /* ms */
    INT32 bandrows;
    double period;          /* ms: the program-wide refresh period */
    HANDLE freesyncevent;   /* FREESYNC only, else null */
    double starttime;       /* mstime of the first retrace stamp */
    retracestats stats;
};

extern timingrec retracetiming;

/* Called by the retrace thread once per retrace, with no retrace lock
   held. */
typedef void (*retracecallbackfn)(void);
void nullretracecallback(void);

/* Starts the retrace thread.  1 when it runs (also when it already ran);
   0 after a box, no thread running. */
int startretrace(HWND owner, int priority, retracecallbackfn callback,
                 IDirect3DDevice9 *device, IDirectDraw2 *directdraw2,
                 const char *drivername, videomode mode, timingrec *timing,
                 retracestats *stats, int ez, int automatic);

/* Stops the thread when it runs; nothing otherwise.  Called on the retrace
   thread itself (a box shown from the callback) it only asks the thread to
   end; the run loop's own call afterwards waits for it and cleans up. */
void stopretrace(void);

/* Time of the latest retrace (mstime ms). */
double lastretracetime(void);

/* ---- seams: set once, before startretrace; tests use them ---- */

/* Asks the display whether the vertical blank is on now.  S_OK with
   *inblank set and, outside the blank, *line set to the scan line where the
   display tells it (else left at -1), or the failing call's code.  Null:
   the Direct3D device or DirectDraw interface given to startretrace. */
typedef HRESULT (*blankpollfn)(int *inblank, int *line);
extern blankpollfn blankpoll;

/* Run once on the retrace thread before its first poll (startretrace
   waits for it, 5 s at most); null for none.
   The thread presents the frames, and under Wine without Direct3D's
   command stream the first present a thread makes pays for that thread's
   rendering context (50-80 ms here): paid here, before the clock starts. */
extern void (*retracethreadstart)(void);

/* The thread's clock and sleep: mstime and Sleep unless replaced. */
extern double (*retraceclock)(void);
extern void (WINAPI *retracesleep)(DWORD ms);

/* The thread's steps, for tests that drive the clock on their own thread:
   prepareretrace does everything startretrace does but start the thread
   (stopretrace then only cleans up); retracesync is the thread's first
   step and retracestep one pass of its loop (wait, stamp, count, call). */
int prepareretrace(HWND owner, retracecallbackfn callback, IDirect3DDevice9 *device,
                   IDirectDraw2 *directdraw2, const char *drivername, videomode mode,
                   timingrec *timing, retracestats *stats, int ez, int automatic);
void retracesync(void);
void retracestep(void);

#endif
