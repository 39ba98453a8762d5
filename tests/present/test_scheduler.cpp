/*
 * The per-retrace scheduler over a hand-built display queue, with the
 * present replaced by a recorder and the retrace count and time set by the
 * test: due frames presented on the tick before their due tick, lateness
 * moving the queue, shown-actions handed to the dispatcher at the next
 * retrace's time, sounds scheduled with their lead time, repeats, clock
 * shifts, EXPIREIF, item end and the job state, and the display-error ring.
 */
#include "present/scheduler.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "present/sound.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Drives retracetick() by hand and checks what it leaves behind. A test fills displayqueue through
// queued(), steps retracecount with tick() or ticks(), then reads the frames' flags and due ticks,
// the job record, the dispatch list and the display-error slots. The scheduler's state is global,
// so the fixture builds it afresh before a test and tears it down after. The two function-pointer
// seams it swaps make time a pure function of the tick number, so expected times can be worked out
// exactly.
static const double PERIOD = 16.667;
static const double TIMEZERO = 1000.0;     /* retrace time of tick 0 */

/* The fake retrace clock: tick n happened at TIMEZERO + n periods. */
static double retracetimeof(LONG tick)
{
    // Tick 5 gives 1000 + 5 * 16.667 = 1083.335.
    return TIMEZERO + tick * PERIOD;
}

static double fakeretracetime(void)
{
    // Follows retracecount, so time stands still within a tick and advances only when a test sets
    // a new count.
    return retracetimeof(retracecount);
}

// Holds the frame's address, not a copy: tests compare identity with the pointer queued()
// returned.
struct presentseen {
    frameelem *frame;
    LONG tick;
};
// Global because the present seam takes no argument that could carry a recorder. SetUp empties it.
static std::vector<presentseen> presents;

/* Stands in for the device: records the frame and marks it presented, as
   the real present does. */
static void fakepresent(void)
{
    // The frame to show arrives through the global currentframe, since the seam has no parameters.
    presents.push_back({currentframe, retracecount});
    InterlockedOr(&currentframe->flags, ff_presented);
}

struct dispatchseen {
    int code;
    double due;
    void *data;
};

// Copies the live entries out of the dispatch list, so later ticks can't disturb what a test
// compares. Free entries are skipped because they may still be linked in.
static std::vector<dispatchseen> dispatched(void)
{
    std::vector<dispatchseen> out;
    for (dispatchentry *d = dispatchlist; d; d = d->next)
        if (d->code != dc_free)
            out.push_back({(int)d->code, d->due, d->data});
    return out;
}

// Counts occupied slots. A count of 0 after SetUp's memset relies on de_free being the zero value.
static int errorsused(void)
{
    int n = 0;
    for (int i = 0; i < DISPLAYERRORSLOTS; i++)
        n += displayerrors[i].kind != de_free;
    return n;
}

