/*
 * The vertical-retrace clock: the timing record from the calibration key or
 * the auto and EZ estimates, counting against a simulated raster (steady,
 * stalls, late wake-ups, relax requests, the fall back to estimates), the
 * FREESYNC count driven by the real 1 ms timer, and a stop asked for from
 * the clock's own thread.
 *
 * The simulated display lives on a simulated clock: polls cost a little
 * time, sleeps add their length, and a stall can be armed for the next
 * sleep.  The blank is on for BLANKLEN ms at the end of each period; the
 * expected stamps are worked out from that model, not from the clock's code.
 */
#include "tests/support/boxrecorder.h"
#include "present/retrace.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"

#include <ddraw.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>

#define BLANKLEN 1.5
#define POLLCOST 0.01
#define HZ60 (1000.0 / 60)
#define AUTOTHRESHOLDMS 2.0         /* ms past the period before a miss counts */

static double fakenow;
static double fakeperiod = HZ60;
static int fakepolls;
static HRESULT fakefailure;
static double stalllength;          /* added to the next sleep, once */
static int fakewasblank;

static double endstall;             /* a hold-up after the poll that sees a blank end */
static int holdcountdown;           /* clock reads until that hold-up */

static double fakeclock(void)
{
    if (holdcountdown > 0 && --holdcountdown == 0) {
        fakenow += endstall;
        endstall = 0;
    }
    return fakenow;
}

static void WINAPI fakesleep(DWORD ms)
{
    fakenow += ms + stalllength;
    stalllength = 0;
}

static int fakerows;             /* the raster's visible lines; 0: no scan line */

/* The blank occupies the last BLANKLEN ms of every period [k P, (k + 1) P);
   the scan line runs evenly over the rest. */
static HRESULT fakepoll(int *inblank, int *line)
{
    fakepolls++;
    if (fakefailure != S_OK)
        return fakefailure;
    fakenow += POLLCOST;
    double pos = fmod(fakenow, fakeperiod);
    *inblank = pos >= fakeperiod - BLANKLEN;
    if (fakerows && !*inblank)
        *line = (int)(pos / (fakeperiod - BLANKLEN) * fakerows);
    /* Held up once the poll has returned: at the thread's next look at
       the clock. */
    if (fakewasblank && !*inblank && endstall > 0)
        holdcountdown = 1;
    fakewasblank = *inblank;
    return S_OK;
}

/* How far a stamp lies after the nearest blank end (a period boundary). */
static double pastblankend(double t)
{
    double k = floor(t / fakeperiod + 0.5);
    return t - k * fakeperiod;
}

struct tickseen {
    LONG count;
    double time;
    double called;          /* the clock when the callback ran */
};
static std::vector<tickseen> ticks;

static void recordtick(void)
{
    tickseen seen = {retracecount, lastretracetime(), fakenow};
    ticks.push_back(seen);
}

