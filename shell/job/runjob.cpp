/*
 * runjob.cpp: the run loop.  It sets a run up (its locks, the millisecond
 * clock and timer, the retrace thread, the cursor), steps the job over and
 * over, pumps messages in the states where that cannot delay frames or
 * response timing, answers the experimenter's Esc with the Save or Abort
 * question, and takes the run down again.
 *
 * Main thread only.  Owns jobrunning and escrequest (plain words: the
 * window procedures set escrequest from inside this loop's own pumping, on
 * the same thread) and the run's three locks, queuelock, lastpresentlock
 * and latenesslock: they are created before the timer and the retrace
 * thread start and deleted after both stopped.  jobstatus is read plainly
 * once per pass; other threads move it by interlocked exchange.
 */
#include "shell/job/runjob.h"
#include "input/pointer2d.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/job/msclock.h"
#include "shell/monitor.h"
#include "present/render.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "common/msgbox.h"
#include "present/timingdiag.h"
#include "itemlang/paramline.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/scheduler.h"
#include "present/sound.h"
#include "present/video.h"
#include "input/diooutput.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SYNTAXCHECKPERIOD 16.6  /* ms: the refresh period of a run without a display */
#define INACTIVESLEEP 100       /* ms per pass while the display window is inactive */
#define SAFEMODE_STEPALWAYS 1   /* SAFEMODE 1: pump before every step, Esc at once */

int jobrunning;
int escrequest;

CRITICAL_SECTION lastpresentlock;
CRITICAL_SECTION latenesslock;

void drainmessages(void)
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

/* ---- the run's locks ---- */

static void createrunlocks(void)
{
    InitializeCriticalSection(&queuelock);
    InitializeCriticalSection(&lastpresentlock);
    InitializeCriticalSection(&latenesslock);
    queuelockalive = 1;
}

static void deleterunlocks(void)
{
    queuelockalive = 0;
    DeleteCriticalSection(&latenesslock);
    DeleteCriticalSection(&lastpresentlock);
    DeleteCriticalSection(&queuelock);
}

/* ---- RelaxedRT ---- */

/* The stored value is halved: the retrace thread relaxes it again when
   polling proves too eager. */
static void loadrelaxedrt(void)
{
    char value[REGVALUELEN];
    if (!getregstring(boxowner, RELAXEDRTKEY, value))
        return;
    int relaxed = atoi(value);
    retracetiming.stats.relaxedrt = relaxed > 1 ? relaxed / 2 : relaxed;
}

static void storerelaxedrt(void)
{
    int relaxed = retracetiming.stats.relaxedrt;
    if (relaxed > 0) {
        char value[16];
        snprintf(value, sizeof value, "%d", relaxed);
        setregstring(boxowner, RELAXEDRTKEY, value);
    } else {
        RegDeleteKeyA(HKEY_CURRENT_USER, RELAXEDRTKEY);
    }
}

/* ---- start and end of a run ---- */

/* Starts the run once the clock and timer run: display, retrace thread,
   frame lists, cursor; 0 when the retrace thread did not start (the job
   is then aborted). */
static int startrun(void)
{
    EnterCriticalSection(&lastpresentlock);
    lastpresenttime = 0;
    LeaveCriticalSection(&lastpresentlock);
    memset(&retracetiming, 0, sizeof retracetiming);
    loadrelaxedrt();
    if (!syntaxcheck) {
        clearsurfaces(0, 0);
        warmupdisplay();
        retracethreadstart = warmuppresentingthread;
        int priority = timecriticalretrace ? THREAD_PRIORITY_TIME_CRITICAL
                                           : THREAD_PRIORITY_ABOVE_NORMAL;
        int started = startdisplayretrace(priority);
        endwarmup();
        if (!started) {
            abortjob();
            return 0;
        }
    } else {
        retracetiming.period = SYNTAXCHECKPERIOD;
    }
    resetframelists();
    if (!syntaxcheck) {
        flipchainround();
        reportflipwarmup();
    }
    if (!preservevm) {
        cursorcount--;
        ShowCursor(FALSE);
    }
    if (job.clipcursor && !ClipCursor(&job.cliprect)) {
        diaglog("Clip cursor region in 2D input device failed");
        setjobstatus(js_finished);
    }
    InterlockedExchange(&job.requestflag, 1);
    preservevm = 0;
    return 1;
}

/* Undoes startrun: only after a run that fully started. */
static void endrun(void)
{
    if (job.clipcursor)
        ClipCursor(NULL);
    stopretrace();
    if (!preservevm) {
        cursorcount++;
        ShowCursor(TRUE);
    }
    freeframelists();
}

/* ---- Esc ---- */

