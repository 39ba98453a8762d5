/*
 * The item keywords: tables of keyword and argument against the effect or
 * the exact message; the branch and call keywords compiled and then
 * evaluated by the next-item step over small item texts (taken and not
 * taken, calls and returns with and without a call stack, destinations
 * that do not exist); OUTPUT's button form; SPRINTF and APPENDCOUNTER
 * rebuilding a frame's text.
 */
#include "itemlang/itemkeywords.h"
#include "itemlang/branchstate.h"
#include "itemlang/counters.h"
#include "itemlang/itemcompile.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramline.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "present/framequeue.h"
#include "present/retraceclock.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include <stdlib.h>
#include <string.h>

// Drops the three-byte UTF-8 mark if the box text begins with it. The compare is clamped to the
// text's length, so an empty or shorter text comes back unchanged.
static std::string boxtext(const boxseen &box)
{
    std::string text = utf8of(box.text);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// Filled by recordtext() through compiledframehook. SetUp() and compile() empty it, but run() does
// not, so after a run it holds the frames of all the items in order.
static std::vector<std::string> texts;      /* frame texts as queued */

// A frame without text is recorded as "(null)", because building a std::string from a null pointer
// is undefined.
static void recordtext(const frameelem *f)
{
    texts.push_back(f->text ? f->text : "(null)");
}

// Takes the place of renderframes: nothing is drawn, and 1 is returned for any frame list.
static int rendered(frameelem *first)
{
    (void)first;
    return 1;
}

// A fixed frame period makes the tick arithmetic exact: 40 ms is 2 ticks and 60 ms is 3, whatever
// display the test machine has.
static double twentyms(void)
{
    return 20.0;
}

/* A job with an item text, stepped as the run loop would: the next-item
   step, the compiler, and a stand-in for the display and the subject that
   gives each item the RT the test chose. */
class itemkeywordtest : public ::testing::Test {
protected:
    // Called by gtest, and again by hand after TearDown() in the table-driven tests, so it has to
    // build the whole state anew and not rely on the fixture being freshly constructed.
    void SetUp() override
    {
        // The globals are saved before they are replaced below; TearDown() puts them back so that
        // other tests in the same program see their own values.
        savedunicode = unicodemode;
        savedperiod = frameperiodms;
        savedrender = renderframes;
        unicodemode = 0;
        ezmode = automode = 0;
        syntaxcheck = 0;
        frameperiodms = twentyms;
        renderframes = rendered;
        compiledframehook = recordtext;
        texts.clear();
        // The assignments to job below come after this call so that they stand on top of the
        // cleared record.
        zerojobrecord();
        job.timelimit = 2000;
        // The delay before an item's opening frame, in ticks. With the counter at 1000, a frame
        // without a delay keyword falls due at 1048.
        job.delay = 48;
        job.defaultframeduration = 30;
        job.defaultpanning = -10000;
        job.methodofdisplay = md_minimumsleep;
        job.requestedmode.width = 800;
        job.requestedmode.height = 600;
        // Owned by the job and freed in TearDown(). The compiler may enlarge it, so tests go
        // through job.item_buf and keep no pointer of their own.
        job.item_buf = (char *)malloc(ITEMBUFINITIAL);
        job.itembufsize = ITEMBUFINITIAL;
        job.itemcursor = job.item_buf;
        setjobstatus(js_nextitem);
        // A round starting tick: the due ticks expected in the tests are written as 1000 plus the
        // delay and the durations.
        retracecount = 1000;
        // The locks have to exist before the frame lists are reset and before run() enters
        // queuelock.
        InitializeCriticalSection(&queuelock);
        InitializeCriticalSection(&buttonlock);
        InitializeCriticalSection(&macrolock);
        queuelockalive = 1;
        resetframelists();
        freeitemnumbers();
        lastwascomment = 0;
        preparationtimes[0] = preparationtimes[1] = 0;
        // Set again for each test, since the missing-device warning of SEND is given once while
        // this is on.
        sendwarning = 1;
    }
    // Undoes SetUp(). The table-driven tests call it at the start of a row, so the state of the
    // last row is left for gtest's own call.
    void TearDown() override
    {
        closeframequeue();
        DeleteCriticalSection(&buttonlock);
        // The macros go while their lock still exists; the lock is deleted on the next line.
        freemacros();
        DeleteCriticalSection(&macrolock);
        freetbl(&job.itemloctable);
        freetbl(&job.multiwaylist);
        freetbl(&job.counterlist);
        freetbl(&job.outputbuttonlist);
        // Allocated by givecallstack() in some tests and NULL in the others, which free() accepts.
        // Clearing the pointer keeps a second TearDown() from freeing it twice.
        free(job.callstack);
        job.callstack = NULL;
        free(job.item_buf);
        job.item_buf = job.itemcursor = NULL;
        // These point into source or the item buffer, so they are cleared along with it.
        job.itemtext = job.itemtextend = job.itemreadpos = NULL;
        freeitemnumbers();
        // The list is only unlinked, not freed: givedevice() hands out static objects.
        inputdevices = NULL;
        syntaxcheck = 0;
        unicodemode = savedunicode;
        frameperiodms = savedperiod;
        renderframes = savedrender;
        compiledframehook = NULL;
        retracecount = 0;
        sendwarning = 1;
    }

    // Makes the given text the job's item file, with the read position at its start.
    void load(const std::string &t)
    {
        // Copied into the fixture because the job keeps raw pointers into the text, and callers
        // pass temporaries. The pointers hold until the next load().
        source = t;
        job.itemtext = (char *)source.data();
        // One past the last character, so the text's end is found by position and not by a
        // terminating null.
        job.itemtextend = job.itemtext + source.size();
        job.itemreadpos = job.itemtext;
    }

    /* The numbers of the items shown, in order, until the job stops. */
    std::vector<int> run(size_t limit = 30)
    {
        std::vector<int> shown;
        // Two bounds: limit ends a text whose branches go round for ever, and 2000 steps end one
        // that shows no items. The limit is tested before each step, so the branch of the last
        // item shown is not evaluated.
        for (int calls = 0; calls < 2000 && shown.size() < limit; calls++) {
            switch (job.jobstatus) {
            case js_nextitem:
                nextitem();
                break;
            case js_waitrequest:
                // Nothing waits for the subject here; a requested item goes straight on to be
                // compiled.
                setjobstatus(js_prepareitem);
                break;
            case js_prepareitem:
                itemcompile();
                break;
            case js_itemrunning:
                shown.push_back(job.itemnumber);
                // Plays the display's part under the queue lock: all frames are marked done and
                // then released, so the following item begins without frames waiting.
                EnterCriticalSection(&queuelock);
                for (frameelem *e = displayqueue; e; e = e->next)
                    e->flags |= ff_done;
                releasequeue(0);
                LeaveCriticalSection(&queuelock);
                job.framesoutstanding = 0;
                // Looked up with count() first, as indexing a map would add the missing item. An
                // item without an entry gets an RT of 0. The next-item step then evaluates
                // branches and pending counter operations from this value.
                job.lastrt = rts.count(job.itemnumber) ? rts[job.itemnumber] : 0;
                setjobstatus(js_nextitem);
                break;
            // A finished job, the end of the job or any other state ends the run with what was
            // shown so far.
            default:
                return shown;
            }
        }
        return shown;
    }

    /* Compiles one item text alone, as the next-item step leaves it. */
    void compile(const char *item)
    {
        // Only the item-reading state is reset. Counters, macros, the branch request and queued
        // frames stay, so a test can compile several items that build on one another.
        job.framesoutstanding = 0;
        job.lastitemseen = 0;
        setjobstatus(js_nextitem);
        // The item is followed by another, so it is not the last one of the text when it is read.
        load(std::string(item) + "\r\n9999;");
        nextitem();
        // A failed ASSERT returns from this helper only: the item is left uncompiled and the
        // calling test goes on to its own checks.
        ASSERT_EQ(js_waitrequest, job.jobstatus) << item;
        setjobstatus(js_prepareitem);
        // Emptied just before the compile, so that texts holds the frames of this one item.
        texts.clear();
        itemcompile();
    }

    // Gives the job room for depth return positions, as <callstack> would. It has to follow
    // SetUp(), and TearDown() frees the block.
    static void givecallstack(int depth)
    {
        job.callstack = (char **)calloc((size_t)depth, sizeof(char *));
        job.callcapacity = depth;
    }

    /* One input device with the button space, as the set-up would leave
       it. */
    static void givedevice()
    {
        // Static, so the addresses of the button names stay the same for the whole program. Tests
        // compare button names by address.
        static inputdevice device;
        static buttonrec space;
        // Clears what an earlier test left in the static button, such as its rectangle, before the
        // names are filled in.
        memset(&space, 0, sizeof space);
        strcpy(space.pressname, "+space");
        strcpy(space.releasename, "-space");
        device.buttons = &space;
        strcpy(device.name, "keyboard");
        inputdevices = &device;
    }

    // Creates a counter from outside the item text, so keywords that refuse an uninitialized
    // counter can use it without a <set> in the item.
    static counternode *counter(int number, int value)
    {
        counternode *c = makecounter(number);
        c->value = value;
        return c;
    }

    // The storage behind job.itemtext; see load().
    std::string source;
    // RT by item number for run(): positive for a correct response, negative for a wrong one.
    std::map<int, double> rts;
    int savedunicode;
    double (*savedperiod)(void);
    int (*savedrender)(frameelem *);
};

/* ---- bad arguments: the exact message ---- */

struct messagecase {
    // One item as the file would hold it; compile() adds the line end and a following item.
    const char *item;
    // The complete text of the first box, without the Unicode mark.
    const char *message;
};

// Most keywords are written in a short form and reported under their full name: <biergt 5> appears
// as BRANCHIFERRORRATEGT. The IF and random-number branches, SET and INST keep a short name in
// their messages, and <ci> is reported as bi.
TEST_F(itemkeywordtest, BadArgumentsReportTheirMessage)
{
    static const messagecase cases[] = {
        {"1 <branch x>;", "Invalid branch destination in <BRANCH x> in item"},
        {"1 <callifwrong>;", "Invalid branch destination in <CALLIFWRONG > in item"},
        {"1 <biergt 5>;",
         "Invalid error rate and/or branch destination in <BRANCHIFERRORRATEGT 5> in item"},
        {"1 <bierle 5 6>;",
         "Invalid error rate and/or branch destination in <BRANCHIFERRORRATELE 5 6> in item"},
        {"1 <ib x5>;", "Invalid counter specification in <INDEXEDBRANCH x5> in item"},
        {"1 <bicgt c5, 3>;", "Invalid counter specification and/or value and/or destination in "
                             "<BRANCHIFCOUNTERGT c5, 3> in item"},
        {"1 <bicle c.toolongnametoolongnametoolongnametoolong., 3, 4>;",
         "Invalid counter specification and/or value and/or destination in <BRANCHIFCOUNTERLE "
         "c.toolongnametoolongnametoolongnametoolong., 3, 4> in item"},
        {"1 <bi x, 1>;", "Invalid branch destination in <bi x, 1> in item"},
        {"1 <ci 3 lastrt>;", "Missing comma separator in <bi 3 lastrt> in item"},
        {"1 <birnle 5>;",
         "Invalid random number threshold and/or branch destination in <birnLE 5> in item"},
        {"1 <birnlt x, 5>;",
         "Invalid random number threshold and/or branch destination in <birnLT x, 5> in item"},
        {"1 <mwb bic>;", "MultiWayBranch missing branch item number"},
        {"1 <mwb bic 3, timeout 4>;",
         "Error parsing multiwaybranch, branch keyword TIMEOUT not allowed"},
        {"1 <mwb +nosuch 4>;",
         "Error in multiwaybranch, button \"+nosuch\" not found on mapped responses"},
        {"1 <ret>;", "Return without Call in item 1"},
        {"1 <bu 3> <biw 4>;", "Multiple branches per item not allowed in item 1, use <mwb> instead"},
        {"1 <set c5, lastrt>;", "Invalid counter number and/or value in <set c5, lastrt> in item"},
        {"1 <set 5>;", "Invalid counter number and/or value in <set 5> in item"},
        {"1 <inc x>;", "Invalid counter specification in <INCREMENTCOUNTER x> in item"},
        {"1 <inc 7>;", "Use of uninitialized counter 7, <set> must be used first"},
        {"1 <inc c.nosuch.>;", "Use of uninitialized counter .nosuch.\n<set> must be used first"},
        {"1 <incic c>;", "Invalid counter number in <INCREMENTIFCORRECT c> in item"},
        {"1 <set 5,0> <incic 5> <deciw c5>;",
         "Multiple pending operations per counter not allowed\n  DECREMENTIFWRONG and "
         "INCREMENTIFCORRECT are both used for counter 5"},
        {"1 <sprintf 1, x>;", "Invalid counter reference in <SPRINTF 1, x> in item"},
        {"1 <sprintf 1,1,1,1,1,1,1>;",
         "Invalid counter reference in <SPRINTF 1,1,1,1,1,1,1> in item"},
        {"1 <apc>;", "Invalid counter specification in <APPENDCOUNTER > in item"},
        {"1 <scramble>;", "Misplaced parameter keyword <SCRAMBLE> in item"},
        {"1 <callstack 3>;", "Misplaced parameter keyword <CALLSTACK> in item"},
        {"1 <timeout x>;", "Invalid timeout in <TIMEOUT x> in item"},
        {"1 <timeout c9>;", "Use of uninitialized counter 9, <set> must be used first"},
        {"1 <pan left>;", "Invalid pan in <PAN left> in item"},
        {"1 <playdvfrom x>;",
         "Invalid digital video play from frame number in <PLAYDVFROM x> in item"},
        {"1 <msfd x>;", "Invalid millisecond frame duration in <MSFRAMEDURATION x> in item"},
        {"1 <msdelay x>;", "Invalid millisecond delay in <MSDELAY x> in item"},
        {"1 <backgroundcolor red>;", "Invalid background color in <BACKGROUNDCOLOR red> in item"},
        {"1 <inst 1,2>;", "Invalid instruction parameters in <inst 1,2>"},
        {"1 <storecoords a b>;", "Missing macros in STORECOORDS definition <STORECOORDS a b>"},
        {"1 <expireif nosuch>;", "Expire If key name <nosuch> not found on input devices"},
        {"1 <setbuttonrect nosuch, 1,2,3,4>;",
         "Missing or bad button name in 2D input device button <nosuch, 1,2,3,4>"},
        {"1 <ctrfd c.n.>;", "Use of uninitialized counter .n.\n<set> must be used first"},
        {"1 <set 3, 0><ctrfd 3>;", "Counter 3 has value 0 which is <= 0 and is not usable as a "
                                    "frame duration in <COUNTERFRAMEDURATION> "},
    };
    for (const messagecase &c : cases) {
        SCOPED_TRACE(c.item);
        // A fresh job for each row. A counter left over from the row before would silence the
        // "uninitialized counter" cases, and an earlier branch would count as a second one.
        TearDown();
        SetUp();
        boxrecorder boxes;
        compile(c.item);
        // Stops the test if no box came up, since the next line reads the first one.
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(c.message, boxtext(boxes.boxes[0]));
        // Reporting a bad argument also ends the job; the item is not merely skipped.
        EXPECT_EQ(js_finished, job.jobstatus);
    }
}

/* ---- what the keywords set ---- */

TEST_F(itemkeywordtest, BranchKeywordsSetTheRequest)
{
    // The type column is the condition to be evaluated later and 0 means no branch was requested.
    // A call has the same type as the matching branch and differs only in the call flag: <biw> and
    // <ciw> are both 3.
    struct branchcase {
        const char *item;
        // For type 10 the destination is the number of the counter to be read, not an item: <ib
        // c4> leaves 4. Parameter holds the error rate, as in 30 for <biergt 30, 7>; a counter
        // comparison leaves it 0.
        int type, destination, parameter, call;
    };
    // Random-number branches are decided while compiling, so the rows use sure outcomes. The
    // number drawn lies between 0 and 999: it is always <= 999, which gives type 8, and never < 0,
    // which leaves no request at all.
    static const branchcase cases[] = {
        {"1 <bu 7>;", 1, 7, 0, 0},
        {"1 <call -7>;", 1, -7, 0, 1},
        {"1 <bic 7>;", 2, 7, 0, 0},
        {"1 <ciw 7>;", 3, 7, 0, 1},
        {"1 <binr 7>;", 4, 7, 0, 0},
        {"1 <biergt 30, 7>;", 5, 7, 30, 0},
        {"1 <bierlt 30 , 7>;", 6, 7, 30, 0},
        {"1 <cierle 30,7>;", 9, 7, 30, 1},
        {"1 <set 4,0><ib c4>;", 10, 4, 0, 0},
        {"1 <set 4,0><ic 4>;", 10, 4, 0, 1},
        {"1 <bicgt 4, 10, 7>;", 11, 7, 0, 0},
        {"1 <set c.n. = 0><cicle counter.n., 10, 7>;", 12, 7, 0, 1},
        {"1 <bi 7, lastrt .EQ. 77>;", 0, 0, 0, 0},      /* CALC is still 0 */
        {"1 <birnle 999, 7>;", 8, 7, 0, 0},
        {"1 <birnlt 0, 7>;", 0, 0, 0, 0},
    };
    for (const branchcase &c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        boxrecorder boxes;
        compile(c.item);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(c.type, job.branch.type);
        EXPECT_EQ(c.destination, job.branch.destination);
        EXPECT_EQ(c.parameter, job.branch.parameter);
        EXPECT_EQ(c.call, job.callflag);
        // An IF or random-number branch that is not taken leaves this 0 as well, just like an item
        // without a branch.
        EXPECT_EQ(c.type != 0, job.branchingused);
    }
}

// Covers the ways of writing a counter (5, c5, counter5, c.name.) and the sources a value can come
// from. Keywords act in the order written: 3, two increments and a decrement give 4.
TEST_F(itemkeywordtest, CounterKeywords)
{
    struct countercase {
        const char *item;
        int counter, value;
    };
    // With an RT of -250.7, lastrt drops the sign and the fraction and gives 250, while lastxt
    // keeps the sign and gives -250. The counter -1 in the .x. row is the number that the first
    // named counter receives.
    static const countercase cases[] = {
        {"1 <set 5, 12>;", 5, 12},
        {"1 <set 5, lastrt>;", 5, 250},
        {"1 <set 5 lastxt>;", 5, -250},
        {"1 <SET 5, LASTRT>;", 5, 250},
        {"1 <set 5, errorrate>;", 5, 25},
        {"1 <set 6, 3><set 5, c6>;", 5, 3},
        {"1 <set 6, 3><set 5, counter6>;", 5, 3},
        {"1 <set 5, 3><inc 5><inc c5><dec counter5>;", 5, 4},
        {"1 <set c.x. = 9><inc c.x.>;", -1, 10},
        {"1 <set 6, 3><set c5 = c6 * 2 + 1>;", 5, 7},
    };
    for (const countercase &c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        job.lastrt = -250.7;
        // One error among four responses makes the error rate 25.
        job.errorcount = 1;
        job.correctcount = 3;
        boxrecorder boxes;
        compile(c.item);
        EXPECT_TRUE(boxes.boxes.empty());
        counternode *n = findcounter(c.counter);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(c.value, n->value);
    }
}

// EMIT with a number writes the counter's value, and with other text it writes the text itself.
TEST_F(itemkeywordtest, CountersAreNamedUnderBranchDiagnostics)
{
    diaglines diag;
    // Added to the display method with |= so that the minimum-sleep bit set up before remains.
    job.methodofdisplay |= md_branchdiagnostics;
    counter(3, 41);
    compile("1 <set c.left. = 0><inc c.left.><emit 3><emit hello there><incic 3>;");
    EXPECT_TRUE(diag.has("Counter .left. has value 0"));
    EXPECT_TRUE(diag.has("Counter .left. has value 1"));
    EXPECT_TRUE(diag.has("Counter 3 has value 41"));
    EXPECT_TRUE(diag.has("hello there"));
    // INCREMENTIFCORRECT is only noted on the counter at compile time; the next-item step carries
    // it out once the response is known.
    EXPECT_EQ(kw_incrementifcorrect, findcounter(3)->pendingop);
}

// Item 1 is answered correctly, so counter 1 goes from 10 to 11 and the decrement lapses. Item 2
// is wrong, so counter 2 goes from 10 to 9 and the increment lapses. Each item has to ask for the
// operations again.
TEST_F(itemkeywordtest, PendingOperationsApplyAfterTheResponse)
{
    counter(1, 10);
    counter(2, 10);
    load("1 <incic 1><deciw 2>;\r\n2 <incic 1><deciw 2>;\r\n3;");
    rts[1] = 300;
    rts[2] = -300;
    EXPECT_EQ((std::vector<int>{1, 2, 3}), run());
    EXPECT_EQ(11, findcounter(1)->value);
    EXPECT_EQ(9, findcounter(2)->value);
}

// <pan>, <vol> and <setstartcue> are checked only for being accepted without a box; the others are
// read back from the queued frames.
TEST_F(itemkeywordtest, FrameKeywords)
{
    boxrecorder boxes;
    compile("1 <pan 300><vol -200><backgroundcolor 1,2,3><alphablend .5><msdelay 40>"
            "<setstartcue \"cue one\"><colorkey><onlyclearbehind>\"a\"/<delay 0><msfd 0>\"b\";");
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(2u, texts.size());
    frameelem *first = displayqueue;
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(RGB(1, 2, 3), first->backgroundcolor);
    EXPECT_FLOAT_EQ(0.5f, first->alpha);
    // The mask picks out three flags. The third, ff_noerase, comes along although the item has no
    // keyword of that name.
    EXPECT_EQ(ff_colorkey | ff_onlyclearbehind | ff_noerase,
              first->flags & (ff_colorkey | ff_onlyclearbehind | ff_noerase));
    EXPECT_EQ(1000 + 2, first->duetick) << "MSDELAY 40 ms at 20 ms a tick";
    // The second frame's own <delay 0> counts from tick 1000, not from the first frame's 1002.
    EXPECT_EQ(1000 + 0, first->next->duetick);
    EXPECT_NE(0, first->next->flags & ff_zeroduration);
}

// A counter is read when its keyword is compiled. Changing counter 3 to 60 for the second frame
// therefore leaves the first frame's duration at 5 ticks.
TEST_F(itemkeywordtest, DurationsFromCounters)
{
    boxrecorder boxes;
    compile("1 <set c.t. = 0><set 3, 5><ctrfd 3>\"a\"/<set 3, 60><msctrfd c3>\"b\"/\"c\";");
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_NE(nullptr, displayqueue);
    EXPECT_EQ(1000 + 48, displayqueue->duetick);
    EXPECT_EQ(1000 + 48 + 5, displayqueue->next->duetick);
    EXPECT_EQ(1000 + 48 + 5 + 3, displayqueue->next->next->duetick) << "60 ms at 20 ms a tick";
}

// Outside a syntax check the same value ends the job. Here it becomes a question, and IDYES lets
// the check go on.
TEST_F(itemkeywordtest, ANonPositiveCounterDurationIsAskedAboutInASyntaxCheck)
{
    syntaxcheck = 1;
    boxrecorder boxes(IDYES);
    compile("1 <set 3, -2><ctrfd 3>\"a\";");
    ASSERT_EQ(1u, boxes.boxes.size());
    // Position 0 means that the text begins with this passage; what follows it in the box is left
    // open.
    EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find(
                      "Counter 3 has value -2 which is <= 0 and is not usable as a frame "
                      "duration in <COUNTERFRAMEDURATION> \n\nIn a syntax check this can "
                      "result from the syntax check not taking and branches and so on."));
}

