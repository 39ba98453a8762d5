/*
 * The timing reports: the test modes' histogram in the diagnostics and on
 * the waiting screen (rows, frame flags, delays, the outstanding-frame
 * rule), the timing and sleeping displays, and the display-error report
 * with each kind and cause.  Screen lines are caught at the report's seam.
 */
#include "present/timingdiag.h"
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "itemlang/paramkeyword.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

// Drives the report generators by setting the globals they read, then compares the text they
// produce, either as diagnostics lines gathered by a diaglines object or as screen lines that
// catchline puts into shown. The fixture clears the job and timing records and installs catchline
// before a test, and puts the former records back afterwards. A screen report leaves
// job.framesoutstanding at 1 and is held back while that stands, so tests reset it to 0 between
// reports when it must not be the reason for silence.
struct screenline {
    int row, flags, delay;
    std::string text;
    bool operator==(const screenline &o) const
    {
        return row == o.row && flags == o.flags && delay == o.delay && text == o.text;
    }
};

// Filled in the order of the calls, so comparing the whole vector checks the order of the lines as
// well as their contents. It outlives a test: SetUp empties it, and a test clears it again between
// two reports.
static std::vector<screenline> shown;

static void catchline(int row, int flags, int delay, const char *text)
{
    shown.push_back({row, flags, delay, text});
}

// GoogleTest finds this through the argument's type when a comparison of screenlines fails. The
// flags come out in hexadecimal to match the way the tables write them.
static void PrintTo(const screenline &l, std::ostream *os)
{
    *os << "{" << l.row << ", 0x" << std::hex << l.flags << std::dec << ", " << l.delay << ", \""
        << l.text << "\"}";
}

/* A quiet job state and timing record, put back afterwards. */
struct timingfixture : ::testing::Test {
    // The two records are saved as raw bytes before they are cleared. The histogram is emptied as
    // well, so that samples left by an earlier test cannot enter the counts.
    void SetUp() override
    {
        memcpy(&savedjob, &job, sizeof job);
        memcpy(&savedtiming, &retracetiming, sizeof retracetiming);
        savedtitle = testmodetitle;
        saved3d = used3d;
        savedunicode = unicodemode;
        memset(&job, 0, sizeof job);
        memset(&retracetiming, 0, sizeof retracetiming);
        // Half of this period, 8, is the limit beyond which relaxed tracking is reported as
        // simulated: the tests use 4 for merely relaxed and 9 for simulated.
        retracetiming.period = 16.0;
        job.jobstatus = js_stopped;
        used3d = 1;
        unicodemode = 0;
        shown.clear();
        reportscreenline = catchline;
        freetestmodehistogram();
    }
    // The histogram and the error slots are emptied rather than restored, and the screen hook goes
    // back to queuemessage whatever it held before.
    void TearDown() override
    {
        freetestmodehistogram();
        reportscreenline = queuemessage;
        for (auto &slot : displayerrors)
            slot.kind = de_free;
        memcpy(&job, &savedjob, sizeof job);
        memcpy(&retracetiming, &savedtiming, sizeof retracetiming);
        testmodetitle = savedtitle;
        used3d = saved3d;
        unicodemode = savedunicode;
    }
    jobblock savedjob;
    timingrec savedtiming;
    const char *savedtitle;
    int saved3d, savedunicode;
};

// Samples fall into bins 0.1 ms wide named by their lower edge, so 16.69 counts as 16.6. The mean
// comes from the bins, not the raw samples: (2 * 16.6 + 16.7) / 3 = 16.63, where the samples
// themselves would average 16.68.
TEST_F(timingfixture, histograminthediagnostics)
{
    diaglines diag;
    job.testmode = 2;
    testmodetitle = "Millisecond Callback Latency";
    for (double ms : {16.63, 16.69, 16.71})
        addtestmodesample(ms);
    generatecallbackdisplay(0);
    std::vector<std::string> want = {
        "Test Mode 2 results",
        "Millisecond Callback Latency Mean: 16.63, Standard Deviation: 0.05",
        "Millisecond Callback Latency of 16.6ms happened 2 times",
        "Millisecond Callback Latency of 16.7ms happened 1 time",
    };
    EXPECT_EQ(want, diag.lines());
}

