/*
 * scheduler.cpp: the per-retrace scheduler (retracetick), the present of
 * one frame under either renderer (the device calls are textures.cpp's
 * draw and display.cpp's flip), and the ring of display errors.
 *
 * Threads: retracetick and presentframe run on the retrace thread;
 * presentframenow on the main thread while a video plays (the tick
 * presents nothing then).  The tick holds queuelock for its whole walk but
 * around the DirectDraw sleep before a flip; presentframe re-enters it for
 * the Direct3D draw and present and for recording a display error, so a
 * present never overlaps a change of the queue or a video texture
 * hand-over.  Queued flag words, the job's state words, the shift and
 * lateness counters and the display-error kinds change by interlocked
 * operations only; due ticks and repeat counters only under queuelock.
 * lastpresenttime is guarded by lastpresentlock and presentlateness by
 * latenesslock.
 *
 * Nothing here allocates on the retrace thread except a sleep-statistics
 * node under tm_sleepstats.
 */
#include "present/scheduler.h"
#include "present/displayrecords.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/nvapi.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/timingdiag.h"
#include "present/textures.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/tables.h"

#include <stdio.h>
#include <string.h>

#include "present/sound.h"

#define FLIPGIVEUP 100.0                /* ms of refused flips */
#define TESTCLEARCOLOUR 0xFF404040      /* tm_clearcolour */

displayerror displayerrors[DISPLAYERRORSLOTS];
sleepstatnode *sleepstats;

INT32 currenttick;
double tickretracetime;
double nextretracetime;
frameelem *currentframe;
volatile LONG shiftapplied;
INT32 lastshift;
volatile LONG devicelost;

double lastpresenttime;
double presentlateness;
volatile LONG latepresents;
double presentstartlateness;
volatile LONG latestshift;
volatile LONG shiftcount;

void (*presentseam)(void) = presentframe;
double (*retracetimeseam)(void) = lastretracetime;

/* How long the latest DirectDraw flips took, in ms; the retrace thread
   alone writes and reads them (its warm-up, then the tick). */
static double flipdurations[FLIPSAMPLES];
static int flipslot;

/* For the diagnostics: what the warm-up's flips took (its first, which
   pays for the thread's rendering context, apart), and the run's first
   FIRSTFLIPS flips with the lead each started by.  The retrace thread
   writes them; the main thread reads the warm-up's once startretrace has
   returned and the run's once firstflipcount says they are all there. */
#define FIRSTFLIPS 3
static double contextflip;
static double warmupflips[FLIPSAMPLES];
static int warmupflipcount;
static double roundflips[MAXBACKBUFFERS + 1];
static int roundflipcount;
static double firstflips[FIRSTFLIPS], firstleads[FIRSTFLIPS];
static volatile LONG firstflipcount;
static int firstflipsreported;

static volatile LONG tickhalted;
static volatile LONG tickthread;
static volatile LONG stereoreported;
static double teststamp;
static int testmodeseen;

int onretracethread(void)
{
    return tickthread != 0 && (DWORD)tickthread == GetCurrentThreadId();
}

void haltretracetick(void)
{
    InterlockedExchange(&tickhalted, 1);
}

void resumeretracetick(void)
{
    InterlockedExchange(&tickhalted, 0);
    InterlockedExchange(&tickthread, 0);
    InterlockedExchange(&stereoreported, 0);
}

static double tickperiod(void)
{
    return freesyncticks() ? 1.0 : retracetiming.period;
}

static void orflags(frameelem *e, LONG bits)
{
    InterlockedOr(&e->flags, bits);
}

static void clearflags(frameelem *e, LONG bits)
{
    InterlockedAnd(&e->flags, ~bits);
}

/* ---- display errors ---- */

static void copyframetext(char *dest, const frameelem *frame)
{
    size_t n = 0;
    if (frame && frame->text && frame->textlength > 0) {
        n = (size_t)frame->textlength;
        if (n > DISPLAYERRORTEXTLEN - 1)
            n = DISPLAYERRORTEXTLEN - 1;    /* the report shows the start */
        memcpy(dest, frame->text, n);
    }
    dest[n] = 0;
}

