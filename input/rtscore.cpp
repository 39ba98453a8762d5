/*
 * rtscore.cpp: RT evaluation and scoring: getresponsert (zillion
 * responses and LOOKINGTIME spans), recordrt, restoreresponsecount and the
 * naming-task negation question with its answer.  A question that went
 * to the remote monitor is asked again on this computer once the link is
 * gone without an answer, so a monitor that goes away never stalls a run.
 *
 * Main thread: the job step, the display window procedure (the answer
 * keys) and the remote monitor poll all run on it, so ntnidle, ntnanswer
 * and the stored RTs need no lock.  getresponsert also runs in state 6
 * while device threads still append responses: it reads the response
 * array and its count inside the job's responselock (and clockontime
 * under clockonlock inside it, the input side's lock order).
 * responsekind and the response count are written by interlocked
 * operations because the device threads write them too.
 */
#include "input/rtscore.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "itemlang/counters.h"
#include "itemlang/paramline.h"
#include "present/framequeue.h"
#include "present/timingdiag.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/job/msclock.h"
#include "shell/job/typedtext.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define NTNQUESTIONLEN 520      /* at most 519 bytes of question */
#define NTNPREFIXLEN 6          /* "\33<ntn>", for the remote monitor only */
#define CLEARLINEFLAG 0x1000000 /* a screen line that only takes the last one off */

static int ntnidle = 1;         /* no question outstanding */
static int ntnremote;           /* the outstanding question went to the remote monitor */
static volatile LONG ntnanswer; /* +1 correct, -1 wrong, 0 none yet */

static const char ntnfallback[] = "### Falling back to regular keyboard naming task negation";

/* The length of one LOOKINGTIME node's spans over the recorded responses
   (responselock held). */
static double lookingtime(const lookingtimenode *node, LONG count, double clockon, LONG *kind)
{
    const char *opening = node->minus ? node->button->releasename : node->button->pressname;
    const char *closing = node->minus ? node->button->pressname : node->button->releasename;
    double total = 0, longest = 0, openstart = 0;
    for (LONG i = 0; i < count; i++) {
        if (responses[i].button == opening) {
            *kind = 1;
            openstart = responses[i].time;
        } else if (responses[i].button == closing) {
            *kind = 1;
            total += responses[i].time - (openstart != 0 ? openstart : clockon);
            openstart = 0;
            if (node->longest) {
                longest = total > longest ? total : longest;
                total = 0;
            }
        }
    }
    if (openstart > 0) {
        if (job.jobstatus == js_awaitresponse)
            total += mstime() - openstart;
        else
            total += job.timelimit - (openstart - clockon);
        if (node->longest)
            longest = total > longest ? total : longest;
    }
    return node->longest ? longest : total;
}

/* The last response in a signal list decides; positive outranks negative
   for a button in both lists. */
static double lastlistedresponse(double result, LONG count, double clockon, LONG *kind)
{
    for (LONG i = 0; i < count; i++) {
        const char *button = responses[i].button;
        if (isinbuttonlist(button, job.negativebuttons)) {
            *kind = 2;
            result = responses[i].time - clockon;
        }
        if (isinbuttonlist(button, job.positivebuttons)) {
            *kind = 1;
            result = responses[i].time - clockon;
        }
    }
    return result;
}

double getresponsert(void)
{
    if (job.outputmode != om_zillion)
        return job.timelimit;
    double result = job.timelimit;
    LONG kind = 0;
    EnterCriticalSection(&job.responselock);
    LONG count = responses ? responsecount : 0;
    if (count > job.responsecapacity)
        count = job.responsecapacity;
    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    if (lookingtimelist) {
        for (lookingtimenode *node = (lookingtimenode *)lookingtimelist; node; node = node->next) {
            double value = lookingtime(node, count, clockon, &kind);
            if (node->countervalue)
                *node->countervalue = (int)value;
            else
                result = value;
        }
    } else {
        result = lastlistedresponse(result, count, clockon, &kind);
    }
    /* One store, inside the lock the device threads write it under: the
       waiting job step never sees a passing "no response". */
    InterlockedExchange(&job.responsekind, kind);
    LeaveCriticalSection(&job.responselock);
    return result;
}

/* The slot of the current item's RT; null when binary output has none. */
static double *rtslot(void)
{
    if (job.outputmode != om_binary)
        return &job.rtlist[0];
    if (job.itemnumber < 1 || job.itemnumber > RTLISTLEN)
        return NULL;
    return &job.rtlist[job.itemnumber - 1];
}

void recordrt(double rt)
{
    job.lastrt = rt;
    double *slot = rtslot();
    if (slot)
        *slot = rt;
    if (job.testmode == tm_rtlatency && rt > 0)
        addtestmodesample(rt);
    if (rt > 0)
        job.correctcount++;
    else
        job.errorcount++;
    if (job.itemnumber > 255)
        job.dtpcount = RTLISTLEN;
    InterlockedExchange(&job.responsekind, 0);
    applycounterops(rt);
    int scored = job.errorcount + job.correctcount;
    diaglog("Item %4ld RT %8.*f -- Error Rate %d%%", (long)job.itemnumber, job.outputprecision, rt,
            scored ? job.errorcount * 100 / scored : 0);
}

