/*
 * RT scoring: the zillion evaluator over recorded responses and
 * LOOKINGTIME spans, recordrt's slots, counts and line, the response count
 * kept across CONTINUECLOCKON, and the naming-task negation question on
 * the main display, on a secondary display and in a diagnostic run.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/loopback.h"
#include "common/hostcache.h"
#include "input/rtscore.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "itemlang/counters.h"
#include "itemlang/keywords.h"
#include "itemlang/paramline.h"
#include "present/framequeue.h"
#include "present/retraceclock.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "common/tables.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Slots in the response buffer that SetUp allocates. A test that needs more must replace the
// buffer and job.responsecapacity together, as the long typed text test does.
#define CAPACITY 16
// Absolute time of the clock on. Test rows give times as offsets from it, so a press at offset 400
// is stored as 1400 and scores 400.
#define CLOCKON 1000.0

struct rtscoretest : ::testing::Test {
    // The expectations lean on these values: a limit of 1000 is the RT of an item without a
    // response, two decimals make 523.7 print as 523.70, and item 7 is the number the questions
    // name.
    void SetUp() override
    {
        ASSERT_TRUE(openresponsejob(CAPACITY, 1));
        responses = (responserec *)calloc(CAPACITY, sizeof(responserec));
        responsecount = 0;
        job.timelimit = 1000;
        job.clockontime = CLOCKON;
        job.outputprecision = 2;
        job.itemnumber = 7;
        ASSERT_EQ(1, setupinputdevices("KEYBOARD"));
    }
    void TearDown() override
    {
        // The looking-time nodes point at button records owned by the device list, so they go
        // before the devices are closed.
        freetbl(&lookingtimelist);
        closeinputdevices();
        free(responses);
        responses = NULL;
        responsecount = 0;
        savedresponsecount = 0;
        closeresponsejob();
    }
    // Adds a button to one of the job's lists through a writable copy of its name. The copy is
    // unbounded, so the name must fit BUTTONNAMELEN. A failed assertion leaves only this helper,
    // not the calling test.
    static void map(signalnode **list, const char *name)
    {
        char text[BUTTONNAMELEN];
        strcpy(text, name);
        ASSERT_NE(nullptr, mapbutton(list, text)) << name;
    }
    /* Responses at times after the clock on. */
    static void record(const std::vector<std::pair<const char *, double>> &list)
    {
        // Each call starts again from slot 0 and replaces the earlier responses; the list must not
        // be longer than the buffer.
        responsecount = 0;
        for (auto &r : list) {
            responses[responsecount].button = findbutton(r.first);
            responses[responsecount].time = CLOCKON + r.second;
            responsecount++;
        }
    }
    // Finds the button whose press name matches, ignoring case, or NULL. A release name is not
    // looked for: the one record serves both directions of a looking-time span.
    static buttonrec *recordof(const char *pressname)
    {
        for (inputdevice *d = inputdevices; d; d = d->next)
            for (buttonrec *b = d->buttons; b; b = b->next)
                if (!_stricmp(b->pressname, pressname))
                    return b;
        return NULL;
    }
    // Adds a span to be scored for one button. With a NULL counter the span supplies the RT;
    // otherwise its length is stored through the pointer, which must stay valid for every later
    // getresponsert.
    static lookingtimenode *looking(const char *pressname, int minus, int longest, int *counter)
    {
        lookingtimenode *n = (lookingtimenode *)buildtbl(&lookingtimelist, sizeof(lookingtimenode));
        n->button = recordof(pressname);
        n->minus = minus;
        n->longest = longest;
        n->countervalue = counter;
        return n;
    }
};

