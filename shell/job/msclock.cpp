/*
 * msclock.cpp: the run's millisecond clock, the 1 ms dispatcher of timed
 * actions, the polled devices' wake-ups and the locked doubles.
 *
 * Threads: the timebase is set on the main thread at the start of a run,
 * before any other thread of the run reads the clock; mstime is then safe
 * everywhere.  millisecondcallback runs on the multimedia timer's thread.
 * Producers of dispatch entries run on any thread (retrace, main, device
 * and the timer thread itself).
 *
 * Guards: dispatchlist and eventlist are appended with buildtbl's
 * interlocked link and never shrink during a run.  An entry's code is the
 * only word producers and the timer share: a producer claims a free entry
 * (code 0) by compare-and-exchange to dispatchclaimed, fills it, and
 * publishes it by an interlocked store of its code; the timer skips claimed
 * entries, reads due time and data only after it saw a code above 0, and
 * frees the entry by an interlocked store of 0.  Poll countdowns change
 * only by interlocked operations.  callbackbusy keeps the callback from
 * running twice at once.  The tables are freed by freedispatchtables when
 * no timer runs.
 */
#include "shell/job/msclock.h"
#include "shell/job/benchhook.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"
#include "common/tables.h"
#include "itemlang/keywords.h"
#include "itemlang/paramline.h"
#include "input/capture.h"
#include "input/diooutput.h"
#include "input/tcpip.h"
#include "present/retraceclock.h"
#include "present/timingdiag.h"

#include <math.h>
#include <stdlib.h>

#define dispatchclaimed (-1)    /* being written by its producer */
#define FIFOENTRYSIZE 16
#define FIFODEFAULT 16

dispatchentry *dispatchlist;
pollevent *eventlist;
void *pollingfifo;
int fifoentries;
volatile LONG callbackoverruns;

static LONGLONG timebasestart;
static double countspermillisecond;     /* 0 until a timebase is set */
static int mstimerrunning;
static UINT mstimerid;
static volatile LONG callbackbusy;
static double lastticktime;

int inittimebase(HWND owner)
{
    LARGE_INTEGER frequency, now;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0) {
        msgbox(owner, errorcaption,
               "Timebase query failure.\nThis program requires a high performance timer, "
               "typically found\non Pentium (or superior) class processors.");
        return 0;
    }
    countspermillisecond = (double)frequency.QuadPart / 1000.0;
    QueryPerformanceCounter(&now);
    timebasestart = now.QuadPart;
    return 1;
}

void timebase(LONGLONG *start, double *countsperms)
{
    *start = timebasestart;
    *countsperms = countspermillisecond;
}

double mstime(void)
{
    if (countspermillisecond == 0)
        return 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)(now.QuadPart - timebasestart) / countspermillisecond;
}

int startmstimer(HWND owner, LPTIMECALLBACK callback)
{
    if (mstimerrunning)
        return 1;
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
        msgbox(owner, errorcaption, "Cannot get multimedia timer capabilities");
        return 0;
    }
    if (timeBeginPeriod(1) != TIMERR_NOERROR)
        msgbox(owner, errorcaption,
               "Cannot set multimedia timer capabilities for 1 msec callback\nSystem reports "
               "minimum interval is %d msecs\nCheck your batteries maybe?",
               (int)caps.wPeriodMin);
    benchstamp(bp_timerstart, 0, 0);
    /* A synchronous kill: timeKillEvent returns only once a callback in
       progress has finished, so the dispatch tables can be freed after
       stopmstimer without the timer thread still walking them. */
    mstimerid = timeSetEvent(caps.wPeriodMin, 0, callback, 0,
                             TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (!mstimerid) {
        benchstamp(bp_timerstop, 0, 0);
        timeEndPeriod(1);
        msgbox(owner, errorcaption, "Cannot create millisecond callback");
        return 0;
    }
    mstimerrunning = 1;
    return 1;
}

void stopmstimer(void)
{
    if (!mstimerrunning)
        return;
    timeKillEvent(mstimerid);
    benchstamp(bp_timerstop, 0, 0);
    timeEndPeriod(1);
    mstimerrunning = 0;
}

/* ---- queuing ---- */

static int claimentry(dispatchentry *entry)
{
    return InterlockedCompareExchange(&entry->code, dispatchclaimed, 0) == 0;
}

static dispatchentry *claimfreeentry(void)
{
    for (dispatchentry *e = dispatchlist; e; e = e->next)
        if (e->code == 0 && claimentry(e))
            return e;
    return NULL;
}

void adddispatch(int code, double due, void *data)
{
    dispatchentry *entry;
    /* A new entry is visible to other producers as soon as it is linked, so
       it is claimed like any other; one taken first means another try. */
    while (!(entry = claimfreeentry())) {
        dispatchentry *fresh = (dispatchentry *)buildtbl(&dispatchlist, sizeof(dispatchentry));
        if (!fresh) {
            joberror("Error building dispatch table");
            return;
        }
        if (claimentry(fresh)) {
            entry = fresh;
            break;
        }
    }
    entry->data = data;
    entry->due = due;
    InterlockedExchange(&entry->code, code);
}

static int atleastone(int ticks)
{
    return ticks < 1 ? 1 : ticks;
}

