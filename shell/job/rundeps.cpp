/*
 * rundeps.cpp: MINIMAL versions of the run loop's calls into later parts
 * (see rundeps.h): no digital video, streaming audio,
 * or test-mode displays.  Main thread; no globals.
 */
#include "shell/job/rundeps.h"
#include "present/framequeue.h"
#include "shell/job/jobblock.h"

void foreachqueuedframe(void (*fn)(volatile LONG *flags))
{
    for (frameelem *f = displayqueue; f; f = f->next)
        fn(&f->flags);
}

void servicedigitalvideo(void)
{
}

int startstreamingaudio(medianode *node)
{
    return 1;
}

void stopstreamingaudio(medianode *node)
{
}
