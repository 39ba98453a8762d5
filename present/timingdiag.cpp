/*
 * timingdiag.cpp: Vorn's reports on its own timing.  The display-error
 * report empties the ring the scheduler fills; the test modes' histogram
 * collects samples in 0.1 ms bins; the timing, sleeping and histogram
 * reports go on the waiting screen or into the diagnostics (and so into
 * job1.zil).
 *
 * Owns the histogram, biggestshift and biggestlateness.  Samples arrive
 * from any thread (timer callback, retrace thread, device threads, main
 * thread): a new bin is linked by buildtbl's interlocked append and a count
 * is bumped by interlocked increment.  The reports, the histogram's free
 * and the biggest-values run on the main thread; presentlateness is read
 * under latenesslock while a run's locks exist.
 */
#include "present/timingdiag.h"
#include "present/framequeue.h"
#include "present/render.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "present/textseg.h"
#include "present/video.h"
#include "itemlang/paramkeyword.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DEFAULTPERIODMS 16.6
#define REPORTLINELEN 600
#define SCREENPREFIX "\\fs10 "
#define LATECALLBACKMS 1.0

/* Screen-line flags: the first line erases, the last ends the display. */
#define FIRSTLINEFLAGS (ff_zeroduration | ff_keepstate)
#define MIDDLELINEFLAGS (ff_zeroduration | ff_keepstate | ff_noerase)
#define LASTLINEFLAGS (ff_lastframe | ff_keepstate | ff_noerase)
#define ONLYLINEFLAGS (ff_lastframe | ff_keepstate)
#define LASTLINEDELAY 2

struct histogrambin {
    histogrambin *next;
    int bin;                    /* tenths of a ms, truncated */
    volatile LONG count;
    int printed;
};

static histogrambin *testmodehistogram;

int biggestshift;
double biggestlateness;

void (*reportscreenline)(int row, int flags, int delay, const char *text) = queuemessage;

double refreshperiodms(void)
{
    return DEFAULTPERIODMS;
}

/* The measured period of this run, when the retrace clock has one. */
static double runperiod(void)
{
    return retracetiming.period > 0 ? retracetiming.period : refreshperiodms();
}

static const char *plural(long n)
{
    return n == 1 ? "" : "s";
}

/* ---- the histogram ---- */

void addtestmodesample(double ms)
{
    int bin = (int)(ms * 10);
    for (histogrambin *b = testmodehistogram; b; b = b->next)
        if (b->bin == bin) {
            InterlockedIncrement(&b->count);
            return;
        }
    histogrambin *b = (histogrambin *)buildtbl(&testmodehistogram, sizeof *b);
    if (!b) {
        InterlockedExchange((volatile LONG *)&job.testmode, tm_off);
        return;
    }
    /* Another thread may append the same value meanwhile: two bins of one
       value only split its count between two lines. */
    b->bin = bin;
    InterlockedIncrement(&b->count);
}

void freetestmodehistogram(void)
{
    testmodehistogram = (histogrambin *)freetbl(&testmodehistogram);
}

/* ---- report lines ---- */

/* A report of total lines, on the screen or in the diagnostics. */
struct report {
    int todisplay;
    int total;
    int done;
};

static void reportline(report *r, int row, const char *text)
{
    int i = r->done++;
    if (!r->todisplay) {
        diagprintf("%s", text);
        return;
    }
    int flags = MIDDLELINEFLAGS, delay = 0;
    if (r->total == 1)
        flags = ONLYLINEFLAGS, delay = LASTLINEDELAY;
    else if (i == 0)
        flags = FIRSTLINEFLAGS;
    else if (i == r->total - 1)
        flags = LASTLINEFLAGS, delay = LASTLINEDELAY;
    reportscreenline(row, flags, delay, text);
}

/* The display counts as one item frame still to be shown. */
static void endreport(const report *r)
{
    if (r->todisplay && r->done > 0)
        InterlockedIncrement(&job.framesoutstanding);
}

static int framesshowing(void)
{
    return job.framesoutstanding > 0;
}

/* Line i of the histogram goes to row 0, +1, -1, +2, -2, ... */
static int histogramrow(int i)
{
    int row = (i + 1) / 2;
    return i % 2 ? row : -row;
}

/* The unprinted bin with the largest count (equal counts: the smaller
   bin) among the first n. */
static histogrambin *nextbin(int n)
{
    histogrambin *best = NULL;
    histogrambin *b = testmodehistogram;
    for (int i = 0; i < n && b; i++, b = b->next)
        if (!b->printed
            && (!best || b->count > best->count || (b->count == best->count && b->bin < best->bin)))
            best = b;
    return best;
}

