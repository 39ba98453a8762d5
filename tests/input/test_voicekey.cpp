/*
 * The ZeriduzADE voice key: the enhanced detector's sliding window, one
 * wake of the voice-key thread over a capture buffer in memory with the
 * clock given by the test (the wrapped read, data from before the item's
 * mark, one firing per item, the end of the item's capture, the flush of
 * the recording), the settings as the registry gives them, and the
 * calibration dialog's scaling.
 *
 * Test thread only; the job record is the response tests' own.
 */
#include "tests/input/capturetesting.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "input/voicekey.h"
#include "input/voxwindow.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/registry.h"
#include "common/tables.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

/* ---- the window ---- */

struct windowcase {
    const char *what;
    unsigned n;
    int filter;
    std::vector<int> samples;
    unsigned extrema;
    unsigned long long sum;
};

static std::vector<int> alternating(int count, int a, int b)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++)
        v.push_back(i % 2 ? b : a);
    return v;
}

TEST(voxwindow, countsandsums)
{
    const windowcase cases[] = {
        /* every inner sample of an alternating signal is an extremum; after
           the wrap the newest n - 1 samples count */
        {"alternating", 10, 0, alternating(20, 1000, -1000), 9, 9000},
        {"alternating before the wrap", 10, 0, alternating(5, 1000, -1000), 3, 5000},
        /* with the filter the run counts once, however long */
        {"alternating, filtered", 10, 1, alternating(20, 1000, -1000), 1, 9000},
        {"alternating, filtered, short", 10, 1, alternating(5, 1000, -1000), 1, 5000},
        {"equal neighbours", 10, 0, std::vector<int>(20, 500), 0, 4500},
        {"a plateau is no peak", 10, 0, {0, 700, 700, 0}, 0, 1400},
        /* samples order as unsigned numbers: -1 lies above 1, so 1, -1, 1
           peaks at -1 but 0, 1, -1 is no extremum at 1 */
        {"sign change peaks", 10, 0, {1, -1, 1}, 1, 3},
        {"sign change, rising", 10, 0, {0, 1, -1}, 0, 2},
        {"-5 between 5 and -3 is no extremum", 10, 0, {5, -5, -3}, 0, 13},
        /* the wrap: 100, 200, 300, 400 fill the ring, 500 overwrites 100,
           and the pair next to be overwritten (200) is out */
        {"the wrap", 4, 0, {100, 200, 300, 400, 500}, 0, 1200},
        {"the wrap, one pair", 1, 0, {100, 200, 300}, 0, 0},
        {"no window", 0, 0, {30000, -30000, 30000}, 0, 0},
    };
    for (const windowcase &c : cases) {
        SCOPED_TRACE(c.what);
        boxrecorder boxes;
        voxcounts *counts = allocvoxwindow(NULL, c.n, c.filter);
        ASSERT_NE(nullptr, counts);
        resetvoxwindow();
        for (int x : c.samples)
            voxwindowsample(x);
        EXPECT_EQ(c.extrema, counts->extrema);
        EXPECT_EQ(c.sum, counts->sum);
        freevoxwindow();
    }
}

TEST(voxwindow, sizeswithoutroomfailwithabox)
{
    boxrecorder boxes;
    EXPECT_EQ(nullptr, allocvoxwindow(NULL, 0x100000000ull, 0));
    EXPECT_EQ(0u, voxwindowcapacity());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("\xEF\xBB\xBF" "Unable to allocate 4294967296 samples", utf8of(boxes.boxes[0].text));
    EXPECT_EQ(661u, voxwindowsamples(22050, 30));
    EXPECT_EQ(0u, voxwindowsamples(22050, 0));
    EXPECT_EQ(0u, voxwindowsamples(22050, -30));
    EXPECT_EQ(47352000ull, voxwindowsamples(22050, 2147483)) << "no 32-bit overflow";
}

/* ---- the thread's wake ---- */

#define RING 1000               /* bytes: 500 samples */
#define LOUD 20000

