/*
 * retrace.cpp: the vertical-retrace thread.  It sleeps until shortly
 * before the retrace it expects, polls the raster status until it sees the
 * vertical blank, stamps and counts the retrace and calls the per-retrace
 * callback.  A blank it misses is counted by extrapolation in whole
 * periods, and the missed periods are reported so that the display queue
 * keeps its real-time schedule.  Where the raster tells its scan line, the
 * stamps of such retraces, and of one seen after a hold-up, are put back
 * on the blank grid the line shows, so that one late stamp is not carried
 * on by every extrapolation after it.  Long stalls (and TESTMODE 18 requests)
 * relax the polling, and at last the thread counts by estimate alone.
 * In the FREESYNC video mode there is no raster: the 1 ms timer's event
 * makes every tick one millisecond.
 *
 * Threads: startretrace, stopretrace and the set-up run on the main
 * thread (stopretrace also on whichever thread shows a box); everything
 * named "thread state" below is the retrace thread's own once it runs.
 * retracecount (retraceclock.cpp) is written only here, by interlocked
 * operations, and read plainly everywhere.  lastretrace is written under
 * retracelock and retracetimelock (outer before inner) and read by other
 * threads under retracetimelock.  Both locks live from startretrace to
 * stopretrace; retracelocksalive says they exist.
 */
#include "present/retrace.h"
#include "common/endthread.h"
#include "shell/job/msclock.h"
#include "shell/registry.h"
#include "common/msgbox.h"
#include "common/errtext.h"

#include <d3d9.h>
#include <ddraw.h>
#include <process.h>
#include <math.h>
#include <stdio.h>

#define RETRACESTACK 4096
#define THREADSTARTWAIT 5000   /* ms at most for the thread's start hook */
#define DEFAULTHZ 60
#define AUTOMARGIN 4            /* ms woken before the retrace in auto mode */
#define AUTOTHRESHOLD 2.0       /* ms past the period before a miss counts */
#define BLANKEND 2.0            /* ms a blank may last while waiting for its end */
#define STALLGRACE 5000.0       /* ms from the clock's start before stalls relax */
#define STALLLATE 1000.0        /* ms late that make a stall */
#define RESYNCRUN 90            /* extrapolated retraces in a row before a resync */
#define READINGSLACK 0.5        /* ms a poll may take for its scan line to be used */
#define PHASEAGE 10             /* periods a scan line keeps telling the phase */

timingrec retracetiming;

blankpollfn blankpoll;
void (*retracethreadstart)(void);
static volatile LONG threadstartdone;
double (*retraceclock)(void) = mstime;
void (WINAPI *retracesleep)(DWORD ms) = Sleep;

/* ---- thread state ---- */

static volatile LONG retracerunning;
static HANDLE retracethreadhandle;
static DWORD retracethreadid;
static HWND retraceowner;
static retracecallbackfn retracecallback = nullretracecallback;
static IDirect3DDevice9 *rasterdevice;
static IDirectDraw2 *rasterdirectdraw;
static timingrec *timing = &retracetiming;
static retracestats *stats = &retracetiming.stats;
static INT32 worksleep;
static double workthreshold;
static INT32 workbandrows;
static double retraceperiod;
static int screenrows;          /* the mode's visible lines */
static int estimateonly;
static int freesync;
static double lastretrace;
static CRITICAL_SECTION retracelock;
static CRITICAL_SECTION retracetimelock;
static int retracelocksalive;
static int retraceprepared;     /* set up, thread or not, until stopretrace */

/* The loop's own bookkeeping. */
static double tickperiod;       /* 1 ms under FREESYNC, else the period */
static DWORD freesyncwait;
static int startms;
static int consecutive;
static int previousextrapolated;
static int readingline;         /* the latest poll's scan line, -1 for none */
static double readingtime;      /* the clock just before that poll */
static int readingtimely;       /* that poll was not held up */
static int readinginblank;      /* it found the blank */
static int linesgiven;          /* the raster has told a scan line this run */
static int phaseline = -1;      /* the latest timely scan line, kept across waits */
static double phasetime;

void nullretracecallback(void)
{
}

double lastretracetime(void)
{
    if (!retracelocksalive)
        return lastretrace;
    EnterCriticalSection(&retracetimelock);
    double copy = lastretrace;
    LeaveCriticalSection(&retracetimelock);
    return copy;
}

