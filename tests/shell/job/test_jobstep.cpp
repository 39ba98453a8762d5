/*
 * The end of an item: the RT and sign rules of scoring, the end of the
 * wait for a response, the feedback texts (with the escaped Unicode form
 * and a text too long for its RT) and the closing lines of a job.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/job/msclock.h"
#include "shell/vorn.h"
#include "itemlang/paramline.h"
#include "input/responses.h"
#include "present/framequeue.h"

#include <gtest/gtest.h>
#include <string.h>

/* Feedback frames are rendered without a display here. */
static int renderok(frameelem *)
{
    // Nothing is drawn and the frame element is ignored, yet with this in place showfeedback still
    // leaves one frame outstanding, which the feedback tests count.
    return 1;
}

// Puts the global job into the state of an item whose response has just come, without opening a
// job. Clock on at 1000, response at 1650 and a correction of 50 give the RT of 600 that several
// tests expect. Each test changes only the fields it is about.
struct itemend : ::testing::Test {
    void SetUp() override
    {
        // Saved before the swap so that TearDown can put the real renderer back; the pointer is
        // global and would otherwise stay replaced for later tests.
        savedrender = renderframes;
        renderframes = renderok;
        // Must come before the critical sections are set up, because they live inside job and
        // clearing it afterwards would wipe them.
        memset(&job, 0, sizeof job);
        InitializeCriticalSection(&job.clockonlock);
        InitializeCriticalSection(&job.responsetimelock);
        InitializeCriticalSection(&job.responselock);
        ASSERT_EQ(1, inittimebase(NULL));
        job.timelimit = 2000;
        job.clockunits = 1;
        job.outputmode = 2;
        job.outputprecision = 2;
        job.feedbackprecision = 2;
        job.itemnumber = 7;
        job.itemsleft = 10;
        job.clockontime = 1000;
        job.responsetime = 1650;
        job.rtcorrection = 50;
        job.acrtcorrection = 120;
        job.dtpcount = 256;
        strcpy(job.correcttext, "Correct");
        strcpy(job.wrongtext, "... Wrong ...");
        strcpy(job.noresponsetext, "No response");
    }
    void TearDown() override
    {
        // The locks are deleted while their contents are still intact; the memset below would
        // destroy them first if the order were turned round.
        DeleteCriticalSection(&job.clockonlock);
        DeleteCriticalSection(&job.responsetimelock);
        DeleteCriticalSection(&job.responselock);
        memset(&job, 0, sizeof job);
        unicodemode = 0;
        renderframes = savedrender;
    }
    // Gives a table row a fresh job within one test. TearDown has to run first: SetUp alone would
    // save renderok as the real renderer and initialise critical sections that are still live.
    // Globals outside job, apart from unicodemode and renderframes, keep their values.
    void reset()
    {
        TearDown();
        SetUp();
    }
    int (*savedrender)(frameelem *) = renderframes;
};

/* Response 650 ms after the clock on, corrections 50 (120 with AC), time
   limit 2000. */