void queuedisplayerror(int itemnumber, frameelem *frame, int kind, double value)
{
    if (job.timecriticalonly && !(frame->flags & ff_timecritical))
        return;
    displayerror *slot = NULL;
    for (int i = 0; i < DISPLAYERRORSLOTS && !slot; i++)
        if (displayerrors[i].kind == de_free)
            slot = &displayerrors[i];
    if (!slot)
        return;
    copyframetext(slot->frametext, frame);
    slot->itemnumber = itemnumber;
    slot->value = value;
    slot->shift = shiftapplied ? lastshift : 0;
    slot->startlateness = presentstartlateness;
    presentstartlateness = 0;
    slot->retracecount = (INT32)retracecount;
    slot->time = mstime();
    InterlockedExchange(&slot->kind, kind);
}

/* ---- Direct3D drawing ---- */

/* ---- presentframe ---- */

static D3DCOLOR clearcolour(const frameelem *frame)
{
    if (job.testmode == tm_clearcolour)
        return TESTCLEARCOLOUR;
    return d3dcolour(frame->backgroundcolor);
}

/* One eye choice; 0 when it failed.  A failure is reported once, through
   the job's error, never as a box on this thread; from then on no eye is
   chosen again until the next run. */
static int selecteye(int eye)
{
    if (stereoreported)
        return 0;
    int status = nvstereosetactiveeye(job.stereohandle, eye);
    if (status == NVAPI_OK)
        return 1;
    if (InterlockedExchange(&stereoreported, 1) == 0)
        posterror("NvAPI_Stereo_SetActiveEye failed %s", nvapierror(status));
    return 0;
}

/* A pair draws its left eye from the partner, then selects the right eye
   for the present that follows; a left eye presented alone (no partner)
   draws itself.  The left eye's drawing result, or S_OK for a mono frame;
   0 in *ok when an eye could not be chosen. */
static HRESULT drawlefteye(frameelem *frame, int *ok)
{
    *ok = 0;
    if (frame->stereorole == sr_mono) {
        *ok = selecteye(nveye_mono);
        return S_OK;
    }
    if (!selecteye(nveye_left))
        return S_OK;
    frameelem *left = frame->stereorole == sr_righteye && frame->partner ? frame->partner : frame;
    HRESULT hr = rendertrianglesandtextures(0, &d3dcontext, &left->textures, clearcolour(left));
    *ok = selecteye(nveye_right);
    return hr;
}

/* Presents the frame; it then counts as presented even when the present
   failed.  A frame whose eye could not be chosen is not presented but is
   passed over all the same: the report waits for the main thread's next
   job step, which only comes once the item moves on, and then ends the
   job (a frame left due would hold the item, and the report, forever). */
static void presentdirect3d(frameelem *frame)
{
    EnterCriticalSection(&queuelock);
    HRESULT left = S_OK, hr = S_OK;
    if (job.stereo) {
        int ok;
        left = drawlefteye(frame, &ok);
        if (!ok) {
            LeaveCriticalSection(&queuelock);
            return;
        }
    }
    if (!(frame->stereorole == sr_righteye && FAILED(left)))
        hr = presenttrianglesandtextures(0, &d3dcontext, &frame->textures, clearcolour(frame));
    LeaveCriticalSection(&queuelock);
    if (isdevicelost(hr))
        InterlockedExchange(&devicelost, 1);
}

/* Flips until the flip is taken or refused for FLIPGIVEUP ms; the time
   spent on refusals. */
static double flipdirectdraw(void)
{
    double firstrefusal = 0, delay = 0;
    for (;;) {
        if (flipprimary() == S_OK)
            return delay;
        double now = mstime();
        if (firstrefusal == 0)
            firstrefusal = now > 0 ? now : 1e-9;
        delay = now - firstrefusal;
        if (delay >= FLIPGIVEUP)
            return delay;
    }
}

static void recordlatereturn(frameelem *frame, double start, double end, double flipdelay)
{
    EnterCriticalSection(&queuelock);
    if (flipdelay > 0)
        queuedisplayerror(job.itemnumber, frame, de_fliprefused, flipdelay);
    else if (!ezmode && start > nextretracetime)
        queuedisplayerror(job.itemnumber, frame, de_startedlate, start - nextretracetime);
    else if (!ezmode)
        queuedisplayerror(job.itemnumber, frame, de_returnedlate, end - nextretracetime);
    LeaveCriticalSection(&queuelock);
}