/* ---- the raster ---- */

static HRESULT polldevice(int *inblank, int *line)
{
    if (rasterdevice) {
        D3DRASTER_STATUS status;
        HRESULT hr = rasterdevice->GetRasterStatus(0, &status);
        if (FAILED(hr))
            return hr;
        *inblank = status.InVBlank != 0;
        *line = status.InVBlank ? -1 : (int)status.ScanLine;
        return S_OK;
    }
    if (!rasterdirectdraw)
        return DDERR_NOTINITIALIZED;   /* no display set up to follow */
    BOOL blank = FALSE;
    HRESULT hr = rasterdirectdraw->GetVerticalBlankStatus(&blank);
    if (hr != DD_OK)
        return hr;
    *inblank = blank != 0;
    return S_OK;
}

/* *line is the scan line outside the blank where the raster tells it
   (Direct3D), else -1. */
static HRESULT pollblankline(int *inblank, int *line)
{
    *inblank = 0;
    *line = -1;
    return blankpoll ? blankpoll(inblank, line) : polldevice(inblank, line);
}

static HRESULT pollblank(int *inblank)
{
    int line;
    return pollblankline(inblank, &line);
}

/* A poll of the retrace wait, kept as the latest reading unless the
   thread was held up around it (the line then belongs to no known time). */
static HRESULT pollreading(int *inblank, int *line)
{
    double before = retraceclock();
    HRESULT hr = pollblankline(inblank, line);
    readingtimely = hr == S_OK && retraceclock() - before <= READINGSLACK;
    readingline = readingtimely ? *line : -1;
    readinginblank = hr == S_OK && *inblank;
    readingtime = before;
    if (*line >= 0)
        linesgiven = 1;
    if (readingline >= 0) {
        phaseline = readingline;
        phasetime = before;
    }
    return hr;
}

/* The end of the blank before a scan line read at a time, taking the
   visible lines to fill the whole period.  Real rasters spend some lines
   in the blank, so this errs early by at most a blank's length, never
   late.  0 when there is no line (DirectDraw, the blank, a held-up
   poll). */
static double blankendat(int line, double at)
{
    if (line < 0 || screenrows <= 0)
        return 0;
    return at - line * retraceperiod / screenrows;
}

static double blankendfromline(void)
{
    return blankendat(readingline, readingtime);
}

/* Waits for a blank and, unless polling is relaxed, for its end.  Used at
   the start and after a long run of extrapolated retraces. */
static void syncvblank(void)
{
    int inblank = 0;
    int relaxed = stats->relaxedrt;
    int sleepbetween = rasterdevice && relaxed > 0;
    while (retracerunning) {
        if (pollblank(&inblank) != S_OK)
            return;
        if (inblank)
            break;
        if (sleepbetween)
            retracesleep((DWORD)relaxed);
    }
    if (rasterdevice && relaxed > 0)
        return;
    while (retracerunning) {
        if (pollblank(&inblank) != S_OK || !inblank)
            return;
    }
}

/* Whether the scan line shows that the blank came and went unseen: it went
   back towards the top between two polls, or the first poll after the sleep
   (lastline -1) already finds it in the upper half of the screen more than
   half a period after the last retrace (the thread woke late, past a short
   blank). */
static int blankpassed(int line, int lastline, double now)
{
    if (lastline >= 0)
        return line < lastline;
    return line < screenrows / 2 && now - lastretrace > retraceperiod / 2;
}

/* Polls for the next blank.  Returns 1 (timed out) when none came within
   the threshold, when the scan line shows that the blank passed unseen (a
   short blank, a poll descheduled: waiting on for the threshold would only
   make the tick and its presents later), or when a blank did
   not end within BLANKEND ms of being seen; 0 when the blank was seen (its
   start when polling is relaxed, else its end) or a raster call failed. */
static int waitretrace(void)
{
    int lastline = -1;
    readingline = -1;
    for (;;) {
        double t0 = retraceclock();
        if (t0 - lastretrace > workthreshold)
            return 1;
        int inblank, line;
        if (pollreading(&inblank, &line) != S_OK)
            return 0;
        if (line >= 0 && blankpassed(line, lastline, t0))
            return 1;
        lastline = line;
        int relaxed = stats->relaxedrt;
        if (relaxed > 0) {
            if (inblank)
                return 0;
            retracesleep((DWORD)relaxed);
            continue;
        }
        if (!inblank)
            continue;
        for (;;) {
            if (pollreading(&inblank, &line) != S_OK)
                return 0;
            if (!inblank)
                return 0;
            if (retraceclock() - t0 > BLANKEND)
                return 1;
        }
    }
}

