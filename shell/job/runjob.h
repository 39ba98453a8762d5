/*
 * runjob.h: the run loop, which runs one opened job to its end, and the
 * non-blocking message pump it uses.
 *
 * Main thread only, but for the run's locks, which the presentation's
 * threads take too.  jobrunning and escrequest are plain words: the window
 * procedures, which the loop's own message pumping enters, read and set
 * them on the same thread.
 */
#ifndef SHELL_JOB_RUNJOB_H
#define SHELL_JOB_RUNJOB_H

#include <windows.h>
#include "shell/registry.h"

/* The relaxed retrace polling value, kept from run to run. */
#define RELAXEDRTKEY VORNKEY "RelaxedRT"

/* 1 for the whole of runjob. */
extern int jobrunning;
/* The experimenter pressed Esc; the loop asks its question once nothing of
   the item is still outstanding. */
extern int escrequest;

/* The run's locks beside queuelock (framequeue.h): the latest present's
   time and the lateness figures of the presentation.  Created at the start
   of runjob, before the timer and the retrace thread start, and deleted
   after both stopped. */
extern CRITICAL_SECTION lastpresentlock;
extern CRITICAL_SECTION latenesslock;

/* Runs the opened job (state 2, or 11 after a start-up failure) until it
   is stopped (state 1). */
void runjob(void);

/* Translates and dispatches every queued message of the thread; never
   blocks. */
void drainmessages(void);

#endif