void generatecallbackdisplay(int todisplay)
{
    if (!todisplay) {
        generatetimingdisplay(0);
        generatesleepingdisplay(0);
    } else if (framesshowing()) {
        return;
    }
    /* Bins appended while the report runs wait for the next one. */
    int bins = 0;
    double n = 0, sum = 0;
    for (histogrambin *b = testmodehistogram; b; b = b->next) {
        b->printed = 0;
        bins++;
        n += b->count;
        sum += b->bin / 10.0 * b->count;
    }
    if (n == 0)
        return;
    double mean = sum / n, squares = 0;
    histogrambin *b = testmodehistogram;
    for (int i = 0; i < bins; i++, b = b->next)
        squares += (b->bin / 10.0 - mean) * (b->bin / 10.0 - mean) * b->count;
    double deviation = sqrt(squares / n);

    if (!todisplay)
        diagprintf("Test Mode %d results", job.testmode);
    const char *prefix = todisplay ? SCREENPREFIX : "";
    char line[REPORTLINELEN];
    report r = {todisplay, bins + 1, 0};
    snprintf(line, sizeof line, "%s%s Mean: %.2f, Standard Deviation: %.2f", prefix,
             testmodetitle, mean, deviation);
    reportline(&r, histogramrow(0), line);
    for (int i = 1; i <= bins; i++) {
        histogrambin *next = nextbin(bins);
        if (!next) {
            diagprintf("generatecallbackdisplay error");
            InterlockedExchange((volatile LONG *)&job.testmode, tm_off);
            break;
        }
        next->printed = 1;
        LONG count = next->count;
        snprintf(line, sizeof line, "%s%s of %d.%dms happened %d time%s", prefix, testmodetitle,
                 next->bin / 10, abs(next->bin % 10), (int)count, plural(count));
        reportline(&r, histogramrow(i), line);
    }
    endreport(&r);
}

/* ---- the retrace clock's counters ---- */

static double latestlateness(void)
{
    if (queuelockalive)
        return lockedgetdouble(&latenesslock, &presentlateness);
    return presentlateness;
}

void generatetimingdisplay(int todisplay)
{
    if (framesshowing() || job.jobstatus <= js_stopped)
        return;
    double lateness = latestlateness();
    if (latestshift > biggestshift)
        biggestshift = latestshift;
    if (lateness > biggestlateness)
        biggestlateness = lateness;

    const retracestats *stats = &retracetiming.stats;
    const char *present = used3d ? "Present" : "Flip";
    double now = mstime();
    LONG retraces = retracecount;
    LONG extrapolated = stats->extrapolated;
    char lines[10][REPORTLINELEN];
    snprintf(lines[0], REPORTLINELEN, "Millisectime %.2f - Video Retraces %d", now, (int)retraces);
    snprintf(lines[1], REPORTLINELEN, "msecs/retrace %1.3f",
             retraces ? (now - retracetiming.starttime) / retraces : 0.0);
    snprintf(lines[2], REPORTLINELEN, "Timed out %d (not %d) - Multiply timed out %d",
             (int)extrapolated, (int)(retraces - extrapolated), (int)stats->extrapolatedinarow);
    snprintf(lines[3], REPORTLINELEN, "Critical errors %d", (int)shiftcount);
    snprintf(lines[4], REPORTLINELEN, "Most recent critical error %d tick%s", (int)latestshift,
             plural(latestshift));
    snprintf(lines[5], REPORTLINELEN, "Biggest critical error %d tick%s", biggestshift,
             plural(biggestshift));
    snprintf(lines[6], REPORTLINELEN, "Late %s critical errors %d", present, (int)latepresents);
    snprintf(lines[7], REPORTLINELEN, "Most recent Late %s critical error %.2fms", present,
             lateness);
    snprintf(lines[8], REPORTLINELEN, "Biggest Late %s critical error %.2fms", present,
             biggestlateness);
    if (!stats->relaxedrt)
        snprintf(lines[9], REPORTLINELEN, "Retrace tracking is relentless");
    else if (stats->relaxedrt > runperiod() / 2)
        snprintf(lines[9], REPORTLINELEN, "Retrace tracking is relaxed and now simulated");
    else
        snprintf(lines[9], REPORTLINELEN, "Retrace tracking is relaxed (every %d ms)",
                 (int)stats->relaxedrt);
    report r = {todisplay, 10, 0};
    for (int i = 0; i < 10; i++)
        reportline(&r, i - 4, lines[i]);
    endreport(&r);
}

/* ---- the scheduler's sleeps ---- */

