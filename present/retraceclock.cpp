/*
 * retraceclock.cpp: the vertical-retrace clock, MINIMAL for now: no
 * retrace thread exists, so there is no FREESYNC event and the retrace
 * count stays 0.  The thread and the timing record come with the
 * retrace-clock issue.
 *
 * freesyncevent: written by the main thread before the timer starts;
 * retracecount: written by the retrace thread only.
 */
#include "present/retraceclock.h"

HANDLE freesyncevent;
volatile LONG retracecount;