/* A box's text without the U+FEFF that marks an ASCII start. */
static std::string boxtext(const boxseen &box)
{
    std::wstring text = box.text;
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

static videomode mode(int hz, int height = 600, int freesync = 0)
{
    videomode m = {800, height, 32, hz, 22, freesync};
    return m;
}

struct retraceclocktest : ::testing::Test {
    timingrec timing;
    /* The fake raster and clock as a case of a table starts them. */
    void resetcase(int rows)
    {
        memset(&timing, 0, sizeof timing);
        fakenow = 6000.0;       /* past the first 5 s, where stalls relax */
        fakeperiod = HZ60;
        fakepolls = 0;
        fakerows = rows;
        fakefailure = S_OK;
        stalllength = 0;
        endstall = 0;
        holdcountdown = 0;
        fakewasblank = 0;
        ticks.clear();
    }
    void SetUp() override
    {
        resetcase(0);
        blankpoll = fakepoll;
        retraceclock = fakeclock;
        retracesleep = fakesleep;
    }
    void TearDown() override
    {
        stopretrace();
        blankpoll = NULL;
        retraceclock = mstime;
        retracesleep = Sleep;
    }
    int prepare(videomode m, int ez, int automatic, const char *driver = "0 Fake Adapter")
    {
        return prepareretrace(NULL, recordtick, NULL, NULL, driver, m, &timing, &timing.stats,
                              ez, automatic);
    }
    void steps(int n)
    {
        for (int i = 0; i < n; i++)
            retracestep();
    }
};

/* ---- the timing record ---- */

struct estimatecase {
    const char *name;
    int ez, automatic, hz, height;
    int sleep;
    double threshold, period;
    int relaxedrt;
    int pollsatstart;
};

static const estimatecase estimatecases[] = {
    {"auto 60 Hz", 0, 1, 60, 600, 12, 1000.0 / 60 + 2, 1000.0 / 60, 0, 1},
    {"auto 240 Hz: sleep raised to 1", 0, 1, 240, 600, 1, 1000.0 / 240 + 2, 1000.0 / 240, 0, 1},
    {"auto 0 Hz taken as 60", 0, 1, 0, 768, 12, 1000.0 / 60 + 2, 1000.0 / 60, 0, 1},
    {"EZ 60 Hz: no raster query", 1, 0, 60, 600, 16, 1000.0 / 60, 1000.0 / 60, 0, 0},
    {"EZ 0 Hz", 1, 0, 0, 480, 16, 1000.0 / 60, 1000.0 / 60, 0, 0},
    {"EZ and auto: relaxed polling", 1, 1, 60, 600, 12, 1000.0 / 60 + 2, 1000.0 / 60, 1, 1},
};

TEST_F(retraceclocktest, estimates)
{
    for (const estimatecase &c : estimatecases) {
        SCOPED_TRACE(c.name);
        memset(&timing, 0, sizeof timing);
        fakepolls = 0;
        boxrecorder boxes;
        ASSERT_EQ(1, prepare(mode(c.hz, c.height), c.ez, c.automatic));
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(c.sleep, timing.sleep);
        EXPECT_NEAR(c.threshold, timing.threshold, 1e-9);
        EXPECT_NEAR(c.period, timing.period, 1e-9);
        EXPECT_EQ(c.height, timing.bandrows);
        EXPECT_EQ(c.relaxedrt, timing.stats.relaxedrt);
        EXPECT_EQ(c.pollsatstart, fakepolls);
        stopretrace();
    }
}

static const char modekey[] = "SOFTWARE\\Ristel\\5\\0 Fake Adapter\\800x600_32bpp_75Hz_22fmt";

static void setmodekey(const char *value)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, modekey, 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1);
    RegCloseKey(key);
}

static void dropmodekey(void)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, modekey);
}

TEST_F(retraceclocktest, calibrationkey)
{
    setmodekey("10 18.5 64 16.6834");
    boxrecorder boxes;
    EXPECT_EQ(1, prepare(mode(75), 0, 0));
    dropmodekey();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(10, timing.sleep);
    EXPECT_DOUBLE_EQ(18.5, timing.threshold);
    EXPECT_EQ(64, timing.bandrows);
    EXPECT_DOUBLE_EQ(16.6834, timing.period);
}

TEST_F(retraceclocktest, calibrationkeyfailures)
{
    std::string key = modekey;
    {
        setmodekey("10 18.5 64");
        boxrecorder boxes;
        EXPECT_EQ(0, prepare(mode(75), 0, 0));
        dropmodekey();
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ("Invalid Value <10 18.5 64> for Registry Key <" + key + ">",
                  boxtext(boxes.boxes[0]));
        EXPECT_EQ(L"Error", boxes.boxes[0].caption);
    }
    {
        boxrecorder boxes;
        EXPECT_EQ(0, prepare(mode(75), 0, 0));
        ASSERT_EQ(1u, boxes.boxes.size());
        std::string text = boxtext(boxes.boxes[0]);
        EXPECT_EQ(0u, text.find("Could not find Registry Key <" + key + ">\n\n"
                                "A request has been made to use the 800x600 32 bits per pixel "
                                "(color format 22) 75Hz video mode.\n"))
            << text;
    }
    {
        fakefailure = DDERR_GENERIC;
        boxrecorder boxes;
        EXPECT_EQ(0, prepare(mode(60), 0, 1));
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find("Get Vertical Blank Status failed "));
    }
    /* Nothing was started, so there is nothing to stop. */
    boxrecorder boxes;
    stopretrace();
    EXPECT_TRUE(boxes.boxes.empty());
}

/* ---- counting against the simulated raster ---- */