// Both forms replace the time limit of 2000 from SetUp(). The counter's value is taken as it
// stands at compile time.
TEST_F(itemkeywordtest, TimeoutFromANumberOrACounter)
{
    compile("1 <timeout 1500>;");
    EXPECT_EQ(1500, job.timelimit);
    TearDown();
    SetUp();
    counter(4, 750);
    compile("1 <timeout c4>;");
    EXPECT_EQ(750, job.timelimit);
}

// A repeated keyword is noted in the diagnostics.
TEST_F(itemkeywordtest, ASecondXYJustificationIsCounted)
{
    diaglines diag;
    compile("1 <xyjustification 1>\"a\"/<xyjustification 1>\"b\";");
    EXPECT_TRUE(diag.has("Multiple <XYJUSTIFICATION> keywords in item."));
}

// The kind remembers which keyword was written, while the frame carries the ordinary clock-on
// flag.
TEST_F(itemkeywordtest, ContinueClockOnIsAClockOn)
{
    boxrecorder boxes;
    compile("+1 \"a\" <continueclockon>;");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(kw_continueclockon, job.clockonkind);
    ASSERT_NE(nullptr, displayqueue);
    EXPECT_NE(0, displayqueue->flags & ff_clockon);
}

// The answer IDYES continues the check, and the warning is then off for the second item. Both
// items are compiled without a reset between them, which would turn it on again.
TEST_F(itemkeywordtest, SendWarnsOnceInASyntaxCheckWithoutATcpipDevice)
{
    syntaxcheck = 1;
    boxrecorder boxes(IDYES);
    compile("1 <send hello>\"a\";");
    compile("2 <send hello>\"a\";");
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find("<Send> used with nowhere to send data, missing "
                                                "<id tcpip>?"));
}

