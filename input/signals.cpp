/*
 * signals.cpp: signalresponse, the single entry of input events into the
 * job, with the early-input store, the request rule, the test-mode traces;
 * and addbutton, which builds a device's button table.
 *
 * Threads: every device thread, the main thread (2D hit test, the job
 * step's null call) and the tcpip thread call signalresponse.  The job's
 * responselock is held for the whole of the call, so the early-input
 * store, the zillion response slots, signalring, lasttapepulse,
 * lastpositivetime and this file's pending-report counters are guarded by
 * it.  buttonlock is taken inside only to walk the output-button list, the
 * zillion keys and the signal lists, and never held while calling out.
 * Lock order: responselock, then buttonlock, responsetimelock or
 * clockonlock.
 *
 * Words that the main, retrace and timer threads read without the lock
 * (jobstatus, requestflag, requesttick, responsekind, lastbutton,
 * abortitemfired, expireifkey, the two counts) are written by interlocked
 * operations; responsetime and clockontime through lockedsetdouble.
 *
 * Nothing that can show a box runs under responselock: diagnostics lines,
 * error reports and the dispatch of output values raised inside the lock
 * are gathered and issued once it is left, so a box never stalls the other
 * input threads.
 */
#include "input/signals.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "itemlang/keywords.h"
#include "itemlang/paramline.h"
#include "present/media.h"
#include "present/retraceclock.h"
#include "present/timingdiag.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "common/errtext.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

buttonrec *newbuttontable;
double lasttapepulse;
double lastpositivetime;

/* Test mode 10: the device threads' trace lines, kept until the job
   step's next null call writes them on the main thread. */
#define RINGSLOTS 3
#define RINGSLOTLEN 128
static char signalring[RINGSLOTS][RINGSLOTLEN];
static int ringcount;

/* Set while the stored early inputs are replayed: an input of the replay
   that the job no longer takes is dropped, not stored again. */
static int replaying;
/* Inputs lost to a full early-input store since the last report. */
static int droppedinputs;

/* What one call has to report or start once responselock is left. */
struct afterlock {
    char ring[RINGSLOTS][RINGSLOTLEN];
    int flushed;
    int lostmessages;
    int droppedinputs;
    int capacity;
    int showerror;
    int *outputvalue;
};

static char *dumptext(const char *text)
{
    size_t len = strlen(text);
    char *dump = (char *)calloc(len * 4 + 1, 1);
    if (!dump)
        return NULL;
    for (size_t i = 0; i < len; i++)
        snprintf(dump + i * 3, 4, "%02x ", (unsigned char)text[i]);
    return dump;
}

char *hexdump(const char *text)
{
    char *dump = dumptext(text);
    if (!dump)
        joberror("Error building string dump");
    return dump;
}

void logbuttonadd(const char *name)
{
    if (job.testmode != tm_inputdevices)
        return;
    char *dump = hexdump(name);
    diaglog("Adding Input Device button <%s> %s", name, dump ? dump : "(null)");
    free(dump);
}

bool addbutton(const char *name)
{
    /* The sign and the terminator take two of the record's bytes. */
    if (strlen(name) > BUTTONNAMELEN - 2) {
        diaglog("Button name <%s> is longer than %d characters", name, BUTTONNAMELEN - 2);
        return false;
    }
    buttonrec *button = (buttonrec *)buildtbl(&newbuttontable, sizeof(buttonrec));
    if (!button) {
        diaglog("Error building button table");
        return false;
    }
    snprintf(button->pressname, sizeof button->pressname, "+%s", name);
    snprintf(button->releasename, sizeof button->releasename, "-%s", name);
    logbuttonadd(button->pressname);
    logbuttonadd(button->releasename);
    return true;
}

bool canacceptrequest(void)
{
    if (job.requestflag)
        return false;
    if (((job.methodofdisplay & (md_acousticcontrol | md_requestscheduled)) || job.delaymode)
        && job.framesoutstanding != 0)
        return false;
    LONG state = job.jobstatus;
    return state == js_nextitem || state == js_waitrequest || state == js_responsedone
           || state == js_feedback;
}

void bufferinput(const char *button, double time)
{
    if (job.jobstatus == js_awaitresponse || replaying)
        return;
    LONG count = job.earlyinputcount;
    if (count >= job.responsecapacity) {
        droppedinputs++;
        return;
    }
    job.earlyinputs[count].button = button;
    job.earlyinputs[count].time = time;
    InterlockedIncrement(&job.earlyinputcount);
}

static void setlastbutton(const char *button)
{
    InterlockedExchangePointer((PVOID volatile *)&job.lastbutton,
                               const_cast<char *>(button));
}

