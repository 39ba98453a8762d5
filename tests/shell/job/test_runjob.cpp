/*
 * The run loop and the job step, without reading items: Esc and its two
 * questions (texts, captions, styles, the answers' effects, the wait for
 * outstanding frames, SAFEMODE 1), the unattended end of a command-line or
 * chained job, RelaxedRT loaded halved and stored or deleted, the cursor
 * balance, and the job step's states that need no item: the request, the
 * test modes, an unknown state, a failed or finished job, an error posted
 * while the next item is due, the bell, and the Abort Item guard.
 *
 * Every run here starts its job in a state past reading items, so no item
 * is ever read.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/job/msclock.h"
#include "shell/job/output.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "common/msgbox.h"
#include "itemlang/paramline.h"
#include "present/framequeue.h"
#include "present/timingdiag.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string.h>

#define RUNTIMER 77

/* ---- a display window for Esc, a helper window for timed actions ---- */

static std::function<void()> ontimer;

static LRESULT CALLBACK helperproc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_TIMER && wp == RUNTIMER && ontimer) {
        ontimer();
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

static HWND makewindow(const WCHAR *cls, WNDPROC proc)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                           wc.hInstance, NULL);
}

static void pressescape(HWND wnd)
{
    PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
}

/* ---- boxes answered in turn ---- */

struct askedbox {
    std::wstring text, caption;
    UINT style;
};

/* Answers each box with the next answer; after a No it presses Esc again
   while answers remain, so the loop asks once more. */
struct escanswers {
    static escanswers *current;
    std::vector<int> answers;
    std::vector<askedbox> asked;
    HWND escwindow = NULL;
    explicit escanswers(std::vector<int> a) : answers(a)
    {
        current = this;
        msgboxshow = answer;
    }
    ~escanswers()
    {
        msgboxshow = MessageBoxW;
        current = nullptr;
    }
    static int WINAPI answer(HWND, LPCWSTR text, LPCWSTR caption, UINT style)
    {
        escanswers *me = current;
        me->asked.push_back({text, caption, style});
        size_t i = me->asked.size() - 1;
        int a = i < me->answers.size() ? me->answers[i] : IDYES;
        if (a == IDNO && i + 1 < me->answers.size() && me->escwindow)
            pressescape(me->escwindow);
        return a;
    }
};
escanswers *escanswers::current;

static const askedbox savequestion = {L"Save the Data?", L"Save?", MB_YESNO | MB_ICONQUESTION};
static const askedbox abortquestion = {L"Abort the Job?", L"Abort?", MB_YESNO | MB_ICONERROR};

static void expectbox(const askedbox &want, const askedbox &got)
{
    EXPECT_EQ(utf8of(want.text), utf8of(got.text));
    EXPECT_EQ(utf8of(want.caption), utf8of(got.caption));
    EXPECT_EQ(want.style, got.style);
}

/* ---- a run fixture: syntax check, no display ---- */

struct runloop : ::testing::Test {
    HWND display = NULL, helper = NULL;
    HWND savedfront, savedowner, saveddisplay;
    int savedcursor;
    void SetUp() override
    {
        savedfront = frontwindow;
        savedowner = boxowner;
        saveddisplay = displaywnd;
        savedcursor = cursorcount;
        display = makewindow(L"runjobdisplaytest", displaywnd_proc);
        helper = makewindow(L"runjobhelpertest", helperproc);
        displaywnd = display;
        boxowner = NULL;
        syntaxcheck = 1;
        displayactive = 0;
        RegDeleteKeyA(HKEY_CURRENT_USER, RELAXEDRTKEY);
    }
    void TearDown() override
    {
        KillTimer(helper, RUNTIMER);
        ontimer = nullptr;
        DestroyWindow(display);
        DestroyWindow(helper);
        frontwindow = savedfront;
        boxowner = savedowner;
        displaywnd = saveddisplay;
        cursorcount = savedcursor;
        syntaxcheck = 0;
        displayactive = 0;
        chainedfile[0] = 0;
        escrequest = 0;
        RegDeleteKeyA(HKEY_CURRENT_USER, RELAXEDRTKEY);
    }
    /* Opens the folder's item text as a job and puts it in state. */
    void openin(jobfolder &f, LONG state, int completed)
    {
        ASSERT_EQ(1, openjob("items.itm", 1, "subject 5", f.path("items.rtf").c_str()));
        setjobstatus(state);
        job.jobcompleted = completed;
    }
};