static int askexperimenter(const WCHAR *text, const WCHAR *caption, UINT style)
{
    return msgboxshow(boxowner, text, caption, style);
}

/* A completed job in state 11 may be saved; anything else may be
   aborted.  No leaves the job where it was. */
static void askaboutjob(void)
{
    if (job.jobstatus == js_finished && job.jobcompleted) {
        if (askexperimenter(L"Save the Data?", L"Save?", MB_YESNO | MB_ICONQUESTION) == IDYES)
            stopjob();
        else
            abortjob();
        return;
    }
    if (askexperimenter(L"Abort the Job?", L"Abort?", MB_YESNO | MB_ICONERROR) == IDYES)
        abortjob();
    else if (!secondarydisplay)
        clearsurfaces(0, 0);
}

/* The box must be seen: the display goes windowed and the cursor shows;
   afterwards the cursor count is put back exactly where it was. */
static void honourescape(void)
{
    escrequest = 0;
    endflash();
    clearsurfaces(0, 0);
    resetdevice(1);
    frontwindow = boxowner;
    int found = cursorcount;
    if (found < 0) {
        while (cursorcount <= 0) {
            cursorcount++;
            ShowCursor(TRUE);
        }
    }
    if (job.clipcursor)
        ClipCursor(NULL);
    askaboutjob();
    if (job.clipcursor)
        ClipCursor(&job.cliprect);
    while (cursorcount > found) {
        cursorcount--;
        ShowCursor(FALSE);
    }
    frontwindow = displaywnd;
}

static int escapedue(void)
{
    if (!escrequest)
        return 0;
    if (job.safemode & SAFEMODE_STEPALWAYS)
        return 1;
    return job.framesoutstanding <= 0 && !soundsbusy();
}

/* ---- one pass ---- */

static void step(void)
{
    if (!(job.safemode & SAFEMODE_STEPALWAYS) && displayactive) {
        jobstep();
        return;
    }
    drainmessages();
    if (displayactive || syntaxcheck || job.jobstatus == js_finished)
        jobstep();
    else
        Sleep(INACTIVESLEEP);
}

static void images(void)
{
    if (!(displayactive || syntaxcheck) || job.jobstatus == js_stopped)
        return;
    if (job.displaydirty & dd_video)
        servicedigitalvideo();
    else
        moveimages();
}

/* Pumping waits while frame preparation or response timing needs the
   thread: under RS or a delay mode while an item is prepared, and while
   frames are still shown unless pointer or typed input needs the window. */
static int pumpsafe(LONG state)
{
    switch (state) {
    case js_prepareitem:
        return !(job.methodofdisplay & md_requestscheduled) && job.delaymode == 0;
    case js_awaitresponse:
        return !(job.framesoutstanding > 0 && !mouse2d.load() && !touch2d.load()
                 && job.proseactive == 0);
    default:
        return 1;
    }
}

/* While the loop may not pump, it still looks into the message queue
   once per pass, dispatching nothing.  Under Wine the window thread
   reads the X server's events only inside the message functions: without
   this look, key presses wait for the next pump before DirectInput sees
   them, and the display window's new size and mapping after the switch
   to full screen land late, so the first frames of a run are presented
   into a window the screen does not show yet.  On Windows it returns at
   once. */
static void peekwithoutdispatch(void)
{
    MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_ALLINPUT);
}

/* A job run from the command line, or one that chained another item
   file, ends without waiting for the experimenter. */
static int endsunattended(void)
{
    return runfileoverride != NULL || chainedfile[0] != 0;
}

/* The loop's handling by state after the step; 1 to leave the loop. */
static int afterstep(LONG state)
{
    switch (state) {
    case js_stopped:
        return 1;
    case js_ntnquery:
        if (monitorconnected())
            pollmonitor();
        break;
    case js_finished:
        if (endsunattended()) {
            if (job.jobcompleted)
                stopjob();
            else
                abortjob();
            return 1;
        }
        break;
    }
    if (pumpsafe(state))
        drainmessages();
    else
        peekwithoutdispatch();
    return 0;
}

static void loop(void)
{
    int leave;
    do {
        step();
        images();
        leave = afterstep(job.jobstatus);
        if (!leave && escapedue())
            honourescape();
    } while (!leave);
}

void runjob(void)
{
    jobrunning = 1;
    escrequest = 0;
    createrunlocks();
    if (!inittimebase(boxowner) || !startmstimer(boxowner, millisecondcallback)) {
        abortjob();
    } else {
        if (startrun()) {
            loop();
            endrun();
        }
        storerelaxedrt();
        closepiooutput();
        stopmstimer();
        freetestmodehistogram();
    }
    jobrunning = 0;
    deleterunlocks();
}
