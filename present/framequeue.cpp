/*
 * framequeue.cpp: the display queue, MINIMAL for now: no frame is ever
 * queued, so releasing the queue has nothing to do; screen lines are
 * dropped, and durations are taken as ticks already.  The frame pool, the
 * queue and its elements come with the display-queue issue.
 *
 * queuelock: see framequeue.h.
 */
#include "present/framequeue.h"

CRITICAL_SECTION queuelock;
int queuelockalive;

void releasequeue(int all)
{
}

void queuemessage(int row, int flags, int delay, const char *text)
{
}

int convertduration(int inms, int value)
{
    return value;
}