/* A finished job asks "Save the Data?": Yes saves it beside the item file,
   No aborts it and keeps job1.zil with the trailer.  Either way the loop
   ends, nothing of the run stays alive, and the cursor count is back. */
TEST_F(runloop, escinfinishedjob_asksthesavequestion)
{
    struct {
        int answer;
        const char *line;
        bool saved;
    } cases[] = {
        {IDYES, "JOB STOPPED", true},
        {IDNO, "JOB ABORTED", false},
    };
    for (auto &c : cases) {
        diaglines diag;
        jobfolder f("runsave");
        openin(f, js_finished, 1);
        escanswers boxes({c.answer});
        int cursor = cursorcount;
        pressescape(display);
        runjob();
        ASSERT_EQ(1u, boxes.asked.size()) << c.line;
        expectbox(savequestion, boxes.asked[0]);
        EXPECT_EQ(js_stopped, job.jobstatus);
        EXPECT_TRUE(diag.has(c.line)) << c.line;
        EXPECT_EQ(c.saved, fileexists(f.path("items.qeb"))) << c.line;
        std::string zil = readfile(f.path("job1.zil"));
        EXPECT_EQ(!c.saved, zil.find("\r\nABORTED\r\n") != std::string::npos) << c.line;
        if (c.saved) {
            EXPECT_NE(std::string::npos, readfile(f.path("items.qeb")).find("subject 5"));
        }
        EXPECT_EQ(0, jobrunning);
        EXPECT_EQ(0, queuelockalive);
        EXPECT_EQ(0, escrequest);
        EXPECT_EQ(cursor, cursorcount) << c.line;
        EXPECT_EQ(display, frontwindow) << "the display is in front again";
    }
}

/* Before the end, Esc asks "Abort the Job?"; No leaves the job where it
   was (the run goes on), a later Yes aborts it. */
TEST_F(runloop, escduringitem_askstheabortquestion)
{
    diaglines diag;
    jobfolder f("runabort");
    openin(f, js_itemrunning, 0);
    escanswers boxes({IDNO, IDYES});
    boxes.escwindow = display;
    pressescape(display);
    runjob();
    ASSERT_EQ(2u, boxes.asked.size());
    expectbox(abortquestion, boxes.asked[0]);
    expectbox(abortquestion, boxes.asked[1]);
    EXPECT_EQ(js_stopped, job.jobstatus);
    std::vector<std::string> lines = diag.lines();
    EXPECT_EQ(1, (int)std::count(lines.begin(), lines.end(), std::string("JOB ABORTED")));
    EXPECT_FALSE(fileexists(f.path("items.qeb")));
}

/* The question waits until the item's frames are all shown; SAFEMODE 1
   asks at once. */
TEST_F(runloop, escwaitsforoutstandingframes_unlesssafemode1)
{
    for (int safemode : {0, 1}) {
        diaglines diag;
        jobfolder f("runwait");
        openin(f, js_itemrunning, 0);
        job.safemode = safemode;
        InterlockedExchange(&job.framesoutstanding, 1);
        escanswers boxes({IDYES});
        size_t boxesatrelease = 99;
        ontimer = [&] {
            KillTimer(helper, RUNTIMER);
            boxesatrelease = boxes.asked.size();
            InterlockedExchange(&job.framesoutstanding, 0);
        };
        SetTimer(helper, RUNTIMER, 100, NULL);
        pressescape(display);
        runjob();
        ASSERT_EQ(1u, boxes.asked.size()) << safemode;
        expectbox(abortquestion, boxes.asked[0]);
        if (safemode)
            EXPECT_EQ(99u, boxesatrelease) << "asked and ended before the frames were shown";
        else
            EXPECT_EQ(0u, boxesatrelease) << "no question while a frame is outstanding";
        EXPECT_EQ(js_stopped, job.jobstatus);
        KillTimer(helper, RUNTIMER);
    }
}

