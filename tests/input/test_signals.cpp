/*
 * Button events through signalresponse over a job block and the built-in
 * keyboard: responses and requests in each job state, early inputs kept,
 * replayed or dropped, zillion recording, DOUBLETAPEPULSE, the abort-item
 * and EXPIREIF keys, output buttons, the test-mode-10 trace; several
 * threads at once; and a report raised under responselock shown only
 * after the lock is left.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "input/signals.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "itemlang/keywords.h"
#include "itemlang/paramline.h"
#include "present/retraceclock.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "common/msgbox.h"

#include <gtest/gtest.h>
#include <dsound.h>
#include <algorithm>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Size passed to openresponsejob and used for the responses array. One zillion row fills the array
// with exactly this many presses and then sends one more, so that row has to change if the number
// does.
#define CAPACITY 10

// Every test runs against a job block and keyboard opened afresh. The globals the signal code
// keeps outside the job block are set by hand in SetUp, so a pulse time or response count from one
// test can't leak into the next.
struct signalstest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(openresponsejob(CAPACITY, 2));
        responses = (responserec *)calloc(CAPACITY, sizeof(responserec));
        responsecount = 0;
        lasttapepulse = 0;
        lastpositivetime = 0;
        // A marker value. A request stamps job.requesttick from this counter, so the tables expect
        // 77 where a request was raised and 0 where none was.
        retracecount = 77;
        /* +Space request, +Left Shift (the alias of "Shift") negative,
           +Right Shift positive. */
        ASSERT_EQ(1, setupinputdevices("KEYBOARD"));
    }
    void TearDown() override
    {
        closeinputdevices();
        free(responses);
        responses = NULL;
        responsecount = 0;
        retracecount = 0;
        closeresponsejob();
    }
    // Buttons are compared by pointer throughout these tests, so expected values come from the
    // same lookup as the buttons sent. EXPECT is used because the ASSERT macros can't appear in a
    // function that returns a value.
    static const char *key(const char *name)
    {
        const char *button = findbutton(name);
        EXPECT_NE(nullptr, button) << name;
        return button;
    }
    // The name is copied because mapbutton takes a writable buffer; it must fit in BUTTONNAMELEN
    // with its terminator. A failed ASSERT leaves this helper only, and the calling test goes on.
    static void map(signalnode **list, const char *name)
    {
        char text[BUTTONNAMELEN];
        strcpy(text, name);
        ASSERT_NE(nullptr, mapbutton(list, text)) << name;
    }
};

/* One event; a null name is the job step's null call, and a non-zero
   state is set before the event, as the job would have moved on. */
struct event {
    const char *name;
    double time;
    // Left out in most rows, which makes it zero and leaves the job state alone.
    int state;
};

// Plays the events in order on the calling thread. The state change comes before the signal, so a
// kept input is replayed in the new state by the very call that follows.
static void send(const std::vector<event> &events)
{
    for (const event &e : events) {
        if (e.state)
            setjobstatus(e.state);
        signalresponse(e.name ? findbutton(e.name) : NULL, e.time);
    }
}

