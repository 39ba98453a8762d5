/*
 * framequeue.h: the display queue, as the job engine uses it.
 */
#ifndef PRESENT_FRAMEQUEUE_H
#define PRESENT_FRAMEQUEUE_H

#include <windows.h>

/* Guards the display queue and the frame pool; re-entered by its holder.
   Created by the run loop for each run; queuelockalive says it exists. */
extern CRITICAL_SECTION queuelock;
extern int queuelockalive;

/* Returns queue elements to the pool: all 0 the done ones, 1 every one.
   The caller holds queuelock. */
void releasequeue(int all);

/* Puts a line of RTF-coded text on the screen on text row row, delay
   ticks from now, with the caller's frame flags.  Main thread. */
void queuemessage(int row, int flags, int delay, const char *text);

/* A duration in the run's ticks: value is in ms when inms is set, else
   already in ticks. */
int convertduration(int inms, int value);

#endif