void generatesleepingdisplay(int todisplay)
{
    if (framesshowing())
        return;
    int n = 0;
    for (sleepstatnode *s = sleepstats; s; s = s->next)
        n++;
    if (n == 0)
        return;
    sleepstatnode **order = (sleepstatnode **)calloc((size_t)n, sizeof *order);
    if (!order) {
        diagprintf("generatesleepingdisplay error");
        InterlockedExchange((volatile LONG *)&job.testmode, tm_off);
        return;
    }
    /* Largest requested interval first; equal ones keep list order. */
    int placed = 0;
    for (sleepstatnode *s = sleepstats; s && placed < n; s = s->next) {
        int at = placed++;
        while (at > 0 && order[at - 1]->requested < s->requested) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = s;
    }
    report r = {todisplay, placed, 0};
    char line[REPORTLINELEN];
    for (int i = 0; i < placed; i++) {
        const sleepstatnode *s = order[i];
        snprintf(line, sizeof line,
                 "\\fs10 Sleeping Interval of %dms requested %d time%s, av. sleep %.2fms",
                 (int)s->requested, (int)s->count, plural(s->count),
                 s->count ? s->total / s->count : 0.0);
        reportline(&r, i - placed / 2, line);
    }
    endreport(&r);
    free(order);
}

/* ---- display errors ---- */

/* The frame's text as plain text, stored back in the slot. */
static void plainframetext(displayerror *slot)
{
    if (!unicodemode) {
        striprtf(slot->frametext);
        return;
    }
    WCHAR wide[DISPLAYERRORTEXTLEN];
    char utf8[DISPLAYERRORTEXTLEN];
    if (striprtfwide(slot->frametext, wide, DISPLAYERRORTEXTLEN) < 0)
        return;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, DISPLAYERRORTEXTLEN, NULL, NULL);
    /* A plain form too long for the slot leaves the coded text shown. */
    if (n > 0 && strcmp(utf8, slot->frametext) != 0)
        memcpy(slot->frametext, utf8, (size_t)n);
}

static void reportkind(const displayerror *slot)
{
    const char *present = used3d ? "Present" : "Flip";
    switch (slot->kind) {
    case de_late:
        diagprintf("  moved into video memory %d tick%s late", (int)slot->value,
                   plural((long)slot->value));
        break;
    case de_fliprefused:
        diagprintf("  %.2fms of refused video flips occurred", slot->value);
        break;
    case de_returnedlate:
        diagprintf("  was blocked by %s() not returning till %.2fms too late", present, slot->value);
        break;
    case de_startedlate:
        diagprintf("  never had a chance as vidint was %.2fms too late", slot->value);
        break;
    default:
        return;
    }
    diagprintf("   (previous frame's duration will have been longer)");
}

static void reportcause(const displayerror *slot, double period)
{
    double callback = slot->startlateness;
    if (slot->shift > 0) {
        diagprintf("  -- possibly caused by another process taking %d tick%s", (int)slot->shift,
                   plural(slot->shift));
        if (callback > LATECALLBACKMS) {
            if (callback / period + 1.0 >= slot->value)
                diagprintf("  -- but more than likely due to msec callback being %.2fms late",
                           callback);
            else
                diagprintf("  -- exaggerated by msec callback being %.2fms late", callback);
        }
    } else if (callback > LATECALLBACKMS) {
        diagprintf("  -- due to msec callback being %.2fms late", callback);
    }
    int relaxed = retracetiming.stats.relaxedrt;
    if (relaxed > period / 2)
        diagprintf("  -- also raster tracking is relaxed and now simulated...");
    else if (relaxed)
        diagprintf("  -- also raster tracking is relaxed (%d ms)...", relaxed);
}

void reportdisplayerrors(void)
{
    reportfirstflips();
    double period = runperiod();
    int used = 0;
    for (int i = 0; i < DISPLAYERRORSLOTS; i++) {
        displayerror *slot = &displayerrors[i];
        if (slot->kind == de_free)
            continue;
        used++;
        plainframetext(slot);
        diagprintf("Display error at msec %.2f, tick %d in item %d, frame \"%s\"", slot->time,
                   (int)slot->retracecount, (int)slot->itemnumber, slot->frametext);
        reportkind(slot);
        reportcause(slot, period);
        InterlockedExchange(&slot->kind, de_free);
    }
    if (used == DISPLAYERRORSLOTS)
        diagprintf("There were more than %d display errors", DISPLAYERRORSLOTS);
    reportplayedframes();
    retracestats *stats = &retracetiming.stats;
    if (stats->relaxedrt > period / 2 && !stats->warningshown) {
        stats->warningshown = 1;
        diagprintf("WARNING: Retrace tracking is now simulated (you probably don't want to use "
                   "this machine for testing purposes)");
    }
    if (devicelost && soldieron) {
        InterlockedExchange(&devicelost, 0);
        diagprintf("Display Device Lost (possibly due to another application stealing focus), "
                   "Restoring");
        clearsurfaces(1, 0);
    }
}