/* ---- OUTPUT ---- */

TEST_F(itemkeywordtest, OutputToAButtonMakesNoOutputFrame)
{
    givedevice();
    // An output routine that does nothing, so OUTPUT can be compiled without hardware.
    job.piooutput = [](int) {};
    boxrecorder boxes;
    compile("1 <output 255 +space>\"a\";");
    EXPECT_TRUE(boxes.boxes.empty());
    // findbutton() returns the device's own name string, and the comparison below is between
    // addresses, not characters.
    const char *space = findbutton("+space");
    outputbuttonnode *node = (outputbuttonnode *)job.outputbuttonlist;
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(space, node->button);
    EXPECT_EQ(255, node->value);
    // The value is kept for the button and the frame itself sends nothing.
    EXPECT_EQ(0, displayqueue->flags & ff_output);

    // compile() leaves earlier frames queued, so this item's frame is the second in the list.
    compile("2 <output 255>\"a\";");
    EXPECT_NE(0, displayqueue->next->flags & ff_output);
    EXPECT_EQ(255, displayqueue->next->outputvalue);

    // Naming the same button again replaces its value, 255 by 7, and adds no second node.
    compile("3 <output 7 +space>\"a\";");
    EXPECT_EQ(nullptr, ((outputbuttonnode *)job.outputbuttonlist)->next) << "one entry a button";
    EXPECT_EQ(7, ((outputbuttonnode *)job.outputbuttonlist)->value);

    compile("4 <outputhex ff>\"a\";");
    // The queue holds the frames of four items by now, so the newest is taken from its tail.
    // Hexadecimal ff is 255.
    frameelem *last = queuetail(displayqueue);
    EXPECT_EQ(255, last->outputvalue);
}