void presentframe(void)
{
    frameelem *frame = currentframe;
    double start = mstime();
    lockedsetdouble(&lastpresentlock, &lastpresenttime, nextretracetime);
    if (start >= nextretracetime) {
        presentstartlateness = start - nextretracetime;
        lockedsetdouble(&latenesslock, &presentlateness, presentstartlateness);
        InterlockedIncrement(&latepresents);
    }
    double flipdelay = 0;
    if (used3d) {
        presentdirect3d(frame);
    } else {
        flipdelay = flipdirectdraw();
    }
    if (job.testmode == tm_presentoffset)
        addtestmodesample(mstime() - tickretracetime);
    orflags(frame, ff_presented);
    double end = mstime();
    if (!(frame->flags & ff_nolatenesscheck) && end > nextretracetime)
        recordlatereturn(frame, start, end, flipdelay);
    if (job.testmode == tm_presentlength)
        addtestmodesample(end - start);
}

void presentframenow(frameelem *frame)
{
    currentframe = frame;
    nextretracetime = mstime() + retracetiming.period;
    presentframe();
}

/* ---- retracetick ---- */

static void testmodesamples(void)
{
    int mode = job.testmode;
    if (mode > 0) {
        double now = mstime();
        if ((mode == tm_ticktotick || mode == tm_tickstarts) && mode == testmodeseen
            && now > teststamp)
            addtestmodesample(now - teststamp);
        teststamp = now;
        testmodeseen = mode;
    }
    if (mode == tm_retracesleep)
        addtestmodesample(retracetiming.stats.lastsleep);
}

static void movedue(frameelem *from, int by)
{
    for (frameelem *e = from; e; e = e->next)
        e->duetick += by;
}

/* Missed retrace periods: the queue moves up by as many ticks. */
static void absorbshift(void)
{
    retracestats *stats = &retracetiming.stats;
    if (!stats->shiftevents)
        return;
    LONG s = InterlockedExchange(&stats->missedperiods, 0);
    for (frameelem *e = displayqueue; e; e = e->next)
        if (e->duetick > s)
            e->duetick -= s;
    InterlockedExchange(&stats->shiftevents, 0);
    lastshift = s;
    InterlockedExchange(&latestshift, s);
    InterlockedIncrement(&shiftcount);
    InterlockedExchange(&shiftapplied, 1);
}

/* A finished EXPIREIF frame whose button was pressed: what follows it
   moves up to the next retrace. */
static void expire(frameelem *e, LONG t)
{
    frameelem *next = e->next;
    if (!(e->flags & ff_expireif) || job.expireifkey != NULL || !next || (next->flags & ff_done))
        return;
    clearflags(e, ff_expireif);
    int d = next->duetick - t - 1;
    if (d > 0)
        movedue(next, -d);
}

/* Test mode 4: the measured length of one requested sleep. */
static void addsleepstat(int requested, double measured)
{
    sleepstatnode *n = sleepstats;
    while (n && n->requested != requested)
        n = n->next;
    if (!n) {
        n = (sleepstatnode *)buildtbl(&sleepstats, sizeof(sleepstatnode));
        if (!n) {
            InterlockedExchange((volatile LONG *)&job.testmode, tm_off);
            return;
        }
        n->requested = requested;
    }
    n->total += measured;
    n->count++;
}

void resetflipdurations(double firstflip)
{
    memset(flipdurations, 0, sizeof flipdurations);
    flipslot = 0;
    contextflip = firstflip;
    warmupflipcount = 0;
    roundflipcount = 0;
    InterlockedExchange(&firstflipcount, 0);
    firstflipsreported = 0;
}

void noteflipduration(double ms)
{
    flipdurations[flipslot] = ms;
    flipslot = (flipslot + 1) % FLIPSAMPLES;
}

void notewarmupflip(double ms)
{
    noteflipduration(ms);
    if (warmupflipcount < FLIPSAMPLES)
        warmupflips[warmupflipcount++] = ms;
}

/* Twice the longest of the latest flips: under Wine on a loaded machine
   one flip took 7 ms and the next 17. */