TEST_F(itemend, rtandsign)
{
    // Test-only switches, placed above the low 24 bits so that one options field can carry them
    // together with md_ flags. The 0xFFFFFF mask below strips them before methodofdisplay is set.
    enum { zil = 1 << 30, diag = 1 << 29, units2 = 1 << 28, early = 1 << 27 };
    struct {
        int expected, kind, options;
        // The sign tells right from wrong. Worked values: 1650 - 1000 - 50 = 600; with the
        // acoustic correction 1650 - 1000 - 120 = 530; two clock units halve these to 300 and 265.
        // The early response gives 1030 - 1000 - 50 = -20, which becomes 1.
        double rt;
    } cases[] = {
        {1, 1, 0, 600},
        {1, 2, 0, -600},
        {2, 2, 0, 600},
        {2, 1, 0, -600},
        {1, 0, 0, -2000},               /* no response: the limit, wrong */
        {2, 0, 0, -2000},
        {3, 0, 0, 2000},                /* no response expected: right */
        {3, 1, 0, -600},
        {4, 0, 0, 2000},                /* any response will do */
        {4, 2, 0, 600},
        {1, 1, md_notimelimit, 1},
        {1, 2, md_notimelimit, -1},
        {1, 0, md_notimelimit, -2000},
        {1, 1, md_acousticcontrol, 530},
        {1, 1, units2, 300},
        {1, 1, units2 | md_acousticcontrol, 265},
        {1, 0, units2, -2000},          /* the limit is not divided */
        {1, 1, early, 1},               /* a time at or below 0 counts 1 */
        {1, 1, zil, -2000},             /* zillion: the kind comes from the recorded
                                           responses, and none is recorded */
        {1, 0, zil | units2, -1000},    /* ... divided by the clock units */
        {1, 2, diag, 7},                /* diagnostic run: the item number */
    };
    for (auto &c : cases) {
        // finishresponse counts itemsleft down and stores an RT, so without a fresh job the check
        // for 9 would fail from the second row on.
        reset();
        job.expectedresponse = c.expected;
        job.responsekind = c.kind;
        job.methodofdisplay = c.options & 0xFFFFFF;
        if (c.options & zil)
            job.outputmode = 1;
        if (c.options & diag)
            job.diagnosticmode = 1;
        if (c.options & units2)
            job.clockunits = 2;
        if (c.options & early)
            job.responsetime = 1030;
        setjobstatus(js_responsedone);
        finishresponse();
        // Slot 0 is read although the item number is 7: outside binary output the RT goes to the
        // first slot. Exact comparison of doubles is fine here because the expected values are
        // whole numbers.
        EXPECT_EQ(c.rt, job.rtlist[0]) << "expected " << c.expected << " kind " << c.kind
                                       << " options 0x" << std::hex << c.options;
        EXPECT_EQ(c.rt, job.lastrt);
        EXPECT_EQ(9, job.itemsleft);
        EXPECT_EQ(js_feedback, (int)job.jobstatus);
    }
}

TEST_F(itemend, unscored_waiting_and_naming)
{
    // A marker value no scoring here could produce, so an overwritten slot shows up.
    job.rtlist[0] = 12345;
    job.expectedresponse = 0;
    finishresponse();
    EXPECT_EQ(12345, job.rtlist[0]) << "no expected response: not scored";
    EXPECT_EQ(10, job.itemsleft);
    EXPECT_EQ(js_feedback, (int)job.jobstatus);

    job.expectedresponse = 1;
    job.responsekind = 1;
    // With this flag a scored item goes on to js_ntnquery rather than js_feedback.
    job.methodofdisplay = md_namingtasknegation;
    setjobstatus(js_responsedone);
    job.framesoutstanding = 1;
    finishresponse();
    EXPECT_EQ(js_responsedone, (int)job.jobstatus) << "frames still to show";
    job.abortitemfired = 1;
    finishresponse();
    EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "an aborted item does not wait for them";
    EXPECT_EQ(600, job.rtlist[0]);
}

TEST_F(itemend, binaryslots)
{
    boxrecorder boxes;
    job.outputmode = 0;
    job.expectedresponse = 1;
    job.responsekind = 2;
    // Binary output stores by item number, less one: item 300 goes to slot 299. That is past the
    // initial dtpcount of 256, so the count grows to RTLISTLEN.
    job.itemnumber = 300;
    finishresponse();
    EXPECT_EQ(-600, job.rtlist[299]);
    EXPECT_EQ(RTLISTLEN, job.dtpcount);
    job.itemnumber = 513;
    finishresponse();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Item number out of range", utf8of(boxes.boxes[0].text.substr(1)));
}