// A and B are listed on one side each, C on both, and Q on neither. The last listed press wins, so
// B at 300 stands although Q at 500 and the release of B at 600 follow it. C counts as positive,
// and with nothing listed the RT is the time limit with kind 0.
TEST_F(rtscoretest, LastListedResponseDecides)
{
    map(&job.negativebuttons, "+A");
    map(&job.positivebuttons, "+B");
    map(&job.negativebuttons, "+C");
    map(&job.positivebuttons, "+C");
    struct {
        std::vector<std::pair<const char *, double>> responses;
        double rt;
        int kind;
    } rows[] = {
        {{{"+A", 400}, {"+B", 650}}, 650, 1},
        {{{"+B", 300}, {"+A", 420}}, 420, 2},
        {{{"+B", 300}, {"+Q", 500}, {"-B", 600}}, 300, 1},
        {{{"+C", 250}}, 250, 1},
        {{{"+Q", 250}}, 1000, 0},
        {{}, 1000, 0},
    };
    for (auto &r : rows) {
        record(r.responses);
        // A value that no row expects, so a kind of 0 shows that the call itself wrote it.
        job.responsekind = 3;
        EXPECT_EQ(r.rt, getresponsert());
        EXPECT_EQ(r.kind, (int)job.responsekind);
    }
    job.outputmode = 2;
    record({{"+B", 300}});
    EXPECT_EQ(1000, getresponsert()) << "keyed output: the time limit";
}

TEST_F(rtscoretest, LookingTimeSpans)
{
    struct {
        const char *what;
        // With minus set, a release opens the span and a press closes it: -L 100, +L 400, -L 900
        // gives 300, plus 100 up to the limit. With longest set, the greatest span is taken
        // instead of the sum: spans of 99.5, 250 and 100 score 250.
        int minus, longest, state;
        std::vector<std::pair<const char *, double>> responses;
        double rt;
        int kind;
    } rows[] = {
        {"open span closed at the time limit", 0, 0, js_responsedone,
         {{"+L", 100}, {"-L", 300}, {"+L", 500}}, 200 + (1000 - 500), 1},
        {"longest of the spans", 0, 1, js_responsedone, {{"+L", 100}, {"-L", 300}, {"+L", 500}},
         500, 1},
        {"a release with no press counts from the clock on", 0, 0, js_responsedone,
         {{"-L", 250}}, 250, 1},
        {"minus: the release opens", 1, 0, js_responsedone,
         {{"-L", 100}, {"+L", 400}, {"-L", 900}}, 300 + 100, 1},
        {"other buttons are ignored", 0, 0, js_responsedone, {{"+Q", 100}, {"-Q", 200}}, 0, 0},
        {"longest over three spans", 0, 1, js_responsedone,
         {{"+L", 0.5}, {"-L", 100}, {"+L", 200}, {"-L", 450}, {"+L", 500}, {"-L", 600}}, 250, 1},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Without this the previous row's node would still be scored beside the new one.
        freetbl(&lookingtimelist);
        looking("+L", r.minus, r.longest, NULL);
        setjobstatus(r.state);
        record(r.responses);
        EXPECT_DOUBLE_EQ(r.rt, getresponsert());
        // A row without a span for the button yields RT 0 and kind 0, not the time limit that
        // unlisted presses give in ordinary scoring.
        EXPECT_EQ(r.kind, (int)job.responsekind);
    }
}

TEST_F(rtscoretest, LookingTimeStillOpenWhileWaitingRunsToNow)
{
    looking("+L", 0, 0, NULL);
    setjobstatus(js_awaitresponse);
    Sleep(5);
    double pressed = mstime();
    // Puts the press 100 ms after the clock on, so closing at the time limit would give 900 while
    // closing at the present moment gives only the few ticks since the press.
    job.clockontime = pressed - 100;
    responses[0] = {findbutton("+L"), pressed};
    responsecount = 1;
    double rt = getresponsert();
    // Read after the call, so it is an upper bound for whatever time the scorer took as now.
    double after = mstime();
    EXPECT_GE(rt, 0);
    EXPECT_LE(rt, after - pressed) << "closed at mstime, not at the time limit (900)";
    // Only the state changes here: the same open press is now closed at the limit, 1000 - 100.
    setjobstatus(js_responsedone);
    EXPECT_DOUBLE_EQ(900, getresponsert());
}