int addsamplerevent(int idle, int awaited, HANDLE *event, void (*sampler)(double), int fifosize)
{
    pollevent *poll = (pollevent *)buildtbl(&eventlist, sizeof(pollevent));
    if (!poll) {
        msgbox(boxowner, errorcaption, "Error building event table");
        return 0;
    }
    poll->wakeevent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!poll->wakeevent) {
        msgbox(boxowner, errorcaption, "Error building event");
        return 0;
    }
    *event = poll->wakeevent;
    if (sampler) {
        int entries = fifosize == -1 ? FIFODEFAULT : fifosize;
        pollingfifo = calloc((size_t)(entries > 0 ? entries : 1), FIFOENTRYSIZE);
        if (!pollingfifo) {
            msgbox(boxowner, errorcaption, "Error polling fifo of %d entries", entries);
            return 0;
        }
        fifoentries = entries;
        poll->sampler = sampler;
    }
    /* A zero interval would reload a zero countdown and divide by it. */
    poll->idleinterval = atleastone(idle);
    poll->awaitinterval = atleastone(awaited);
    poll->countdown = poll->idleinterval;
    poll->fifocountdown = poll->idleinterval;
    return 1;
}

int addevent(int idle, int awaited, HANDLE *event)
{
    return addsamplerevent(idle, awaited, event, NULL, 0);
}

void freedispatchtables(void)
{
    /* A SEND text whose retrace never came is owned by its entry. */
    for (dispatchentry *e = dispatchlist; e; e = e->next)
        if (e->code == dc_tcpiptext)
            free(e->data);
    freetbl(&dispatchlist);
    freetbl(&eventlist);
    free(pollingfifo);
    pollingfifo = NULL;
    fifoentries = 0;
}

/* ---- the tick ---- */

static void clockon(double due)
{
    if (!(job.methodofdisplay & md_acousticcontrol)) {
        if (job.clockonkind == kw_continueclockon) {
            EnterCriticalSection(&job.clockonlock);
            job.clockontime += fabs(job.lastrt);
            LeaveCriticalSection(&job.clockonlock);
        } else {
            lockedsetdouble(&job.clockonlock, &job.clockontime, due);
        }
        benchstamp(bp_clockon, 0, 0);
    }
    setjobstatus(js_awaitresponse);
    if ((job.recordvocalon || job.zeriduzadeon)
        && !(job.methodofdisplay & md_suppressaudiocapture)) {
        InterlockedExchange(&job.voxtriggered, 0);
        if (captureevent)
            SetEvent(captureevent);
    }
    for (pollevent *p = eventlist; p; p = p->next)
        InterlockedExchange(&p->countdown, 1);
    if (job.recordclockontimeevent)
        SetEvent(job.recordclockontimeevent);
}

static void runentry(int code, double due, void *data)
{
    switch (code) {
    case dc_clockon:
        clockon(due);
        break;
    case dc_output:
        if (job.piooutput)
            job.piooutput(*(int *)data);
        if (job.revertpulse)
            adddispatch(dc_restingoutput, mstime() + job.revertdelay, NULL);
        break;
    case dc_setevent:
        SetEvent(*(HANDLE *)data);
        break;
    case dc_restingoutput:
        if (job.piooutput)
            job.piooutput(job.pioresting);
        break;
    case dc_closeoutput:
        closedriverlinxoutput();
        break;
    case dc_tcpiptext:
        benchstamp(bp_tcpipdue, due, 0);
        tcpiphandover((char *)data);
        break;
    default:
        joberror("unknown dispatch %d", code);
        break;
    }
}

/* The earliest entry due by now; on equal times the later-listed one. */
static dispatchentry *nextdue(double now)
{
    dispatchentry *best = NULL;
    for (dispatchentry *e = dispatchlist; e; e = e->next)
        if (e->code > 0 && e->due <= now && (!best || e->due <= best->due))
            best = e;
    return best;
}

static void dispatchdue(double now)
{
    dispatchentry *e;
    while ((e = nextdue(now)) != NULL) {
        runentry((int)e->code, e->due, e->data);
        InterlockedExchange(&e->code, 0);
    }
}

static void pollwakeups(double now)
{
    for (pollevent *p = eventlist; p; p = p->next) {
        if (InterlockedDecrement(&p->countdown) > 0)
            continue;
        int interval = atleastone(job.jobstatus == js_awaitresponse ? p->awaitinterval
                                                                     : p->idleinterval);
        InterlockedExchange(&p->countdown, interval);
        if (p->sampler) {
            p->sampler(now);
            if (InterlockedDecrement(&p->fifocountdown) > 0)
                continue;
            InterlockedExchange(&p->fifocountdown, (fifoentries / 3) / interval);
        }
        SetEvent(p->wakeevent);
    }
}

static void testmodesample(double now)
{
    int mode = job.testmode;
    if (mode == tm_callbacklatency || (mode == tm_callbacklatencyframes && job.framesoutstanding)
        || (mode == tm_callbacklatencyawait && job.jobstatus == js_awaitresponse))
        addtestmodesample(now - lastticktime);
    lastticktime = now;
}

void CALLBACK millisecondcallback(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1,
                                  DWORD_PTR dw2)
{
    if (InterlockedExchange(&callbackbusy, 1)) {
        InterlockedIncrement(&callbackoverruns);
        return;
    }
    double now = mstime();
    benchstamp(bp_tick, now, 0);
    testmodesample(now);
    if (freesyncevent)
        SetEvent(freesyncevent);
    dispatchdue(now);
    pollwakeups(now);
    if (job.testmode == tm_callbackduration)
        addtestmodesample(mstime() - now);
    InterlockedExchange(&callbackbusy, 0);
}

double lockedgetdouble(CRITICAL_SECTION *lock, const double *value)
{
    EnterCriticalSection(lock);
    double copy = *value;
    LeaveCriticalSection(lock);
    return copy;
}

void lockedsetdouble(CRITICAL_SECTION *lock, double *value, double newvalue)
{
    EnterCriticalSection(lock);
    *value = newvalue;
    LeaveCriticalSection(lock);
}
