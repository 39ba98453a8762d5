/*
 * jobstep.cpp: the job state machine's step, one handler per state; the
 * end of an item: waiting for the response, scoring it, the feedback line,
 * and the end of the job; the Abort Item of displayed frames; the bell.
 *
 * Main thread only.  The next item is read inside itemreadlock (the
 * display window moves the read position under it); the display queue is
 * walked inside queuelock.  The state word, framesoutstanding, requestflag,
 * itemendtick and the frames' flag words are changed by interlocked
 * operations (the retrace, timer and input threads change them too);
 * clockontime and responsetime are read under their locks; abortitemfired
 * is published after the abort time it guards.  echoedcount belongs to
 * this file.  bellpending (an int of the job block's header) is set by
 * whichever thread ends the last item and cleared here, both by
 * interlocked exchange.
 */
#include "shell/job/jobstep.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/typedtext.h"
#include "shell/job/job.h"
#include "shell/monitor.h"
#include "shell/wndproc.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "itemlang/calc.h"
#include "itemlang/paramline.h"
#include "itemlang/nextitem.h"
#include "itemlang/itemcompile.h"
#include "input/responses.h"
#include "input/rtscore.h"
#include "input/tcpip.h"
#include "present/framequeue.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "present/sound.h"
#include "input/signals.h"
#include "present/timingdiag.h"

#include <stdio.h>
#include <string.h>

/* The frame flags of screen messages (under FBONLYCLEARBEHIND only the
   text's rectangle is cleared), and of the feedback line's last frame,
   which then clears the rectangle of the message before it. */
#define FLAG_LASTFRAME (ff_lastframe | ff_clearlast)
#define FLAGS_FBOCB (ff_onlyclearbehind | ff_noerase | ff_keepstate)
#define FLAGS_PLAIN ff_keepstate
#define RTTEXTLEN 64

#define REMOTEBELL "\33<bell>"

int echoedcount;

int msgdisplayflags(void)
{
    return (job.methodofdisplay & md_fbonlyclearbehind) ? FLAGS_FBOCB : FLAGS_PLAIN;
}

/* The Abort Item expression fires once per item. */
static void tryabortexpression(void)
{
    if (job.abortitemexpr && !job.abortitemfired && calc(job.abortitemexpr) > 0) {
        job.abortitemtime = mstime();
        InterlockedExchange(&job.abortitemfired, 1);
    }
}

static void echotypedkeys(void)
{
    int count = (int)responsecount;
    if (count == echoedcount)
        return;
    echoedcount = count;
    if (count == 0)
        return;
    char typed[TYPEDTEXTLEN], line[TYPEDTEXTLEN + 4];
    snprintf(line, sizeof line, "  %s  ", typedresponsetext(typed));
    queuemessage(job.feedbackline, msgdisplayflags(), 3, line);
}

static int waitisover(double now)
{
    if (job.diagnosticmode && job.framesoutstanding <= 0)
        return 1;
    if (job.proseactive > 1)
        return 1;
    if (job.abortitemexpr) {
        getresponsert();        /* keeps LOOKINGTIME counters current */
        tryabortexpression();
    }
    if (job.abortitemfired)
        return 1;
    return job.responsekind == 0 && !(job.methodofdisplay & md_notimelimit)
           && now - lockedgetdouble(&job.clockonlock, &job.clockontime) >= job.timelimit;
}

void awaitresponse(void)
{
    if ((job.methodofdisplay & md_zillionenterkey) && !(job.methodofdisplay & md_nofeedback))
        echotypedkeys();
    if (!waitisover(mstime()))
        return;
    setjobstatus(js_responsedone);
    if (job.voxevent)
        SetEvent(job.voxevent);
}

/* The unsigned RT of a scored item, in clock units. */
static double itemrt(void)
{
    double units = job.clockunits > 0 ? job.clockunits : 1;
    if (job.outputmode == om_zillion)
        return getresponsert() / units;
    if (job.responsekind == 0)
        return job.timelimit;
    if (job.methodofdisplay & md_notimelimit)
        return 1.0;
    int correction = (job.methodofdisplay & md_acousticcontrol) ? job.acrtcorrection
                                                               : job.rtcorrection;
    double rt = (lockedgetdouble(&job.responsetimelock, &job.responsetime)
                 - lockedgetdouble(&job.clockonlock, &job.clockontime) - correction)
                / units;
    return rt <= 0 ? 1.0 : rt;
}

/* Positive when the response was the expected one. */
static double signedrt(double rt)
{
    int right;
    switch (job.expectedresponse) {
    case er_positive:
        right = job.responsekind == 1;
        break;
    case er_negative:
        right = job.responsekind == 2;
        break;
    case er_noresponse:
        right = rt >= job.timelimit;
        break;
    default:
        return rt;
    }
    return right ? rt : -rt;
}