TEST_F(signalstest, EventsAgainstTheJobState)
{
    // A bit for the options column, turned into job.clockonkind in the loop below.
    enum { cco = 1 };
    // The columns after the events are the expected outcome: kind is 0 for no response, 1 for
    // positive, 2 for negative, and early counts the inputs still kept. Take the "replay first"
    // row: +Shift at 100 is kept while the item runs, then replayed in js_awaitresponse as kind 2
    // at time 100. The call's own +Right Shift at 900 now meets js_responsedone and is kept, so
    // early is 1.
    struct {
        const char *what;
        int state, options, flags, frames;
        std::vector<event> events;
        int stateafter, kind;
        double time;
        int request, early;
        const char *last;
    } rows[] = {
        {"positive response in state 6", js_awaitresponse, 0, 0, 0, {{"+Right Shift", 650}},
         js_responsedone, 1, 650, 0, 0, "+Right Shift"},
        {"negative response through its alias", js_awaitresponse, 0, 0, 0, {{"+Shift", 400}},
         js_responsedone, 2, 400, 0, 0, "+Shift"},
        {"two responses: the first wins, the second is kept", js_awaitresponse, 0, 0, 0,
         {{"+Right Shift", 500}, {"+Shift", 700}}, js_responsedone, 1, 500, 0, 1, "+Right Shift"},
        {"a release is no response", js_awaitresponse, 0, 0, 0, {{"-Right Shift", 300}},
         js_awaitresponse, 0, 0, 0, 0, NULL},
        {"a key in no list changes nothing", js_awaitresponse, 0, 0, 0, {{"+Q", 300}},
         js_awaitresponse, 0, 0, 0, 0, NULL},
        {"request while waiting for one", js_waitrequest, 0, 0, 0, {{"+Space", 10}},
         js_waitrequest, 0, 0, 1, 0, NULL},
        {"request in the feedback", js_feedback, 0, 0, 0, {{"+Space", 10}}, js_feedback, 0, 0, 1,
         0, NULL},
        {"request while the item runs is dropped", js_itemrunning, 0, 0, 0, {{"+Space", 10}},
         js_itemrunning, 0, 0, 0, 0, NULL},
        {"request under AC with frames outstanding is dropped", js_responsedone, 0,
         md_acousticcontrol, 1, {{"+Space", 10}}, js_responsedone, 0, 0, 0, 0, NULL},
        {"request under RS once the frames are shown", js_responsedone, 0, md_requestscheduled, 0,
         {{"+Space", 10}}, js_responsedone, 0, 0, 1, 0, NULL},
        {"a response before the clock on is kept", js_itemrunning, 0, 0, 0,
         {{"+Right Shift", 100}}, js_itemrunning, 0, 0, 0, 1, NULL},
        {"kept response replayed with its time under CONTINUECLOCKON", js_itemrunning, cco, 0, 0,
         {{"+Right Shift", 100}, {NULL, 0, js_awaitresponse}}, js_responsedone, 1, 100, 0, 0,
         "+Right Shift"},
        {"kept response dropped without CONTINUECLOCKON", js_itemrunning, 0, 0, 0,
         {{"+Right Shift", 100}, {NULL, 0, js_awaitresponse}}, js_awaitresponse, 0, 0, 0, 0,
         NULL},
        {"replay first, then the call's own event is kept", js_itemrunning, cco, 0, 0,
         {{"+Shift", 100}, {"+Right Shift", 900, js_awaitresponse}}, js_responsedone, 2, 100, 0,
         1, "+Shift"},
        {"an item's second response becomes the next item's", js_awaitresponse, cco, 0, 0,
         {{"+Right Shift", 500}, {"+Shift", 700}, {NULL, 0, js_awaitresponse}},
         js_responsedone, 2, 700, 0, 0, "+Shift"},
        {"the second of two kept responses is dropped by the replay", js_itemrunning, cco, 0, 0,
         {{"+Right Shift", 100}, {"+Shift", 200}, {NULL, 0, js_awaitresponse}},
         js_responsedone, 1, 100, 0, 0, "+Right Shift"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        job.requestflag = 0;
        job.requesttick = 0;
        job.responsekind = 0;
        job.responsetime = 0;
        job.lastbutton = NULL;
        // Some rows end with an input still kept, such as the one with two responses. Without this
        // reset it could be replayed into a later row.
        job.earlyinputcount = 0;
        job.methodofdisplay = r.flags;
        job.framesoutstanding = r.frames;
        // Decides the fate of kept inputs at the replay: under kw_continueclockon the first one is
        // used with its original time, under kw_clockon they are dropped.
        job.clockonkind = r.options & cco ? kw_continueclockon : kw_clockon;
        setjobstatus(r.state);
        send(r.events);
        EXPECT_EQ(r.stateafter, (int)job.jobstatus);
        EXPECT_EQ(r.kind, (int)job.responsekind);
        // Exact comparison of doubles is fine here, since the stamp is expected back unchanged.
        EXPECT_EQ(r.time, job.responsetime);
        EXPECT_EQ(r.request, (int)job.requestflag);
        EXPECT_EQ(r.request ? 77 : 0, job.requesttick);
        EXPECT_EQ(r.early, (int)job.earlyinputcount);
        EXPECT_EQ(r.last ? findbutton(r.last) : NULL, job.lastbutton);
    }
}

TEST_F(signalstest, AcousticControlRequestSetsTheClockOn)
{
    job.methodofdisplay = md_acousticcontrol;
    // A value that differs from the stamp below, so the test can tell that the request overwrote
    // it.
    job.clockontime = 5;
    setjobstatus(js_nextitem);
    signalresponse(key("+Space"), 1234.5);
    EXPECT_EQ(1, (int)job.requestflag);
    EXPECT_EQ(1234.5, job.clockontime);
    // The same key in the same state but without the flag: the clock on must stay at 1234.5 and
    // not move to 2000.
    job.methodofdisplay = 0;
    job.requestflag = 0;
    signalresponse(key("+Space"), 2000);
    EXPECT_EQ(1234.5, job.clockontime) << "only under AC";
}

TEST_F(signalstest, MultisignalButtonIsPositiveFirstThenKept)
{
    // SetUp already made this key positive, so it is now in both lists.
    map(&job.negativebuttons, "+Right Shift");
    setjobstatus(js_awaitresponse);
    signalresponse(key("+Right Shift"), 300);
    EXPECT_EQ(2, (int)job.responsekind) << "without multisignal the negative list decides";
    job.multisignal = 1;
    job.responsekind = 0;
    // The first press ended the item, so the state has to be put back before the second one can
    // count as a response.
    setjobstatus(js_awaitresponse);
    signalresponse(key("+Right Shift"), 400);
    EXPECT_EQ(1, (int)job.responsekind);
    EXPECT_EQ(400, job.responsetime);
    // With multisignal one press acts as two signals. The positive one ends the item, and the
    // negative one then arrives after the response and goes to the early store like any late
    // press.
    ASSERT_EQ(1, (int)job.earlyinputcount) << "its negative signal found state 7";
    EXPECT_EQ(key("+Right Shift"), job.earlyinputs[0].button);
}

TEST_F(signalstest, FullEarlyInputStoreDropsWithALine)
{
    diaglines diag;
    // Only the limit is lowered, so the third press is the one that finds the store full.
    job.responsecapacity = 2;
    setjobstatus(js_itemrunning);
    for (int i = 0; i < 3; i++)
        signalresponse(key("+Right Shift"), 100.0 + i);
    EXPECT_EQ(2, (int)job.earlyinputcount);
    // The oldest inputs stay and the newest is lost: presses at 100 and 101 are kept, 102 is
    // dropped.
    EXPECT_EQ(100, job.earlyinputs[0].time);
    EXPECT_EQ(101, job.earlyinputs[1].time);
    auto lines = diag.lines();
    // Counts whole matching lines, so one dropped press must give exactly one message.
    EXPECT_EQ(1, (int)std::count(lines.begin(), lines.end(),
                                 std::string("More than 2 buffered inputs needed")));
}

TEST_F(signalstest, ZillionRecording)
{
    // count is how many entries end up in responses. Under ZILLIONONERESPONSE, +A at 100 is
    // recorded and ends the item, so +B at 200 finds it over and goes to the early store: count 1,
    // early 1.
    struct {
        const char *what;
        int flags;
        const char *validkey;       /* VALIDATEZILLIONKEY, or none */
        int state;
        std::vector<event> events;
        int count, stateafter, kind;
        double time;
        int early;
        const char *last;
    } rows[] = {
        {"every key recorded while waiting", 0, NULL, js_awaitresponse,
         {{"+A", 100}, {"-A", 150}, {"+B", 200}}, 3, js_awaitresponse, 0, 0, 0, "+B"},
        {"ZILLIONONERESPONSE: the first key ends the item", md_zilliononeresponse, NULL,
         js_awaitresponse, {{"+A", 100}, {"+B", 200}}, 1, js_responsedone, 1, 100, 1, "+A"},
        {"ZILLIONENTERKEY: keys recorded up to Enter", md_zillionenterkey, NULL,
         js_awaitresponse, {{"+A", 100}, {"+B", 200}, {"+Enter", 300}}, 3, js_responsedone, 1,
         300, 0, "+Enter"},
        {"only validated keys count", 0, "+A", js_awaitresponse, {{"+B", 100}, {"+A", 200}}, 1,
         js_awaitresponse, 0, 0, 0, "+A"},
        {"a full array records nothing more and ends nothing", md_zillionenterkey, NULL,
         js_awaitresponse,
         {{"+A", 1}, {"+A", 2}, {"+A", 3}, {"+A", 4}, {"+A", 5}, {"+A", 6}, {"+A", 7}, {"+A", 8},
          {"+A", 9}, {"+A", 10}, {"+Enter", 11}},
         CAPACITY, js_awaitresponse, 0, 0, 0, "+A"},
        {"keys before the clock on are kept", 0, NULL, js_itemrunning, {{"+A", 100}}, 0,
         js_itemrunning, 0, 0, 1, NULL},
        {"a signal key records no keyed response in zillion mode", 0, NULL, js_awaitresponse,
         {{"+Right Shift", 100}}, 1, js_awaitresponse, 0, 0, 0, "+Right Shift"},
    };
    // Mapped once for all rows, as this list is not part of the job block. The rows that send
    // +Enter also set md_zillionenterkey.
    map(&zillionenterkeys, "+Enter");
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        // An empty list lets every key count, so a key left from the validated row would filter
        // the rows after it.
        emptysignallist(&job.zillionkeys);
        if (r.validkey)
            map(&job.zillionkeys, r.validkey);
        // Switches on zillion recording: presses go into responses, and a key from the positive
        // list no longer ends the item by itself.
        job.outputmode = 1;
        job.methodofdisplay = r.flags;
        job.responsekind = 0;
        job.responsetime = 0;
        job.lastbutton = NULL;
        job.earlyinputcount = 0;
        responsecount = 0;
        setjobstatus(r.state);
        send(r.events);
        ASSERT_EQ(r.count, (int)responsecount);
        int i = 0;
        // Pairs the recorded entries with the events in order, skipping keys the validation list
        // rejects. With "+A" validated, +B at 100 is passed over and +A at 200 must be
        // responses[0]. Events beyond count are not compared.
        for (const event &e : r.events)
            if (i < r.count && (!r.validkey || !strcmp(e.name, r.validkey))) {
                EXPECT_EQ(findbutton(e.name), responses[i].button) << i;
                EXPECT_EQ(e.time, responses[i].time) << i;
                i++;
            }
        EXPECT_EQ(r.stateafter, (int)job.jobstatus);
        EXPECT_EQ(r.kind, (int)job.responsekind);
        EXPECT_EQ(r.time, job.responsetime);
        EXPECT_EQ(r.early, (int)job.earlyinputcount);
        EXPECT_EQ(r.last ? findbutton(r.last) : NULL, job.lastbutton);
    }
}