TEST_F(retraceclocktest, steadystampsattheblankend)
{
    ASSERT_EQ(1, prepare(mode(60), 0, 1));
    retracesync();
    EXPECT_GE(pastblankend(timing.starttime), 0.0);
    EXPECT_LE(pastblankend(timing.starttime), 2 * POLLCOST);
    steps(200);
    ASSERT_EQ(200u, ticks.size());
    for (size_t i = 0; i < ticks.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ((LONG)i + 1, ticks[i].count);
        EXPECT_GE(pastblankend(ticks[i].time), 0.0);
        EXPECT_LE(pastblankend(ticks[i].time), 2 * POLLCOST);
        double previous = i ? ticks[i - 1].time : timing.starttime;
        EXPECT_NEAR(HZ60, ticks[i].time - previous, 2 * POLLCOST);
    }
    EXPECT_EQ(0, timing.stats.extrapolated);
    EXPECT_EQ(0, timing.stats.missedperiods);
    EXPECT_EQ(0, timing.stats.shiftevents);
}

/* One odd pass between steady ones: how many periods it spans, and what
   the statistics and the relaxed interval show afterwards. */
struct oddstep {
    const char *name;
    double stall;           /* ms added to the pass's sleep */
    int relaxrequest;
    int periods;            /* from the retrace before to the odd one */
    LONG extrapolated, missed, shifts;
    int relaxedrt;
};

static const oddstep oddsteps[] = {
    {"steady", 0, 0, 1, 0, 0, 0, 0},
    {"woken inside the blank", 4.2, 0, 1, 0, 0, 0, 0},
    {"woken after the blank: extrapolated", 5.0, 0, 1, 1, 0, 0, 0},
    {"stall of 50 ms: two periods missed", 50.0, 0, 3, 1, 2, 1, 0},
    {"stall of 1.1 s: polling relaxed", 1100.0, 0, 66, 1, 65, 1, 1},
    {"relax request", 0, 1, 1, 1, 0, 0, 1},
};

TEST_F(retraceclocktest, oddsteps)
{
    for (const oddstep &c : oddsteps) {
        SCOPED_TRACE(c.name);
        resetcase(0);
        ASSERT_EQ(1, prepare(mode(60), 0, 1));
        retracesync();
        steps(10);
        stalllength = c.stall;
        timing.stats.relaxrequests = c.relaxrequest;
        steps(1);
        ASSERT_EQ(11u, ticks.size());
        double gap = ticks[10].time - ticks[9].time;
        EXPECT_NEAR(c.periods * HZ60, gap, 2 * POLLCOST);
        EXPECT_EQ(11, ticks[10].count);
        EXPECT_EQ(c.extrapolated, timing.stats.extrapolated);
        EXPECT_EQ(c.missed, timing.stats.missedperiods);
        EXPECT_EQ(c.shifts, timing.stats.shiftevents);
        EXPECT_EQ(c.relaxedrt, timing.stats.relaxedrt);
        EXPECT_EQ(0, timing.stats.relaxrequests);
        /* Back in step: the next retraces are seen in their blanks again
           (the blank's start when polling is relaxed). */
        steps(5);
        for (size_t i = 11; i < ticks.size(); i++) {
            double past = pastblankend(ticks[i].time);
            EXPECT_GE(past, -BLANKLEN - POLLCOST) << i;
            EXPECT_LE(past, 2 * POLLCOST) << i;
            EXPECT_EQ((LONG)i + 1, ticks[i].count);
        }
        EXPECT_EQ(c.extrapolated, timing.stats.extrapolated);
        stopretrace();
    }
}

/* A blank missed by a late wake-up or between two relaxed polls: where the
   raster tells its scan line, the tick is counted (at its predicted time)
   as soon as a poll shows the blank has passed, not a threshold later. */
