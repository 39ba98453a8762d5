/*
 * output.h: the job's temporary response file (job1.zil), the saved result
 * files beside the item file (.qeb, .zil) and the binary .dtp record.
 *
 * Main thread, but for diagnostics comment lines that any thread may write
 * through outputprintf (serialised there).
 */
#ifndef SHELL_JOB_OUTPUT_H
#define SHELL_JOB_OUTPUT_H

#include <windows.h>
#include <stddef.h>
#include "common/msgbox.h"

#define STARLINE "**********************************************************************"

extern HANDLE responsefile;     /* job1.zil while a job writes it, else null */

/* The one writer of text into result files: every "\n" becomes CR LF, and
   the text is written whole however long it is.  Returns 1, or 0 after the
   job error "Write to output file failed, disk full?".  outputprintf writes
   to job1.zil and does nothing (result 1) while no job1.zil is open. */
int outputhprintf(HANDLE file, const char *fmt, ...) PRINTFLIKE(2, 3);
int outputprintf(const char *fmt, ...) PRINTFLIKE(1, 2);

/* Takes job1.zil out of use (later lines are not written) and returns
   its handle, or null; closeresponsefile closes it too. */
HANDLE detachresponsefile(void);
void closeresponsefile(void);

/* job1.zil at job open (not in binary output): the current folder, else the
   temp folder; without either the job runs without result lines. */
void createresponsefile(void);

/* The previous item's record in job1.zil (keyed or zillion form). */
void writeitemresults(void);

/* The last item's record and the ABORTED trailer; closes job1.zil. */
void writeabortedtrailer(void);

/* Appends a subject block and the whole of job1.zil to the .qeb or .zil
   beside the item file (created with its header when missing), renumbers
   its subject count and closes job1.zil.  On any failure the result file
   is left as it was and the data stay in job1.zil. */
void savejoboutput(const char *itemfilename);

/* The name of a result file beside the item file: ext replaces the item
   file name's extension (from its last '.', or with firstdot from its
   first '.'); only the file-name part is searched, never the folders.
   1, or 0 when it does not fit (dest is then empty). */
int resultfilename(char *dest, size_t size, const char *itemfilename, const char *ext,
                   int firstdot);

/* Appends the job's .dtp record (dtpcount 16-bit values) to the open
   descriptor fd.  1, or 0 after the diagnostics line "OUTPUT ERROR". */
int writedtprecord(int fd);

/* Test seam: the seek to the result file's end that starts an append,
   SetFilePointerEx by default. */
extern BOOL(WINAPI *resultseek)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

/* Test seam: the clock of the subject line, GetLocalTime by default. */
extern void (WINAPI *subjectclock)(LPSYSTEMTIME);

#endif