/* ---- timing parameters ---- */

/* The calibration program's values for this mode: "sleep threshold band
   rows period".  0 after a box. */
static int readmodetiming(const char *drivername, const videomode *mode, int hz)
{
    char key[REGPATHLEN], value[REGVALUELEN];
    ristelkeyname(rk_modetiming, key, sizeof key, drivername, mode->width, mode->height,
                  mode->bitsperpixel, hz, mode->d3dformat);
    if (!getregstring(retraceowner, key, value)) {
        msgbox(retraceowner, errorcaption,
               "Could not find Registry Key <%s>\n\nA request has been made to use the %dx%d "
               "%d bits per pixel (color format %d) %dHz video mode.\nYou need to use Ristel's "
               "Advanced / Time Video Mode option and tune some\nvalues for anticipating the "
               "Vertical Retrace and save them in the registry.\n\n(Or use auto mode...)",
               key, mode->width, mode->height, mode->bitsperpixel, mode->d3dformat, hz);
        return 0;
    }
    int sleepms, bandrows;
    double threshold, period;
    if (sscanf(value, "%d %lf %d %lf", &sleepms, &threshold, &bandrows, &period) < 4) {
        msgbox(retraceowner, errorcaption, "Invalid Value <%s> for Registry Key <%s>", value,
               key);
        return 0;
    }
    worksleep = sleepms;
    workthreshold = threshold;
    workbandrows = bandrows;
    retraceperiod = period;
    return 1;
}

static int settiming(const char *drivername, const videomode *mode, int automatic)
{
    int hz = mode->refreshhz ? mode->refreshhz : DEFAULTHZ;
    screenrows = mode->height;
    if (estimateonly) {
        worksleep = 1000 / hz;
        retraceperiod = workthreshold = 1000.0 / hz;
        workbandrows = mode->height;
    } else if (automatic) {
        worksleep = 1000 / hz - AUTOMARGIN;
        if (worksleep < 1)
            worksleep = 1;
        retraceperiod = 1000.0 / hz;
        workthreshold = retraceperiod + AUTOTHRESHOLD;
        workbandrows = mode->height;
    } else if (!readmodetiming(drivername, mode, hz)) {
        return 0;
    }
    timing->sleep = worksleep;
    timing->threshold = workthreshold;
    timing->bandrows = workbandrows;
    timing->period = retraceperiod;
    return 1;
}

static int makefreesyncevent(void)
{
    HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!event) {
        msgbox(retraceowner, errorcaption, "Could not create freesync event");
        freesync = 0;
        return 0;
    }
    InterlockedExchangePointer(&timing->freesyncevent, event);
    InterlockedExchangePointer(&freesyncevent, event);
    return 1;
}

static void dropfreesyncevent(void)
{
    HANDLE event = InterlockedExchangePointer(&freesyncevent, NULL);
    InterlockedExchangePointer(&timing->freesyncevent, NULL);
    if (event)
        CloseHandle(event);
}

/* ---- start ---- */

int prepareretrace(HWND owner, retracecallbackfn callback, IDirect3DDevice9 *device,
                   IDirectDraw2 *directdraw2, const char *drivername, videomode mode,
                   timingrec *timingrecord, retracestats *statsrecord, int ez, int automatic)
{
    retraceowner = owner;
    timing = timingrecord;
    stats = statsrecord;
    rasterdevice = device;
    rasterdirectdraw = directdraw2;
    freesync = mode.freesync;
    if (ez && automatic) {
        stats->relaxedrt = 1;
        estimateonly = 0;
    } else {
        estimateonly = ez;
    }
    stats->warningshown = 0;
    if (!estimateonly) {
        int inblank;
        HRESULT hr = pollblank(&inblank);
        if (hr != S_OK) {
            msgbox(owner, errorcaption,
                   "Get Vertical Blank Status failed %s\nRistel and VORN will not be capable "
                   "of using this video card",
                   dderror(hr));
            return 0;
        }
    }
    if (!settiming(drivername, &mode, automatic))
        return 0;
    if (freesync && !makefreesyncevent())
        return 0;
    InterlockedExchange(&retracecount, 0);
    InterlockedExchange(&stats->extrapolated, 0);
    InterlockedExchange(&stats->extrapolatedinarow, 0);
    InterlockedExchange(&stats->shiftevents, 0);
    linesgiven = 0;
    readingline = -1;
    phaseline = -1;
    lastretrace = retraceclock();
    retracecallback = callback ? callback : nullretracecallback;
    InitializeCriticalSection(&retracelock);
    InitializeCriticalSection(&retracetimelock);
    retracelocksalive = 1;
    retraceprepared = 1;
    InterlockedExchange(&retracerunning, 1);
    return 1;
}