/* Pulses long after any earlier one; 1 where the pulse raises a request. */
TEST_F(signalstest, DoubleTapePulseCountsPairs)
{
    // The rows pin the accepted gap to 190 up to 210, both included: 189 and 211 fail. A completed
    // pair is used up, so in the first row 10400 starts a new pair although it is 200 after 10200.
    // A pulse outside the window becomes the start of the next pair: 10215 fails, but 10415, 200
    // later, counts.
    struct {
        std::vector<double> pulses;
        std::vector<int> counted;
    } rows[] = {
        {{10000, 10200, 10400, 10600}, {0, 1, 0, 1}},
        {{10000, 10215, 10415}, {0, 0, 1}},
        {{10000, 10190, 10400, 10610}, {0, 1, 0, 1}},
        {{10000, 10189, 10400}, {0, 0, 0}},
        {{10000, 10189, 10399}, {0, 0, 1}},
    };
    map(&job.tapepulsebuttons, "+T");
    job.methodofdisplay = md_doubletapepulse;
    for (auto &r : rows) {
        // Forgets the previous row's last pulse. The first pulse at 10000 is then far outside the
        // window and can't complete a pair.
        lasttapepulse = 0;
        for (size_t i = 0; i < r.pulses.size(); i++) {
            // Cleared before every pulse, so the check below sees what this pulse did and not an
            // earlier one.
            job.requestflag = 0;
            setjobstatus(js_waitrequest);
            signalresponse(key("+T"), r.pulses[i]);
            EXPECT_EQ(r.counted[i], (int)job.requestflag) << "pulse at " << r.pulses[i];
        }
    }
    job.methodofdisplay = 0;
    job.requestflag = 0;
    // The stamp lies before the last pulse sent above, which makes no difference once the flag is
    // off.
    signalresponse(key("+T"), 1);
    EXPECT_EQ(1, (int)job.requestflag) << "without DOUBLETAPEPULSE every pulse counts";
}