TEST_F(retraceclocktest, passedblankcountedatonce)
{
    struct passcase {
        const char *name;
        int rows, relaxed;
        double stall;
        double latest;      /* ms after the predicted retrace the tick may run */
    };
    const passcase cases[] = {
        {"woken past the blank, no scan line", 0, 0, 5.0, AUTOTHRESHOLDMS + 1.0},
        {"woken past the blank", 600, 0, 5.0, 1.0},
    };
    for (const passcase &c : cases) {
        SCOPED_TRACE(c.name);
        resetcase(c.rows);
        timing.stats.relaxedrt = c.relaxed;
        ASSERT_EQ(1, prepare(mode(60), 0, 1));
        retracesync();
        steps(10);
        stalllength = c.stall;
        steps(1);
        ASSERT_EQ(11u, ticks.size());
        EXPECT_NEAR(HZ60, ticks[10].time - ticks[9].time, 2 * POLLCOST);
        EXPECT_EQ(11, ticks[10].count);
        double late = ticks[10].called - ticks[10].time;
        EXPECT_LE(late, c.latest);
        if (c.rows == 0) {
            EXPECT_GE(late, AUTOTHRESHOLDMS);
        }
        EXPECT_EQ(0, timing.stats.missedperiods);
        stopretrace();
    }
}

/* A thread held up just after the blank's end stamps it late, and every
   retrace counted by extrapolation after it carried that late phase on.
   Where the raster tells its scan line, the stamps go back onto the blank
   grid (early by at most a blank's length, never late); without a line
   the late phase stays, as before. */
TEST_F(retraceclocktest, latestampputbackonthegrid)
{
    struct gridcase {
        const char *name;
        int rows, relaxed;
        double hold;            /* ms held up after the blank's end was seen */
        int ongrid;             /* 1: the stamps on the grid; 0: the hold kept */
    };
    const gridcase cases[] = {
        {"relentless, scan line", 600, 0, 3.0, 1},
        {"relaxed 4 ms, scan line", 600, 4, 3.0, 1},
        {"relaxed 8 ms, scan line, held 6 ms", 768, 8, 6.0, 1},
        {"relaxed 4 ms, no scan line", 0, 4, 3.0, 0},
    };
    for (const gridcase &c : cases) {
        SCOPED_TRACE(c.name);
        resetcase(c.rows);
        ASSERT_EQ(1, prepare(mode(60, c.rows ? c.rows : 600), 0, 1));
        endstall = c.hold;
        retracesync();
        EXPECT_NEAR(c.hold, pastblankend(timing.starttime), 3 * POLLCOST);
        /* Every wake-up comes just past the blank: nothing is seen, every
           retrace is counted by extrapolation. */
        timing.stats.relaxedrt = c.relaxed;
        for (int i = 0; i < 20; i++) {
            stalllength = 6.0;
            steps(1);
        }
        ASSERT_EQ(20u, ticks.size());
        EXPECT_GE(timing.stats.extrapolated, 15);   /* a wake-up may still land in a blank */
        for (size_t i = 0; i < ticks.size(); i++) {
            double past = pastblankend(ticks[i].time);
            if (c.ongrid) {
                EXPECT_GE(past, -BLANKLEN - POLLCOST) << i;
                EXPECT_LE(past, 2 * POLLCOST) << i;
            } else {
                EXPECT_NEAR(c.hold, past, 3 * POLLCOST) << i;
            }
            EXPECT_EQ((LONG)i + 1, ticks[i].count) << i;
        }
        EXPECT_EQ(0, timing.stats.missedperiods);
        stopretrace();
    }
}

TEST_F(retraceclocktest, relaxrequestsdoubleanddropback)
{
    ASSERT_EQ(1, prepare(mode(60), 0, 1));
    retracesync();
    const int expected[] = {1, 2, 4, 8, 0};
    for (int want : expected) {
        timing.stats.relaxrequests = 1;
        steps(1);
        EXPECT_EQ(want, timing.stats.relaxedrt);
    }
}

TEST_F(retraceclocktest, stallpasthalfaperiodfallsbacktoestimates)
{
    ASSERT_EQ(1, prepare(mode(60), 0, 1));
    retracesync();
    timing.stats.relaxedrt = 8;
    steps(3);
    stalllength = 1500;
    steps(1);
    EXPECT_EQ(16, timing.stats.relaxedrt);
    int polls = fakepolls;
    size_t first = ticks.size();
    steps(20);
    EXPECT_EQ(polls, fakepolls);
    for (size_t i = first; i < ticks.size(); i++)
        EXPECT_NEAR(ticks[i - 1].time + HZ60, ticks[i].time, 1e-6) << i;
}

