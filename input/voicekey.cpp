/*
 * voicekey.cpp: the ZeriduzADE voice key's settings and its thread, which
 * serves both the zeriduzade and the recordvocal device (see voicekey.h).
 *
 * Once per wake the thread takes the bytes captured since the item's start
 * mark (input/capture.h) up to the read position, in one or two pieces of
 * the ring; it scans them until the voice key fires once for the item,
 * appends them to the recording, and advances the start.  After the item
 * (the job has left state 6 and captureendtime has passed) it takes a
 * last time for the recording only, until the recording reaches its end,
 * and then tells the capture that the item's recording is complete.
 *
 * Threads: the voice-key thread (voxstep), woken through voxevent every
 * capturepoll ms while a response is awaited, by dispatch code 3 at the
 * end of an item's capture and by the main thread's waits; the main thread
 * starts and stops it.  voxtriggered, voxreload and the monitor counters
 * change by interlocked operations only; captureendtime and clockontime
 * are used under their own locks, one at a time; signalresponse is called
 * with no lock held.
 */
#include "input/voicekey.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "input/voxwindow.h"
#include "itemlang/counters.h"
#include "shell/job/benchhook.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "common/endthread.h"
#include "common/errtext.h"

#include <dsound.h>
#include <stdio.h>

#define DEFAULTPOLL 100
#define RECORDSLACK 2000        /* ms a recording may take past its end to arrive */
#define VOXBEEPAFTER 2          /* ms after a firing without recording */

const char *const voxkeys[vk_count] = {
    VORNKEY "ZeriduzADE_Threshold",      VORNKEY "ZeriduzADE_Enhanced",
    VORNKEY "ZeriduzADE_WindowDuration", VORNKEY "ZeriduzADE_SibThreshold",
    VORNKEY "ZeriduzADE_HighFreqFilter", VORNKEY "ZeriduzADE_Zoom",
};
const int voxdefaults[vk_count] = {10000, 0, 30, 10000, 0, 1};

static inputdevice *voxdevice;

/* ---- settings ---- */

void readvoxsetting(int index, int *value)
{
    char text[REGVALUELEN];
    if (!getregstring(boxowner, voxkeys[index], text))
        return;
    int read;
    if (sscanf(text, "%d", &read) != 1 || (index == vk_windowduration && read < 0))
        read = voxdefaults[index];
    *value = read;
}

unsigned long long voxwindowsamples(DWORD rate, int ms)
{
    return ms > 0 ? (unsigned long long)rate * (unsigned)ms / 1000 : 0;
}

/* 1, or 0 after the window could not be had. */
static int reloadsettings(voxthread *s)
{
    for (int i = 0; i < vk_zoom; i++)
        readvoxsetting(i, &s->settings[i]);
    unsigned long long n = s->settings[vk_enhanced]
                               ? voxwindowsamples(s->rate, s->settings[vk_windowduration])
                               : 0;
    voxcounts *counts = allocvoxwindow(boxowner, n, s->settings[vk_highfreqfilter]);
    /* An enhanced window of 0 samples stays empty: it never fires. */
    s->window = s->settings[vk_enhanced] ? counts : NULL;
    return counts != NULL;
}

void initvoxthread(voxthread *s, const char *pressname)
{
    for (int i = 0; i < vk_count; i++)
        s->settings[i] = voxdefaults[i];
    s->window = NULL;
    s->rate = CAPTURERATE;
    s->pressname = pressname;
    s->itemsamples = 0;
    DWORD start;
    s->itemmark = s->donemark = capturemarkof(&start);
    s->flush = 0;
    s->lasttake = 0;
}

/* ---- the scan ---- */

/* Raises a monitor counter to value when it is larger. */
static void raisecounter(counternode *counter, long long value)
{
    if (!counter)
        return;
    LONG target = value > 0x7FFFFFFF ? 0x7FFFFFFF : (LONG)value;
    volatile LONG *word = (volatile LONG *)&counter->value;
    LONG seen = *word;
    while (target > seen) {
        LONG before = InterlockedCompareExchange(word, target, seen);
        if (before == seen)
            break;
        seen = before;
    }
}

static int above(unsigned long long value, int threshold)
{
    /* A negative threshold never fires. */
    return threshold >= 0 && value > (unsigned long long)threshold;
}

/* The index of the firing sample in the piece, or -1. */
static long scanpiece(voxthread *s, const short *samples, DWORD count)
{
    for (DWORD i = 0; i < count; i++) {
        int x = samples[i];
        if (s->window) {
            voxwindowsample(x);
            raisecounter(job.voxlevelcounter, (long long)s->window->sum);
            raisecounter(job.voxsibcounter, s->window->extrema);
            if (above(s->window->sum, s->settings[vk_threshold])
                || above(s->window->extrema, s->settings[vk_sibthreshold]))
                return (long)i;
        } else {
            unsigned m = x < 0 ? (unsigned)-x : (unsigned)x;
            raisecounter(job.voxlevelcounter, m);
            if (above(m, s->settings[vk_threshold]))
                return (long)i;
        }
    }
    return -1;
}