// No device was set up, so no button name can be found.
TEST_F(itemkeywordtest, OutputToAMissingButtonIsReported)
{
    job.piooutput = [](int) {};
    boxrecorder boxes;
    compile("1 <output 255 +nosuch>\"a\";");
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Output Button name <+nosuch> not found on input devices",
              boxtext(boxes.boxes[0]));
}

// The button may be named bare, by its press name or by its release name: "space", "+space" and
// "-space" all reach the same record.
TEST_F(itemkeywordtest, ButtonRectanglesAndExpireIf)
{
    givedevice();
    boxrecorder boxes;
    compile("1 <setbuttonrect space, 10, 20, 30, 40><expireif +space>\"a\";");
    EXPECT_TRUE(boxes.boxes.empty());
    buttonrec *b = inputdevices->buttons;
    EXPECT_EQ(10, b->left);
    EXPECT_EQ(20, b->top);
    EXPECT_EQ(30, b->right);
    EXPECT_EQ(40, b->bottom);
    // The key is remembered as the address of the device's press name.
    EXPECT_EQ(b->pressname, job.expireifkey);
    EXPECT_NE(0, displayqueue->flags & ff_expireif);
    // The name is found and three numbers are too few for a rectangle, so the message is about the
    // region and shows what remains after the name.
    compile("2 <setbuttonrect -space, 1, 2, 3>\"a\";");
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Missing or bad region in 2D input device button < 1, 2, 3>",
              boxtext(boxes.boxes[0]));
}

