/*
 * rundeps.cpp: the run loop's walk of the display queue (see rundeps.h).
 * Main thread; no globals.
 */
#include "shell/job/rundeps.h"
#include "present/framequeue.h"
#include "shell/job/jobblock.h"

void foreachqueuedframe(void (*fn)(volatile LONG *flags))
{
    for (frameelem *f = displayqueue; f; f = f->next)
        fn(&f->flags);
}
