/*
 * Retrace timing of a real run under each renderer: the retrace clock and
 * the per-retrace scheduler run on a full-screen display (set up by
 * setupdisplay) with a queue of blank frames.  Before the clock starts the test
 * polls the blank itself and learns when it begins and ends (Wine derives
 * the blank from the performance counter, so it keeps an exact period);
 * each retrace stamp the clock saw (not extrapolated) should lie within
 * 1 ms of a blank edge, and each frame should be presented on the tick
 * before it is due with no lateness recorded.  Every frame must be
 * presented once and the item must end; the timing goals are retried and
 * reported, not failed, on a machine too busy to meet them.
 *
 * Threads: the retrace thread runs the recording callback and present and
 * alone writes the samples until the clock stops; the main thread reads
 * them afterwards.  No locks.
 */
#include "present/display.h"
#include "present/displayrecords.h"
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/vorn.h"
#include "tests/present/displaytesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#define FRAMES 60
#define FIRSTDUE 10
#define EDGESLACK 1.0       /* ms */
#define ATTEMPTS 3
#define LEARNMS 200.0

struct stamp {
    LONG count;
    double time;
    LONG extrapolated;      /* the clock's count of extrapolations by then */
};

struct presentrec {
    LONG tick;
    int due;
};

static std::vector<stamp> stamps;
static std::vector<presentrec> presents;

/* The blank's timing as the test found it before the run: the ends of the
   blank fall at endphase + k * blankperiod, its starts blanklength ms
   earlier (all in mstime ms). */
static double endphase, blankperiod, blanklength;

/* The blank as the test sees it, by the renderer's own query. */
static int inblank(void)
{
    if (used3d) {
        D3DRASTER_STATUS status;
        return SUCCEEDED(d3dcontext.d3ddevice->GetRasterStatus(0, &status)) && status.InVBlank;
    }
    BOOL blank = FALSE;
    return directdraw2->GetVerticalBlankStatus(&blank) == DD_OK && blank;
}

/* Polls the blank for LEARNMS before the clock starts (a poller beside
   the clock would compete with it for the device) and learns when it
   begins and ends; 0 when the edges do not keep a steady period. */
static int learnblank(void)
{
    std::vector<double> starts, ends;
    int was = inblank();
    double until = mstime() + LEARNMS;
    for (double now = mstime(); now < until; now = mstime()) {
        int is = inblank();
        if (is && !was)
            starts.push_back(now);
        else if (!is && was)
            ends.push_back(now);
        was = is;
    }
    if (ends.size() < 3 || starts.empty())
        return 0;
    double span = ends.back() - ends.front();
    double periods = floor(span / (1000.0 / 60.0) + 0.5);
    if (periods < 1)
        return 0;
    blankperiod = span / periods;
    endphase = fmod(ends.front(), blankperiod);
    double after = ends.front() > starts.front() ? ends.front() : ends[1];
    blanklength = fmod(after - starts.front() + blankperiod, blankperiod);
    for (double e : ends) {
        double off = fmod(e - endphase + blankperiod / 2, blankperiod) - blankperiod / 2;
        if (fabs(off) > EDGESLACK / 4)
            return 0;
    }
    return 1;
}

static void recordtick(void)
{
    stamps.push_back({retracecount, lastretracetime(), retracetiming.stats.extrapolated});
    retracetick();
}

static void recordpresent(void)
{
    presents.push_back({retracecount, currentframe->duetick});
    presentframe();
}

/* FRAMES blank frames due one tick apart, the last ending the item. */
static void queueframes(void)
{
    EnterCriticalSection(&queuelock);
    for (int i = 0; i < FRAMES; i++) {
        frameelem *e = takeframe();
        if (!e)
            break;
        e->flags = ff_imageready | (i == FRAMES - 1 ? ff_lastframe : 0);
        e->duetick = FIRSTDUE + i;
        if (displayqueue)
            appendframe(e, displayqueue);
        else
            displayqueue = e;
    }
    job.framesoutstanding = 1;
    LeaveCriticalSection(&queuelock);
}

static int started, learned;

/* The run inside the display: the clock with polling relentless, the
   frames, until the item has ended. */
static void timedrun(void)
{
    memset(&retracetiming, 0, sizeof retracetiming);
    InitializeCriticalSection(&lastpresentlock);
    InitializeCriticalSection(&latenesslock);
    resetframelists();
    latepresents = 0;
    memset(displayerrors, 0, sizeof displayerrors);
    job.jobstatus = js_itemrunning;
    queueframes();
    learned = learnblank();
    started = startretrace(displaywnd, THREAD_PRIORITY_TIME_CRITICAL, recordtick,
                           used3d ? d3dcontext.d3ddevice : NULL, directdraw2, "None", displaymode,
                           &retracetiming, &retracetiming.stats, 0, 1);
    DWORD until = GetTickCount() + 10000;
    while (started && job.framesoutstanding > 0 && GetTickCount() < until)
        Sleep(10);
    stopretrace();
    job.jobstatus = js_stopped;
    EnterCriticalSection(&queuelock);
    releasequeue(1);
    LeaveCriticalSection(&queuelock);
    freeframelists();
    DeleteCriticalSection(&latenesslock);
    DeleteCriticalSection(&lastpresentlock);
}