TEST_F(rtscoretest, LookingTimeCountersAndTheRtNode)
{
    // No span can be -1, so an untouched counter would show.
    int spanA = -1, spanB = -1;
    looking("+L", 0, 0, &spanA);
    looking("+M", 0, 0, NULL);
    looking("+N", 0, 0, &spanB);
    setjobstatus(js_responsedone);
    // The pairs are not in time order across buttons, as N comes last with the earliest times.
    // Each node looks only at its own button: L gives 250.9, M gives 120 and N gives 10.
    record({{"+L", 100}, {"-L", 350.9}, {"+M", 400}, {"-M", 520}, {"+N", 10}, {"-N", 20}});
    EXPECT_EQ(520 - 400, getresponsert()) << "the node without a counter gives the RT";
    EXPECT_EQ(250, spanA) << "truncated";
    EXPECT_EQ(10, spanB);
    // Drops the node for M, the one that supplied the RT. The remaining node only feeds its
    // counter, so the RT falls back to the time limit.
    freetbl(&lookingtimelist);
    looking("+L", 0, 0, &spanA);
    EXPECT_EQ(1000, getresponsert()) << "every node has a counter";
}

// The saved count comes back only when a looking-time list exists; with the list empty the current
// 9 stays.
TEST_F(rtscoretest, RestoreResponseCountOnlyWithLookingTime)
{
    savedresponsecount = 4;
    responsecount = 9;
    restoreresponsecount();
    EXPECT_EQ(9, (int)responsecount);
    looking("+L", 0, 0, NULL);
    restoreresponsecount();
    EXPECT_EQ(4, (int)responsecount);
}

TEST_F(rtscoretest, RecordRtSlotsCountsAndLine)
{
    diaglines diag;
    // The counts run on from row to row, so the order of the rows matters. Output mode 0 stores at
    // item number - 1, modes 1 and 2 at slot 0. A negative RT counts as an error, and the rate is
    // errors over all items, cut to a whole percent: 1 of 3 prints 33%.
    struct {
        int outputmode, item;
        double rt;
        int slot, correct, errors, dtp;
        const char *line;
    } rows[] = {
        {0, 3, 523.25, 2, 1, 0, 256, "Item    3 RT   523.25 -- Error Rate 0%"},
        {0, 256, -610, 255, 1, 1, 512, "Item  256 RT  -610.00 -- Error Rate 50%"},
        {2, 9, 300, 0, 2, 1, 512, "Item    9 RT   300.00 -- Error Rate 33%"},
        {1, 10, -1000, 0, 2, 2, 512, "Item   10 RT -1000.00 -- Error Rate 50%"},
    };
    // Item 3 leaves this at 256 and item 256 moves it to 512; the lower item numbers that follow
    // do not bring it down again.
    job.dtpcount = 256;
    for (auto &r : rows) {
        job.outputmode = r.outputmode;
        job.itemnumber = r.item;
        // Set before each call because recordrt must clear it for the next item.
        job.responsekind = 2;
        recordrt(r.rt);
        EXPECT_EQ(r.rt, job.rtlist[r.slot]);
        EXPECT_EQ(r.rt, job.lastrt);
        EXPECT_EQ(r.correct, job.correctcount);
        EXPECT_EQ(r.errors, job.errorcount);
        EXPECT_EQ(r.dtp, job.dtpcount);
        EXPECT_EQ(0, (int)job.responsekind);
        EXPECT_TRUE(diag.has(r.line)) << r.line;
    }
}

TEST_F(rtscoretest, RecordRtAppliesTheCountersPendingOperations)
{
    counternode *c = makecounter(1);
    c->value = 5;
    // The pending operation is applied once, by the sign of the RT: 300 takes the counter from 5
    // to 6 and clears the operation, while -300 leaves it at 6.
    c->pendingop = kw_incrementifcorrect;
    recordrt(300);
    EXPECT_EQ(6, c->value);
    EXPECT_EQ(0, c->pendingop);
    c->pendingop = kw_incrementifcorrect;
    recordrt(-300);
    EXPECT_EQ(6, c->value);
    freetbl((tblnode **)&job.counterlist);
}