/* A job run from the command line or chained to another item file ends
   without a question: saved when completed, aborted when not. */
TEST_F(runloop, unattendedend)
{
    char runfile[] = "items.rtf";
    struct {
        bool commandline;
        int completed;
        const char *line;
        bool saved;
    } cases[] = {
        {true, 1, "JOB STOPPED", true},
        {true, 0, "JOB ABORTED", false},
        {false, 1, "JOB STOPPED", true},
        {false, 0, "JOB ABORTED", false},
    };
    for (auto &c : cases) {
        diaglines diag;
        jobfolder f("rununattended");
        openin(f, js_finished, c.completed);
        if (c.commandline)
            runfileoverride = runfile;
        else
            strcpy(chainedfile, "next.rtf");
        boxrecorder boxes(IDNO);
        runjob();
        runfileoverride = NULL;
        chainedfile[0] = 0;
        EXPECT_TRUE(boxes.boxes.empty()) << c.line;
        EXPECT_EQ(js_stopped, job.jobstatus);
        EXPECT_TRUE(diag.has(c.line)) << c.line << c.commandline;
        EXPECT_EQ(c.saved, fileexists(f.path("items.qeb"))) << c.line << c.commandline;
    }
}

/* RelaxedRT: a stored value above 1 comes back halved; a run that ends
   with 0 deletes the key. */
TEST_F(runloop, relaxedrt_halvedandstored)
{
    struct {
        const char *stored;     /* null: no key */
        const char *after;      /* null: key deleted */
    } cases[] = {
        {"9", "4"}, {"8", "4"}, {"1", "1"}, {"0", NULL}, {"-3", NULL}, {NULL, NULL},
    };
    for (auto &c : cases) {
        jobfolder f("runrelaxed");
        RegDeleteKeyA(HKEY_CURRENT_USER, RELAXEDRTKEY);
        if (c.stored) {
            ASSERT_TRUE(setregstring(NULL, RELAXEDRTKEY, c.stored));
        }
        openin(f, js_finished, 0);
        boxrecorder boxes(IDOK);
        runjob();
        char value[REGVALUELEN] = "";
        int present = getregstring(NULL, RELAXEDRTKEY, value);
        std::string label = c.stored ? c.stored : "(none)";
        if (c.after) {
            EXPECT_EQ(1, present) << label;
            EXPECT_STREQ(c.after, value) << label;
        } else {
            EXPECT_EQ(0, present) << label;
        }
    }
}

/* Esc in either window sets the request and cuts the item short. */
TEST_F(runloop, escapekey_setsrequestandabortsitem)
{
    memset(&job, 0, sizeof job);
    ASSERT_EQ(1, inittimebase(NULL));
    pressescape(display);
    drainmessages();
    EXPECT_EQ(1, escrequest);
    EXPECT_EQ(1, (int)job.abortitemfired);
    EXPECT_GT(job.abortitemtime, 0.0);
}

/* ---- the job step in states that read no item ---- */

struct stepping : ::testing::Test {
    diaglines *diag = nullptr;
    jobfolder *folder = nullptr;
    void SetUp() override
    {
        diag = new diaglines;
        folder = new jobfolder("step");
        ASSERT_EQ(1, openjob("items.itm", 0, "", folder->path("items.rtf").c_str()));
    }
    void TearDown() override
    {
        delete folder;
        delete diag;
    }
};

TEST_F(stepping, request_movesthewaitingitemon)
{
    setjobstatus(js_waitrequest);
    jobstep();
    EXPECT_EQ(js_waitrequest, job.jobstatus) << "no request yet";
    InterlockedExchange(&job.requestflag, 1);
    jobstep();
    EXPECT_EQ(js_prepareitem, job.jobstatus);
    EXPECT_EQ(0, (int)job.requestflag);
}

/* Only test modes 0 to 21 exist; any other ends the job at the first
   waiting screen. */