static double fliplead(void)
{
    double longest = 0;
    for (int i = 0; i < FLIPSAMPLES; i++)
        if (flipdurations[i] > longest)
            longest = flipdurations[i];
    return 2 * longest;
}

/* The durations as "1.23, 4.56" into text; the text. */
static const char *listdurations(char *text, size_t size, const double *ms, int n)
{
    size_t used = 0;
    text[0] = 0;
    for (int i = 0; i < n && used < size; i++) {
        int w = snprintf(text + used, size - used, "%s%.2f", i ? ", " : "", ms[i]);
        if (w < 0)
            break;
        used += (size_t)w;
    }
    return text;
}

void noteroundflip(double ms)
{
    if (roundflipcount <= MAXBACKBUFFERS)
        roundflips[roundflipcount++] = ms;
}

void reportflipwarmup(void)
{
    if (used3d || warmupflipcount == 0)
        return;
    char list[FLIPSAMPLES * 16], round[(MAXBACKBUFFERS + 1) * 16];
    diaglog("DirectDraw warm-up: first flip %.2f ms, then %s ms, after the clear %s ms; "
            "flips start %.2f ms ahead of the retrace", contextflip,
            listdurations(list, sizeof list, warmupflips, warmupflipcount),
            listdurations(round, sizeof round, roundflips, roundflipcount), fliplead());
}

void reportfirstflips(void)
{
    if (used3d || firstflipsreported || firstflipcount < FIRSTFLIPS)
        return;
    firstflipsreported = 1;
    char flips[FIRSTFLIPS * 16], leads[FIRSTFLIPS * 16];
    diaglog("DirectDraw first flips of the run: %s ms, started %s ms ahead of the retrace",
            listdurations(flips, sizeof flips, firstflips, FIRSTFLIPS),
            listdurations(leads, sizeof leads, firstleads, FIRSTFLIPS));
}

/* DirectDraw flips just ahead of the blank: sleep out the retrace
   thread's own sleep first, with the queue free meanwhile, less the lead
   that the latest flips' durations give.  A hardware flip returns at once
   and waits for the blank itself; an emulated one (Windows 8 on, Wine)
   copies the whole screen before it returns and shows it at once, so it
   must start that much earlier to be out by the retrace. */
static void sleepbeforeflip(void)
{
    int ms = (int)(retracetiming.sleep - fliplead() + tickretracetime - mstime());
    if (ms <= 0)
        return;
    LeaveCriticalSection(&queuelock);
    double before = mstime();
    Sleep((DWORD)ms);
    if (job.testmode == tm_sleepstats)
        addsleepstat(ms, mstime() - before);
    EnterCriticalSection(&queuelock);
}

/* A visual frame presented at tick t; lateness moves the whole queue. */
/* One flip's duration noted; the run's first ones kept for the report
   with the lead they started by. */
static void noteframeflip(double ms, double lead)
{
    LONG n = firstflipcount;
    if (n < FIRSTFLIPS) {
        firstflips[n] = ms;
        firstleads[n] = lead;
        InterlockedExchange(&firstflipcount, n + 1);
    }
    noteflipduration(ms);
}

static void presentdue(frameelem *e, LONG t)
{
    double lead = 0;
    if (!used3d) {
        lead = fliplead();
        sleepbeforeflip();
    }
    currentframe = e;
    double start = mstime();
    presentseam();
    if (!used3d)
        noteframeflip(mstime() - start, lead);
    if (!(t >= e->duetick || job.testmode == tm_alwayslate) || (e->flags & ff_nolatenesscheck))
        return;
    int late = t - e->duetick;
    if (late <= 0)
        late = 1;
    if (late == 1 && freesyncticks())
        return;
    queuedisplayerror(job.itemnumber, e, de_late, late);
    movedue(displayqueue, late);
    job.firstframetick += late;
}

/* What happens at the retrace a frame is shown: its port output, its
   tcpip text, its repeat, the clock on. */