/* The response and the end of the item's capture: clock on + the offset
   in whole ms (+ the record time). */
static void fire(voxthread *s, unsigned long long offset, double now)
{
    InterlockedExchange(&job.voxtriggered, 1);
    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    unsigned long long ms = offset * 1000 / s->rate;
    if (s->pressname)
        signalresponse(s->pressname, clockon + (double)ms);
    benchstamp(bp_voxfired, clockon + (double)offset * 1000 / s->rate, now);
    double end;
    if (!job.recordvocalon)
        end = now + VOXBEEPAFTER;
    else if (job.recordtime > 0)
        end = clockon + (double)(ms + (unsigned long long)job.recordtime);
    else
        end = clockon + job.timelimit;
    lockedsetdouble(&job.captureendlock, &job.captureendtime, end);
    /* after this, the thread wakes when the item's capture is over */
    adddispatch(dc_setevent, end, &job.voxevent);
}

/* ---- one wake ---- */

/* The item is over and its recording is complete (or not wanted). */
static void finishitem(voxthread *s, LONG mark)
{
    s->flush = 0;
    s->donemark = mark;
    finishrecording(mark);
}

/* Where the item stands at this wake: 0 nothing to take, 1 take.  *end:
   the item's captureendtime. */
static int itemstate(voxthread *s, LONG mark, double now, double *end)
{
    int open = mark != s->donemark;
    if (open && mark != s->itemmark) {
        /* a new item's mark: its recording and its count start here */
        s->itemmark = mark;
        s->itemsamples = 0;
        s->flush = 0;
        s->lasttake = lockedgetdouble(&job.clockonlock, &job.clockontime);
        resetvoxwindow();
        restartrecording();
    }
    *end = lockedgetdouble(&job.captureendlock, &job.captureendtime);
    if (job.jobstatus != js_awaitresponse && now > *end) {
        if (!open)
            return 0;
        if (!s->flush) {
            resetvoxwindow();
            s->itemsamples = 0;
        }
        if (!job.recordvocalon) {
            finishitem(s, mark);
            return 0;
        }
        s->flush = 1;
    }
    return open;
}

/* After a flushing wake: the recording is complete when it reached its
   end, or when the rest never came (it ends with what there is). */
static void flushed(voxthread *s, LONG mark, int complete, double now, double end)
{
    if (s->flush && (complete || now > end + RECORDSLACK))
        finishitem(s, mark);
}

int voxstep(voxthread *s, double now)
{
    if (InterlockedExchange(&job.voxreload, 0) && !reloadsettings(s))
        return 0;
    DWORD status = 0;
    HRESULT hr = capturebuffer->GetStatus(&status);
    if (FAILED(hr)) {
        posterror("zeriduzade: GetStatus Failed %s", dserror(hr));
        return 0;
    }
    DWORD start;
    LONG mark = capturemarkof(&start);
    double end;
    if (!itemstate(s, mark, now, &end))
        return 1;
    if (!(status & DSCBSTATUS_CAPTURING)) {
        s->itemsamples = 0;
        flushed(s, mark, 0, now, end);
        return 1;
    }
    DWORD capturepos = 0, readpos = 0;
    if (FAILED(hr = capturebuffer->GetCurrentPosition(&capturepos, &readpos))) {
        posterror("zeriduzade: GetCurrentPosition Failed %s", dserror(hr));
        return 0;
    }
    if (readpos == start) {
        flushed(s, mark, appendrecording(NULL, 0), now, end);
        return 1;
    }
    DWORD bytes = readpos > start ? readpos - start : capturebuffersize - start + readpos;
    /* Data that last longer than the item has run lie before the mark (the
       read position has not yet passed the capture position stamped at
       clock on). */
    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    if ((double)((unsigned long long)bytes * 1000 / (s->rate * CAPTUREBYTESPERSAMPLE))
        > now - clockon) {
        flushed(s, mark, appendrecording(NULL, 0), now, end);
        return 1;
    }
    /* A ring that went round unread has lost data: say so, since the
       samples counted then no longer match the time. */
    double ringms = (double)capturebuffersize * 1000 / (s->rate * CAPTUREBYTESPERSAMPLE);
    if (now - s->lasttake > ringms)
        diaglog("zeriduzade: capture buffer overrun, %.0f ms unread", now - s->lasttake);
    s->lasttake = now;
    void *piece[2] = {NULL, NULL};
    DWORD size[2] = {0, 0};
    if (FAILED(hr = capturebuffer->Lock(start, bytes, &piece[0], &size[0], &piece[1], &size[1],
                                        0))) {
        posterror("zeriduzade lock of %d bytes at %d Failed %s", (int)bytes, (int)start,
                  dserror(hr));
        return 0;
    }
    DWORD count[2] = {size[0] / CAPTUREBYTESPERSAMPLE, piece[1] ? size[1] / CAPTUREBYTESPERSAMPLE : 0};
    long index = -1;
    int firedpiece = 0;
    if (job.zeriduzadeon && !s->flush && !job.voxtriggered) {
        for (firedpiece = 0; firedpiece < 2 && index < 0; firedpiece++)
            index = scanpiece(s, (const short *)piece[firedpiece], count[firedpiece]);
        firedpiece--;
    }
    int complete = 0;
    if (job.recordvocalon) {
        complete = appendrecording(piece[0], size[0]);
        if (piece[1] && !complete)
            complete = appendrecording(piece[1], size[1]);
    }
    if (FAILED(hr = capturebuffer->Unlock(piece[0], size[0], piece[1], size[1]))) {
        posterror("zeriduzade Capture Buffer Unlock failed %s", dserror(hr));
        return 0;
    }
    if (!advancecapture(mark, readpos))
        return 1;               /* a new item began meanwhile: it starts afresh */
    if (s->flush) {
        flushed(s, mark, complete || !job.recordvocalon, now, end);
        return 1;
    }
    if (index >= 0) {
        unsigned long long offset = s->itemsamples + (firedpiece ? count[0] : 0) + (DWORD)index;
        s->itemsamples = offset;
        fire(s, offset, now);
    } else {
        s->itemsamples += count[0] + count[1];
    }
    return 1;
}