TEST_F(retraceclocktest, ezcountsbyestimate)
{
    ASSERT_EQ(1, prepare(mode(60), 1, 0));
    retracesync();
    double start = timing.starttime;
    steps(1);
    EXPECT_EQ(16, timing.stats.lastsleep);
    steps(29);
    EXPECT_EQ(0, fakepolls);
    ASSERT_EQ(30u, ticks.size());
    for (size_t i = 0; i < ticks.size(); i++) {
        EXPECT_EQ((LONG)i + 1, ticks[i].count);
        EXPECT_NEAR(start + (i + 1) * HZ60, ticks[i].time, 1e-6);
    }
}

/* ---- the real thread ---- */

struct retracethreadtest : ::testing::Test {
    timingrec timing;
    void SetUp() override
    {
        memset(&job, 0, sizeof job);
        memset(&timing, 0, sizeof timing);
        ASSERT_EQ(1, inittimebase(NULL));
        ticks.clear();
        blankpoll = NULL;
        retraceclock = mstime;
        retracesleep = Sleep;
    }
    void TearDown() override
    {
        stopretrace();
        blankpoll = NULL;
    }
};

static HRESULT alwaysinblank(int *inblank, int *line)
{
    *inblank = 1;
    return S_OK;
}

static volatile LONG tickcount;
static void counttick(void)
{
    InterlockedIncrement(&tickcount);
    recordtick();
}

/* Waits (at most 10 s) until the callback has run n times. */
static int awaitticks(LONG n)
{
    for (int i = 0; i < 10000 && tickcount < n; i++)
        Sleep(1);
    return tickcount >= n;
}

TEST_F(retracethreadtest, freesynccountsthetimersmilliseconds)
{
    blankpoll = alwaysinblank;
    tickcount = 0;
    ASSERT_EQ(1, startmstimer(NULL, millisecondcallback));
    ASSERT_EQ(1, startretrace(NULL, THREAD_PRIORITY_ABOVE_NORMAL, counttick, NULL, NULL,
                              "0 Fake Adapter", mode(60, 600, 1), &timing, &timing.stats, 0, 1));
    EXPECT_TRUE(timing.freesyncevent != NULL);
    EXPECT_EQ(timing.freesyncevent, freesyncevent);
    EXPECT_TRUE(awaitticks(100));
    stopretrace();
    stopmstimer();
    EXPECT_TRUE(freesyncevent == NULL);
    EXPECT_TRUE(timing.freesyncevent == NULL);
    ASSERT_GE(ticks.size(), 100u);
    int startms = (int)timing.starttime;
    for (size_t i = 0; i < ticks.size(); i++) {
        EXPECT_EQ((int)ticks[i].time - startms, ticks[i].count) << i;
        if (i) {
            EXPECT_GE(ticks[i].count, ticks[i - 1].count) << i;
        }
    }
}

static volatile LONG selfstopreturned;
static void stopfromcallback(void)
{
    if (InterlockedIncrement(&tickcount) == 3) {
        stopretrace();
        InterlockedExchange(&selfstopreturned, 1);
    }
}

TEST_F(retracethreadtest, stopaskedfromitsownthread)
{
    tickcount = 0;
    selfstopreturned = 0;
    ASSERT_EQ(1, startretrace(NULL, THREAD_PRIORITY_ABOVE_NORMAL, stopfromcallback, NULL, NULL,
                              "0 Fake Adapter", mode(60), &timing, &timing.stats, 1, 0));
    EXPECT_TRUE(awaitticks(3));
    boxrecorder boxes;
    stopretrace();
    EXPECT_EQ(1, selfstopreturned);     /* not terminated inside its own stop */
    EXPECT_EQ(3, tickcount);
    EXPECT_TRUE(boxes.boxes.empty());
    /* A stopped clock starts again. */
    tickcount = 0;
    ASSERT_EQ(1, startretrace(NULL, THREAD_PRIORITY_ABOVE_NORMAL, counttick, NULL, NULL,
                              "0 Fake Adapter", mode(60), &timing, &timing.stats, 1, 0));
    EXPECT_EQ(1, startretrace(NULL, THREAD_PRIORITY_ABOVE_NORMAL, counttick, NULL, NULL,
                              "0 Fake Adapter", mode(60), &timing, &timing.stats, 1, 0));
    EXPECT_TRUE(awaitticks(2));
    stopretrace();
}