/* The lexer never hands on an argument with an open quote (its '>' would
   be quoted), so the list is read directly. */
TEST_F(itemkeywordtest, AMultiwayNameWithoutItsClosingQuote)
{
    boxrecorder boxes;
    // A writable array, because multiwaybranch() takes a non-const char pointer.
    char argument[] = "bic 3, \"left 4";
    EXPECT_EQ(0, multiwaybranch(argument));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("MultiWayBranch missing closing \"", boxtext(boxes.boxes[0]));
    // The first case, bic 3, was well formed, yet the failed list as a whole must not become a
    // multiway request, which is type 7.
    EXPECT_NE(7, job.branch.type);
}

// Button names match without regard to case, and blanks around the commas do not matter.
TEST_F(itemkeywordtest, MultiwayCasesKeepTheirOrderAndButtons)
{
    givedevice();
    const char *space = findbutton("+space");
    ASSERT_NE(nullptr, space);
    // A button is accepted in the list only if it is among the mapped responses, so the test maps
    // it by hand. calloc() leaves the rest of the node, including its link, zero.
    job.positivebuttons = (signalnode *)calloc(1, sizeof(signalnode));
    job.positivebuttons->button = space;
    char argument[] = "\"+SPACE\" 5, bu -6 ,biw 7";
    EXPECT_EQ(1, multiwaybranch(argument));
    // The test allocated this node and takes it back as soon as the list has been read.
    free(job.positivebuttons);
    job.positivebuttons = NULL;
    EXPECT_EQ(7, job.branch.type);
    // The kind is either one of the mw_ constants or a button name's address stored as an integer,
    // hence uintptr_t.
    std::vector<std::pair<uintptr_t, int>> cases;
    for (multiwaynode *m = job.multiwaylist; m; m = m->next)
        cases.push_back({m->kind, m->destination});
    std::vector<std::pair<uintptr_t, int>> want = {
        {(uintptr_t)space, 5}, {mw_always, -6}, {mw_wrong, 7}};
    EXPECT_EQ(want, cases);
}

/* ---- SPRINTF and APPENDCOUNTER ---- */