class schedulertest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved3d = used3d;
        savedpresent = presentseam;
        savedclock = retracetimeseam;
        // The tests run on the 3D path unless they clear this themselves, as the DirectDraw one
        // does; TearDown puts the saved value back.
        used3d = 1;
        presentseam = fakepresent;
        retracetimeseam = fakeretracetime;
        presents.clear();
        // The three locks exist only for the length of a test. queuelockalive is raised after they
        // are made and lowered before they are deleted, so it never vouches for a dead lock.
        InitializeCriticalSection(&queuelock);
        InitializeCriticalSection(&lastpresentlock);
        InitializeCriticalSection(&latenesslock);
        queuelockalive = 1;
        // Must come before the job fields below, which it would otherwise wipe.
        zerojobrecord();
        job.defaultframeduration = 5;
        // A tick does nothing for a stopped job, so the job has to look as if an item were
        // running.
        job.jobstatus = js_itemrunning;
        job.itemnumber = 1;
        // One outstanding item, so a single last frame brings the count to 0.
        job.framesoutstanding = 1;
        // NULL here means the button was pressed; any other pointer keeps EXPIREIF frames from
        // pulling the queue forward.
        job.expireifkey = "+x";
        bellpending = 0;
        preservevm = 0;
        memset(&retracetiming, 0, sizeof retracetiming);
        // Set after the memset. The due times of shown-actions are one such period after the
        // current retrace.
        retracetiming.period = PERIOD;
        memset(displayerrors, 0, sizeof displayerrors);
        shiftapplied = 0;
        retracecount = 0;
        resetframelists();
        // Lifts a halt an earlier test may have left, under which ticks would do nothing.
        resumeretracetick();
    }
    void TearDown() override
    {
        EnterCriticalSection(&queuelock);
        // The queue is released with its lock held, and before the frame lists behind it are
        // freed.
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
        freeframelists();
        freedispatchtables();
        queuelockalive = 0;
        DeleteCriticalSection(&latenesslock);
        DeleteCriticalSection(&lastpresentlock);
        DeleteCriticalSection(&queuelock);
        used3d = saved3d;
        presentseam = savedpresent;
        retracetimeseam = savedclock;
        retracecount = 0;
        job.jobstatus = js_stopped;
        resumeretracetick();
    }

    // Puts a frame on the queue with just its flags and due tick; tests fill in the other fields
    // before the first tick. The first frame becomes the head, later ones are appended, and this
    // helper does no sorting. The queue owns the frame, so the pointer is good until
    // releasequeue().
    frameelem *queued(LONG flags, int due)
    {
        frameelem *e = takeframe();
        e->flags = flags;
        e->duetick = due;
        if (displayqueue)
            appendframe(e, displayqueue);
        else
            displayqueue = e;
        return e;
    }

    // Sets the count before the call because both the scheduler and the fake clock read it. Counts
    // may repeat or go back, which some tests use.
    void tick(LONG t)
    {
        retracecount = t;
        retracetick();
    }

    // Both ends are included: ticks(0, 3) makes four calls.
    void ticks(LONG from, LONG to)
    {
        for (LONG t = from; t <= to; t++)
            tick(t);
    }

    int saved3d;
    void (*savedpresent)(void);
    double (*savedclock)(void);
};

// Frames due on 3, 5 and 9 are presented on 2, 4 and 8 and marked done on 3, 5 and 9. The flags
// are checked on each tick, so a change that comes early or late is caught.
TEST_F(schedulertest, DueFramesArePresentedOnTheTickBeforeAndDoneOnTheirTick)
{
    const int due[] = {3, 5, 9};
    frameelem *f[3];
    for (int i = 0; i < 3; i++)
        f[i] = queued(ff_imageready | (i == 2 ? ff_lastframe : 0), due[i]);
    for (LONG t = 0; t <= 10; t++) {
        tick(t);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(t >= due[i], (f[i]->flags & ff_done) != 0) << "frame " << i << " tick " << t;
    }
    ASSERT_EQ(3u, presents.size());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(f[i], presents[i].frame);
        EXPECT_EQ(due[i] - 1, presents[i].tick);
        EXPECT_EQ(due[i], f[i]->duetick) << "an on-time present moves nothing";
    }
    EXPECT_EQ(0, errorsused());
    EXPECT_EQ(0, job.framesoutstanding);
    EXPECT_EQ(js_nextitem, job.jobstatus);
    // The item ends on the last frame's due tick, not on tick 8 when it was presented.
    EXPECT_EQ(9, job.itemendtick);
    EXPECT_EQ(3, actualpresents);
}

// Running to tick 3 passes both due ticks, so the unready frame has had its chance.
TEST_F(schedulertest, FramesWithoutTheirImageWaitAndZeroDurationsAreNeverPresented)
{
    frameelem *notready = queued(0, 2);
    frameelem *zero = queued(ff_zeroduration, 2);
    ticks(0, 3);
    EXPECT_TRUE(presents.empty());
    EXPECT_FALSE(notready->flags & ff_done) << "a frame without its image never becomes due";
    EXPECT_TRUE(zero->flags & ff_done);
    EXPECT_EQ(0, actualpresents) << "zero durations are not presents";
}

/* Presented late: the tick of the present is at or after the due tick. */
struct latecase {
    const char *name;
    int freesync;
    int testmode;
    // Added to the first frame only; the two others in the queue stay plain.
    LONG extraflags;
    // When set, a late frame without ff_timecritical still moves the queue but records no error.
    int timecriticalonly;
    int presentat;      /* ticks after the due tick (-1 = on time) */
    int expectkind;     /* 0 none */
    // Ticks added to all three due ticks and to job.firstframetick. Where an error is expected,
    // its value must be the same number.
    int expectmove;
};

