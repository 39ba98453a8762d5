/*
 * job.cpp: the job record and its state word.
 *
 * jobstatus is written by interlocked exchange from every thread of a job
 * and read plainly; the rest of the record belongs to the main thread.
 */
#include "shell/job/jobblock.h"

jobblock job;
int bellpending;
char chainedfile[NAMELEN];

void setjobstatus(LONG state)
{
    InterlockedExchange(&job.jobstatus, state);
}