TEST_F(itemkeywordtest, FrameTextsRebuiltFromCounters)
{
    // The expected texts are listed frame by frame, since a rebuilt text must leave the other
    // frames of the item as they were.
    struct textcase {
        const char *item;
        std::vector<std::string> texts;
    };
    // APPENDCOUNTER adds the number to the frame's text, or makes it the whole text when there is
    // none. In %05d the sign counts towards the width, so -7 gives -0007. An RTF group opened
    // inside a conversion is dropped and its closing brace stays. When both keywords stand in one
    // frame, the later one acts: "%d=" is kept and -7 appended.
    static const textcase cases[] = {
        {"1 <apc 5>\"score \"/\"next\";", {"score 42", "next"}},
        {"1 <apc 6>/\"next\";", {"-7", "next"}},
        {"1 <sprintf 5, c6>\"%d of %05d%%\";", {"42 of -0007%"}},
        {"1 <sprintf 5>\"got %{\\cf2 d} points\";", {"got 42} points"}},
        {"1 <sprintf 5>\"%x\"/<sprintf 6>\"%d\"/\"%d\";", {"2a", "-7", "%d"}},
        {"1 <sprintf 5><apc 6>\"%d=\";", {"%d=-7"}},
    };
    for (const textcase &c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        counter(5, 42);
        counter(6, -7);
        boxrecorder boxes;
        compile(c.item);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(c.texts, texts);
    }
}

/* In Unicode mode frame text holds each 16-bit character as its low byte
   and the escape of its high byte. */