TEST_F(signalstest, AbortAndExpireIfKeys)
{
    // The abort key works on the press and not on the release. The EXPIREIF key works while the
    // item runs or awaits a response, but not while the job waits for a request.
    struct {
        const char *press;
        int state;
        int fired, expirecleared;
    } rows[] = {
        {"+Esc", js_awaitresponse, 1, 0},
        {"+Esc", js_waitrequest, 1, 0},
        {"-Esc", js_awaitresponse, 0, 0},
        {"+X", js_itemrunning, 0, 1},
        {"+X", js_awaitresponse, 0, 1},
        {"+X", js_waitrequest, 0, 0},
        {"+Y", js_itemrunning, 0, 0},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.press);
        job.abortitemkey = key("+Esc");
        // Set again for each row because a press that takes effect clears it.
        job.expireifkey = key("+X");
        job.abortitemfired = 0;
        job.abortitemtime = 0;
        setjobstatus(r.state);
        // Taken before the press so that the abort time can be bracketed between two clock
        // readings; the event's own stamp of 5 must not be used for it.
        double before = mstime();
        signalresponse(key(r.press), 5);
        EXPECT_EQ(r.fired, (int)job.abortitemfired);
        if (r.fired) {
            EXPECT_GE(job.abortitemtime, before) << "the time it fired, not the stamp";
            EXPECT_LE(job.abortitemtime, mstime());
        }
        EXPECT_EQ(r.expirecleared ? NULL : key("+X"), job.expireifkey);
        // Neither key moves the job on by itself; they leave only the mark checked above.
        EXPECT_EQ(r.state, (int)job.jobstatus);
    }
}

