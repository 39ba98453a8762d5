/*
 * scheduler.h: the per-retrace scheduler and the present.  retracetick
 * runs on the retrace thread right after each retrace is counted: it hands
 * sounds to the sound thread, presents the frames due at the next retrace,
 * fires the actions of frames being shown through the 1 ms dispatcher,
 * absorbs lateness and retrace-clock shifts by moving the queue, and ends
 * items.  presentframe puts one prepared frame on the screen and records
 * display errors in the ring that the end-of-item report empties.
 *
 * Threads and guards:
 * - retracetick and presentframe: the retrace thread, under queuelock
 *   (presentframe re-enters it); presentframenow: the main thread while a
 *   video plays, when the tick presents nothing.
 * - The per-tick state (currenttick .. lastshift) belongs to the retrace
 *   thread; the main thread's abort of an item clears shiftapplied.
 * - lastpresenttime under lastpresentlock, presentlateness under
 *   latenesslock (both runjob.h); latepresents, latestshift, shiftcount,
 *   devicelost and each display error's kind change by interlocked
 *   operations; the rest of a display-error slot is written before its
 *   kind and read by the report only once the kind is non-zero.
 */
#ifndef PRESENT_SCHEDULER_H
#define PRESENT_SCHEDULER_H

#include <windows.h>
#include "present/videomode.h"

struct frameelem;
struct texturerecord;

/* Display-error kinds. */
enum {
    de_free = 0,
    de_late = 1,            /* presented late; value in ticks */
    de_fliprefused = 2,     /* DirectDraw flips refused; ms */
    de_returnedlate = 3,    /* the Present or Flip returned after the retrace; ms */
    de_startedlate = 4      /* the present started after the retrace; ms */
};

#define DISPLAYERRORSLOTS 10
#define DISPLAYERRORTEXTLEN 520

struct displayerror {
    volatile LONG kind;     /* de_*; written last */
    char frametext[DISPLAYERRORTEXTLEN];
    INT32 itemnumber;
    double value;
    INT32 shift;
    double startlateness;
    INT32 retracecount;
    double time;
};

extern displayerror displayerrors[DISPLAYERRORSLOTS];

/* Test mode 4: measured DirectDraw sleeps before a flip, per requested ms. */
struct sleepstatnode {
    sleepstatnode *next;
    INT32 requested;
    double total;
    INT32 count;
};
extern sleepstatnode *sleepstats;

/* Per-tick state. */
extern INT32 currenttick;
extern double tickretracetime;
extern double nextretracetime;
extern frameelem *currentframe;
extern volatile LONG shiftapplied;  /* a clock shift since the last item end */
extern INT32 lastshift;
extern volatile LONG devicelost;

/* Statistics for the timing displays. */
extern double lastpresenttime;      /* lastpresentlock */
extern double presentlateness;      /* latenesslock */
extern volatile LONG latepresents;
extern double presentstartlateness;
extern volatile LONG latestshift;
extern volatile LONG shiftcount;

/* The retrace thread's per-retrace callback. */
void retracetick(void);
/* Presents currentframe for the retrace at nextretracetime. */
void presentframe(void);
/* The video service's present: now, for the retrace one period ahead. */
void presentframenow(frameelem *frame);
/* Records one display error; the caller holds queuelock. */
void queuedisplayerror(int itemnumber, frameelem *frame, int kind, double value);

/* The durations of DirectDraw flips, which the tick starts each flip
   ahead of the blank by (twice the longest of the latest FLIPSAMPLES): forgotten
   at the start of a run, noted after each flip.  Retrace thread only. */
#define FLIPSAMPLES 8
void resetflipdurations(double firstflip);
void noteflipduration(double ms);
/* The same for a flip of the warm-up, which the diagnostics also list. */
void notewarmupflip(double ms);
/* Main thread, before anything is queued: a flip of the round after the
   run's clear, for the diagnostics. */
void noteroundflip(double ms);
/* Main thread: the diagnostics line of the warm-up's flips and the lead
   they give (after startretrace), and once the run's first three flips
   came, theirs (at an item's report).  Nothing under Direct3D. */
void reportflipwarmup(void);
void reportfirstflips(void);

/* 1 on the thread that runs retracetick. */
int onretracethread(void);
/* A box is about to be shown on the retrace thread: the tick does nothing
   more until it is resumed. */
void haltretracetick(void);
/* Lets the tick run again and forgets the thread that ran it; display
   set-up calls it before and after each run. */
void resumeretracetick(void);

/* ---- seams, set once before a test's ticks ---- */

/* How a due frame is presented: presentframe by default. */
extern void (*presentseam)(void);
/* The latest retrace's time: the retrace clock's by default. */
extern double (*retracetimeseam)(void);

#endif