// With due tick 20, a present on tick 20 counts as 1 late, because it shows one retrace later;
// presents on 22 and 23 count as 2 and 3. FREESYNC tolerates 1 and reports 2. Test mode 21 reports
// a present on tick 19, which is on time, as 1 late.
TEST_F(schedulertest, LatenessRecordsAnErrorAndMovesTheWholeQueue)
{
    const latecase cases[] = {
        {"one tick late", 0, 0, 0, 0, 0, de_late, 1},
        {"three ticks late", 0, 0, 0, 0, 3, de_late, 3},
        {"FREESYNC 1 ms late", 1, 0, 0, 0, 1, 0, 0},
        {"FREESYNC 2 ms late", 1, 0, 0, 0, 2, de_late, 2},
        {"screen message", 0, 0, ff_nolatenesscheck, 0, 3, 0, 0},
        {"not time-critical", 0, 0, 0, 1, 2, 0, 2},
        {"time-critical", 0, 0, ff_timecritical, 1, 2, de_late, 2},
        {"test mode 21 on time", 0, 21, 0, 0, -1, de_late, 1},
    };
    for (const latecase &c : cases) {
        SCOPED_TRACE(c.name);
        job.requestedmode.freesync = c.freesync;
        job.testmode = c.testmode;
        job.timecriticalonly = c.timecriticalonly;
        job.firstframetick = 100;
        memset(displayerrors, 0, sizeof displayerrors);
        presents.clear();
        int due = 20;
        /* The first frame is made ready only once its tick has passed. */
        frameelem *e = queued(c.extraflags, due);
        // Neither of these is presented on this tick: one is ready but far off, the other has no
        // image. They show that the move reaches frames whatever their state.
        frameelem *later = queued(ff_imageready, 200);
        frameelem *other = queued(0, 50);
        int at = due + c.presentat;
        e->flags |= ff_imageready;
        tick(at);
        ASSERT_EQ(1u, presents.size());
        EXPECT_EQ(c.expectkind, (int)displayerrors[0].kind);
        if (c.expectkind) {
            EXPECT_EQ(c.expectmove, displayerrors[0].value);
            EXPECT_EQ(1, errorsused());
        }
        EXPECT_EQ(due + c.expectmove, e->duetick);
        EXPECT_EQ(200 + c.expectmove, later->duetick);
        EXPECT_EQ(50 + c.expectmove, other->duetick);
        EXPECT_EQ(100 + c.expectmove, job.firstframetick);
        // Clears this row's frames, so the next row's tick sees only its own three.
        EnterCriticalSection(&queuelock);
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
        freedispatchtables();
    }
}

TEST_F(schedulertest, ShownActionsGoToTheDispatcherAtTheNextRetrace)
{
    frameelem *e = queued(ff_imageready | ff_clockon | ff_output, 6);
    // Heap text, because ownership passes from the frame to the dispatch entry. The frame's
    // pointer must then be NULL, or two owners would hold one block.
    char *text = _strdup("hello");
    e->sendtext = text;
    e->outputvalue = 0x55;
    ticks(0, 4);
    EXPECT_TRUE(dispatched().empty()) << "nothing before the present";
    tick(5);
    // The frame is due on 6 and presented on 5, so its actions are due at 1083.335 + 16.667 =
    // 1100.002, the time of tick 6.
    double next = retracetimeof(5) + PERIOD;
    std::vector<dispatchseen> d = dispatched();
    ASSERT_EQ(3u, d.size());
    // One bit per kind of action. Three entries and a final 7 mean each kind came exactly once, in
    // whatever order.
    int seen = 0;
    for (const dispatchseen &s : d) {
        EXPECT_DOUBLE_EQ(next, s.due);
        if (s.code == dc_clockon) {
            EXPECT_EQ(nullptr, s.data);
            seen |= 1;
        } else if (s.code == dc_output) {
            // The entry points into the frame, so the frame has to outlive the action.
            EXPECT_EQ(&e->outputvalue, s.data);
            seen |= 2;
        } else if (s.code == dc_tcpiptext) {
            EXPECT_EQ(text, s.data) << "the text itself goes with the action";
            seen |= 4;
        }
    }
    EXPECT_EQ(7, seen);
    EXPECT_EQ(nullptr, e->sendtext) << "the frame gave the text up";
    EXPECT_DOUBLE_EQ(next, job.clockonstamp);
    ticks(6, 8);
    EXPECT_EQ(3u, dispatched().size()) << "the actions run once";
}

