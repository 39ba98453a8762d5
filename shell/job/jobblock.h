/*
 * jobblock.h: the job's one record, zeroed when a job opens (all but the
 * item folder) and released when it ends.
 *
 * Writers and guards: jobstatus is set by interlocked exchange from the
 * main, retrace, timer and input threads once the job's threads run; the
 * other fields here are written on the main thread.
 */
#ifndef SHELL_JOB_JOBBLOCK_H
#define SHELL_JOB_JOBBLOCK_H

#include <windows.h>

#define NAMELEN 520

/* Job states; item files read them as "jobstatus", so the numbers are fixed. */
enum {
    js_stopped = 1,
    js_nextitem,
    js_waitrequest,
    js_prepareitem,
    js_itemrunning,
    js_awaitresponse,
    js_responsedone,
    js_ntnquery,
    js_feedback,
    js_endofjob,
    js_finished
};

struct jobblock {
    volatile LONG jobstatus;        /* interlocked once threads run */
    int syntaxcheck;                /* run without a display */
    int jobaborted;
    int itemnumber;
    char itemfolder[NAMELEN];       /* survives from job to job */
};

extern jobblock job;
extern int bellpending;             /* outside the record: not cleared */
extern char chainedfile[NAMELEN];   /* item file the job chains to */

void setjobstatus(LONG state);

#endif
