/*
 * endthread.h: the last step of stopping a worker thread, shared by every
 * thread with a run flag and a wake event (the caller clears the flag and
 * sets the event first): a wait, and for some threads the termination of
 * one that did not end in time.
 */
#ifndef COMMON_ENDTHREAD_H
#define COMMON_ENDTHREAD_H

#include <windows.h>

#define THREADSTOPWAIT 1000     /* ms a thread gets to end by itself */
/* The exit code of a thread endthread had to terminate (the worker
   threads return 0), so that a terminated thread can be told apart from
   one that ended by itself. */
#define THREADTERMINATED 0xDEADu

/* Waits up to waitms for *thread to end, terminates it when it has not,
   and closes and clears the handle.  Returns 0 when the thread could not
   be ended, for the caller to report. */
int endthread(HANDLE *thread, DWORD waitms);

/* Waits up to waitms (INFINITE: without limit) for *thread to end,
   handling meanwhile what other threads send to this thread's windows;
   when it ended, closes and clears the handle and returns 1.  0 leaves
   the thread running and the handle as it was.  For threads whose every
   wait is bounded, which are waited for and never terminated. */
int awaitthread(HANDLE *thread, DWORD waitms);

#endif