TEST_F(schedulertest, SoundIsScheduledByItsLeadTimeAndDoneOnItsTick)
{
    /* 40 ms at 60 Hz: three ticks ahead, 40 ms before the frame's retrace. */
    frameelem *s = queued(ff_sound, 10);
    // For a sound this is the lead time in milliseconds. 40 / 16.667 is 2.4, rounded up to 3
    // ticks, hence tick 7.
    s->variant1.value = 40;
    ticks(0, 6);
    EXPECT_FALSE(s->flags & ff_presented);
    EXPECT_TRUE(dispatched().empty());
    tick(7);
    EXPECT_TRUE(s->flags & ff_presented);
    std::vector<dispatchseen> d = dispatched();
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(dc_setevent, d[0].code);
    EXPECT_EQ((void *)&soundevent, d[0].data);
    // 1000 + 166.67 - 40 = 1126.67. Tick 7 is at 1116.669 and tick 8 at 1133.336, so waiting for
    // tick 8 would miss it.
    EXPECT_NEAR(retracetimeof(10) - 40.0, d[0].due, 1e-6);
    ticks(8, 9);
    EXPECT_FALSE(s->flags & ff_done);
    EXPECT_TRUE(s->flags & ff_repeatsdone) << "its shown-actions ran the tick before";
    tick(10);
    EXPECT_TRUE(s->flags & ff_done);
    EXPECT_EQ(1u, dispatched().size());
    EXPECT_TRUE(presents.empty()) << "a sound is never presented";
    EXPECT_EQ(0, actualpresents);
}

// Due on 10 with two repeats 30 apart, the frame is due again on 40 and 70 and is presented on 9,
// 39 and 69. The last frame, first due on 35, would end the item between repeats, so it is pushed
// to 70 + 5 = 75.
TEST_F(schedulertest, RepeatingFramePresentsEachPeriodAndPushesTheLastFrame)
{
    frameelem *r = queued(ff_imageready | ff_output, 10);
    r->repeatcount = 2;
    r->repeatperiod = 30;
    frameelem *last = queued(ff_imageready | ff_lastframe, 35);
    // Tells the scheduler which frame the repeats must push back.
    job.lastitemframe = last;
    ticks(0, 80);
    std::vector<LONG> repeattimes;
    for (const presentseen &p : presents)
        if (p.frame == r)
            repeattimes.push_back(p.tick);
    ASSERT_EQ(3u, repeattimes.size());
    EXPECT_EQ(9, repeattimes[0]);
    EXPECT_EQ(39, repeattimes[1]);
    EXPECT_EQ(69, repeattimes[2]);
    int outputs = 0;
    for (const dispatchseen &d : dispatched())
        outputs += d.code == dc_output;
    EXPECT_EQ(3, outputs);
    EXPECT_EQ(70 + job.defaultframeduration, last->duetick)
        << "the last frame stays after the final repeat";
    EXPECT_TRUE(r->flags & ff_done);
    EXPECT_TRUE(last->flags & ff_done);
    // The recorder saw four presents, but repeats are not counted here.
    EXPECT_EQ(2, actualpresents) << "one for the repeating frame, one for the last";
}

TEST_F(schedulertest, DirectDrawRepeatRearmsTheImage)
{
    used3d = 0;
    retracetiming.sleep = -100000;     /* no sleep before the flip */
    frameelem *r = queued(ff_imageready, 3);
    r->repeatcount = 1;
    r->repeatperiod = 4;
    // Starts nonzero so that the reset to 0 shows.
    r->bandindex = 9;
    ticks(0, 2);
    EXPECT_FALSE(r->flags & (ff_imageready | ff_presented)) << "the image is copied again";
    EXPECT_EQ(0, r->bandindex);
    // The present on tick 2 moves the due tick from 3 to 3 + 4 = 7.
    EXPECT_EQ(7, r->duetick);
}

/* How an item's last frame moves the job. */
struct itemendcase {
    const char *name;
    LONG flags;
    LONG status;
    int itemnumber;
    // Goes into job.expectedresponse; nonzero holds an ordinary item in its running state at its
    // end, but not item 0 or the last item.
    int expected;
    LONG wantstatus;
    int wantbell;
};

