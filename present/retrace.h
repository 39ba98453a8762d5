/*
 * retrace.h: the vertical-retrace thread and the run's retrace timing
 * record, as the run loop starts and stops them.
 *
 * MINIMAL for now (retrace.cpp): no thread is started yet.  The record is
 * complete so that its users need no reshaping when the thread comes.
 *
 * retracetiming: cleared and filled by the run loop on the main thread
 * before the thread starts; afterwards the thread writes the statistics
 * (interlocked where said) and relaxedrt, and the main thread reads them
 * after stopretrace.  The thread's own locks (retracelock before
 * retracetimelock) are created by startretrace and deleted by stopretrace.
 */
#ifndef PRESENT_RETRACE_H
#define PRESENT_RETRACE_H

#include <windows.h>
#include "present/displayrecords.h"

struct IDirect3DDevice9;
struct IDirectDraw2;

struct retracestats {
    volatile LONG extrapolated;         /* counted without seeing the blank */
    volatile LONG extrapolatedinarow;
    volatile LONG shiftevents;          /* cleared by the per-retrace tick */
    volatile LONG missedperiods;        /* cleared by the per-retrace tick */
    INT32 relaxedrt;                    /* ms; 0 polls without sleeping */
    BYTE warningshown;
    INT32 relaxrequests;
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

/* Called by the retrace thread once per retrace. */
typedef void (*retracecallbackfn)(void);

/* Starts the retrace thread.  1 when it runs (also when it already ran);
   0 after a box, no thread running. */
int startretrace(HWND owner, int priority, retracecallbackfn callback,
                 IDirect3DDevice9 *device, IDirectDraw2 *directdraw2,
                 const char *drivername, videomode mode, timingrec *timing,
                 retracestats *stats, int ez, int automatic);

/* Stops the thread when it runs; nothing otherwise. */
void stopretrace(void);

#endif
