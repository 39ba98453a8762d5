/*
 * retraceclock.h: the vertical-retrace clock, as the millisecond timer
 * sees it.
 */
#ifndef PRESENT_RETRACECLOCK_H
#define PRESENT_RETRACECLOCK_H

#include <windows.h>

/* FREESYNC video mode only: the retrace thread's auto-reset event, set by
   the 1 ms timer every tick; null otherwise. */
extern HANDLE freesyncevent;

/* Retraces counted since the run began (ms under FREESYNC). */
extern volatile LONG retracecount;

#endif
