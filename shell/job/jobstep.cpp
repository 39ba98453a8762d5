/*
 * jobstep.cpp: the end of an item: waiting for the response, scoring it,
 * the feedback line, and the end of the job.
 *
 * Main thread only.  The state word and framesoutstanding are changed by
 * interlocked operations (the retrace, timer and input threads change them
 * too); clockontime and responsetime are read under their locks;
 * abortitemfired is published after the abort time it guards.  echoedcount
 * belongs to this file.
 */
#include "shell/job/jobstep.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/typedtext.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "itemlang/calc.h"
#include "itemlang/paramline.h"
#include "input/responses.h"
#include "input/rtscore.h"
#include "present/framequeue.h"
#include "present/retraceclock.h"

#include <stdio.h>
#include <string.h>

#define FLAG_LASTFRAME 0x1000001   /* the item's last frame, plus end marker */
#define FLAGS_FBOCB 0x80000A
#define FLAGS_PLAIN 2
#define RTTEXTLEN 64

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
    if (job.outputmode == 1)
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
    case 1:
        right = job.responsekind == 1;
        break;
    case 2:
        right = job.responsekind == 2;
        break;
    case 3:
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
    if (job.expectedresponse == 0)
        return;
    job.itemsleft--;
    if (job.diagnosticmode) {
        recordrt(job.itemnumber);
        return;
    }
    double rt = signedrt(itemrt());
    if (job.outputmode == 0 && (job.itemnumber < 1 || job.itemnumber > RTLISTLEN)) {
        joberror("Item number out of range");
        return;
    }
    recordrt(rt);
}

/* The item's RT as the feedback sees it; an unscored item in binary
   output may have no slot, and then has none. */
static double feedbackrt(void)
{
    if (job.outputmode != 0)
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
    if (rc && job.expectedresponse)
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
