/*
 * The millisecond clock and dispatcher: the clock before a timebase, the
 * order of due actions, reuse and claimed entries, output pulses, the clock
 * on, poll countdowns and samplers, overruns, unknown codes, and many
 * producer threads against the running 1 ms timer.
 */
#include "tests/support/boxrecorder.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "itemlang/paramline.h"

#include <gtest/gtest.h>
#include <string.h>
#include <thread>
#include <vector>

/* Read while the program loads, before any test can set the timebase
   (which then lasts for the process). */
static const double clockatload = mstime();

TEST(msclock, zerobeforetimebase)
{
    // The constant is filled during static initialisation, so this holds whichever tests ran
    // before it; calling mstime() here would fail as soon as a dispatcher test had gone first.
    EXPECT_EQ(0.0, clockatload);
}

// Has no lock, so recordoutput may only run from ticks the test makes itself; the test with the
// real timer installs countrun instead.
static std::vector<int> outputs;

static void recordoutput(int value)
{
    outputs.push_back(value);
}

struct dispatcher : ::testing::Test {
    void SetUp() override
    {
        // Zeroing has to come before the critical section is initialised, as it would wipe a live
        // one; TearDown goes the other way round for the same reason.
        memset(&job, 0, sizeof job);
        InitializeCriticalSection(&job.clockonlock);
        job.jobstatus = js_nextitem;
        job.piooutput = recordoutput;
        outputs.clear();
        freedispatchtables();
        ASSERT_EQ(1, inittimebase(NULL));
    }
    void TearDown() override
    {
        freedispatchtables();
        DeleteCriticalSection(&job.clockonlock);
        memset(&job, 0, sizeof job);
    }
    // Runs the timer callback on the test's own thread, so a test decides exactly when each tick
    // happens and can look at the results without locking.
    static void tick() { millisecondcallback(0, 0, 0, 0, 0); }
    // Counts free entries (code 0) along with pending ones, so it shows how many were ever
    // allocated rather than how many are waiting.
    static int listlength()
    {
        int n = 0;
        for (dispatchentry *e = dispatchlist; e; e = e->next)
            n++;
        return n;
    }
};

TEST_F(dispatcher, runsdueentriesinorder_andreusesthem)
{
    // Static because the entries are given addresses, and the sixth is still listed when the test
    // body returns and TearDown runs.
    static int values[] = {0, 1, 2, 3, 4, 5};
    double dues[] = {-70, -90, -80, -90, -80, mstime() + 100000};
    for (int i = 0; i < 6; i++)
        adddispatch(dc_output, dues[i], &values[i]);
    tick();
    // Values 1 and 3 share -90 and 2 and 4 share -80; within each pair the one added later runs
    // first, giving 3, 1, then 4, 2, then 0 at -70.
    EXPECT_EQ((std::vector<int>{3, 1, 4, 2, 0}), outputs) << "by due time, ties later-listed first";
    tick();
    EXPECT_EQ(5u, outputs.size()) << "a future entry waits";

    for (int i = 0; i < 5; i++)
        adddispatch(dc_output, -1, &values[i]);
    // Five entries ran and became free while the future one still holds its own, so five more fit
    // into the six; the next add finds none free and makes a seventh.
    EXPECT_EQ(6, listlength()) << "free entries are reused";
    adddispatch(dc_output, -1, &values[5]);
    EXPECT_EQ(7, listlength());
}

TEST_F(dispatcher, skipsanentrystillbeingwritten)
{
    static int value = 7;
    adddispatch(dc_output, -5, &value);
    dispatchlist->code = -1;        /* claimed, not yet published */
    tick();
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(-1, (int)dispatchlist->code);
    // Writing the code is what publishes the entry; its due time and value were kept while it was
    // claimed, so the next tick runs it normally.
    InterlockedExchange(&dispatchlist->code, dc_output);
    tick();
    EXPECT_EQ((std::vector<int>{7}), outputs);
}