// Reports success without drawing, so queued frames can be examined without a display.
static int renderok(frameelem *)
{
    return 1;
}

// Fixture for the correct-or-incorrect question. namingtasknegation(0) is one pass of the run
// loop: it asks first and later applies a stored answer. A call with 1 or -1 only stores the
// answer.
struct ntntest : rtscoretest {
    void SetUp() override
    {
        rtscoretest::SetUp();
        savedrender = renderframes;
        renderframes = renderok;
        openframequeue();
        // In this mode the item's RT lies in rtlist[0] whatever the item number, which is where
        // most tests below place it and read it back.
        job.outputmode = 2;
        job.methodofdisplay = md_namingtasknegation;
        job.feedbackline = 12;
        secondarydisplay = 0;
    }
    void TearDown() override
    {
        /* The question state outlives jobs: leave none outstanding. */
        if (job.jobstatus == js_ntnquery) {
            // The first call stores an answer and the second applies it, which takes the job out
            // of the query state.
            namingtasknegation(1);
            namingtasknegation(0);
        }
        closeframequeue();
        renderframes = savedrender;
        secondarydisplay = 0;
        rtscoretest::TearDown();
    }
    // Copies the queued texts from head to tail, with a missing text as an empty string, so the
    // size also counts the frames.
    std::vector<std::string> queuedtexts()
    {
        std::vector<std::string> texts;
        for (frameelem *e = displayqueue; e; e = e->next)
            texts.push_back(e->text ? e->text : "");
        return texts;
    }
    int (*savedrender)(frameelem *);
};

// The answer sets the sign and the size is cut to whole milliseconds: -600.2 answered correct
// becomes 600, and 523.7 answered incorrect becomes -523. The final count of two frames also shows
// that the pass without an answer did not ask again.
TEST_F(ntntest, AnswerFromTheKeysCorrectsTheSign)
{
    struct {
        double rt;
        int answer;
        double corrected;
        const char *question;
    } rows[] = {
        {523.7, -1, -523, "ITEM 7, RT 523.70, CORRECT OR INCORRECT (Y/N)?"},
        {-600.2, 1, 600, "ITEM 7, RT -600.20, CORRECT OR INCORRECT (Y/N)?"},
        {812, 1, 812, "ITEM 7, RT 812.00, CORRECT OR INCORRECT (Y/N)?"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.rt);
        job.rtlist[0] = r.rt;
        setjobstatus(js_ntnquery);
        namingtasknegation(0);
        auto texts = queuedtexts();
        ASSERT_EQ(1u, texts.size());
        EXPECT_NE(std::string::npos, texts[0].find(r.question)) << texts[0];
        namingtasknegation(0);
        EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "no answer yet";
        namingtasknegation(r.answer);
        EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "the answer is only stored";
        namingtasknegation(0);
        EXPECT_EQ(js_feedback, (int)job.jobstatus);
        EXPECT_EQ(r.corrected, job.rtlist[0]);
        EXPECT_EQ(2u, queuedtexts().size()) << "an empty line takes the question off";
        // The queue is emptied under its lock so that the next row again finds exactly one
        // question.
        EnterCriticalSection(&queuelock);
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
    }
}

/* 2026-12-18: typed characters reached typed-text entry only, so a
   question asked on the display waited for ever. */