/* ---- the thread ---- */

unsigned __stdcall zeriduzade(void *argument)
{
    inputdevice *device = (inputdevice *)argument;
    voxthread s;
    initvoxthread(&s, device->buttons ? device->buttons->pressname : NULL);
    InterlockedExchange(&job.voxreload, 1);
    while (InterlockedCompareExchange(&device->running, 0, 0)) {
        if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
            posterror("zeriduzade() wfso failed");
            return 0;
        }
        /* after this, the main thread may release the capture */
        if (!InterlockedCompareExchange(&device->running, 0, 0) || !capturebuffer)
            return 0;
        double woke = mstime();
        int going = voxstep(&s, woke);
        benchstamp(bp_voxwoke, woke, 0);
        if (!going)
            return 0;
    }
    return 0;
}

/* ---- the device ---- */

void setvoicekeydevice(inputdevice *device)
{
    voxdevice = device;
}

void stopvoicekey(void)
{
    inputdevice *device = voxdevice;
    voxdevice = NULL;
    if (!device || !device->thread)
        return;
    InterlockedExchange(&device->running, 0);
    /* after this, the thread sees the cleared flag and ends */
    if (device->wake)
        SetEvent(device->wake);
    if (!endthread(&device->thread, THREADSTOPWAIT))
        diaglog("Wait for input thread to die failed");
}

/* The running thread's poll record gets the new interval. */
static int setvoxpoll(int poll)
{
    for (pollevent *event = eventlist; event; event = event->next)
        if (event->wakeevent == job.voxevent) {
            InterlockedExchange((volatile LONG *)&event->awaitinterval, poll);
            return 1;
        }
    msgbox(boxowner, errorcaption, "failed to find zeriduzadeevent");
    return 0;
}

int setupvoicekeycapture(const char *name, const int numbers[3], int given, int *running)
{
    int record = _stricmp(name, "recordvocal") == 0;
    int pollgiven = record ? given > 1 : given > 0;
    int poll = record ? numbers[1] : numbers[0];
    if (pollgiven && poll < 1) {
        /* the waits sleep this long: 0 or less would spin or never end */
        diaglog("Invalid poll interval <%d> for input device <%s>", poll, name);
        return 0;
    }
    if (record && given > 0)
        job.recordtime = numbers[0];
    job.capturepoll = pollgiven ? poll : job.capturepoll ? job.capturepoll : DEFAULTPOLL;
    if (record)
        job.recordvocalon = 1;
    else
        job.zeriduzadeon = 1;
    *running = voxdevice != NULL;
    /* The running thread must not meet the buffers being made again; it
       starts anew on the same device afterwards. */
    inputdevice *device = voxdevice;
    if (device)
        stopvoicekey();
    releasecapturebufferforsetup();
    if (!setupcapture())
        return 0;
    if (!device)
        return 1;
    if (!record && !setvoxpoll(job.capturepoll))
        return 0;
    if (!startinputthread(zeriduzade, device))
        return 0;
    voxdevice = device;
    return 1;
}