TEST_F(dispatcher, outputpulsereturnstorest)
{
    static int value = 5;
    // With this set, running an output also schedules pioresting as a second output, revertdelay
    // later; 99 merely has to differ from the pulse's 5.
    job.revertpulse = 1;
    job.revertdelay = 0;
    job.pioresting = 99;
    adddispatch(dc_output, -1, &value);
    tick();
    EXPECT_EQ((std::vector<int>{5}), outputs) << "the rest is due after this tick began";
    tick();
    EXPECT_EQ((std::vector<int>{5, 99}), outputs);
}

TEST_F(dispatcher, clockon)
{
    struct {
        int methodofdisplay, clockonkind;
        // before is clockontime ahead of the tick and after is what the tick must leave. Kind 188
        // adds the size of lastrt, so 1000 and -250 give 1250; under md_acousticcontrol the 1000
        // stays whatever the kind.
        double before, lastrt, after;
    } cases[] = {
        {0, 0, 1000, -250, -3},             /* the due time */
        {0, 188, 1000, -250, 1250},         /* CONTINUECLOCKON: + |last RT| */
        {0, 188, 1000, 300, 1300},
        {md_acousticcontrol, 0, 1000, -250, 1000},
        {md_acousticcontrol, 188, 1000, -250, 1000},
    };
    for (auto &c : cases) {
        HANDLE polled;
        // An interval of 50 cannot run out in the single tick below, so a signalled event proves
        // that the clock on itself woke the device.
        ASSERT_EQ(1, addevent(50, 50, &polled));
        // Auto-reset and initially unsignalled, so the wait further down succeeds only if this
        // tick set it.
        job.recordclockontimeevent = CreateEventA(NULL, FALSE, FALSE, NULL);
        job.methodofdisplay = c.methodofdisplay;
        job.clockonkind = c.clockonkind;
        job.clockontime = c.before;
        job.lastrt = c.lastrt;
        job.jobstatus = js_itemrunning;
        adddispatch(dc_clockon, -3, NULL);
        tick();
        EXPECT_EQ(c.after, job.clockontime) << c.methodofdisplay << " " << c.clockonkind;
        EXPECT_EQ(js_awaitresponse, (int)job.jobstatus);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(polled, 0)) << "polled devices wake at once";
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job.recordclockontimeevent, 0));
        CloseHandle(job.recordclockontimeevent);
        CloseHandle(polled);
        freedispatchtables();
    }
}

// Returns the tick numbers, from and to included, at which the event was found signalled. The
// zero-timeout wait also takes the signal, so one wake is reported once. before runs ahead of its
// tick, so an action added there can run in that same tick.
static std::vector<int> waketicks(HANDLE event, int from, int to, void (*before)(int tick))
{
    std::vector<int> woken;
    for (int t = from; t <= to; t++) {
        if (before)
            before(t);
        dispatcher::tick();
        if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
            woken.push_back(t);
    }
    return woken;
}

/* Idle every 10 ticks; the clock on wakes the device in its own tick, then
   every tick while a response is awaited. */
TEST_F(dispatcher, pollcountdowns)
{
    HANDLE polled;
    // The first number is the idle interval and the second the one while a response is awaited.
    // Without the clock on, the wake after 20 would come at 30, beyond the 25 ticks run.
    ASSERT_EQ(1, addevent(10, 1, &polled));
    std::vector<int> woken = waketicks(polled, 1, 25, [](int t) {
        if (t == 23)
            adddispatch(dc_clockon, -1, NULL);
    });
    EXPECT_EQ((std::vector<int>{10, 20, 23, 24, 25}), woken);
    CloseHandle(polled);
}

static int samples;

static void countsample(double now)
{
    samples++;
}

