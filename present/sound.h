/*
 * sound.h: sound playback.  The retrace scheduler enters each sound frame
 * into the sound table with its play time and has the 1 ms dispatcher set
 * soundevent at that time; the sound thread then starts every sound whose
 * time has come, on a duplicate buffer when the wave still plays.
 *
 * Threads: the retrace thread (schedulesound), the timer thread (sets
 * soundevent), the sound thread, and the main thread (setupsound,
 * soundsbusy, stopsound, the media loader's duplicates).  Play times are
 * guarded by soundlock, which setupsound creates and stopsound deletes
 * once no thread can use it any more.
 */
#ifndef PRESENT_SOUND_H
#define PRESENT_SOUND_H

#include <windows.h>

struct frameelem;
struct medianode;
struct tblnode;

/* The sound thread's wake event (dispatch code 3 sets it) and the thread;
   both null while no sound thread runs. */
extern HANDLE soundevent;
extern HANDLE soundthreadhandle;

/* The calibration program's sound onset delay (ms) for the chosen sound
   driver, read by setupsound; 0 when not set.  Added to every sound
   frame's lead time. */
extern double onsetdelay;

/* Starts the sound thread (with the primary buffer); 1 when it runs, 0
   after a job error. */
int setupsound(void);
/* Makes the primary buffer once; 1 when it exists. */
int primarysoundbuffer(void);

/* Retrace thread: frame plays at time (mstime ms).  The caller holds
   queuelock. */
void schedulesound(frameelem *frame, double time);

/* 1 while a sound (or a recorded vocal response) still needs time.  Main
   thread.  After the Abort Item expression fired it stops the sounds,
   forgets the scheduled ones and returns 0. */
int soundsbusy(void);

/* One more duplicate of a wave node's buffer; 1, or 0 after a job error. */
int duplicatesound(medianode *node);
/* Releases the duplicates in the table at *table and frees it. */
void releaseduplicates(tblnode **table);

/* The DirectSound pan of a PAN choice (0 left, 1 right, 2 centre, else
   the pan itself) into *pan; an empty or null text leaves *pan alone. */
void panvalue(const char *text, int choice, int *pan);

/* Stops the sound thread (at most 1000 ms, then it is terminated) and
   forgets the plays still due, leaving the event, the table and its lock
   for stopsound: nothing plays from the media any more.  Main thread,
   before the media are freed. */
void stopsoundthread(void);
/* Stops the sound thread (at most 1000 ms, then it is terminated), then
   releases the primary buffer and frees the sound table and its lock.
   Main thread, after the retrace thread has stopped. */
void stopsound(void);

#endif
