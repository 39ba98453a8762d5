/*
 * output.h: the job's temporary response file, job1.zil.
 */
#ifndef SHELL_JOB_OUTPUT_H
#define SHELL_JOB_OUTPUT_H

#include <windows.h>
#include "common/msgbox.h"

extern HANDLE responsefile;     /* job1.zil while a job writes it, else null */

/* The one writer of text into result files: every "\n" becomes CR LF.
   Returns 1, or 0 after a job error. */
int outputprintf(const char *fmt, ...) PRINTFLIKE(1, 2);

#endif