TEST_F(ntntest, TheDisplayWindowsCharactersAnswer)
{
    struct {
        // The whole character must match: 0x0159 shares its low byte with Y and still must not
        // answer.
        WPARAM character;
        double corrected;       /* 0: not answered */
    } rows[] = {
        {'+', 400}, {'=', 400}, {'Y', 400}, {'y', 400},
        {'-', -400}, {'N', -400}, {'n', -400},
        {'x', 0}, {'L', 0}, {0x0159 /* low byte 'Y' */, 0},
    };
    for (auto &r : rows) {
        SCOPED_TRACE((int)r.character);
        job.rtlist[0] = 400.6;
        setjobstatus(js_ntnquery);
        namingtasknegation(0);
        displaywnd_proc(NULL, WM_CHAR, r.character, 0);
        namingtasknegation(0);
        if (r.corrected != 0) {
            EXPECT_EQ(js_feedback, (int)job.jobstatus);
            EXPECT_EQ(r.corrected, job.rtlist[0]);
        } else {
            EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "still asked";
            // Ends the unanswered question directly, so that the next row asks a new one.
            namingtasknegation(1);
            namingtasknegation(0);
        }
        EnterCriticalSection(&queuelock);
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
    }
}

/* The question put to a remote monitor (a loopback peer here) that does
   not answer it in one piece. */
struct remotentntest : ntntest {
    // Built with the fixture, before SetUp runs, so its port is known when the setting is written.
    loopbackserver server;
    void SetUp() override
    {
        ntntest::SetUp();
        ASSERT_NE(0, server.port);
        char setting[64];
        // The setting takes the address as numbers parted by blanks, followed by the port.
        snprintf(setting, sizeof setting, "127 0 0 1 %d 0", server.port);
        connectmonitor(setting);
        ASSERT_TRUE(monitorconnected());
        ASSERT_TRUE(server.acceptpeer());
    }
    void TearDown() override
    {
        // The link is closed before the base cleanup, which may still have to answer an open
        // question.
        closemonitor();
        monitorready = 0;
        ntntest::TearDown();
    }
    /* The run loop's passes in state 8 (10 ms apart) until the state
       changes, the link is gone or the passes are done. */
    void passes(int count = 100)
    {
        // The question pass comes before the poll, so an answer read by pollmonitor takes effect
        // on the following pass.
        for (int i = 0; i < count && job.jobstatus == js_ntnquery; i++) {
            namingtasknegation(0);
            // Checked after the question pass rather than after the poll: a link that the poll
            // finds closed still gets one more pass, in which the question can move to the screen.
            if (!monitorconnected())
                break;
            pollmonitor();
            Sleep(10);
        }
    }
    void askremotely()
    {
        job.rtlist[0] = 523.7;
        setjobstatus(js_ntnquery);
        namingtasknegation(0);
        std::string question = "\33<ntn>ITEM 7, RT 523.70, CORRECT OR INCORRECT (Y/N)?";
        // Receiving the exact text proves that the question went over the link; the empty queue
        // below proves that it went nowhere else.
        ASSERT_EQ(question, server.receive(question.size()));
        EXPECT_TRUE(queuedtexts().empty()) << "nothing on the screen";
    }
};

/* 2026-12-18: the answer's two pieces were read as two unknown packets. */
TEST_F(remotentntest, AnAnswerInTwoPiecesIsOneAnswer)
{
    diaglines diag;
    askremotely();
    server.peersends("\33<ntn");
    // Gives the first piece time to be read by itself before the rest is sent; otherwise both
    // could arrive together and nothing would be tested.
    passes(20);
    EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "half an answer is none";
    server.peersends("neg>");
    passes();
    EXPECT_EQ(js_feedback, (int)job.jobstatus);
    EXPECT_EQ(-523, job.rtlist[0]);
    for (const std::string &l : diag.lines())
        EXPECT_EQ(std::string::npos, l.find("### Unknown")) << l;
}

/* 2026-12-18: a closed link was left for a later send to find, and the
   question waited for ever. */