void finishresponse(void)
{
    if (job.framesoutstanding > 0) {
        tryabortexpression();
        if (!job.abortitemfired)
            return;
    }
    setjobstatus((job.methodofdisplay & md_namingtasknegation) ? js_ntnquery : js_feedback);
    if (job.expectedresponse == er_none)
        return;
    job.itemsleft--;
    if (job.diagnosticmode) {
        recordrt(job.itemnumber);
        return;
    }
    double rt = signedrt(itemrt());
    if (job.outputmode == om_binary && (job.itemnumber < 1 || job.itemnumber > RTLISTLEN)) {
        joberror("Item number out of range");
        return;
    }
    recordrt(rt);
}

/* The item's RT as the feedback sees it; an unscored item in binary
   output may have no slot, and then has none. */
static double feedbackrt(void)
{
    if (job.outputmode != om_binary)
        return job.rtlist[0];
    if (job.itemnumber < 1 || job.itemnumber > RTLISTLEN)
        return 0;
    return job.rtlist[job.itemnumber - 1];
}

/* Appends " %.*f" of the RT; in the escaped form when the text is escaped
   Unicode.  A text with no room for it keeps its words and says so. */
static void appendrt(double rt)
{
    char number[RTTEXTLEN], escaped[RTTEXTLEN * 5];
    snprintf(number, sizeof number, " %.*f", job.feedbackprecision, rt);
    const char *add = number;
    if (unicodemode && strstr(job.feedbacktext, "\\'")) {
        size_t n = 0;
        for (const char *c = number; *c; c++)
            n += (size_t)snprintf(escaped + n, sizeof escaped - n, "%c\\'00", *c);
        add = escaped;
    }
    size_t len = strlen(job.feedbacktext);
    if (len + strlen(add) >= sizeof job.feedbacktext) {
        diaglog("Feedback text too long to show the RT%s", add);
        return;
    }
    memcpy(job.feedbacktext + len, add, strlen(add) + 1);
}

static int feedbackshown(double rt)
{
    int md = job.methodofdisplay;
    return !(md & md_nofeedback) && !((md & md_correctfeedbackonly) && rt <= 0)
           && !((md & md_wrongfeedbackonly) && rt > 0);
}

void showfeedback(void)
{
    double rt = feedbackrt();
    int rc = job.methodofdisplay & md_responsecontingent;
    if (rc && job.expectedresponse != er_none)
        job.itemnumber++;
    if (rc && job.itemcursor && *job.itemcursor && *job.itemcursor != ';') {
        setjobstatus(js_prepareitem);
        job.requesttick = (int)retracecount;
    } else {
        setjobstatus(js_nextitem);
    }
    if (!feedbackshown(rt))
        return;
    int flags = msgdisplayflags();
    if (job.methodofdisplay & md_zillionenterkey) {
        queuemessage(job.feedbackline, flags | FLAG_LASTFRAME, 2, "");
    } else {
        const char *text = rt > 0 ? job.correcttext
                           : rt == -(double)job.timelimit ? job.noresponsetext
                                                         : job.wrongtext;
        snprintf(job.feedbacktext, sizeof job.feedbacktext, "%s", text);
        if (rt > 0 && !(job.methodofdisplay & md_nofeedbacktime))
            appendrt(rt);
        queuemessage(job.feedbackline, flags, 2, job.feedbacktext);
        queuemessage(job.feedbackline, flags | FLAG_LASTFRAME,
                     convertduration(0, job.feedbackduration + 2), "");
    }
    InterlockedIncrement(&job.framesoutstanding);
}

void endofjob(void)
{
    if (job.clockonkind)
        diaglog("LAST ITEM CONTAINS A CLOCK ON.  Data cannot be gathered in the last item");
    if (job.itemsleft != 0 && !job.branchingused)
        diaglog("ITEM COUNT NOT ZERO (%d)", job.itemsleft);
    int scored = job.errorcount + job.correctcount;
    if (scored > 0)
        diaglog("Final error rate %d%%", job.errorcount * 100 / scored);
    setjobstatus(js_finished);
    job.jobcompleted = 1;
}

/* ---- Abort Item ---- */

/* What showing an item's last frame would have done, without the
   exceptions of the per-retrace tick. */
static void abortlastframe(LONG flags)
{
    LONG now = retracecount;
    InterlockedDecrement(&job.framesoutstanding);
    InterlockedExchange(&shiftapplied, 0);
    if (flags & ff_continue) {
        InterlockedExchange(&job.requestflag, 1);
        job.requesttick = (int)now;
    }
    InterlockedExchange(&job.itemendtick, now);
    if (flags & ff_lastitem) {
        setjobstatus(js_endofjob);
        if (!preservevm)
            InterlockedExchange((volatile LONG *)&bellpending, 1);
    } else if (job.itemnumber == 0 || job.expectedresponse == er_none) {
        setjobstatus(js_nextitem);
    }
}

