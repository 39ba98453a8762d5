/*
 * retraceclock.cpp: the two words of the vertical-retrace clock that the
 * millisecond timer and the job step read (retrace.cpp runs the clock).
 *
 * freesyncevent: set and cleared by startretrace and stopretrace on the
 * main thread (interlocked exchange), set by the 1 ms timer every tick.
 * retracecount: written only by the retrace thread (interlocked), read
 * plainly by every thread.
 */
#include "present/retraceclock.h"

HANDLE freesyncevent;
volatile LONG retracecount;