// The bins give a mean of (0.9 + 3 * 0.4 + 0.3) / 5 = 0.48 and squared deviations adding up to
// 0.228. Dividing by all 5 samples, not by 4, gives the deviation of 0.21.
TEST_F(timingfixture, histogramonthescreen)
{
    job.testmode = 16;
    testmodetitle = "Retrace to Renderer Exit Latency";
    /* counts 1, 3, 1: the largest first, then equal counts by bin */
    for (double ms : {0.95, 0.41, 0.42, 0.47, 0.31})
        addtestmodesample(ms);
    generatecallbackdisplay(1);
    const char *t = "\\fs10 Retrace to Renderer Exit Latency";
    // Rows spread outwards from the heading at 0, as 1, -1, 2, so the fullest bin stands next to
    // it. Bit 0x8 is absent from the first line and 0x1000 from the last, which adds 0x1 and the
    // delay of 2.
    std::vector<screenline> want = {
        {0, 0x1002, 0, std::string(t) + " Mean: 0.48, Standard Deviation: 0.21"},
        {1, 0x100A, 0, std::string(t) + " of 0.4ms happened 3 times"},
        {-1, 0x100A, 0, std::string(t) + " of 0.3ms happened 1 time"},
        {2, 0xB, 2, std::string(t) + " of 0.9ms happened 1 time"},
    };
    EXPECT_EQ(want, shown);
    EXPECT_EQ(1, job.framesoutstanding);

    /* The report is still to be shown: no second one. */
    shown.clear();
    generatecallbackdisplay(1);
    EXPECT_TRUE(shown.empty());

    /* Nothing sampled: nothing shown. */
    job.framesoutstanding = 0;
    freetestmodehistogram();
    generatecallbackdisplay(1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(0, job.framesoutstanding);
}

TEST_F(timingfixture, timingdisplay)
{
    job.jobstatus = js_waitrequest;
    LONG savedcount = retracecount;
    LONG savedshift = latestshift, savedshifts = shiftcount, savedlate = latepresents;
    double savedlateness = presentlateness;
    retracecount = 100;
    retracetiming.stats.extrapolated = 7;
    retracetiming.stats.extrapolatedinarow = 2;
    shiftcount = 3;
    latestshift = 1;
    latepresents = 4;
    // The latest lateness exceeds the biggest so far, 1.0, so the report must raise the biggest to
    // 2.50 before printing it. The latest shift of 1 leaves the biggest shift at 5.
    presentlateness = 2.5;
    biggestshift = 5;
    biggestlateness = 1.0;
    retracetiming.stats.relaxedrt = 4;
    // With used3d at 0 the expected lines carry no \fs10 prefix, unlike those of the other screen
    // tests, which run with 1.
    used3d = 0;
    generatetimingdisplay(1);
    ASSERT_EQ(10u, shown.size());
    std::vector<std::string> want = {
        "Timed out 7 (not 93) - Multiply timed out 2",
        "Critical errors 3",
        "Most recent critical error 1 tick",
        "Biggest critical error 5 ticks",
        "Late Flip critical errors 4",
        "Most recent Late Flip critical error 2.50ms",
        "Biggest Late Flip critical error 2.50ms",
        "Retrace tracking is relaxed (every 4 ms)",
    };
    for (size_t i = 0; i < shown.size(); i++) {
        EXPECT_EQ((int)i - 4, shown[i].row);
        // Only the beginnings of the first two lines are checked, further down, so want starts at
        // the third.
        if (i >= 2) {
            EXPECT_EQ(want[i - 2], shown[i].text);
        }
    }
    EXPECT_EQ(0u, shown[0].text.find("Millisectime "));
    EXPECT_EQ(0u, shown[1].text.find("msecs/retrace "));
    EXPECT_EQ(0x1002, shown[0].flags);
    EXPECT_EQ(0xB, shown[9].flags);

    /* Relaxed past half the period: simulated; not before the job runs. */
    struct {
        int relaxed;
        const char *line;
    } cases[] = {{0, "Retrace tracking is relentless"},
                 {9, "Retrace tracking is relaxed and now simulated"}};
    for (auto &c : cases) {
        shown.clear();
        job.framesoutstanding = 0;
        retracetiming.stats.relaxedrt = c.relaxed;
        generatetimingdisplay(1);
        ASSERT_EQ(10u, shown.size());
        EXPECT_EQ(c.line, shown[9].text);
    }
    shown.clear();
    // Without this reset the silence could come from the outstanding report instead of the stopped
    // job.
    job.framesoutstanding = 0;
    job.jobstatus = js_stopped;
    generatetimingdisplay(1);
    EXPECT_TRUE(shown.empty());

    // These counters lie outside the two records the fixture saves, so the test puts them back
    // itself.
    retracecount = savedcount;
    latestshift = savedshift, shiftcount = savedshifts, latepresents = savedlate;
    presentlateness = savedlateness;
    biggestshift = 0;
    biggestlateness = 0;
}

TEST_F(timingfixture, sleepingdisplay)
{
    // The list runs a, b, c but b is expected first, for its longer interval, then a before c. The
    // two nodes for 3 ms are not merged. The average is total over count: 10.4 / 2 = 5.20. The
    // nodes are locals, so sleepstats must be put back before the test returns.
    sleepstatnode c = {NULL, 3, 9.0, 3}, b = {&c, 5, 10.4, 2}, a = {&b, 3, 3.2, 1};
    sleepstatnode *saved = sleepstats;
    sleepstats = &a;
    generatesleepingdisplay(1);
    std::vector<screenline> want = {
        {-1, 0x1002, 0, "\\fs10 Sleeping Interval of 5ms requested 2 times, av. sleep 5.20ms"},
        {0, 0x100A, 0, "\\fs10 Sleeping Interval of 3ms requested 1 time, av. sleep 3.20ms"},
        {1, 0xB, 2, "\\fs10 Sleeping Interval of 3ms requested 3 times, av. sleep 3.00ms"},
    };
    EXPECT_EQ(want, shown);

    /* One line alone erases and ends the display. */
    shown.clear();
    job.framesoutstanding = 0;
    sleepstats = &c;
    generatesleepingdisplay(1);
    std::vector<screenline> one = {
        {0, 0x3, 2, "\\fs10 Sleeping Interval of 3ms requested 3 times, av. sleep 3.00ms"}};
    EXPECT_EQ(one, shown);
    sleepstats = saved;
}

// Fills a slot as if an error had been recorded. The kind is written last, since a value other
// than de_free marks the slot as taken.
static void seterror(int i, int kind, double value, int shift, double callback)
{
    displayerror &slot = displayerrors[i];
    strcpy(slot.frametext, "hello");
    slot.itemnumber = 3;
    slot.value = value;
    slot.shift = shift;
    slot.startlateness = callback;
    slot.retracecount = 77;
    slot.time = 1234.5;
    slot.kind = kind;
}

// The callback is blamed only above 1 ms: 0.5, 0.9 and 1.0 add no line, 2.5 does. For a late start
// or return, a nonzero shift adds the line about another process, and the wording for the callback
// depends on the kind.
TEST_F(timingfixture, displayerrorkindsandcauses)
{
    const std::string head = "Display error at msec 1234.50, tick 77 in item 3, frame \"hello\"";
    const std::string longer = "   (previous frame's duration will have been longer)";
    struct {
        int kind;
        double value;
        int shift;
        double callback;
        int relaxed;
        std::vector<std::string> lines;
    } cases[] = {
        {de_late, 2, 0, 0.5, 0, {"  moved into video memory 2 ticks late", longer}},
        {de_late, 1, 0, 1.0, 0, {"  moved into video memory 1 tick late", longer}},
        {de_fliprefused, 3.25, 0, 2.5, 0,
         {"  3.25ms of refused video flips occurred", longer,
          "  -- due to msec callback being 2.50ms late"}},
        {de_returnedlate, 1.0, 2, 8.0, 0,
         {"  was blocked by Present() not returning till 1.00ms too late", longer,
          "  -- possibly caused by another process taking 2 ticks",
          "  -- but more than likely due to msec callback being 8.00ms late"}},
        {de_startedlate, 5.0, 1, 8.0, 0,
         {"  never had a chance as vidint was 5.00ms too late", longer,
          "  -- possibly caused by another process taking 1 tick",
          "  -- exaggerated by msec callback being 8.00ms late"}},
        {de_startedlate, 5.0, 1, 0.9, 4,
         {"  never had a chance as vidint was 5.00ms too late", longer,
          "  -- possibly caused by another process taking 1 tick",
          "  -- also raster tracking is relaxed (4 ms)..."}},
    };
    for (auto &c : cases) {
        diaglines diag;
        retracetiming.stats.relaxedrt = c.relaxed;
        // Slot 4 is used with the slots before it free, so the report must look past free slots
        // and not stop at the first.
        seterror(4, c.kind, c.value, c.shift, c.callback);
        reportdisplayerrors();
        std::vector<std::string> want = {head};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(want, diag.lines()) << c.kind << " " << c.value;
        EXPECT_EQ(de_free, displayerrors[4].kind);
    }

    /* Simulated tracking: said on every error, warned once per run. */
    retracetiming.stats.relaxedrt = 9;
    for (int round = 0; round < 2; round++) {
        diaglines diag;
        seterror(0, de_late, 2, 0, 0);
        reportdisplayerrors();
        std::vector<std::string> want = {head, "  moved into video memory 2 ticks late", longer,
                                         "  -- also raster tracking is relaxed and now simulated..."};
        if (round == 0)
            want.push_back("WARNING: Retrace tracking is now simulated (you probably don't want "
                           "to use this machine for testing purposes)");
        EXPECT_EQ(want, diag.lines()) << round;
    }
}

// A full table is what brings the closing line: 10 errors of 3 lines each plus that line make 31,
// while 9 errors make 27.
TEST_F(timingfixture, tenerrors)
{
    diaglines diag;
    for (int i = 0; i < DISPLAYERRORSLOTS; i++)
        seterror(i, de_late, 1, 0, 0);
    reportdisplayerrors();
    std::vector<std::string> lines = diag.lines();
    ASSERT_EQ(31u, lines.size());
    EXPECT_EQ("There were more than 10 display errors", lines.back());
    for (auto &slot : displayerrors)
        EXPECT_EQ(de_free, slot.kind);

    /* Nine leave no such line. */
    diaglines nine;
    for (int i = 0; i < DISPLAYERRORSLOTS - 1; i++)
        seterror(i, de_late, 1, 0, 0);
    reportdisplayerrors();
    EXPECT_EQ(27u, nine.lines().size());
}