TEST_F(signalstest, OutputButtonQueuesItsValueAtOnce)
{
    // The first node points at the second, so pressing +B shows that the list is walked past its
    // head. Taking the address of nodes[1] before it is initialised is allowed.
    outputbuttonnode nodes[2] = {{&nodes[1], key("+A"), 5}, {NULL, key("+B"), 9}};
    job.outputbuttonlist = (tblnode *)&nodes[0];
    signalresponse(key("+B"), 10);
    int found = 0;
    for (dispatchentry *e = dispatchlist; e; e = e->next)
        if (e->code == dc_output) {
            found++;
            // The entry points at the value inside the node and holds no copy, so a node has to
            // outlive the entries queued from it.
            EXPECT_EQ(&nodes[1].value, e->data);
            EXPECT_EQ(0, e->due);
        }
    EXPECT_EQ(1, found);
    // The nodes live on this test's stack, so both the list and the queued entry that point at
    // them are dropped before it returns.
    job.outputbuttonlist = NULL;
    freedispatchtables();
}

TEST_F(signalstest, TestModeTenTraceIsWrittenByTheNullCall)
{
    // A byte above 0x7f must print as two digits. Passed on as a signed char it would be widened
    // to something like ffffffe9.
    char *dump = hexdump("+A\xe9");
    EXPECT_STREQ("2b 41 e9 ", dump);
    free(dump);

    diaglines diag;
    job.testmode = 10;
    // Five presses against a trace that keeps three. +D and +E overwrite +A and +B, which gives
    // the two lost messages, and the null call prints in slot order, hence D, E, C and not the
    // order of arrival.
    const char *names[] = {"+A", "+B", "+C", "+D", "+E"};
    for (const char *name : names)
        signalresponse(key(name), 1);
    EXPECT_FALSE(diag.has("Signal From button <+D> 2b 44 ")) << "device threads only store";
    signalresponse(NULL, 0);
    auto lines = diag.lines();
    std::vector<std::string> expected = {
        "Test mode 10 lost 2 messages",
        "Signal From button <+D> 2b 44 ",
        "Signal From button <+E> 2b 45 ",
        "Signal From button <+C> 2b 43 ",
    };
    // Guards the step back of four from the end; the capture may hold other lines before these.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(lines.end() - 4, lines.end()));
    size_t before = diag.lines().size();
    signalresponse(NULL, 0);
    EXPECT_EQ(before, diag.lines().size()) << "the ring was emptied";
}