TEST_F(itemend, endofwait)
{
    // Against the limit of 2000, 2500 ms is over and 10 ms is not. The limit ends the wait only
    // with no response and without md_notimelimit. A diagnostic run ends it at once unless frames
    // are outstanding; proseactive ends it at 2 but not at 1; a fired abort ends it regardless of
    // the time.
    struct {
        int diagnostic, frames, prose, fired, kind, ntl;
        double elapsed;
        int over;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 2500, 1},
        {0, 0, 0, 0, 0, 0, 10, 0},
        {0, 0, 0, 0, 1, 0, 2500, 0},    /* the response moves the state itself */
        {0, 0, 0, 0, 0, 1, 2500, 0},
        {1, 0, 0, 0, 1, 0, 10, 1},
        {1, 1, 0, 0, 1, 0, 10, 0},
        {0, 0, 2, 0, 1, 0, 10, 1},
        {0, 0, 1, 0, 1, 0, 10, 0},
        {0, 0, 0, 1, 1, 0, 10, 1},
    };
    for (auto &c : cases) {
        job.diagnosticmode = c.diagnostic;
        job.framesoutstanding = c.frames;
        job.proseactive = c.prose;
        job.abortitemfired = c.fired;
        job.responsekind = c.kind;
        job.methodofdisplay = c.ntl ? md_notimelimit : 0;
        // Set back from the present time, so the real elapsed time is slightly more than the row
        // says. The 10 ms rows have nearly two seconds to spare before a slow machine could change
        // their result.
        job.clockontime = mstime() - c.elapsed;
        // A new unsignalled event for each row, so a signal from one row cannot satisfy the next.
        job.voxevent = CreateEventA(NULL, FALSE, FALSE, NULL);
        setjobstatus(js_awaitresponse);
        awaitresponse();
        EXPECT_EQ(c.over ? js_responsedone : js_awaitresponse, (int)job.jobstatus)
            << c.diagnostic << c.frames << c.prose << c.fired << c.kind << c.ntl << " " << c.elapsed;
        // A zero timeout only polls: the event must have been set by awaitresponse exactly when
        // the wait ended.
        EXPECT_EQ(c.over ? WAIT_OBJECT_0 : WAIT_TIMEOUT, WaitForSingleObject(job.voxevent, 0));
        CloseHandle(job.voxevent);
    }
}

TEST_F(itemend, feedbacktexts)
{
    enum { binary = 1 << 30, uni = 1 << 29 };
    struct {
        // The RT is rounded to two decimals, 523.456 to 523.46. Only the exact negative limit,
        // -2000, reads as no response; -1999.5 is an ordinary wrong answer. The escaped form, with
        // \'00 after each character of the RT, needs both unicodemode and a correct text that is
        // itself escaped.
        double rt;
        int options;
        const char *correct;
        const char *text;   /* null: no feedback */
    } cases[] = {
        {523.456, 0, "Correct", "Correct 523.46"},
        {-600, 0, "Correct", "... Wrong ..."},
        {-2000, 0, "Correct", "No response"},
        {-1999.5, 0, "Correct", "... Wrong ..."},
        {523.456, md_nofeedbacktime, "Correct", "Correct"},
        {523.456, uni, "R\\'00i\\'00", "R\\'00i\\'00 \\'005\\'002\\'003\\'00.\\'004\\'006\\'00"},
        {523.456, uni, "Richtig", "Richtig 523.46"},
        {523.456, 0, "R\\'00i\\'00", "R\\'00i\\'00 523.46"},
        {523.456, md_nofeedback, "Correct", NULL},
        {-600, md_correctfeedbackonly, "Correct", NULL},
        {500, md_correctfeedbackonly, "Correct", "Correct 500.00"},
        {500, md_wrongfeedbackonly, "Correct", NULL},
        {-600, md_wrongfeedbackonly, "Correct", "... Wrong ..."},
        {400, binary, "Correct", "Correct 400.00"},
    };
    for (auto &c : cases) {
        reset();
        strcpy(job.correcttext, c.correct);
        // Stays in place when showfeedback writes no text, which is how the rows with a null text
        // are checked.
        strcpy(job.feedbacktext, "untouched");
        job.methodofdisplay = c.options & 0xFFFFFF;
        unicodemode = (c.options & uni) != 0;
        if (c.options & binary) {
            job.outputmode = 0;
            job.itemnumber = 3;
            // Item 3 has slot 2 in binary output, so showfeedback must look there and not in slot
            // 0.
            job.rtlist[2] = c.rt;
        } else {
            job.rtlist[0] = c.rt;
        }
        setjobstatus(js_feedback);
        showfeedback();
        EXPECT_STREQ(c.text ? c.text : "untouched", job.feedbacktext) << c.rt << " 0x" << std::hex << c.options;
        EXPECT_EQ(c.text ? 1 : 0, (int)job.framesoutstanding);
        EXPECT_EQ(js_nextitem, (int)job.jobstatus);
    }
}

