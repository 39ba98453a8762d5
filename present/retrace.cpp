/*
 * retrace.cpp: the vertical-retrace thread, MINIMAL for now: startretrace
 * starts no thread and reports success, so a run counts no retraces and
 * keeps the timing record as the run loop filled it; stopretrace has
 * nothing to stop.  The thread, its polling and its locks come with the
 * retrace-clock issue.
 *
 * retracetiming: see retrace.h.
 */
#include "present/retrace.h"

timingrec retracetiming;

int startretrace(HWND owner, int priority, retracecallbackfn callback,
                 IDirect3DDevice9 *device, IDirectDraw2 *directdraw2,
                 const char *drivername, videomode mode, timingrec *timing,
                 retracestats *stats, int ez, int automatic)
{
    return 1;
}

void stopretrace(void)
{
}