static void abortframe(volatile LONG *flags)
{
    LONG old = InterlockedOr(flags, ff_done);
    if (old & ff_done)
        return;
    job.displaydirty |= dd_aborted;
    /* A skipped clock on still starts the response clock.  (The frame's
       own video time word is set here once frames carry it.) */
    if (old & ff_clockon)
        adddispatch(dc_clockon, mstime(), NULL);
    if (old & ff_lastframe)
        abortlastframe(old);
}

int abortitem(void)
{
    LONG state = job.jobstatus;
    if (!job.abortitemfired || !(job.methodofdisplay & md_abortdqpurge)
        || state == js_responsedone || state == js_feedback)
        return 0;
    /* Outside a run nothing is queued and the queue's lock does not exist. */
    if (queuelockalive) {
        EnterCriticalSection(&queuelock);
        foreachqueuedframe(abortframe);
        LeaveCriticalSection(&queuelock);
    }
    return 1;
}

void abortitempoll(void)
{
    if (!(job.methodofdisplay & md_abortdqpurge) || !job.abortitemexpr)
        return;
    tryabortexpression();
    abortitem();
}

/* ---- the step ---- */

static void ringbell(void)
{
    if (!bellpending)
        return;
    sendmonitorevent(REMOTEBELL, "### Error sending remote bell");
    if (!soundthreadhandle)
        MessageBeep(0);
    InterlockedExchange((volatile LONG *)&bellpending, 0);
}

/* The waiting screen of a test mode. */
static void testmodedisplay(void)
{
    switch (job.testmode) {
    case tm_timingdisplay:
        generatetimingdisplay(1);
        break;
    case tm_sleepstats:
        generatesleepingdisplay(1);
        break;
    case tm_callbacklatency:
    case tm_callbacklatencyframes:
    case tm_callbacklatencyawait:
    case tm_positivelatency:
    case tm_positivelatencyframes:
    case tm_positivelatencyawait:
    case tm_rtlatency:
    case tm_callbackduration:
    case tm_presentlength:
    case tm_ticktotick:
    case tm_tickstarts:
    case tm_presentoffset:
    case tm_retracesleep:
        generatecallbackdisplay(1);
        break;
    default:
        if (job.testmode < tm_off || job.testmode >= tm_count)
            joberror("unknown testmode %d", job.testmode);
        break;
    }
}

static void stepstopped(void)
{
    showerror();
    preparationtimes[0] = preparationtimes[1] = 0;
}

static void stepnextitem(void)
{
    abortitempoll();
    showerror();
    if (job.jobaborted == 1) {
        /* the error just shown ended the job */
        setjobstatus(js_stopped);
        releasejob();
        return;
    }
    EnterCriticalSection(&job.itemreadlock);
    nextitem();
    LeaveCriticalSection(&job.itemreadlock);
    tcpipnextitem();
}

static void stepwaitrequest(void)
{
    abortitempoll();
    showerror();
    flash();
    if (job.requestflag) {
        setjobstatus(js_prepareitem);
        InterlockedExchange(&job.requestflag, 0);
    } else {
        testmodedisplay();
    }
}

static void stepprepareitem(void)
{
    abortitempoll();
    endflash();
    itemcompile();
}

static void stepawaitresponse(void)
{
    abortitempoll();
    showerror();
    if (job.earlyinputcount > 0 || job.testmode == tm_inputdevices)
        signalresponse(NULL, 0);
    awaitresponse();
}

static void stepresponsedone(void)
{
    abortitempoll();
    tryabortexpression();
    finishresponse();
}

static void stepfinished(void)
{
    showerror();
    flash();
    if (!job.jobcompleted) {
        endflash();
        abortjob();
    }
}

void jobstep(void)
{
    ringbell();
    switch (job.jobstatus) {
    case js_stopped:
        stepstopped();
        break;
    case js_nextitem:
        stepnextitem();
        break;
    case js_waitrequest:
        stepwaitrequest();
        break;
    case js_prepareitem:
        stepprepareitem();
        break;
    case js_itemrunning:
        abortitempoll();
        break;
    case js_awaitresponse:
        stepawaitresponse();
        break;
    case js_responsedone:
        stepresponsedone();
        break;
    case js_ntnquery:
        namingtasknegation(0);
        break;
    case js_feedback:
        showerror();
        showfeedback();
        break;
    case js_endofjob:
        showerror();
        endofjob();
        break;
    case js_finished:
        stepfinished();
        break;
    default:
        diaglog("*** JOB STATUS ERROR");
        setjobstatus(js_finished);
        break;
    }
}
