/*
 * job.h: a job's life: open, stop, abort, release; and the job's locks
 * that live outside the record.
 *
 * Main thread only.  See job.cpp for the locks' lifetimes.
 */
#ifndef SHELL_JOB_JOB_H
#define SHELL_JOB_JOB_H

#include <windows.h>
#include "shell/job/jobblock.h"

/* Created by openjob with the record's five locks; deleted by
   deletejoblocks once no device thread runs.  Order: the job's
   responselock before buttonlock. */
extern CRITICAL_SECTION buttonlock;
extern CRITICAL_SECTION macrolock;

/* The maker's mailing-list address in the syntax check's Unicode warning
   (a setting; empty when none is set). */
extern char listservaddress[NAMELEN];

/* Fills the job record with zero bytes, all but itemfolder: how openjob
   starts, and where a test's job starts. */
void zerojobrecord(void);

/* Prepares a job (state 2) from the converted item text at itemtextpath
   (else the same name in the temp folder).  1 ready; 0 after a reported
   failure, the job released. */
int openjob(const char *itemtextpath, int diagnosticmode, const char *subjectid,
            const char *itemfilename);

/* Saves a finished job (state 11) and ends it (state 1). */
void stopjob(void);
/* Ends a job without saving it (any state but 1, to 1). */
void abortjob(void);
/* Frees everything a job holds; the record keeps its plain values. */
void releasejob(void);

/* Deletes the clock-on, response-time, capture-end, response, button and
   macro locks; for the input devices' close, after their threads stopped.
   Does nothing when they are already deleted. */
void deletejoblocks(void);

#endif