TEST_F(itemkeywordtest, FrameTextsRebuiltInUnicodeMode)
{
    // The same rebuilding with 16-bit characters: each digit put in is followed by the escape of
    // its zero high byte, so 42 becomes 4\'002\'00.
    struct textcase {
        const char *item;
        const char *text;
    };
    // A conversion is recognised across the escapes between its characters. Characters outside
    // ASCII pass through, though a printable low byte comes out plain: \'2d\'4e turns into -\'4e.
    // -7 in %x is fffffff9. Width counts characters, not bytes, so %5d puts three blanks before
    // 42.
    static const textcase cases[] = {
        {R"(1 <apc 5>"s\'00";)", R"(s\'004\'002\'00)"},
        {R"(1 <sprintf 5>"%\'00d\'00!\'00";)", R"(4\'002\'00!\'00)"},
        {R"(1 <sprintf 5, 6>"\'e9\'00\'2d\'4e%\'00d\'00/\'00%\'00x\'00";)",
         R"(\'e9\'00-\'4e4\'002\'00/\'00f\'00f\'00f\'00f\'00f\'00f\'00f\'009\'00)"},
        {R"(1 <sprintf 5>"{\cf2 %\'00d\'00}";)", R"({\cf2 4\'002\'00})"},
        {R"(1 <sprintf 5>"%\'00{\cf2 d\'00}";)", R"(4\'002\'00})"},
        {R"(1 <sprintf 5>"%\'005\'00d\'00";)", R"( \'00 \'00 \'004\'002\'00)"},
    };
    for (const textcase &c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        // Set after SetUp(), which turns it off; the next TearDown() restores the saved value.
        unicodemode = 1;
        counter(5, 42);
        counter(6, -7);
        boxrecorder boxes;
        compile(c.item);
        EXPECT_TRUE(boxes.boxes.empty());
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(c.text, texts[0]);
    }
}

// A value below 1 with a decimal point is a fraction of the 800 by 600 mode: .25 of the height is
// 150 and 0.5 of the width is 400. A larger one is a pixel position with its fraction cut off, so
// 7.9 is 7.
TEST_F(itemkeywordtest, XYPositionsInPixelsOrFractions)
{
    boxrecorder boxes;
    compile("1 <xy 100, .25>\"a\"/<xy 0.5, 7.9>\"b\";");
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_NE(nullptr, displayqueue);
    EXPECT_EQ(100, displayqueue->x);
    EXPECT_EQ(150, displayqueue->y);
    EXPECT_EQ(400, displayqueue->next->x);
    EXPECT_EQ(7, displayqueue->next->y);
    /* The media scan of the next-item step reads XY first and stops the
       job before the compile. */
    job.framesoutstanding = 0;
    // The steps of compile() are written out here because that helper expects the next-item step
    // to succeed.
    job.lastitemseen = 0;
    setjobstatus(js_nextitem);
    load("2 <xy 5>\"a\";\r\n9999;");
    nextitem();
    EXPECT_EQ(js_finished, job.jobstatus);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Invalid <XY> contents <5>", boxtext(boxes.boxes[0]));
}

// The values are integers, so %s and %n have nothing fitting to read, and %*d would take its width
// from a value as well. The last format has seven conversions, one more than the six counters that
// SPRINTF accepts.
TEST_F(itemkeywordtest, AFormatThatWouldReadMoreThanTheValuesIsRefused)
{
    static const char *const items[] = {
        "1 <sprintf 5>\"%s\";",
        "1 <sprintf 5>\"%n\";",
        "1 <sprintf 5>\"%*d\";",
        "1 <sprintf 5>\"%d%d%d%d%d%d%d\";",
    };
    for (const char *item : items) {
        SCOPED_TRACE(item);
        TearDown();
        SetUp();
        counter(5, 42);
        boxrecorder boxes;
        compile(item);
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find("Invalid format in <SPRINTF> text"));
    }
}

/* 2026-12-18: "%3000000d" ended Vorn with a stack overflow inside the C
   runtime.  A width or precision whose result cannot fit the text's room
   is a bad format like any other; one that fits still formats. */
TEST_F(itemkeywordtest, AFieldWiderThanTheRoomIsRefused)
{
    // The expected length is in bytes of frame text, which in Unicode mode is not the number of
    // characters.
    struct widthcase {
        int unicode;
        const char *item;
        const char *message;     /* "" when it formats */
        size_t length;           /* of the result */
    };
    // The pair 306 and 305 marks the boundary. The row of 23 nines has a width too large for an
    // int, so it must be refused without being converted blindly. With width 300 and precision 290
    // the larger decides. In the last row 50 characters take 5 bytes each, one for the character
    // and four for the escape, which makes 250.
    static const widthcase cases[] = {
        {0, "1 <sprintf 5>\"%3000000d\";",
         "Invalid format in <SPRINTF> text \"%3000000d\" in item", 0},
        {0, "1 <sprintf 5>\"%.3000000d\";",
         "Invalid format in <SPRINTF> text \"%.3000000d\" in item", 0},
        {0, "1 <sprintf 5>\"%99999999999999999999999d\";",
         "Invalid format in <SPRINTF> text \"%99999999999999999999999d\" in item", 0},
        {0, "1 <sprintf 5>\"%306d\";", "Invalid format in <SPRINTF> text \"%306d\" in item", 0},
        {0, "1 <sprintf 5>\"%305d\";", "", 305},
        {0, "1 <sprintf 5>\"%-0300.290d\";", "", 300},
        {1, R"(1 <sprintf 5>"%\'003\'000\'000\'000\'000\'000\'000\'00d\'00";)",
         R"(Invalid format in <SPRINTF> text "%\'003\'000\'000\'000\'000\'000\'000\'00d\'00" in item)",
         0},
        {1, R"(1 <sprintf 5>"%\'005\'000\'00d\'00";)", "", 50 * 5},
    };
    for (const widthcase &c : cases) {
        SCOPED_TRACE(c.item);
        TearDown();
        SetUp();
        unicodemode = c.unicode;
        counter(5, 7);
        boxrecorder boxes;
        compile(c.item);
        // An empty expected message also shows that no box came up.
        EXPECT_EQ(c.message, recordedtexts(boxes));
        if (!*c.message) {
            ASSERT_EQ(1u, texts.size());
            EXPECT_EQ(c.length, texts[0].size());
        }
    }
}

// Three conversions of 100 digits each turn 900 characters into 1200. The buffer has to grow in
// the middle of the item, and the text still to be compiled has to survive the move.
TEST_F(itemkeywordtest, ALongTextGrowsTheItemBuffer)
{
    counter(5, 1);
    std::string body(900, 'x');
    // Six counters are given for three conversions; values left over are accepted.
    std::string item = "1 <sprintf 5,5,5,5,5,5>\"" + body + "%0100d%0100d%0100d\"/\"after\";";
    boxrecorder boxes;
    compile(item.c_str());
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(body.size() + 300, texts[0].size());
    EXPECT_EQ(body, texts[0].substr(0, body.size()));
    EXPECT_EQ("after", texts[1]) << "the rest of the item moved along";
    EXPECT_GT(job.itembufsize, ITEMBUFINITIAL);
}

/* ---- branches evaluated by the next-item step ---- */

struct runcase {
    // Items run in file order unless a branch is taken, so the list of items shown tells which way
    // it went.
    const char *text;
    std::map<int, double> rts;
    std::vector<int> shown;
};

TEST_F(itemkeywordtest, BranchesTakenAndNotTaken)
{
    // An RT of -2000 counts as no response, while -400 is a wrong one and does not satisfy <binr>.
    // Without an entry the RT is 0, and item 1 then leaves an error rate above 50. The negative
    // destination in <bu -1> reaches an item earlier in the text. A multiway branch follows the
    // case that fits the response.
    const runcase cases[] = {
        {"1 <bu 3>;\r\n2;\r\n3;", {}, {1, 3}},
        {"1 <bic 3>;\r\n2;\r\n3;", {{1, 400}}, {1, 3}},
        {"1 <bic 3>;\r\n2;\r\n3;", {{1, -400}}, {1, 2, 3}},
        {"1 <biw 3>;\r\n2;\r\n3;", {{1, -400}}, {1, 3}},
        {"1 <binr 3>;\r\n2;\r\n3;", {{1, -2000}}, {1, 3}},
        {"1 <binr 3>;\r\n2;\r\n3;", {{1, -400}}, {1, 2, 3}},
        {"1 <biergt 50, 3>;\r\n2;\r\n3;", {}, {1, 3}},
        {"1;\r\n2 <bu -1>;\r\n3;", {}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
        {"1 <set 2, 3><ib 2>;\r\n2;\r\n3;", {}, {1, 3}},
        {"1 <set 2, 3><bicgt c2, 2, 3>;\r\n2;\r\n3;", {}, {1, 3}},
        {"1 <set 2, 3><bicle c2, 2, 3>;\r\n2;\r\n3;", {}, {1, 2, 3}},
        {"1 <birnle 999, 3>;\r\n2;\r\n3;", {}, {1, 3}},
        {"1 <birnlt 0, 3>;\r\n2;\r\n3;", {}, {1, 2, 3}},
        {"1 <mwb bic 2, biw 3>;\r\n2 <bu 4>;\r\n3;\r\n4;", {{1, -5}}, {1, 3, 4}},
        {"1 <mwb bic 2, biw 3>;\r\n2 <bu 4>;\r\n3;\r\n4;", {{1, 5}}, {1, 2, 4}},
    };
    for (const runcase &c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        boxrecorder boxes;
        // Replaced for each row; SetUp() does not clear the RTs.
        rts = c.rts;
        load(c.text);
        // The number of expected items serves as the limit, which ends the row that circles
        // between items 1 and 2.
        EXPECT_EQ(c.shown, run(c.shown.size()));
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The return leads to item 2, the one after the caller. Item 3 then branches past item 10, whose
// <ret> would otherwise be reached without a call.
TEST_F(itemkeywordtest, CallsReturnToTheItemAfterTheCaller)
{
    const char *text = "1 <call 10>;\r\n2;\r\n3 <bu 99>;\r\n10 <ret>;\r\n99;";
    boxrecorder boxes;
    load(text);
    EXPECT_EQ((std::vector<int>{1, 10, 2, 3, 99}), run());
    EXPECT_TRUE(boxes.boxes.empty());
    // The text ran out normally; an error would have left js_finished.
    EXPECT_EQ(js_endofjob, job.jobstatus);
}

// Without a call stack one open call is allowed, and item 10 calls again before returning. With
// room for two, the returns unwind in reverse order: 20 goes back to 11 and 11 to 2.
TEST_F(itemkeywordtest, NestedCallsNeedACallStack)
{
    const char *text = "1 <call 10>;\r\n2 <bu 99>;\r\n10 <call 20>;\r\n11 <ret>;\r\n"
                       "20 <ret>;\r\n99;";
    {
        // The inner block ends this recorder before the second one is made.
        boxrecorder boxes;
        load(text);
        run();
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ("Nested call keywords not currently allowed, use <CallStack> if you actually "
                  "want nested calls.",
                  boxtext(boxes.boxes[0]));
    }
    TearDown();
    SetUp();
    // Must come after the reset, which clears the job record.
    givecallstack(2);
    boxrecorder boxes;
    load(text);
    EXPECT_EQ((std::vector<int>{1, 10, 20, 11, 2, 99}), run());
    EXPECT_TRUE(boxes.boxes.empty());
    // Each call was matched by a return.
    EXPECT_EQ(0, job.calldepth);
}

// The return in item 10 uses up the only call, so the one in item 2 finds the stack empty. A job
// that has a call stack gets this message in place of "Return without Call".
TEST_F(itemkeywordtest, ReturnsBeyondTheCallStackFail)
{
    givecallstack(2);
    boxrecorder boxes;
    load("1 <call 10>;\r\n2 <ret>;\r\n10 <ret>;\r\n99;");
    run();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Call stack underflow (too many returns or call without return) in item 2",
              boxtext(boxes.boxes[0]));
}

// Item 1 is still shown, because its destination is looked for only when the next item is fetched.
TEST_F(itemkeywordtest, AMissingDestinationEndsTheJob)
{
    boxrecorder boxes;
    load("1 <bu 42>;\r\n2;\r\n3;");
    EXPECT_EQ((std::vector<int>{1}), run());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("ERROR BRANCHING TO ITEM 42, Item Not Found", boxtext(boxes.boxes[0]));
}

// In a syntax check branches are not followed, so items are read in file order, and a <ret>
// without a call or an unset counter in <ib> raises no box.
TEST_F(itemkeywordtest, ASyntaxCheckReadsEveryItemAndCollectsDestinations)
{
    syntaxcheck = 1;
    job.diagnosticmode = 1;
    boxrecorder boxes(IDYES);
    load("1 <bu 3>;\r\n2 <mwb bic 1, biw 5>;\r\n3 <ret>;\r\n4 <ib 2>;\r\n5;");
    run();
    EXPECT_TRUE(boxes.boxes.empty());
    std::vector<int> defined, destinations;
    for (itemnumbernode *n = defineditems; n; n = n->next)
        defined.push_back(n->number);
    for (itemnumbernode *n = branchdestinations; n; n = n->next)
        destinations.push_back(n->number);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), defined);
    // Destinations stand in the order met, and both cases of the multiway branch add theirs. <ib
    // 2> adds none, since its target depends on a counter.
    EXPECT_EQ((std::vector<int>{3, 1, 5}), destinations);
}

// These branches are decided during the compile, so their diagnostics appear without the next-item
// step evaluating them.
TEST_F(itemkeywordtest, BranchDiagnosticsOfTheCompileTimeBranches)
{
    diaglines diag;
    job.methodofdisplay |= md_branchdiagnostics;
    // The first number is drawn to learn it and the generator is seeded again, so the compile
    // draws the same one. This holds as long as compiling the item takes no other number before
    // it.
    srand(1);
    int first = rand() % 1000;
    srand(1);
    compile("1 <birnle 999, 3>;");
    char line[100];
    snprintf(line, sizeof line, "BranchIfRandomNumberLE (%d <= 999) to item 3 taken", first);
    EXPECT_TRUE(diag.has(line)) << line;
    TearDown();
    SetUp();
    // SetUp() assigns the display method afresh, so the diagnostics bit has to be added after each
    // reset. The diagnostic lines are kept in diag across the resets.
    job.methodofdisplay |= md_branchdiagnostics;
    compile("1 <bi 3, 1 - 1>;");
    EXPECT_TRUE(diag.has("BranchIf exp (0) to item 3 not taken"));
    TearDown();
    SetUp();
    job.methodofdisplay |= md_branchdiagnostics;
    compile("1 <bi 3, 6 / 2 .EQ. 3>;");
    EXPECT_TRUE(diag.has("BranchIf exp (1) to item 3 taken"));
}

/* <ss 7> seeds the shared generator with 7 (the scrambler does it as the
   item file is read): its first numbers are 61 and 17422, computed in
   Python from state * 214013 + 2531011, bits 16-30. */
TEST_F(itemkeywordtest, RandomNumberBranchAfterASeed)
{
    diaglines diag;
    job.methodofdisplay |= md_branchdiagnostics;
    // Seeded once for both items, as each takes one number. Reduced modulo 1000 they are 61, just
    // above 60, and 422, which equals its threshold and is therefore taken.
    srand(7);
    compile("1 <birnle 60, 3>;");
    compile("1 <birnle 422, 3>;");
    EXPECT_TRUE(diag.has("BranchIfRandomNumberLE (61 <= 60) to item 3 not taken"));
    EXPECT_TRUE(diag.has("BranchIfRandomNumberLE (422 <= 422) to item 3 taken"));
}

// Follows macros through definition, push, pop and set. Pushing counter 1 adds the character with
// code 65, "A", to .s., and popping it stores 65 in counter 2. Setting .v. to 65 + 1 makes it
// "66".
TEST_F(itemkeywordtest, MacrosDefinedInItemsReachLaterItems)
{
    counter(1, 65);
    counter(2, 0);
    diaglines diag;
    boxrecorder boxes;
    load("1 <md x\"red\"> <md .s.''> Mq'blue' \"a\";\r\n"
         "2 \"~x ~q\" <md push .s., c1>;\r\n"
         "3 <md pop .s., c2> \"~.s.~~\";\r\n"
         "4 <md set .v. = c2 + 1> \"~.v.\";\r\n"
         "5 \"~.v.\";\r\n");
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), run(5));
    /* An item's text is expanded before its own definitions take effect. */
    EXPECT_EQ((std::vector<std::string>{"a", "red blue", "A~", "~.v.", "66"}), texts);
    EXPECT_EQ(65, findcounter(2)->value);
    EXPECT_TRUE(diag.has("Warning, use of macro .s. and manipulation of it in the same item"));
    // Reports each unexpected box with its text, which tells more than a failed count.
    for (const boxseen &b : boxes.boxes)
        ADD_FAILURE() << boxtext(b);
}

// The macros defined by the first compile are still there for the second, as compile() keeps them.
// One unknown name among the four is enough to refuse the keyword.
TEST_F(itemkeywordtest, StoreCoordsNeedsFourExistingMacros)
{
    boxrecorder boxes;
    compile("1 <md .l.''><md .t.''><md .r.''><md .b.''>;");
    compile("1 <storecoords .l., .t., .r., .b.> \"x\";");
    EXPECT_TRUE(boxes.boxes.empty());
    compile("1 <storecoords .l., .t., .r., .nosuch.> \"x\";");
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Uninitialized macro in STORECOORDS definition <STORECOORDS .l., .t., .r., "
              ".nosuch.>",
              boxtext(boxes.boxes[0]));
}