TEST_F(schedulertest, ItemEndMovesTheJobState)
{
    const itemendcase cases[] = {
        {"no response expected", 0, js_itemrunning, 1, 0, js_nextitem, 0},
        {"response expected", 0, js_itemrunning, 1, 1, js_itemrunning, 0},
        {"item 0", 0, js_itemrunning, 0, 1, js_nextitem, 0},
        {"last item", ff_lastitem, js_itemrunning, 1, 1, js_endofjob, 1},
        {"awaiting a response", ff_lastitem, js_awaitresponse, 1, 0, js_awaitresponse, 0},
        {"keeps the state", ff_keepstate, js_itemrunning, 1, 0, js_itemrunning, 0},
    };
    for (const itemendcase &c : cases) {
        SCOPED_TRACE(c.name);
        job.jobstatus = c.status;
        job.itemnumber = c.itemnumber;
        job.expectedresponse = c.expected;
        // Two outstanding, so the drop to 1 shows, and the state change is seen not to wait for 0.
        job.framesoutstanding = 2;
        bellpending = 0;
        // Set beforehand to show that the item's end clears it.
        shiftapplied = 1;
        frameelem *e = queued(ff_imageready | ff_lastframe | c.flags, 4);
        // Present on 3, done on 4. The count steps back to 2 for each row.
        ticks(2, 4);
        EXPECT_EQ(1, job.framesoutstanding);
        EXPECT_EQ(c.wantstatus, job.jobstatus);
        EXPECT_EQ(c.wantbell, bellpending);
        EXPECT_EQ(4, job.itemendtick);
        EXPECT_EQ(0, shiftapplied);
        EXPECT_TRUE(e->flags & ff_done);
        EnterCriticalSection(&queuelock);
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
    }
}

TEST_F(schedulertest, ContinueRaisesTheRequestAtTheItemsEnd)
{
    queued(ff_imageready | ff_lastframe | ff_continue | ff_bell, 3);
    // A response is still expected, yet ff_continue raises the request; its tick is the frame's
    // due tick, 3.
    job.expectedresponse = 1;
    ticks(0, 3);
    EXPECT_EQ(1, job.requestflag);
    EXPECT_EQ(3, job.requesttick);
    EXPECT_EQ(1, bellpending);
}

// In a running job this frame would be presented on tick 0 and end the item on tick 1.
TEST_F(schedulertest, StoppedJobTicksDoNothing)
{
    frameelem *e = queued(ff_imageready | ff_lastframe, 1);
    job.jobstatus = js_stopped;
    ticks(0, 3);
    EXPECT_TRUE(presents.empty());
    EXPECT_FALSE(e->flags & ff_done);
    EXPECT_EQ(1, job.framesoutstanding);
}

TEST_F(schedulertest, ClockShiftMovesDueTicksAboveIt)
{
    // Neither frame has its image, so lateness can't move them and any change comes from the shift
    // alone.
    frameelem *soon = queued(0, 2);
    frameelem *distant = queued(0, 40);
    retracetiming.stats.shiftevents = 1;
    // A shift of 3 takes 40 to 37 and leaves 2 alone, since 2 is not above 3. The tick also zeroes
    // both counters, so the next one finds nothing to apply.
    retracetiming.stats.missedperiods = 3;
    tick(0);
    EXPECT_EQ(2, soon->duetick) << "not above the shift";
    EXPECT_EQ(37, distant->duetick);
    EXPECT_EQ(0, retracetiming.stats.shiftevents);
    EXPECT_EQ(0, retracetiming.stats.missedperiods);
    EXPECT_EQ(1, shiftapplied);
    EXPECT_EQ(3, lastshift);
    EXPECT_EQ(3, latestshift);
    tick(1);
    EXPECT_EQ(37, distant->duetick) << "applied once";
    /* A display error during the shift carries it. */
    frameelem *late = queued(ff_imageready, 1);
    // Ticks 1 again: a frame due on 1 is now late, and its error carries the shift of 3 applied
    // earlier.
    tick(1);
    EXPECT_EQ(de_late, (int)displayerrors[0].kind);
    EXPECT_EQ(3, displayerrors[0].shift);
    (void)late;
}