TEST_F(itemend, feedbackedges)
{
    /* An unscored item of binary output with no slot reads none. */
    job.outputmode = 0;
    // Item 600 lies beyond the RT list, and expectedresponse is still 0 from SetUp; the wrong text
    // appears without an RT being read.
    job.itemnumber = 600;
    showfeedback();
    EXPECT_STREQ("... Wrong ...", job.feedbacktext);

    /* Typed zillion keys: only the end marker, still one frame. */
    reset();
    strcpy(job.feedbacktext, "untouched");
    job.methodofdisplay = md_zillionenterkey;
    job.rtlist[0] = 300;
    showfeedback();
    EXPECT_STREQ("untouched", job.feedbacktext);
    EXPECT_EQ(1, (int)job.framesoutstanding);

    /* A text with no room for its RT keeps its words. */
    reset();
    diaglines diag;
    // The words fill all but four places of FEEDBACKLEN. Adding " 523.46" and the closing null
    // would need FEEDBACKLEN + 4, so the RT is left out and reported in the diagnostics instead.
    memset(job.correcttext, 'c', FEEDBACKLEN - 4);
    job.correcttext[FEEDBACKLEN - 4] = 0;
    job.rtlist[0] = 523.456;
    showfeedback();
    EXPECT_EQ(std::string(FEEDBACKLEN - 4, 'c'), job.feedbacktext);
    EXPECT_TRUE(diag.has("Feedback text too long to show the RT 523.46"));

    /* RC: the item number moves on; the rest of the item follows at once. */
    struct {
        const char *cursor;
        // The number moves from 7 to 8 only when a response was expected. A cursor already at the
        // semicolon has no rest of the item to prepare, so the state goes to js_nextitem.
        int expected, state, item;
    } rc[] = {{"x;", 1, js_prepareitem, 8}, {";", 1, js_nextitem, 8}, {"x;", 0, js_prepareitem, 7}};
    for (auto &c : rc) {
        reset();
        char text[8];
        strcpy(text, c.cursor);
        job.itemcursor = text;
        job.expectedresponse = c.expected;
        job.methodofdisplay = md_responsecontingent;
        showfeedback();
        EXPECT_EQ(c.state, (int)job.jobstatus) << c.cursor;
        EXPECT_EQ(c.item, job.itemnumber) << c.cursor;
    }
}

TEST_F(itemend, endofjob)
{
    struct {
        // Percentages are cut, not rounded: 2 errors in 3 answers give 66. With no answers counted
        // there is no rate line, and branching suppresses the complaint about a count that is not
        // zero.
        int clockon, left, branching, errors, correct;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 0, 0, 0, 0, {}},
        {188, 0, 0, 0, 0, {"LAST ITEM CONTAINS A CLOCK ON.  Data cannot be gathered in the last item"}},
        {0, 3, 0, 1, 2, {"ITEM COUNT NOT ZERO (3)", "Final error rate 33%"}},
        {0, -2, 1, 2, 1, {"Final error rate 66%"}},
    };
    for (auto &c : cases) {
        diaglines diag;
        reset();
        job.clockonkind = c.clockon;
        job.itemsleft = c.left;
        job.branchingused = c.branching;
        job.errorcount = c.errors;
        job.correctcount = c.correct;
        endofjob();
        // The whole list is compared, so an extra line fails the test as well as a missing one.
        EXPECT_EQ(c.lines, diag.lines());
        EXPECT_EQ(js_finished, (int)job.jobstatus);
        EXPECT_EQ(1, job.jobcompleted);
    }
}

TEST_F(itemend, echoesnewtypedkeys)
{
    responserec store[2] = {{"+a", 0}, {"+b", 0}};
    responses = store;
    job.responsecapacity = 2;
    job.methodofdisplay = md_zillionenterkey;
    // The clock starts now so that the time limit cannot end the wait before the keys are echoed.
    job.clockontime = mstime();
    responsecount = 2;
    echoedcount = 0;
    setjobstatus(js_awaitresponse);
    awaitresponse();
    EXPECT_EQ(2, echoedcount);
    // When the responses are cleared, echoedcount has to fall back to 0 with them, or it would
    // stay ahead of the count.
    responsecount = 0;
    awaitresponse();
    EXPECT_EQ(0, echoedcount);
    // store is local to this test and TearDown clears only job, so the global pointer must be
    // dropped here or it would dangle.
    responses = NULL;
}