TEST_F(dispatcher, samplers)
{
    struct {
        int idle, fifo;
        // Expected sampler calls in 12 ticks: interval 1 gives 12, 2 gives 6 and 3 gives 4. Wakes
        // are counted in samples, so with interval 3 the third sample falls on tick 9 and the next
        // on 12.
        int samples;
        std::vector<int> woken;
    } cases[] = {
        {1, 16, 12, {1, 6, 11}},        /* 16 / 3 = every 5th tick */
        {1, -1, 12, {1, 6, 11}},        /* the default FIFO is 16 */
        {0, 16, 12, {1, 6, 11}},        /* zero interval counts as 1 */
        {2, 16, 6, {4, 8, 12}},         /* first after 2 samples, then (16 / 3) / 2 = 2 */
        {3, 4, 4, {9, 12}},             /* first after 3 samples, then (4 / 3) / 3 = 0 */
    };
    for (auto &c : cases) {
        HANDLE polled;
        samples = 0;
        ASSERT_EQ(1, addsamplerevent(c.idle, c.idle, &polled, countsample, c.fifo));
        EXPECT_EQ(c.fifo == -1 ? 16 : c.fifo, fifoentries);
        EXPECT_EQ(c.woken, waketicks(polled, 1, 12, NULL)) << c.idle << " " << c.fifo;
        EXPECT_EQ(c.samples, samples);
        CloseHandle(polled);
        freedispatchtables();
    }
}

// Stands in for a timer callback that arrives while the previous one is still running, by ticking
// again from inside a sampler.
static void reenter(double now)
{
    dispatcher::tick();
}

TEST_F(dispatcher, overlappingtickonlycounts)
{
    static int value = 1;
    HANDLE polled;
    ASSERT_EQ(1, addsamplerevent(1, 1, &polled, reenter, 16));
    // Compared with its value before the tick rather than with zero, so overruns counted earlier
    // do not matter.
    LONG before = callbackoverruns;
    adddispatch(dc_output, -1, &value);
    tick();
    EXPECT_EQ(before + 1, callbackoverruns);
    EXPECT_EQ((std::vector<int>{1}), outputs) << "the inner tick ran nothing";
    CloseHandle(polled);
}

TEST_F(dispatcher, unknowncode)
{
    boxrecorder boxes;
    adddispatch(4, -1, NULL);
    tick();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("unknown dispatch 4", utf8of(boxes.boxes[0].text.substr(1)));
    EXPECT_EQ(0, (int)dispatchlist->code) << "freed after it ran";
}

static volatile LONG runs[8 * 2000];

static void countrun(int value)
{
    InterlockedIncrement(&runs[value]);
}

/* Producers on many threads against the running timer: every action runs
   exactly once. */
TEST_F(dispatcher, manyproducers_eachactionrunsonce)
{
    // The product must match the size of runs, because countrun indexes it by the action's value
    // without a bounds check.
    const int threads = 8, each = 2000;
    static int ids[threads * each];
    for (int i = 0; i < threads * each; i++) {
        ids[i] = i;
        runs[i] = 0;
    }
    // Has to be replaced before the timer starts, since from then on outputs are made outside the
    // test's thread.
    job.piooutput = countrun;
    ASSERT_EQ(1, startmstimer(NULL, millisecondcallback));
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; t++)
        producers.emplace_back([t, each] {
            for (int i = 0; i < each; i++) {
                int id = t * each + i;
                // The offset is -1, 0 or +1 ms: id 3 is already late, id 4 is due now and id 5 is
                // still ahead, so producers add on both sides of the running tick.
                adddispatch(dc_output, mstime() + (id % 3) - 1, &ids[id]);
                if (i % 100 == 0)
                    Sleep(1);
            }
        });
    for (auto &p : producers)
        p.join();
    // Gives the timer up to 500 x 10 ms, or 5 seconds, to drain the list. The producers have been
    // joined, so pending can only fall, and claimed entries count as pending too.
    for (int wait = 0; wait < 500; wait++) {
        int pending = 0;
        for (dispatchentry *e = dispatchlist; e; e = e->next)
            pending += e->code != 0;
        if (!pending)
            break;
        Sleep(10);
    }
    // Stopped before counting, so that no callback changes runs while the loop below reads it.
    stopmstimer();
    int wrong = 0;
    // Catches a lost action (0) as well as one that ran twice (2).
    for (int i = 0; i < threads * each; i++)
        wrong += runs[i] != 1;
    EXPECT_EQ(0, wrong);
}