// Once the first frame is done on 5, tick 6 brings the next frame to 7, the following tick. That
// is 13 earlier than 20, and the third frame moves by the same 13, from 30 to 17, keeping the gap
// of 10.
TEST_F(schedulertest, ExpireIfMovesTheFollowingFramesUpOnceTheButtonWasPressed)
{
    frameelem *a = queued(ff_imageready | ff_expireif, 5);
    frameelem *b = queued(ff_imageready, 20);
    frameelem *c = queued(ff_imageready, 30);
    job.expireifkey = NULL;     /* pressed */
    ticks(0, 5);
    EXPECT_TRUE(a->flags & ff_done);
    tick(6);
    EXPECT_FALSE(a->flags & ff_expireif);
    EXPECT_EQ(7, b->duetick);
    EXPECT_EQ(17, c->duetick);
    tick(7);
    EXPECT_EQ(7, b->duetick) << "once only";
}

TEST_F(schedulertest, ExpireIfWithoutThePressMovesNothing)
{
    queued(ff_imageready | ff_expireif, 5);
    frameelem *b = queued(ff_imageready, 20);
    ticks(0, 8);
    EXPECT_EQ(20, b->duetick);
}

TEST_F(schedulertest, VideoPlayingSuppressesPresentsButNotShownActions)
{
    // Only the present is held back: the frame still becomes done and its clock action is still
    // dispatched.
    job.displaydirty = 2;
    frameelem *e = queued(ff_imageready | ff_clockon, 3);
    ticks(0, 3);
    EXPECT_TRUE(presents.empty());
    ASSERT_EQ(1u, dispatched().size());
    EXPECT_EQ(dc_clockon, dispatched()[0].code);
    EXPECT_TRUE(e->flags & ff_done);
}

TEST_F(schedulertest, DisplayErrorRingKeepsTenAndCutsLongTexts)
{
    frameelem *e = queued(0, 100);
    std::string longtext(700, 'x');
    // Borrows the string's buffer, so the frame must let go of it before its release; the end of
    // the test clears the pointer.
    e->text = &longtext[0];
    e->textlength = (INT32)longtext.size();
    presentstartlateness = 2.5;
    retracecount = 17;
    // Eleven errors for ten slots: the newest is lost and the oldest kept.
    for (int i = 0; i < 11; i++)
        queuedisplayerror(i, e, de_returnedlate, i * 1.0);
    EXPECT_EQ(10, errorsused());
    for (int i = 0; i < DISPLAYERRORSLOTS; i++)
        EXPECT_EQ(i, displayerrors[i].itemnumber) << "the eleventh is dropped";
    // 700 characters are cut to 519 plus the terminator.
    EXPECT_EQ(519u, strlen(displayerrors[0].frametext));
    EXPECT_DOUBLE_EQ(2.5, displayerrors[0].startlateness);
    EXPECT_DOUBLE_EQ(0.0, displayerrors[1].startlateness) << "taken once";
    EXPECT_EQ(17, displayerrors[3].retracecount);
    EXPECT_EQ(0, displayerrors[3].shift);
    e->text = NULL;
    e->textlength = 0;
}

/* The thread that ticks is the retrace thread, for the box hook; a halted
   tick does nothing until the next display set-up resumes it. */
static DWORD WINAPI tickonce(LPVOID)
{
    retracetick();
    // The answer travels as the thread's exit code.
    return (DWORD)onretracethread();
}

TEST_F(schedulertest, TheTickingThreadIsKnownAndAHaltedTickDoesNothing)
{
    frameelem *e = queued(ff_imageready, 5);
    HANDLE thread = CreateThread(NULL, 0, tickonce, NULL, 0, NULL);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    DWORD on = 0;
    GetExitCodeThread(thread, &on);
    CloseHandle(thread);
    EXPECT_EQ(1u, on);
    // Asked before this thread makes a tick of its own.
    EXPECT_FALSE(onretracethread()) << "the test's own thread is not the tick's";
    haltretracetick();
    ticks(1, 6);
    EXPECT_TRUE(presents.empty());
    EXPECT_FALSE(e->flags & ff_done);
    resumeretracetick();
    // Goes back to tick 4, where the frame due on 5 is on time, so the halted ticks have used up
    // nothing.
    ticks(4, 5);
    EXPECT_EQ(1u, presents.size());
}