void restoreresponsecount(void)
{
    if (lookingtimelist)
        InterlockedExchange(&responsecount, savedresponsecount);
}

/* With the remote monitor connected the whole question goes to it; 1 when
   it did.  A failed send, or a monitor too far behind to take it at once,
   falls back to the local question. */
static int askremotely(const char *question)
{
    if (!monitorconnected())
        return 0;
    if (sendmonitorquestion(question, (int)strlen(question)))
        return 1;
    diaglog("### Error sending remote naming task negation request");
    diaglog("%s", ntnfallback);
    return 0;
}

static void buildquestion(char *question, double rt)
{
    static const char tail[] = ", CORRECT OR INCORRECT (Y/N)?";
    int len = snprintf(question, NTNQUESTIONLEN, "\33<ntn>ITEM %ld, RT %.*f", (long)job.itemnumber,
                       job.outputprecision, rt);
    if (len < 0 || len >= NTNQUESTIONLEN)
        len = NTNQUESTIONLEN - 1;
    /* The typed text gives way so that the whole question fits. */
    if (job.methodofdisplay & md_zillionenterkey) {
        char typed[TYPEDTEXTLEN];
        int room = NTNQUESTIONLEN - 1 - len - 3 - (int)(sizeof tail - 1);
        if (room >= 0)
            len += snprintf(question + len, NTNQUESTIONLEN - (size_t)len, " (%.*s)", room,
                            typedresponsetext(typed));
    }
    snprintf(question + len, NTNQUESTIONLEN - (size_t)len, "%s", tail);
}

/* A secondary display shows no screen lines to the experimenter: a
   question box on the control screen, the item and RT on its first line,
   " CORRECT OR INCORRECT?" on its second.  +1 for Yes, -1 for No. */
static int askbybox(char *text)
{
    char *comma = strrchr(text, ',');
    if (comma)
        *comma = '\n';
    char *blank = strrchr(text, ' ');
    if (blank) {
        blank[0] = '?';
        blank[1] = 0;
    }
    WCHAR wide[NTNQUESTIONLEN];
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, NTNQUESTIONLEN))
        wide[0] = 0;
    boxowner = frontwindow;
    int pressed = msgboxshow(boxowner, wide, L"Naming Task Negation", MB_YESNO | MB_ICONQUESTION);
    boxowner = displaywnd;
    return pressed == IDYES ? 1 : -1;
}

/* The question's screen line goes (there is none on a secondary display,
   with the remote monitor or without the prompt); the RT keeps its whole
   milliseconds with the answer's sign. */
static void applyanswer(LONG answer)
{
    if (!secondarydisplay && !ntnremote && !(job.methodofdisplay & md_nontnprompt))
        queuemessage(job.feedbackline, msgdisplayflags() | CLEARLINEFLAG, 2, "");
    double *slot = rtslot();
    if (slot) {
        *slot = trunc(fabs(*slot)) * answer;
        diaglog("Item %4ld naming task RT %.*f", (long)job.itemnumber, job.outputprecision, *slot);
    }
    setjobstatus(js_feedback);
    ntnidle = 1;
}

/* The question on this computer: a box on a secondary display, which
   answers at once, else a screen line that the keys answer later. */
static void asklocally(char *question)
{
    ntnremote = 0;
    if (secondarydisplay) {
        applyanswer(askbybox(question + NTNPREFIXLEN));
        return;
    }
    int flags = msgdisplayflags();
    const char *text = question + NTNPREFIXLEN;
    if (job.methodofdisplay & md_nontnprompt) {
        flags |= CLEARLINEFLAG;
        text = "";
    }
    queuemessage(job.feedbackline, flags, 2, text);
    InterlockedExchange(&ntnanswer, 0);
    ntnidle = 0;
}

/* Poses the question of a new item (again = 0), or once more on this
   computer when the remote monitor went away before it answered. */
static void askquestion(int again)
{
    double *slot = rtslot();
    double rt = slot ? *slot : 0;
    if (rt <= -job.timelimit) {
        setjobstatus(js_feedback);
        return;
    }
    char question[NTNQUESTIONLEN];
    buildquestion(question, rt);
    if (!again && askremotely(question)) {
        InterlockedExchange(&ntnanswer, 0);
        ntnidle = 0;
        ntnremote = 1;
        return;
    }
    asklocally(question);
}

void namingtasknegation(int answer)
{
    if (answer != 0) {
        InterlockedExchange(&ntnanswer, answer);
        return;
    }
    if (!ntnidle) {
        LONG given = ntnanswer;
        if (given != 0) {
            applyanswer(given);
        } else if (ntnremote && !monitorconnected()) {
            diaglog("%s", ntnfallback);
            askquestion(1);
        }
        return;
    }
    if (job.diagnosticmode) {
        applyanswer(1);
        return;
    }
    askquestion(0);
}