struct voxsteptest : ::testing::Test {
    fakecapture *fake = nullptr;
    voxthread s;
    void SetUp() override
    {
        ASSERT_TRUE(openvoxjob());
        job.timelimit = 2000;
        job.capturepoll = 100;
        setring(RING);
        initvoxthread(&s, voxpress());
    }
    void TearDown() override
    {
        closevoxjob();
        delete fake;
    }
    void setring(DWORD bytes)
    {
        delete fake;
        fake = new fakecapture(bytes);
        capturebuffer = fake;
        capturebuffersize = bytes;
    }
    /* What the 1 ms timer and the capture thread do at a clock on. */
    void clockon(double t, DWORD pos)
    {
        lockedsetdouble(&job.clockonlock, &job.clockontime, t);
        setjobstatus(js_awaitresponse);
        InterlockedExchange(&job.voxtriggered, 0);
        markcapture(pos);
    }
    static double responded()
    {
        return lockedgetdouble(&job.responsetimelock, &job.responsetime);
    }
    static double endtime()
    {
        return lockedgetdouble(&job.captureendlock, &job.captureendtime);
    }
    /* The timed wake the voice key queued, or -1. */
    static double queuedwake()
    {
        for (dispatchentry *e = dispatchlist; e; e = e->next)
            if (e->code == dc_setevent && e->data == &job.voxevent)
                return e->due;
        return -1;
    }
};

/* The ring wraps inside the new data: the firing sample's offset counts the
   first piece's samples too. */
TEST_F(voxsteptest, firesinthesecondpieceofawrappedread)
{
    clockon(1000, 800);
    fake->put(60, {LOUD});              /* sample 30 of the second piece */
    fake->readpos = 200;
    ASSERT_EQ(1, voxstep(&s, 1050));
    EXPECT_EQ(1, fake->locks);
    /* 100 + 30 samples: 5.9 ms, truncated */
    EXPECT_EQ(1005, responded());
    EXPECT_EQ(js_responsedone, job.jobstatus);
    EXPECT_EQ(1, job.voxtriggered);
    EXPECT_EQ(130u, s.itemsamples);
    EXPECT_EQ(1052, endtime()) << "without recording the capture ends 2 ms later";
    EXPECT_EQ(1052, queuedwake());
}

TEST_F(voxsteptest, aloudfirstsamplefiresatclockon)
{
    clockon(1000, 0);
    fake->put(0, {-LOUD});
    fake->readpos = 100;
    ASSERT_EQ(1, voxstep(&s, 1010));
    EXPECT_EQ(1000, responded());
}

TEST_F(voxsteptest, datafrombeforethemarkareneveranalysed)
{
    fake->fill(0, RING / 2, LOUD);
    fake->readpos = 400;
    setjobstatus(js_awaitresponse);
    lockedsetdouble(&job.clockonlock, &job.clockontime, 900);
    lockedsetdouble(&job.captureendlock, &job.captureendtime, 5000);
    ASSERT_EQ(1, voxstep(&s, 1000)) << "no mark yet (suppressed capture, or before the capture thread)";
    EXPECT_EQ(0, fake->locks);

    clockon(1000, 400);
    fake->fill(400, 100, 0);
    fake->readpos = 300;                /* behind the mark: the whole ring back */
    ASSERT_EQ(1, voxstep(&s, 1005));
    EXPECT_EQ(0, fake->locks);
    fake->readpos = 600;
    ASSERT_EQ(1, voxstep(&s, 1010));
    EXPECT_EQ(1, fake->locks);
    EXPECT_EQ(0, responded());
    EXPECT_EQ(js_awaitresponse, job.jobstatus);
    EXPECT_EQ(100u, s.itemsamples);
    DWORD start;
    capturemarkof(&start);
    EXPECT_EQ(600u, start);
}

TEST_F(voxsteptest, firesonceperitem)
{
    clockon(1000, 0);
    fake->fill(20, 10, LOUD);
    fake->readpos = 100;
    ASSERT_EQ(1, voxstep(&s, 1010));
    EXPECT_EQ(1000, responded());

    /* a second burst in the same item is not a second response */
    lockedsetdouble(&job.responsetimelock, &job.responsetime, 0);
    setjobstatus(js_awaitresponse);
    lockedsetdouble(&job.captureendlock, &job.captureendtime, 3000);
    fake->fill(100, 50, LOUD);
    fake->readpos = 300;
    ASSERT_EQ(1, voxstep(&s, 1020));
    EXPECT_EQ(0, responded());
    EXPECT_EQ(js_awaitresponse, job.jobstatus);

    /* the next clock on arms it again */
    clockon(2000, 300);
    fake->fill(300, 100, 0);
    fake->put(300 + 2 * 50, {LOUD});
    fake->readpos = 500;
    ASSERT_EQ(1, voxstep(&s, 2020));
    EXPECT_EQ(2002, responded()) << "sample 50: 2.27 ms";
}