static void shownactions(frameelem *e)
{
    LONG f = e->flags;
    /* The SEND text goes with its action: the frame may be released
       before the timer runs it. */
    char *text = (char *)InterlockedExchangePointer((void *volatile *)&e->sendtext, NULL);
    if (text)
        adddispatch(dc_tcpiptext, nextretracetime, text);
    if (f & ff_output)
        adddispatch(dc_output, nextretracetime, &e->outputvalue);
    if (e->repeatcount > 0) {
        e->repeatcount--;
        e->duetick += e->repeatperiod;
        frameelem *last = job.lastitemframe;
        if (last && last->duetick <= e->duetick)
            last->duetick = e->duetick + job.defaultframeduration;
        clearflags(e, ff_presented | (used3d ? 0 : ff_imageready));
        e->bandindex = 0;
    } else {
        orflags(e, ff_repeatsdone);
        if (!(f & (ff_sound | ff_zeroduration)))
            InterlockedIncrement(&actualpresents);
    }
    if (f & ff_clockon) {
        adddispatch(dc_clockon, nextretracetime, NULL);
        job.clockonstamp = nextretracetime;
    }
}

/* The item's last frame is done: the item ends, and the job moves on
   unless a response is awaited or the frame keeps the state. */
static void enditem(LONG f, LONG t)
{
    InterlockedDecrement(&job.framesoutstanding);
    InterlockedExchange(&shiftapplied, 0);
    if (f & ff_continue) {
        InterlockedExchange((volatile LONG *)&job.requesttick, t);
        InterlockedExchange(&job.requestflag, 1);
    }
    InterlockedExchange(&job.itemendtick, t);
    if (job.jobstatus == js_awaitresponse || (f & ff_keepstate))
        return;
    if (f & ff_lastitem) {
        InterlockedExchange(&job.jobstatus, js_endofjob);
        if (!preservevm)
            InterlockedExchange((volatile LONG *)&bellpending, 1);
    } else if (job.itemnumber == 0 || job.expectedresponse == er_none) {
        InterlockedExchange(&job.jobstatus, js_nextitem);
    }
}

static void finish(frameelem *e, LONG t)
{
    LONG f = InterlockedOr(&e->flags, ff_done) | ff_done;
    if (f & ff_bell)
        InterlockedExchange((volatile LONG *)&bellpending, 1);
    if (f & ff_lastframe)
        enditem(f, t);
}

/* A sound frame not yet handed over goes to the sound thread once its
   start, lead time included, falls before the next retrace.  0 while it
   is too early. */
static int schedule(frameelem *e, LONG t, double p)
{
    if (e->flags & ff_presented)
        return 1;
    double start = nextretracetime + (e->duetick - t - 1) * p - e->variant1.value;
    if (start > nextretracetime)
        return 0;
    schedulesound(e, start);
    adddispatch(dc_setevent, start, &soundevent);
    orflags(e, ff_presented);
    return 1;
}

/* One element of the walk at tick t. */
static void tickframe(frameelem *e, LONG t, double p)
{
    LONG f = e->flags;
    if (f & ff_done) {
        expire(e, t);
        return;
    }
    if (f & ff_sound) {
        if (!schedule(e, t, p) || e->duetick - 1 > t)
            return;
    } else {
        if (e->duetick - 1 > t || !(f & (ff_imageready | ff_zeroduration)))
            return;
        if (!(job.displaydirty & dd_video) && !(f & (ff_presented | ff_zeroduration)))
            presentdue(e, t);
    }
    f = e->flags;
    if (!(f & ff_repeatsdone)
        && ((f & (ff_presented | ff_zeroduration)) || (job.displaydirty & dd_video)))
        shownactions(e);
    if (e->duetick > t)
        return;
    finish(e, t);
}

void retracetick(void)
{
    InterlockedExchange(&tickthread, (LONG)GetCurrentThreadId());
    if (tickhalted || job.jobstatus == js_stopped)
        return;
    testmodesamples();
    EnterCriticalSection(&queuelock);
    LONG t = retracecount;
    double p = tickperiod();
    currenttick = t;
    tickretracetime = retracetimeseam();
    nextretracetime = tickretracetime + p;
    absorbshift();
    for (frameelem *e = displayqueue; e; e = e->next)
        tickframe(e, t, p);
    LeaveCriticalSection(&queuelock);
    if (job.testmode == tm_ticktotick)
        teststamp = mstime();
}
