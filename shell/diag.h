/*
 * diag.h: diagnostics lines and job error reports.
 */
#ifndef SHELL_DIAG_H
#define SHELL_DIAG_H

#include <windows.h>
#include "common/msgbox.h"

#define DIAGLINELEN 800
#define ERRORLEN 1040
#define DIAGLISTMAX 8000        /* the list keeps at most one line more */

/* A diagnostics line from a worker thread travels to the window that holds
   the list as this message; lParam is a heap copy of the UTF-8 line, which
   the window procedure hands to diagdeliver. */
#define WM_DIAGLINE (WM_APP + 0x101)

extern HWND diaglistbox;        /* the Run dialog's list, or null */
extern HANDLE diagfile;         /* diagnostics.txt, or INVALID_HANDLE_VALUE */

void diaglog(const char *fmt, ...) PRINTFLIKE(1, 2);
void diagprintf(const char *fmt, ...) PRINTFLIKE(1, 2);
void posterror(const char *fmt, ...) PRINTFLIKE(1, 2);
void joberror(const char *fmt, ...) PRINTFLIKE(1, 2);
int checkerror(const char *fmt, ...) PRINTFLIKE(1, 2);
/* joberror on the main thread, posterror on any other: for shared
   routines (the result and diagnostics writes) that worker threads call
   too. */
void threaderror(const char *fmt, ...) PRINTFLIKE(1, 2);
void showerror(void);
/* posterror only while *running is set, tested under the lock the post
   takes; 1 when posted.  For a worker thread whose stop (stoprunning)
   must leave no error of it pending. */
int posterrorwhile(volatile LONG *running, const char *fmt, ...) PRINTFLIKE(2, 3);
/* Clears a worker thread's run flag under that lock: after this, no
   posterrorwhile on it posts.  The thread's own stop still follows. */
void stoprunning(volatile LONG *running);
/* Drops an error left pending while no job ran (a worker thread of the
   program posted it), with a diagnostics line that keeps its text, so it
   cannot end the next job at its first step.  Main thread, at job open. */
void clearerror(void);
void opendiagnostics(void);

/* The thread that owns the windows, the main thread; lines from other
   threads are posted. */
void setdiagthread(DWORD threadid);
/* 1 on the thread setdiagthread named (or before it named one). */
int onmainthread(void);
void diagdeliver(LPARAM line);

#endif