static unsigned __stdcall retracethread(void *unused)
{
    if (retracethreadstart)
        retracethreadstart();
    InterlockedExchange(&threadstartdone, 1);
    retracesync();
    while (retracerunning)
        retracestep();
    return 0;
}

/* The thread's start hook may flip the display: nothing may be drawn into
   a back buffer until it is done. */
static void awaitthreadstart(void)
{
    if (!retracethreadstart)
        return;
    DWORD until = GetTickCount() + THREADSTARTWAIT;
    while (!InterlockedCompareExchange(&threadstartdone, 0, 0)
           && (LONG)(until - GetTickCount()) > 0)
        Sleep(1);
}

int startretrace(HWND owner, int priority, retracecallbackfn callback,
                 IDirect3DDevice9 *device, IDirectDraw2 *directdraw2,
                 const char *drivername, videomode mode, timingrec *timingrecord,
                 retracestats *statsrecord, int ez, int automatic)
{
    if (retracerunning)
        return 1;
    if (retraceprepared)        /* a thread that stopped itself is reaped first */
        stopretrace();
    if (!prepareretrace(owner, callback, device, directdraw2, drivername, mode, timingrecord,
                        statsrecord, ez, automatic))
        return 0;
    /* Started suspended, so that a stop asked for from its first callback
       already knows it is the thread's own. */
    unsigned id;
    uintptr_t thread =
        _beginthreadex(NULL, RETRACESTACK, retracethread, NULL, CREATE_SUSPENDED, &id);
    if (!thread) {
        msgbox(owner, errorcaption, "Could not create Vertical Retrace Thread");
        InterlockedExchange(&retracerunning, 0);
        stopretrace();
        return 0;
    }
    retracethreadhandle = (HANDLE)thread;
    retracethreadid = id;
    BOOL prioritised = SetThreadPriority(retracethreadhandle, priority);
    DWORD error = GetLastError();
    InterlockedExchange(&threadstartdone, 0);
    ResumeThread(retracethreadhandle);
    awaitthreadstart();
    if (!prioritised)
        msgbox(owner, failurecaption, "Could not set Retrace Thread Priority [%d]", (int)error);
    return 1;
}

/* ---- the thread ---- */

void retracesync(void)
{
    tickperiod = freesync ? 1.0 : retraceperiod;
    freesyncwait = (DWORD)(int)(retraceperiod + 1.0);
    /* EZ mode polls nothing at all: its raster status may not work. */
    if (!freesync && !estimateonly)
        syncvblank();
    double now = retraceclock();
    EnterCriticalSection(&retracetimelock);
    lastretrace = now;
    LeaveCriticalSection(&retracetimelock);
    timing->starttime = now;
    startms = (int)now;
    consecutive = 0;
    previousextrapolated = 0;
}

/* Sleeps until shortly before the next retrace and polls for it; 1 when
   the retrace was not seen. */
static int waitfortick(void)
{
    if (freesync)
        return WaitForSingleObject(freesyncevent, freesyncwait) == WAIT_FAILED;
    int ms = (int)(lastretrace + worksleep - retraceclock());
    stats->lastsleep = ms;
    if (ms > 0)
        retracesleep((DWORD)ms);
    return estimateonly ? 0 : waitretrace();
}

/* A stall of over a second (once the clock has run a while) or a request
   relaxes polling: first to 1 ms, then doubling; past half a period a
   request drops back to unrelaxed polling and a stall leaves estimates
   alone. */
static void relaxpolling(int requested)
{
    if (stats->relaxedrt == 0) {
        stats->relaxedrt = 1;
    } else {
        stats->relaxedrt *= 2;
        if (stats->relaxedrt > tickperiod / 2) {
            if (requested) {
                stats->relaxedrt = 0;
            } else {
                estimateonly = 1;
                worksleep = (INT32)tickperiod;
                workthreshold = tickperiod;
            }
        }
    }
    InterlockedExchange(&stats->relaxrequests, 0);
}

