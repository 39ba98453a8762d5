/*
 * msclock.h: the run's millisecond clock, the 1 ms dispatcher of timed
 * actions and the polled devices' wake-ups, and the locked doubles.
 */
#ifndef SHELL_JOB_MSCLOCK_H
#define SHELL_JOB_MSCLOCK_H

#include <windows.h>
#include <mmsystem.h>

/* Codes of timed actions; 0 is a free entry, 4 and 5 are not used. */
enum {
    dc_free = 0,
    dc_clockon = 1,
    dc_output = 2,
    dc_setevent = 3,
    dc_restingoutput = 6,
    dc_closeoutput = 7,
    dc_tcpiptext = 8
};

/* A timed action, an element of dispatchlist (first word the next
   pointer).  code is claimed and published by interlocked operations. */
struct dispatchentry {
    dispatchentry *next;
    volatile LONG code;
    double due;             /* mstime ms */
    void *data;
};

/* A polled device's wake-up, an element of eventlist. */
struct pollevent {
    pollevent *next;
    int idleinterval;       /* ticks */
    int awaitinterval;      /* ticks, in state 6 */
    HANDLE wakeevent;       /* auto-reset */
    volatile LONG countdown;
    void (*sampler)(double now);
    volatile LONG fifocountdown;
};

extern dispatchentry *dispatchlist;
extern pollevent *eventlist;
extern void *pollingfifo;           /* fifoentries entries of 16 bytes */
extern int fifoentries;
extern volatile LONG callbackoverruns;

/* 1 when the performance counter works (timebase set), 0 after a box. */
int inittimebase(HWND owner);
/* ms since the timebase was set; 0 before any timebase.  Any thread. */
double mstime(void);
/* The performance-counter value mstime counts from and its counts per ms,
   so that a time on the run's clock can be set against counter stamps. */
void timebase(LONGLONG *start, double *countsperms);

/* Starts the periodic timer at the device's minimum period (1 when the
   timer already runs); 0 after an error box. */
int startmstimer(HWND owner, LPTIMECALLBACK callback);
void stopmstimer(void);
/* One tick: due actions by due time (ties: the later-listed first), then
   the polled devices' countdowns.  A tick that finds the previous one
   still running only counts an overrun. */
void CALLBACK millisecondcallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1,
                                  DWORD_PTR dw2);

/* Queues a timed action from any thread; a due time already past runs at
   the next tick.  "Error building dispatch table" when the heap is full. */
void adddispatch(int code, double due, void *data);

/* A polled device: woken every idle ticks, every awaited ticks in state 6
   (a zero interval counts as 1).  The new auto-reset wake event is stored
   at *event.  With a sampler, it is called every wake-up tick and the
   polling FIFO gets fifosize entries of 16 bytes (-1: 16).  1, or 0 after
   an error box. */
int addsamplerevent(int idle, int awaited, HANDLE *event, void (*sampler)(double),
                    int fifosize);
int addevent(int idle, int awaited, HANDLE *event);

/* Frees both tables and the polling FIFO; only while no timer runs (the
   input devices' close, after the run).  The wake events stay with the
   devices that asked for them. */
void freedispatchtables(void);

double lockedgetdouble(CRITICAL_SECTION *lock, const double *value);
void lockedsetdouble(CRITICAL_SECTION *lock, double *value, double newvalue);

#endif