TEST_F(voxsteptest, thresholds)
{
    struct {
        const char *what;
        int threshold;
        short sample;
        bool fires;
    } cases[] = {
        {"negative threshold never fires", -1, -32768, false},
        {"zero fires on the first non-zero sample", 0, 1, true},
        {"zero with silence", 0, 0, false},
        {"at the threshold is not above it", 500, 500, false},
        {"above it", 500, -501, true},
    };
    double t = 1000;
    DWORD pos = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.settings[vk_threshold] = c.threshold;
        lockedsetdouble(&job.responsetimelock, &job.responsetime, 0);
        clockon(t, pos);
        fake->fill(pos, 50, 0);
        fake->put(pos + 20, {c.sample});
        pos = (pos + 100) % RING;
        fake->readpos = pos;
        ASSERT_EQ(1, voxstep(&s, t + 10));
        EXPECT_EQ(c.fires ? t : 0, responded());
        t += 1000;
    }
}

/* The settings as the thread reloads them: the enhanced detector with a
   window of 0 ms has nothing to sum and never fires, even at threshold 0;
   with 1 ms it fires on the window's sum. */
TEST_F(voxsteptest, enhancedwindowfromthesettings)
{
    boxrecorder boxes;
    struct {
        const char *window;
        double response;
    } cases[] = {{"0", 0}, {"1", 1000}};
    double t = 1000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        const char *values[vk_zoom] = {"0", "1", c.window, "0", "0"};
        for (int i = 0; i < vk_zoom; i++)
            ASSERT_EQ(1, setregstring(NULL, voxkeys[i], values[i]));
        InterlockedExchange(&job.voxreload, 1);
        lockedsetdouble(&job.responsetimelock, &job.responsetime, 0);
        clockon(t, 0);
        fake->fill(0, 50, LOUD);
        fake->readpos = 100;
        ASSERT_EQ(1, voxstep(&s, t + 10));
        EXPECT_EQ(0, job.voxreload);
        EXPECT_EQ(1, s.settings[vk_enhanced]);
        ASSERT_NE(nullptr, s.window);
        EXPECT_EQ(c.response ? t : 0, responded());
        t += 1000;
    }
    for (int i = 0; i < vk_zoom; i++)
        RegDeleteKeyA(HKEY_CURRENT_USER, voxkeys[i]);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(voxsteptest, theendoftheitemscapture)
{
    struct {
        const char *what;
        int recordvocal, recordtime;
        double end;
    } cases[] = {
        {"voice key alone: now + 2", 0, 0, 1012},
        {"recording for a record time after the onset", 1, 300, 1000 + 2 + 300},
        {"record time 0: to the time limit", 1, 0, 1000 + 2000},
        {"a negative record time: to the time limit", 1, -5, 1000 + 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        closecapture();
        setring(RING);
        initvoxthread(&s, voxpress());
        freedispatchtables();
        job.recordvocalon = c.recordvocal;
        job.recordtime = c.recordtime;
        ASSERT_EQ(1, allocrecordbuffer());
        clockon(1000, 0);
        fake->put(2 * 50, {LOUD});      /* 2.27 ms */
        fake->readpos = 400;
        ASSERT_EQ(1, voxstep(&s, 1010));
        EXPECT_EQ(1002, responded());
        EXPECT_EQ(c.end, endtime());
        EXPECT_EQ(c.end, queuedwake());
    }
}

/* After the item the data still go into the recording, unanalysed, until
   it reaches its end; without a recording nothing more is taken. */
TEST_F(voxsteptest, theflush)
{
    setring(8000);
    job.timelimit = 50;
    job.recordtime = 0;
    job.recordvocalon = 0;
    clockon(1000, 0);
    fake->fill(0, 2000, LOUD);
    fake->readpos = 4000;
    setjobstatus(js_responsedone);
    ASSERT_EQ(1, voxstep(&s, 1100));
    EXPECT_EQ(0, fake->locks) << "no recording: nothing to take";

    job.recordvocalon = 1;
    ASSERT_EQ(1, allocrecordbuffer());
    initvoxthread(&s, voxpress());
    clockon(1000, 0);
    setjobstatus(js_responsedone);
    fake->readpos = 1000;               /* 22 ms of the 50 */
    ASSERT_EQ(1, voxstep(&s, 1060));
    EXPECT_EQ(0, responded()) << "flushed data are not analysed";
    EXPECT_EQ(1000u, recordedbytes());
    fake->readpos = 4000;
    ASSERT_EQ(1, voxstep(&s, 1100));
    EXPECT_EQ(2204u, recordedbytes()) << "50 ms: 1102 samples";
    EXPECT_EQ(0, responded());
    fake->readpos = 5000;
    ASSERT_EQ(1, voxstep(&s, 1200));
    EXPECT_EQ(2, fake->locks) << "complete: nothing more is taken";
}

/* ---- settings ---- */

TEST(voxsettings, registryvalues)
{
    boxrecorder boxes;
    struct {
        int index;
        const char *text;       /* null: the key is missing */
        int before, after;
    } cases[] = {
        {vk_threshold, "4200", 10000, 4200},
        {vk_threshold, "  -7", 10000, -7},
        {vk_threshold, "loud", 123, 10000},
        {vk_threshold, NULL, 123, 123},
        {vk_windowduration, "-5", 40, 30},
        {vk_windowduration, "0", 40, 0},
        {vk_zoom, "x", 5, 1},
        {vk_sibthreshold, "12abc", 1, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(voxkeys[c.index]) + " = " + (c.text ? c.text : "(missing)"));
        RegDeleteKeyA(HKEY_CURRENT_USER, voxkeys[c.index]);
        if (c.text) {
            ASSERT_EQ(1, setregstring(NULL, voxkeys[c.index], c.text));
        }
        int value = c.before;
        readvoxsetting(c.index, &value);
        EXPECT_EQ(c.after, value);
        RegDeleteKeyA(HKEY_CURRENT_USER, voxkeys[c.index]);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

/* ---- the dialog's scaling ---- */

TEST(voxdialog, scaling)
{
    const unsigned long long s661 = 661;
    /* settings to positions */
    EXPECT_EQ(10000, voxlevelposition(10000, 1, 1));
    EXPECT_EQ(32767, voxlevelposition(10000, 4, 1)) << "clamped";
    EXPECT_EQ(1000, voxlevelposition(661000, 1, s661));
    EXPECT_EQ(32767, voxlevelposition(-1, 1, 1)) << "a negative threshold sits at the top";
    EXPECT_EQ(32767, voxlevelposition(2147483647, 32767, 1)) << "no 32-bit overflow";
    EXPECT_EQ(4957, voxsibposition(100, 1, s661));
    EXPECT_EQ(32767, voxsibposition(10000, 1, s661));
    EXPECT_EQ(0, voxsibposition(0, 7, s661));
    /* positions to settings */
    EXPECT_EQ(661000, voxlevelthreshold(1000, 1, s661));
    EXPECT_EQ(2500, voxlevelthreshold(10000, 4, 1));
    EXPECT_EQ(2147483647, voxlevelthreshold(32767, 1, 1000000000ull)) << "clamped";
    EXPECT_EQ(99, voxsibthreshold(4957, 1, s661));
    EXPECT_EQ(661, voxsibthreshold(32767, 1, s661));
    EXPECT_EQ(10000, voxlevelthreshold(10000, 0, 1)) << "zoom 0 counts as 1";
    /* meters */
    EXPECT_EQ(32767, voxlevelbar(661ull * 32768, 1, s661));
    EXPECT_EQ(16384, voxlevelbar(661ull * 16384, 1, s661));
    EXPECT_EQ(32767, voxlevelbar(~0ull, 32767, 1)) << "no 64-bit overflow";
    EXPECT_EQ(32767, voxsibbar(661, 1, s661));
    EXPECT_EQ(4957, voxsibbar(100, 1, s661));
    EXPECT_EQ(32767, voxsibbar(~0ull, 2, s661));
}