/* The item's response: its time and kind first, so that whoever sees state
   7 also finds them; then state 6 becomes 7 only if the wait is still on.
   When the main thread ended the wait meanwhile (the time limit), the kind
   is taken back and false tells the caller to keep the event. */
static bool takeresponse(const char *button, LONG kind, double time)
{
    lockedsetdouble(&job.responsetimelock, &job.responsetime, time);
    setlastbutton(button);
    InterlockedExchange(&job.responsekind, kind);
    if (InterlockedCompareExchange(&job.jobstatus, js_responsedone, js_awaitresponse)
        == js_awaitresponse)
        return true;
    InterlockedCompareExchange(&job.responsekind, 0, kind);
    return false;
}

static bool inlocked(const char *button, signalnode *const *list)
{
    EnterCriticalSection(&buttonlock);
    bool found = isinbuttonlist(button, *list);
    LeaveCriticalSection(&buttonlock);
    return found;
}

static bool iszillionkey(const char *button)
{
    EnterCriticalSection(&buttonlock);
    bool yes = !job.zillionkeys || isinbuttonlist(button, job.zillionkeys);
    LeaveCriticalSection(&buttonlock);
    return yes;
}

static void zillionpass(const char *button, double time)
{
    if (!iszillionkey(button))
        return;
    if (job.jobstatus != js_awaitresponse) {
        bufferinput(button, time);
        return;
    }
    LONG count = responsecount;
    if (!responses || count >= job.responsecapacity)
        return;
    responses[count].button = button;
    responses[count].time = time;
    setlastbutton(button);
    InterlockedIncrement(&responsecount);
    if ((job.methodofdisplay & md_zilliononeresponse)
        || ((job.methodofdisplay & md_zillionenterkey) && inlocked(button, &zillionenterkeys)))
        (void)takeresponse(button, 1, time);    /* the key is recorded either way */
}

/* Signal bits of a button; without multisignal the first list that holds
   it decides. */
static int signalbits(const char *button)
{
    int bits = 0;
    EnterCriticalSection(&buttonlock);
    const signalnode *lists[] = {job.requestbuttons, job.negativebuttons, job.positivebuttons,
                                 job.tapepulsebuttons, job.voicekeybuttons};
    for (int i = 0; i < (int)(sizeof lists / sizeof lists[0]); i++)
        if (isinbuttonlist(button, lists[i])) {
            bits |= 1 << i;
            if (!job.multisignal)
                break;
        }
    LeaveCriticalSection(&buttonlock);
    return bits;
}

/* DOUBLETAPEPULSE: a pulse counts only 190 to 210 ms after the remembered
   one; a counted pulse does not become the start of the next pair. */
static int pairtapepulse(int bits, double time)
{
    if (!(bits & mi_tapepulse) || !(job.methodofdisplay & md_doubletapepulse))
        return bits;
    if (lasttapepulse >= time - 210 && lasttapepulse <= time - 190)
        return bits;
    lasttapepulse = time;
    return bits & ~(mi_request | mi_tapepulse);
}

/* The tick is published before the flag that tells the main thread to
   read it. */
static void takerequest(double time)
{
    if (job.requestflag || !canacceptrequest())
        return;
    InterlockedExchange(reinterpret_cast<volatile LONG *>(&job.requesttick), retracecount);
    if (job.methodofdisplay & md_acousticcontrol)
        lockedsetdouble(&job.clockonlock, &job.clockontime, time);
    InterlockedExchange(&job.requestflag, 1);
}

/* The positive-latency test modes time successive positive events; true
   when tm_positivelatencyawait keeps the event from being a response. */
static bool timepositive(double time)
{
    int mode = job.testmode;
    bool timing = mode == tm_positivelatency
                  || (mode == tm_positivelatencyframes && job.framesoutstanding > 0)
                  || (mode == tm_positivelatencyawait && job.jobstatus == js_awaitresponse);
    if (!timing) {
        lastpositivetime = 0;
        return false;
    }
    if (lastpositivetime != 0)
        addtestmodesample(time - lastpositivetime);
    lastpositivetime = time;
    return mode == tm_positivelatencyawait;
}

static bool beepresponse(afterlock *after)
{
    HRESULT result = playvoxbeep();
    if (SUCCEEDED(result))
        return true;
    posterror("Error playing Digital VOX Beep %s", dserror(result));
    after->showerror = 1;
    return false;
}

/* One event through the zillion, request and response rules; false when
   the call is to end here. */