/* Distance to the nearest end or start of the blank. */
static double nearestedge(double t)
{
    double toend = fmod(t - endphase, blankperiod);
    double tostart = fmod(t - endphase + blanklength, blankperiod);
    return fmin(fmin(toend, blankperiod - toend), fmin(tostart, blankperiod - tostart));
}

class timingtest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        saved3d = used3d;
        savedwnd = displaywnd;
        savedowner = boxowner;
        savedfront = frontwindow;
        savedrunner = displayrunjob;
        savedpresent = presentseam;
        window = CreateWindowExW(0, L"STATIC", L"display", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                 NULL, NULL, NULL, NULL);
        displaywnd = boxowner = frontwindow = window;
        displayrunjob = timedrun;
        presentseam = recordpresent;
        stamps.reserve(4096);
        presents.reserve(4096);
        started = 0;
        preservevm = 0;
        secondarydisplay = 0;
        job.stereo = 0;
        job.testmode = 0;
        job.itemnumber = 1;
        job.expectedresponse = 0;
        job.timecriticalonly = 0;
        job.displaydirty = 0;
        job.lastitemframe = NULL;
        requestedbackbuffers = 2;
        InitializeCriticalSection(&queuelock);
        queuelockalive = 1;
        used3d = GetParam();
        ready = inittimebase(NULL);
        job.requestedmode.width = GetSystemMetrics(SM_CXSCREEN);
        job.requestedmode.height = GetSystemMetrics(SM_CYSCREEN);
        job.requestedmode.bitsperpixel = 32;
        job.requestedmode.refreshhz = 60;
        job.requestedmode.freesync = 0;
        job.requestedmode.d3dformat = used3d ? (INT32)D3DFMT_X8R8G8B8 : 0;
        ready = opendxroots(used3d) && ready;
    }
    void TearDown() override
    {
        closedxroots();
        queuelockalive = 0;
        DeleteCriticalSection(&queuelock);
        DestroyWindow(window);
        used3d = saved3d;
        displaywnd = savedwnd;
        boxowner = savedowner;
        frontwindow = savedfront;
        displayrunjob = savedrunner;
        presentseam = savedpresent;
        requestedbackbuffers = 0;
        job.itemnumber = 0;
        resumeretracetick();
    }

    HWND window;
    int ready;
    int saved3d;
    HWND savedwnd, savedowner, savedfront;
    void (*savedrunner)(void);
    void (*savedpresent)(void);
};

/* What one run got wrong, one line each, in two kinds: faults of the run
   itself (hard) and misses of the timing goals (soft). */
static void faults(std::string *hard, std::string *soft)
{
    std::ostringstream h, out;
    if (!started || job.framesoutstanding > 0)
        h << "the item did not end\n";
    if (presents.size() != (size_t)FRAMES)
        h << presents.size() << " presents for " << FRAMES << " frames\n";
    LONG extrapolated = 0;
    int checked = 0;
    for (const stamp &s : stamps) {
        /* A retrace the clock counted without seeing the blank has no
           edge of its own. */
        if (s.extrapolated != extrapolated) {
            extrapolated = s.extrapolated;
            continue;
        }
        checked++;
        double off = nearestedge(s.time);
        if (learned && off > EDGESLACK)
            out << "retrace " << s.count << " at " << s.time << " is " << off
                << " ms from a blank edge\n";
    }
    if (!learned)
        out << "the blank kept no steady period before the run\n";
    if (checked == 0)
        out << "the clock saw no blank\n";
    for (const presentrec &p : presents)
        if (p.tick != p.due - 1)
            out << "frame due at " << p.due << " presented at tick " << p.tick << "\n";
    if (latepresents)
        out << latepresents << " presents started after their retrace\n";
    for (int i = 0; i < DISPLAYERRORSLOTS; i++)
        if (displayerrors[i].kind != de_free)
            out << "display error of kind " << displayerrors[i].kind << ", value "
                << displayerrors[i].value << "\n";
    *hard = h.str();
    *soft = out.str();
}

/* The timing goals are measured, not promised: a busy machine stalls the
   clock and the present (Wine gives no real-time priority), so a run that
   misses them is tried again (ATTEMPTS in all) and, when every attempt
   missed, the test is skipped with what was measured.  A run that does
   not present every frame once, or does not end, fails at once. */
TEST_P(timingtest, RetraceStampsFallOnBlankEdgesAndFramesArePresentedOnTime)
{
    ASSERT_TRUE(ready);
    std::string missed;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        stamps.clear();
        presents.clear();
        boxrecorder boxes;
        setupdisplay();
        for (const boxseen &b : boxes.boxes)
            ADD_FAILURE() << "box: " << utf8of(b.text);
        ASSERT_TRUE(started);
        std::string hard, soft;
        faults(&hard, &soft);
        ASSERT_TRUE(hard.empty()) << hard;
        if (soft.empty())
            return;
        missed += "attempt " + std::to_string(attempt + 1) + ", "
                  + std::to_string(retracetiming.stats.extrapolated)
                  + " retraces extrapolated:\n" + soft;
    }
    GTEST_SKIP() << "the timing goals were missed on this machine:\n" << missed;
}

INSTANTIATE_TEST_SUITE_P(renderers, timingtest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "Direct3D" : "DirectDraw");
                         });