TEST_F(remotentntest, AMonitorThatClosesGivesTheQuestionToTheScreen)
{
    diaglines diag;
    askremotely();
    closesocket(server.peer);
    // Marks the handle as gone, since it has just been closed here.
    server.peer = INVALID_SOCKET;
    passes();
    EXPECT_FALSE(monitorconnected());
    EXPECT_EQ(js_ntnquery, (int)job.jobstatus) << "asked again, not answered";
    auto texts = queuedtexts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_NE(std::string::npos, texts[0].find("ITEM 7, RT 523.70, CORRECT OR INCORRECT (Y/N)?"));
    char closed[128];
    snprintf(closed, sizeof closed, "### Remote monitor %s:%d closed the link",
             hostname(htonl(INADDR_LOOPBACK)), server.port);
    EXPECT_TRUE(diag.has(closed));
    EXPECT_TRUE(diag.has("### Falling back to regular keyboard naming task negation"));
    // Once the question is on the screen, the keyboard answers it like one that was never remote.
    displaywnd_proc(NULL, WM_CHAR, 'Y', 0);
    namingtasknegation(0);
    EXPECT_EQ(js_feedback, (int)job.jobstatus);
    EXPECT_EQ(523, job.rtlist[0]);
    EXPECT_EQ(2u, queuedtexts().size()) << "an empty line takes the question off";
}

/* A monitor that has stopped reading, though its link stays, could
   never see the question: it goes to the screen instead. */
TEST_F(remotentntest, AMonitorThatIsBehindGetsNoQuestion)
{
    diaglines diag;
    // Sent 20000 times this makes at least 15.6 million bytes, none of which the peer reads.
    std::string line(780, 'z');
    /* Past the loopback's buffers (some megabytes) and the queue. */
    for (int i = 0; i < 20000; i++)
        sendmonitor(line.c_str());
    // The link must still be up, or the test would exercise a closed link instead of a full one.
    ASSERT_TRUE(monitorconnected());
    job.rtlist[0] = 523.7;
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    auto texts = queuedtexts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_NE(std::string::npos, texts[0].find("ITEM 7, RT 523.70, CORRECT OR INCORRECT (Y/N)?"));
    EXPECT_TRUE(diag.has("### Error sending remote naming task negation request"));
    EXPECT_TRUE(diag.has("### Falling back to regular keyboard naming task negation"));
    displaywnd_proc(NULL, WM_CHAR, 'n', 0);
    namingtasknegation(0);
    EXPECT_EQ(js_feedback, (int)job.jobstatus);
    EXPECT_EQ(-523, job.rtlist[0]);
}

TEST_F(ntntest, AnAnswerBeforeTheQuestionIsForgotten)
{
    job.rtlist[0] = 400;
    // Stored while no question is open. The first pass below asks and must discard it, or the
    // second pass would turn 400 into -400.
    namingtasknegation(-1);
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    namingtasknegation(0);
    EXPECT_EQ(js_ntnquery, (int)job.jobstatus);
    namingtasknegation(1);
    namingtasknegation(0);
    EXPECT_EQ(400, job.rtlist[0]);
}

TEST_F(ntntest, NoResponseAsksNothing)
{
    // Minus the time limit stands for no response, so the job goes straight to feedback with the
    // RT untouched.
    job.rtlist[0] = -1000;
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    EXPECT_EQ(js_feedback, (int)job.jobstatus);
    EXPECT_TRUE(queuedtexts().empty());
    EXPECT_EQ(-1000, job.rtlist[0]);
}

TEST_F(ntntest, DiagnosticRunTakesItAsCorrect)
{
    job.diagnosticmode = 1;
    // The RT is made positive and cut to 7 with no question and no answer given.
    job.rtlist[0] = -7.9;
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    EXPECT_EQ(js_feedback, (int)job.jobstatus);
    EXPECT_EQ(7, job.rtlist[0]);
}

