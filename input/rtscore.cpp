/*
 * rtscore.cpp: RT scoring, MINIMAL for now: recordrt stores and counts the
 * RT and writes the item's line, without the test-mode sample and the
 * counters' pending operations; getresponsert returns the time limit and
 * no response kind, without evaluating zillion responses or LOOKINGTIME
 * spans.  The whole scoring comes with the RT-scoring issue.
 *
 * Main thread; responsekind is written by interlocked exchange because the
 * input threads write it too.
 */
#include "input/rtscore.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"

double getresponsert(void)
{
    return job.timelimit;
}

void recordrt(double rt)
{
    job.lastrt = rt;
    if (job.outputmode == 0) {
        if (job.itemnumber >= 1 && job.itemnumber <= RTLISTLEN)
            job.rtlist[job.itemnumber - 1] = rt;
    } else {
        job.rtlist[0] = rt;
    }
    if (rt > 0)
        job.correctcount++;
    else
        job.errorcount++;
    if (job.itemnumber > 255)
        job.dtpcount = RTLISTLEN;
    InterlockedExchange(&job.responsekind, 0);
    int scored = job.errorcount + job.correctcount;
    diaglog("Item %4ld RT %8.*f -- Error Rate %d%%", (long)job.itemnumber, job.outputprecision, rt,
            scored ? job.errorcount * 100 / scored : 0);
}
