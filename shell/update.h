/*
 * update.h: the update check.  A worker thread asks the lab's update
 * server for the current version over HTTP and publishes an out-of-date
 * text when the answer differs from Vorn's own version.  It runs only when
 * the UpdateServer setting names a server: without one nothing leaves the
 * machine and no time stamp is written.
 */
#ifndef SHELL_UPDATE_H
#define SHELL_UPDATE_H

#include <windows.h>
#include <stddef.h>

#define VORNVERSION "6.3.5.1"
#define UPDATEPORT "80"
#define UPDATESERVERKEY "SOFTWARE\\VORN\\5\\UpdateServer"
#define INSTALLERURLKEY "SOFTWARE\\VORN\\5\\InstallerURL"
#define TIMESTAMPKEY "SOFTWARE\\VORN\\5\\Timestamp"

#define RECEIVECHUNK 519            /* bytes per receive */
#define MAXREPLY (64 * 1024)        /* a longer reply is refused */
#define RECEIVETIMEOUTMS 10000      /* a silent server is given up */
#define ANSWERLEN 520               /* the published line, with its terminator */
#define UNUSABLEINSTALLDATE 1273299354LL

/* The published out-of-date text (heap), or null.  Taken by interlocked
   exchange with null; whoever takes it frees it. */
extern char *volatile versionmessage;

/* Takes the published text, or null. */
char *takeversionmessage(void);

/* Starts a check when the UpdateServer setting is not empty; the thread
   runs to its end on its own.  Returns its handle (the caller closes it),
   or null when no check runs.  Main thread. */
HANDLE startupdatecheck(void);

/* The InstallerURL setting into buf (REGVALUELEN bytes); 0 when empty. */
int readinstallerurl(char *buf);

/* ---- the pieces of the check, each on its own for the tests ---- */

/* The run-mode letters of the request, from the globals and settings. */
void versionletters(char *out, size_t size);

/* The request, exactly as the server expects it.  Its length, or -1 when
   it does not fit in size bytes. */
int buildversionrequest(char *out, size_t size, const char *server, const char *letters,
                        const char *windows, const char *computer, long long stamp);

/* Reply verdicts. */
enum { vr_refused, vr_current, vr_differs };

/* Reads a reply of len bytes (no terminator needed).  vr_differs puts the
   whole answer line in answer (ANSWERLEN bytes). */
int parseversionreply(const char *reply, size_t len, char *answer);

/* 100 ns units since 1601 to seconds since 1970. */
long long filetimetounix(unsigned long long filetime);

/* The installation time stamp's sources, tried in this order; each gives
   0 when it has nothing. */
struct stampsources {
    long long (*key)(void);         /* the Timestamp setting */
    long long (*folder)(void);      /* the program folder's creation time */
    long long (*installtime)(void); /* Windows' InstallTime */
    long long (*installdate)(void); /* Windows' InstallDate */
    long long (*now)(void);
};
extern const stampsources systemstampsources;

/* The time stamp from the first source that gives one; *store is set when
   it must be written back (it did not come from the setting). */
long long installtimestamp(const stampsources *sources, int *store);

#endif