TEST_F(ntntest, NoPromptQueuesAnEmptyLine)
{
    // Added to the existing bits, because the naming-task bit must stay set for the query to run
    // at all.
    job.methodofdisplay |= md_nontnprompt;
    job.rtlist[0] = 450;
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    ASSERT_NE(nullptr, displayqueue);
    EXPECT_EQ(nullptr, displayqueue->next);
    EXPECT_EQ(std::string::npos, std::string(displayqueue->text).find("ITEM"));
    EXPECT_TRUE(displayqueue->flags & 0x1000000);
    namingtasknegation(-1);
    namingtasknegation(0);
    EXPECT_EQ(-450, job.rtlist[0]);
    // With a prompt the answer queues a second, empty frame; here the single frame remains.
    EXPECT_EQ(nullptr, displayqueue->next) << "nothing to take off";
}

TEST_F(ntntest, SecondaryDisplayAsksWithABox)
{
    secondarydisplay = 1;
    // Mode 0 stores by item number, so item 12 is found at rtlist[11].
    job.outputmode = 0;
    job.itemnumber = 12;
    struct {
        int pressed;
        double corrected;
    } rows[] = {{IDNO, -523}, {IDYES, 523}};
    for (auto &r : rows) {
        // Made anew for each row, so the box count starts at zero. The box returns its button at
        // once, and a single pass both asks and applies the answer.
        boxrecorder boxes(r.pressed);
        job.rtlist[11] = 523.7;
        setjobstatus(js_ntnquery);
        namingtasknegation(0);
        EXPECT_EQ(js_feedback, (int)job.jobstatus);
        EXPECT_EQ(r.corrected, job.rtlist[11]);
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(L"ITEM 12, RT 523.70\n CORRECT OR INCORRECT?", boxes.boxes[0].text);
        EXPECT_EQ(L"Naming Task Negation", boxes.boxes[0].caption);
        EXPECT_EQ((UINT)(MB_YESNO | MB_ICONQUESTION), boxes.boxes[0].style);
        EXPECT_TRUE(queuedtexts().empty());
    }
}

TEST_F(ntntest, TypedTextStandsInTheQuestion)
{
    // With this bit the recorded presses appear in brackets after the RT, each without its sign:
    // sixteen +A responses, a full buffer, read as sixteen letters.
    job.methodofdisplay |= md_zillionenterkey;
    job.outputmode = 1;
    job.rtlist[0] = 300;
    responsecount = 0;
    for (int i = 0; i < CAPACITY; i++) {
        responses[i].button = findbutton("+A");
        responses[i].time = i;
        responsecount++;
    }
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    auto texts = queuedtexts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_NE(std::string::npos, texts[0].find("ITEM 7, RT 300.00 (AAAAAAAAAAAAAAAA), CORRECT OR INCORRECT (Y/N)?"))
        << texts[0];
}

TEST_F(ntntest, LongTypedTextGivesWaySoTheQuestionFits)
{
    // The fixture's buffer is replaced and the capacity raised to match; TearDown then frees the
    // new one.
    free(responses);
    job.responsecapacity = 600;
    responses = (responserec *)calloc(600, sizeof(responserec));
    job.methodofdisplay |= md_zillionenterkey;
    job.outputmode = 1;
    job.rtlist[0] = 300;
    for (int i = 0; i < 600; i++)
        responses[i] = {findbutton("+A"), (double)i};
    responsecount = 600;
    setjobstatus(js_ntnquery);
    namingtasknegation(0);
    auto texts = queuedtexts();
    ASSERT_EQ(1u, texts.size());
    /* 519 bytes with the 6-byte prefix: 17 + 2 + 464 + 30. */
    std::string expected = "ITEM 7, RT 300.00 (" + std::string(464, 'A') + "), CORRECT OR INCORRECT (Y/N)?";
    // Guards the subtraction below, which is unsigned and would wrap if the text were shorter than
    // expected.
    ASSERT_GE(texts[0].size(), expected.size());
    EXPECT_EQ(expected, texts[0].substr(texts[0].size() - expected.size()));
    // A run of 465 letters must not occur, so the 464 matched above are the whole run and not the
    // tail of a longer one.
    EXPECT_EQ(std::string::npos, texts[0].find("AAA" + std::string(462, 'A')));
}