static bool eventpass(const char *button, double time, afterlock *after)
{
    bool zillion = job.outputmode == om_zillion;
    if (zillion)
        zillionpass(button, time);
    int bits = pairtapepulse(signalbits(button), time);
    if (bits & (mi_request | mi_tapepulse))
        takerequest(time);
    if (bits & (mi_positive | mi_voicekey)) {
        if (timepositive(time))
            return false;
        if (!zillion) {
            if (job.jobstatus != js_awaitresponse) {
                bufferinput(button, time);
            } else if (!takeresponse(button, 1, time)) {
                bufferinput(button, time);
            } else if (job.voxbeep && !beepresponse(after)) {
                return false;
            }
        }
    }
    if ((bits & mi_negative) && !zillion) {
        if (job.jobstatus != js_awaitresponse || !takeresponse(button, 2, time))
            bufferinput(button, time);
    }
    return true;
}

static int *outputvalueof(const char *button)
{
    int *value = NULL;
    EnterCriticalSection(&buttonlock);
    for (outputbuttonnode *node = (outputbuttonnode *)job.outputbuttonlist; node;
         node = node->next)
        if (node->button == button) {
            value = &node->value;
            break;
        }
    LeaveCriticalSection(&buttonlock);
    return value;
}

static void traceevent(const char *button, afterlock *after)
{
    char *dump = dumptext(button);
    if (!dump) {
        posterror("Error building string dump");
        after->showerror = 1;
    }
    boundedformat(signalring[ringcount % RINGSLOTS], RINGSLOTLEN, "Signal From button <%s> %s",
                  button, dump ? dump : "(null)");
    ringcount++;
    free(dump);
}

static void takeflush(afterlock *after)
{
    if (ringcount == 0)
        return;
    after->flushed = 1;
    after->lostmessages = ringcount > RINGSLOTS ? ringcount - RINGSLOTS : 0;
    memcpy(after->ring, signalring, sizeof signalring);
    memset(signalring, 0, sizeof signalring);
    ringcount = 0;
}

/* The abort-item key and the EXPIREIF key act before any response rule.
   The abort time is published before the flag that guards it. */
static void firekeys(const char *button)
{
    if (button == job.abortitemkey) {
        job.abortitemtime = mstime();
        InterlockedExchange(&job.abortitemfired, 1);
    }
    LONG state = job.jobstatus;
    if (state == js_itemrunning || state == js_awaitresponse)
        InterlockedCompareExchangePointer((PVOID volatile *)&job.expireifkey,
                                          NULL, const_cast<char *>(button));
}

/* Replays the stored early inputs, each with its own time, under
   CONTINUECLOCKON, else drops them; the store is empty afterwards. */
static bool takeearlyinputs(afterlock *after)
{
    bool goon = true;
    if (job.clockonkind == kw_continueclockon) {
        replaying = 1;
        LONG count = job.earlyinputcount;
        for (LONG i = 0; i < count && goon; i++)
            goon = eventpass(job.earlyinputs[i].button, job.earlyinputs[i].time, after);
        replaying = 0;
    }
    InterlockedExchange(&job.earlyinputcount, 0);
    return goon;
}

static void reportafterlock(const afterlock *after)
{
    if (after->outputvalue)
        adddispatch(dc_output, 0, after->outputvalue);
    if (after->flushed) {
        if (after->lostmessages > 0)
            diaglog("Test mode 10 lost %d messages", after->lostmessages);
        for (int i = 0; i < RINGSLOTS; i++)
            if (after->ring[i][0])
                diaglog("%s", after->ring[i]);
    }
    for (int i = 0; i < after->droppedinputs; i++)
        diagprintf("More than %d buffered inputs needed", after->capacity);
    if (after->showerror)
        showerror();
}

void signalresponse(const char *button, double time)
{
    if (!job.earlyinputs)
        return;
    afterlock after;
    memset(&after, 0, sizeof after);
    EnterCriticalSection(&job.responselock);
    /* closeinputdevices frees the store under this lock. */
    if (!job.earlyinputs) {
        LeaveCriticalSection(&job.responselock);
        return;
    }
    if (button) {
        after.outputvalue = outputvalueof(button);
        if (job.testmode == tm_inputdevices)
            traceevent(button, &after);
        firekeys(button);
    } else {
        takeflush(&after);
    }
    bool goon = true;
    if (job.jobstatus == js_awaitresponse)
        goon = takeearlyinputs(&after);
    /* The call's own event comes after the replay: should the replay have
       ended the wait, it is kept for the next item like any later event. */
    if (goon && button)
        eventpass(button, time, &after);
    after.droppedinputs = droppedinputs;
    after.capacity = job.responsecapacity;
    droppedinputs = 0;
    LeaveCriticalSection(&job.responselock);
    reportafterlock(&after);
}