/* The stamp of a retrace seen: the clock now, or, where the raster tells
   scan lines and the thread was held up after its last poll, what that
   poll showed: the end the scan line tells (the blank's end seen), or
   the poll's own time (the blank seen, when polling is relaxed). */
static double seenstamp(void)
{
    double now = retraceclock();
    if (!linesgiven || !readingtimely)
        return now;
    if (readinginblank)
        return readingtime;
    double end = blankendfromline();
    if (end > 0 && end < now && now - end < retraceperiod / 2)
        return end;
    return now;
}

/* A counted but unseen retrace moved onto the blank grid the latest timely
   scan line tells (one read in the last few periods, whichever wait it
   came from): the blank end nearest the prediction, or the one before it
   when that is still to come, and always after the last stamp.  The count
   is not touched: only the phase that a late stamp before it had carried
   on.  The prediction as it is where no line was read. */
static double rephase(double pred, double now)
{
    if (phaseline < 0 || freesync || now - phasetime > PHASEAGE * tickperiod)
        return pred;
    double end = blankendat(phaseline, phasetime);
    if (end <= 0)
        return pred;
    double t = end + floor((pred - end) / tickperiod + 0.5) * tickperiod;
    if (t > now)
        t -= tickperiod;
    return t > lastretrace ? t : pred;
}

/* The time of a retrace that was not seen: the predicted one, moved on by
   every whole period that has passed since. */
static double extrapolate(void)
{
    double pred = lastretrace + tickperiod;
    double now = retraceclock();
    int requested = stats->relaxrequests > 0;
    if ((now > STALLGRACE && now > pred + STALLLATE) || requested)
        relaxpolling(requested);
    int anymissed = 0;
    while (now > pred + tickperiod) {
        pred += tickperiod;
        InterlockedIncrement(&stats->missedperiods);
        anymissed = 1;
    }
    if (previousextrapolated) {
        InterlockedIncrement(&stats->extrapolatedinarow);
        consecutive++;
    }
    if (!freesync && consecutive > RESYNCRUN * (stats->relaxedrt + 1)) {
        consecutive = 0;
        anymissed = 1;
        syncvblank();
    }
    if (anymissed)
        InterlockedIncrement(&stats->shiftevents);
    previousextrapolated = 1;
    InterlockedIncrement(&stats->extrapolated);
    return rephase(pred, now);
}

static void countretrace(double t)
{
    EnterCriticalSection(&retracelock);
    EnterCriticalSection(&retracetimelock);
    lastretrace = t;
    LeaveCriticalSection(&retracetimelock);
    if (freesync)
        InterlockedExchange(&retracecount, (LONG)((int)t - startms));
    else
        InterlockedIncrement(&retracecount);
    LeaveCriticalSection(&retracelock);
}

void retracestep(void)
{
    int timedout = waitfortick();
    double t;
    if (estimateonly) {
        t = lastretrace + tickperiod;   /* the period; a ms under FREESYNC */
    } else if (!timedout && stats->relaxrequests <= 0) {
        t = seenstamp();
        consecutive = 0;
        previousextrapolated = 0;
    } else {
        t = extrapolate();
    }
    countretrace(t);
    retracecallback();
}

/* ---- stop ---- */

static void reapthread(void)
{
    if (!retracethreadhandle)
        return;
    if (!endthread(&retracethreadhandle, THREADSTOPWAIT))
        msgbox(retraceowner, errorcaption,
               "Retrace Thread did not self terminate and is still extant");
    retracethreadid = 0;
}

void stopretrace(void)
{
    if (!retraceprepared)
        return;
    InterlockedExchange(&retracerunning, 0);
    if (freesync && freesyncevent)
        SetEvent(freesyncevent);
    /* A box shown from the thread's own callback: the thread ends when the
       callback returns, and the run loop reaps it. */
    if (retracethreadhandle && GetCurrentThreadId() == retracethreadid)
        return;
    reapthread();
    lastretrace = 0;
    retracelocksalive = 0;
    DeleteCriticalSection(&retracetimelock);
    DeleteCriticalSection(&retracelock);
    if (freesync)
        dropfreesyncevent();
    retraceprepared = 0;
}
