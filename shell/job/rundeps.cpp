/*
 * rundeps.cpp: MINIMAL versions of the run loop's calls into later parts
 * (see rundeps.h): no digital video, streaming audio,
 * test-mode displays or monitor connection.
 *
 * The globals here are written by nobody yet; see rundeps.h.
 */
#include "shell/job/rundeps.h"
#include "present/framequeue.h"
#include "shell/job/jobblock.h"

volatile LONG monitorready;
SOCKET monitorsocket = INVALID_SOCKET;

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

void pollmonitor(void)
{
}