TEST_F(signalstest, TestModeEightTimesPositivesAndRecordsNothing)
{
    job.testmode = 8;
    setjobstatus(js_awaitresponse);
    signalresponse(key("+Right Shift"), 100);
    signalresponse(key("+Right Shift"), 150);
    EXPECT_EQ(js_awaitresponse, (int)job.jobstatus);
    // In this mode each positive press stores its stamp and leaves the state alone, so the second
    // press at 150 replaces 100.
    EXPECT_EQ(150, lastpositivetime);
    job.testmode = 0;
    signalresponse(key("+Right Shift"), 200);
    // The first press outside the mode clears the stored time and is recorded as a normal
    // response.
    EXPECT_EQ(0, lastpositivetime);
    EXPECT_EQ(js_responsedone, (int)job.jobstatus);
}

TEST_F(signalstest, NothingBeforeTheEarlyInputsExist)
{
    free(job.earlyinputs);
    // signalresponse takes a null store to mean it must do nothing, even in a state where this
    // press would otherwise end the item.
    job.earlyinputs = NULL;
    setjobstatus(js_awaitresponse);
    signalresponse(key("+Right Shift"), 100);
    EXPECT_EQ(js_awaitresponse, (int)job.jobstatus);
}

/* Several device threads answer at once: exactly one response is
   recorded, and every other press is kept, none lost. */
struct racer {
    // Looked up by the main thread beforehand, so the threads race in signalresponse alone.
    const char *button;
    double time;
    HANDLE go;
};

// Has the signature _beginthreadex requires. All threads block on the shared event first, which
// makes their calls overlap far more than if each ran as soon as it was created.
static unsigned __stdcall race(void *arg)
{
    racer *r = (racer *)arg;
    WaitForSingleObject(r->go, INFINITE);
    signalresponse(r->button, r->time);
    return 0;
}

static void runracers(std::vector<racer> &racers)
{
    // Manual reset, so a single SetEvent releases every thread. An auto-reset event would let one
    // through and the wait below would never end.
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::vector<HANDLE> threads;
    for (racer &r : racers) {
        r.go = go;
        // The thread gets a pointer into the vector, so the vector must not grow or be destroyed
        // until all threads have ended.
        threads.push_back((HANDLE)_beginthreadex(NULL, 0, race, &r, 0, NULL));
    }
    SetEvent(go);
    // Windows waits for at most 64 handles in one call, and the zillion test below uses exactly
    // that many.
    WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, INFINITE);
    for (HANDLE t : threads)
        CloseHandle(t);
    CloseHandle(go);
}

TEST_F(signalstest, ThreadsAtOnceRecordExactlyOneResponse)
{
    const char *names[] = {"+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H"};
    for (const char *name : names)
        map(&job.positivebuttons, name);
    // The outcome depends on how the threads interleave, so the race is run many times.
    for (int round = 0; round < 50; round++) {
        job.earlyinputcount = 0;
        job.responsekind = 0;
        job.lastbutton = NULL;
        setjobstatus(js_awaitresponse);
        std::vector<racer> racers;
        for (int i = 0; i < 8; i++)
            racers.push_back({key(names[i]), 1000.0 + i, NULL});
        runracers(racers);
        ASSERT_EQ(js_responsedone, (int)job.jobstatus);
        ASSERT_EQ(1, (int)job.responsekind);
        // One of the eight presses wins and the other seven find the item over. They fit the
        // store, whose capacity is 10.
        ASSERT_EQ(7, (int)job.earlyinputcount) << "round " << round;
        // The winner and the kept inputs together must name every button once: a lost press would
        // count 0, a doubled one 2.
        std::vector<const char *> seen = {job.lastbutton};
        for (int i = 0; i < 7; i++)
            seen.push_back(job.earlyinputs[i].button);
        for (racer &r : racers) {
            EXPECT_EQ(1, (int)std::count(seen.begin(), seen.end(), r.button));
            if (r.button == job.lastbutton) {
                // Catches a response put together from two threads, with one's button and the
                // other's time.
                EXPECT_EQ(r.time, job.responsetime);
            }
        }
    }
}