TEST_F(stepping, testmodes_atthewaitingscreen)
{
    struct {
        int mode;
        bool fails;
    } cases[] = {{0, false}, {1, false}, {4, false}, {9, false}, {17, false}, {21, false},
                 {22, true}, {25, true}, {-1, true}};
    /* The waiting displays' lines are not this test's business. */
    reportscreenline = [](int, int, int, const char *) {};
    for (auto &c : cases) {
        setjobstatus(js_waitrequest);
        InterlockedExchange(&job.requestflag, 0);
        job.jobaborted = 0;
        job.testmode = c.mode;
        boxrecorder boxes;
        jobstep();
        if (c.fails) {
            ASSERT_EQ(1u, boxes.boxes.size()) << c.mode;
            EXPECT_EQ("unknown testmode " + std::to_string(c.mode), utf8of(boxes.boxes[0].text.substr(1)));
            EXPECT_EQ(js_finished, job.jobstatus) << c.mode;
        } else {
            EXPECT_TRUE(boxes.boxes.empty()) << c.mode;
            EXPECT_EQ(js_waitrequest, job.jobstatus) << c.mode;
        }
    }
    job.testmode = 0;
    job.framesoutstanding = 0;
    reportscreenline = queuemessage;
}

TEST_F(stepping, unknownstate_endsthejob)
{
    for (LONG state : {0L, 12L, -5L}) {
        setjobstatus(state);
        jobstep();
        EXPECT_EQ(js_finished, job.jobstatus) << state;
    }
    EXPECT_TRUE(diag->has("*** JOB STATUS ERROR"));
}

/* In state 11 a failed job is aborted at once; a completed one waits. */
TEST_F(stepping, finishedstate_abortsonlyafailedjob)
{
    setjobstatus(js_finished);
    job.jobcompleted = 1;
    jobstep();
    jobstep();
    EXPECT_EQ(js_finished, job.jobstatus);
    EXPECT_FALSE(diag->has("JOB ABORTED"));
    job.jobcompleted = 0;
    jobstep();
    EXPECT_EQ(js_stopped, job.jobstatus);
    EXPECT_TRUE(diag->has("JOB ABORTED"));
    EXPECT_TRUE(job.itemtext == NULL) << "released";
}

/* An error another thread posted is shown when the next item is due; the
   job then ends there (state 1, released) without reading an item. */
TEST_F(stepping, postederror_endsthejobbeforethenextitem)
{
    boxrecorder boxes;
    posterror("Device %d went away", 3);
    setjobstatus(js_nextitem);
    jobstep();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Device 3 went away", utf8of(boxes.boxes[0].text.substr(1)));
    EXPECT_EQ(js_stopped, job.jobstatus);
    EXPECT_TRUE(job.item_buf == NULL) << "released";
    EXPECT_FALSE(diag->has("JOB ABORTED")) << "released, not aborted";
}

TEST_F(stepping, bell_ringsonce)
{
    bellpending = 1;
    setjobstatus(js_itemrunning);
    jobstep();
    EXPECT_EQ(0, bellpending);
    EXPECT_FALSE(diag->has("### Error sending remote bell"));
}

/* Abort Item acts only once it fired, with ADQP, outside states 7 and 9. */
TEST_F(stepping, abortitem_guard)
{
    struct {
        int fired, adqp;
        LONG state;
        int acts;
    } cases[] = {
        {1, 1, js_itemrunning, 1}, {1, 1, js_awaitresponse, 1}, {1, 1, js_waitrequest, 1},
        {0, 1, js_itemrunning, 0}, {1, 0, js_itemrunning, 0}, {1, 1, js_responsedone, 0},
        {1, 1, js_feedback, 0},
    };
    for (auto &c : cases) {
        InterlockedExchange(&job.abortitemfired, c.fired);
        job.methodofdisplay = c.adqp ? md_abortdqpurge : 0;
        setjobstatus(c.state);
        EXPECT_EQ(c.acts, abortitem()) << c.fired << c.adqp << c.state;
    }
}