TEST_F(signalstest, ThreadsAtOnceFillTheZillionArrayWithoutLoss)
{
    free(responses);
    free(job.earlyinputs);
    // The limit and both arrays have to grow together, or 64 presses would run past the ten
    // entries made in SetUp. TearDown frees the new responses array.
    job.responsecapacity = 64;
    responses = (responserec *)calloc(64, sizeof(responserec));
    job.earlyinputs = (responserec *)calloc(64, sizeof(responserec));
    job.outputmode = 1;
    const char *names[] = {"+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H"};
    setjobstatus(js_awaitresponse);
    std::vector<racer> racers;
    // Names repeat after eight, so the stamp is what identifies a press.
    for (int i = 0; i < 64; i++)
        racers.push_back({key(names[i % 8]), 1000.0 + i, NULL});
    runracers(racers);
    ASSERT_EQ(64, (int)responsecount);
    std::vector<int> seen(64);
    for (int i = 0; i < 64; i++) {
        // Recovers the press from its stamp whatever slot it landed in: 1037 gives 37, and 37 % 8
        // is 5, so the button must be +F.
        int index = (int)responses[i].time - 1000;
        // Must hold before index is used on seen below.
        ASSERT_TRUE(index >= 0 && index < 64);
        EXPECT_EQ(key(names[index % 8]), responses[i].button);
        seen[index]++;
    }
    EXPECT_EQ(std::vector<int>(64, 1), seen);
}

/* A beep buffer whose Play fails. */
struct failingbeep : IDirectSoundBuffer {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = NULL;
        return E_NOINTERFACE;
    }
    // Reference counts are faked because the object lives on the test's stack and must not delete
    // itself.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID *, LPDWORD, LPVOID *, LPDWORD,
                                   DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD) override
    {
        // Counted so that the test can tell one failed attempt from none or from a retry.
        plays++;
        return DSERR_BUFFERLOST;
    }
    // Succeeds so that a rewind before playing is not what fails; the error has to come from Play.
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Restore() override { return E_NOTIMPL; }
    int plays = 0;
};

/* Whether another thread could take responselock while the box shows. */
static unsigned __stdcall trylock(void *arg)
{
    // This has to run on a second thread: a critical section lets its owner enter again, so a try
    // from the thread holding the lock would succeed and prove nothing.
    int *free_ = (int *)arg;
    *free_ = TryEnterCriticalSection(&job.responselock) ? 1 : 0;
    // Left at once, since a thread that ended while owning the lock would keep it shut for
    // everyone else.
    if (*free_)
        LeaveCriticalSection(&job.responselock);
    return 0;
}

// A global because the box function has no argument for passing context. Each entry holds the text
// and whether the lock was free.
static std::vector<std::pair<std::string, int>> boxesseen;

static int WINAPI lockcheckingbox(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    // Stays -1 if the thread never ran, which differs from both 0 for held and 1 for free.
    int lockfree = -1;
    HANDLE t = (HANDLE)_beginthreadex(NULL, 0, trylock, &lockfree, 0, NULL);
    // Can't deadlock even if the caller holds the lock, because trylock only tries and never waits
    // for it.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    boxesseen.push_back({utf8of(text), lockfree});
    return IDOK;
}

TEST_F(signalstest, BeepFailureIsShownAfterTheLockIsLeft)
{
    boxrecorder restore;            /* puts the real box back at the end */
    // Set after the recorder is built, so this function replaces whatever box was in place before.
    msgboxshow = lockcheckingbox;
    boxesseen.clear();
    failingbeep beep;
    job.voxbeep = &beep;
    setjobstatus(js_awaitresponse);
    signalresponse(key("+Right Shift"), 321);
    // The beep is a local object, so the job must let go of it before the test ends.
    job.voxbeep = NULL;
    EXPECT_EQ(1, beep.plays);
    EXPECT_EQ(321, job.responsetime) << "the response was recorded before the beep";
    EXPECT_EQ(1, (int)job.responsekind);
    ASSERT_EQ(1u, boxesseen.size());
    // Position 0 means the text starts with this, byte order mark included. The literal is split
    // because the E of Error is a hex digit and would be read as part of the \xBF escape.
    EXPECT_EQ(0u, boxesseen[0].first.find("\xEF\xBB\xBF" "Error playing Digital VOX Beep "))
        << boxesseen[0].first;
    EXPECT_EQ(1, boxesseen[0].second) << "responselock was still held when the box showed";
    // A response alone would leave js_responsedone; the reported error moves the job further.
    EXPECT_EQ(js_finished, (int)job.jobstatus) << "the error stops the job";
}
