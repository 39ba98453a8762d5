/*
 * The tcpip input device: the argument's host and port forms, the cutting
 * of received bytes into lines (segments, a tail that waits for its line
 * feed, CR LF, long lines, floods, the lines one cut may handle), the
 * macro's text filtered as typed text, the position numbers of a reply,
 * the wake interval, and the device's thread against a loopback server in
 * this process: SEND texts arrive whole and in order, replies reach the
 * macro, an item writes only its first lines and one line counts the rest,
 * a server that closes stops the reading but not the sending, the job's
 * release stops the thread before the macros go, and a name server that
 * does not answer does not hold the stop.  Marked position lines hitting
 * the 2D regions are tested end to end (tests/e2e/test_tcpip.sh).
 *
 * Test thread, plus the device's own threads in the loopback tests.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/loopback.h"
#include "input/devsetup.h"
#include "input/pointer2d.h"
#include "input/tcpip.h"
#include "itemlang/macros.h"
#include "present/display.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>

TEST(tcpipaddress, HostAndPortForms)
{
    struct row {
        const char *argument, *host, *port;
    } rows[] = {
        {"", "127.0.0.1", "4242"},
        {"labserver", "labserver", "4242"},
        {"10.0.0.7:5001", "10.0.0.7", "5001"},
        {":6000", "", "6000"},
        {"host:", "host", ""},
    };
    for (const row &r : rows) {
        char text[64];
        strcpy(text, r.argument);
        const char *host = NULL, *port = NULL;
        tcpipaddress(text, &host, &port);
        EXPECT_STREQ(r.host, host) << r.argument;
        EXPECT_STREQ(r.port, port) << r.argument;
    }
    const char *host = NULL, *port = NULL;
    tcpipaddress(NULL, &host, &port);
    EXPECT_STREQ("127.0.0.1", host);
    EXPECT_STREQ("4242", port);
}

/* Each line handed over, with " (cut)" behind it when it was cut. */
static void collect(char *line, int cut, void *context)
{
    ((std::vector<std::string> *)context)->push_back(std::string(line) + (cut ? " (cut)" : ""));
}

/* Feeds passes to a line buffer: each pass's bytes, then the cut; with
   ended, the connection ends after the last pass and one more cut
   follows. */
static std::vector<std::string> cut(const std::vector<std::string> &passes, bool ended = false)
{
    tcpiplines lines;
    EXPECT_TRUE(tcpiplinesopen(&lines));
    std::vector<std::string> out;
    for (const std::string &pass : passes) {
        EXPECT_LE(lines.len + (int)pass.size(), lines.capacity);
        memcpy(lines.data + lines.len, pass.data(), pass.size());
        lines.len += (int)pass.size();
        tcpipcutlines(&lines, 0, INT_MAX, collect, &out);
        EXPECT_LE(lines.len, TCPIPLINEMAX) << "the kept tail is bounded";
    }
    if (ended) {
        tcpipcutlines(&lines, 1, INT_MAX, collect, &out);
        EXPECT_EQ(0, lines.len);
    }
    tcpiplinesclose(&lines);
    return out;
}

TEST(tcpiplines, CutsLinesAcrossPasses)
{
    std::string long600(600, 'q');
    struct row {
        const char *what;
        std::vector<std::string> passes, lines;
    } rows[] = {
        {"two lines in one packet", {"alpha\nbeta\n"}, {"alpha", "beta"}},
        {"CR LF ends a line, the CR is dropped", {"x=1\r\ny=2\r\n"}, {"x=1", "y=2"}},
        {"a CR ends the text early", {"shown\rhidden\n"}, {"shown"}},
        {"a line split over two passes is one line", {"hel", "lo\n"}, {"hello"}},
        {"an unterminated tail waits through quiet passes", {"tail", "", ""}, {}},
        {"a tail joined by the next pass", {"par", "tial\nnext", "", "\n"}, {"partial", "next"}},
        {"a line feed alone ends the waiting tail", {"hello", "", "\n"}, {"hello"}},
        {"a 600-character line stays whole", {long600 + "\n"}, {long600}},
        {"empty lines count", {"\n\r\n"}, {"", ""}},
        /* 2026-12-18: a NUL ended the line's text, so "POS x\0\0=0.75
           y=0.5" was read as "POS x" and its position lost unsaid. */
        {"NULs are dropped", {std::string("POS x\0\0=0.75 y=0.5\n", 20)}, {"POS x=0.75 y=0.5"}},
        {"a NUL before a CR, then the CR ends the text", {std::string("a\0b\rc\0\n", 8)},
         {"ab"}},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.lines, cut(r.passes)) << r.what;
    EXPECT_EQ(std::vector<std::string>({"one", "tail"}), cut({"one\ntail"}, true))
        << "the tail is a line when the connection ends";
    EXPECT_EQ(std::vector<std::string>({"one"}), cut({"one\n"}, true))
        << "an end after a line feed adds no line";
}

TEST(tcpiplines, ACutHandlesAtMostItsLinesAndKeepsTheRest)
{
    tcpiplines lines;
    ASSERT_TRUE(tcpiplinesopen(&lines));
    const char bytes[] = "a\nb\nc\nd\ntail";
    memcpy(lines.data, bytes, sizeof bytes - 1);
    lines.len = (int)sizeof bytes - 1;
    std::vector<std::string> out;
    EXPECT_EQ(3, tcpipcutlines(&lines, 1, 3, collect, &out));
    EXPECT_EQ(std::vector<std::string>({"a", "b", "c"}), out);
    EXPECT_EQ("d\ntail", std::string(lines.data, (size_t)lines.len))
        << "what was not handled waits, the end of the connection too";
    EXPECT_EQ(2, tcpipcutlines(&lines, 1, 3, collect, &out));
    EXPECT_EQ(std::vector<std::string>({"a", "b", "c", "d", "tail"}), out);
    EXPECT_EQ(0, lines.len);
    tcpiplinesclose(&lines);
}

/* 2026-12-18: a reply's '"', '~', ';', '\\', braces and angle brackets went
   into the item text whole, so a reply could end the quoted text it stood
   in and add keywords. */
TEST(tcpipmacrotext, FilteredAsTypedTextAndBounded)
{
    struct row {
        std::string line, text;
    } rows[] = {
        {"POS x=0.5 y=0.25", "POS x=0.5 y=0.25"},
        {"ok\" <send injected> \"", "ok send injected "},
        {"a\"b;c~d{e\\f}g<h>i", "abcdefghi"},
        {"tab\tbell\x07" "del\x7f" "end", "tab\tbelldelend"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {std::string(600, 'L'), std::string(TCPIPMACROLEN, 'L')},
        {std::string(300, '~') + std::string(600, 'k'), std::string(TCPIPMACROLEN, 'k')},
        {"", ""},
    };
    for (const row &r : rows) {
        char text[TCPIPMACROLEN + 1];
        memset(text, '#', sizeof text);
        tcpipmacrotext(r.line.c_str(), text);
        EXPECT_EQ(r.text, text) << r.line;
    }
}

TEST(tcpiplines, AFloodIsHandledInBoundedLines)
{
    /* 1 MB without a line feed, in passes of the most one wake reads,
       then a line feed and a normal line. */
    std::vector<std::string> passes(16, std::string(TCPIPPASSMAX, 'f'));
    passes.push_back("end of flood\nnormal\n");
    std::vector<std::string> lines = cut(passes);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(TCPIPLINEMAX, 'f') + " (cut)", lines[0])
        << "the long line is cut at its bound, and said to be";
    EXPECT_EQ("normal", lines[1]) << "the rest of the long line is dropped";
    /* A line of exactly the bound is whole; NULs dropped from a long line
       leave its first bytes. */
    lines = cut({std::string(TCPIPLINEMAX, 'e') + "\n",
                 std::string(2, '\0') + std::string(TCPIPLINEMAX, 'g') + "\n"});
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(TCPIPLINEMAX, 'e'), lines[0]);
    EXPECT_EQ(std::string(TCPIPLINEMAX - 2, 'g') + " (cut)", lines[1]);

    /* A flood of short lines: every line, in order. */
    std::string many;
    for (int i = 0; i < 5000; i++)
        many += std::to_string(i) + "\n";
    lines = cut({many});
    ASSERT_EQ(5000u, lines.size());
    EXPECT_EQ("4999", lines.back());
}

TEST(tcpipcoordinate, NumbersBecomePixelsOrAreMissing)
{
    struct row {
        const char *line, *key;
        int extent, found, value;
    } rows[] = {
        {"POS x=0.5 y=0.25", "x", 1024, 1, 512},
        {"POS x=0.5 y=0.25", "y", 768, 1, 192},
        {"POS x=300 y=2", "x", 1024, 1, 300},
        {"POS x = \"12.9\"", "x", 1024, 1, 12},
        {"POS x=0", "x", 1024, 1, 0},
        {"POS x=-0.5", "x", 1000, 1, -500},
        {"POS x=1", "x", 1024, 1, 1},
        {"POS x=NaN", "x", 1024, 0, 0},
        {"POS x=nan", "x", 1024, 0, 0},
        {"POS x=inf", "x", 1024, 0, 0},
        {"POS x=-INF", "x", 1024, 0, 0},
        {"POS x=1e300", "x", 1024, 0, 0},
        {"POS x=-1e300", "x", 1024, 0, 0},
        {"POS x=2147483647", "x", 1024, 1, 2147483647},
        {"POS x=2147483648", "x", 1024, 0, 0},
        {"POS x=", "x", 1024, 0, 0},
        {"POS x=abc", "x", 1024, 0, 0},
        {"POS x=5", "y", 768, 0, 0},
        {"POS x=5", "", 768, 0, 0},
    };
    for (const row &r : rows) {
        int value = -7;
        EXPECT_EQ(r.found, tcpipcoordinate(r.line, r.key, r.extent, &value))
            << r.line << " key " << r.key;
        if (r.found) {
            EXPECT_EQ(r.value, value) << r.line << " key " << r.key;
        }
    }
}

TEST(tcpipinterval, FastUnderTrafficDoublingToTheQuietBound)
{
    struct row {
        const char *what;
        std::vector<int> traffic;
        std::vector<int> intervals;
    } rows[] = {
        {"an idle line from the start", {0, 0, 0, 0}, {256, 512, 512, 512}},
        {"traffic and then quiet", {1, 0, 0, 0, 0, 0, 0, 0, 0},
         {4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {"steady traffic", {1, 1, 1}, {4, 4, 4}},
        {"traffic after quiet", {0, 0, 1, 0}, {256, 512, 4, 8}},
    };
    for (const row &r : rows) {
        int interval = TCPIPINTERVALSTART;
        std::vector<int> seen;
        for (int t : r.traffic)
            seen.push_back(interval = tcpipinterval(interval, t));
        EXPECT_EQ(r.intervals, seen) << r.what;
    }
}

/* ---- the thread against a loopback server ---- */

struct tcpiplinktest : ::testing::Test {
    loopbackserver server;
    videomode saveddisplay;
    void SetUp() override
    {
        ASSERT_NE(0, server.port);
        ASSERT_TRUE(openresponsejob(16, 2));
        saveddisplay = displaymode;
        displaymode.width = 1000;
        displaymode.height = 800;
        job.requestedmode.width = 1000;
        job.requestedmode.height = 800;
    }
    void TearDown() override
    {
        closeinputdevices();
        freedispatchtables();
        displaymode = saveddisplay;
        closeresponsejob();
    }
    std::string device() const
    {
        return "tcpip 127.0.0.1:" + std::to_string(server.port);
    }
    /* Wakes the thread, as the timer would, until the test holds. */
    template <class F> bool wakeuntil(F holds, diaglines *diag = NULL)
    {
        for (int i = 0; i < 200; i++) {
            SetEvent(tcpipevent);
            Sleep(10);
            if (diag)
                diag->lines();
            if (holds())
                return true;
        }
        return false;
    }
    static std::string macro()
    {
        macronode *m = findmacro(".tcpipreply.");
        return m && m->value ? m->value : "(none)";
    }
};

TEST_F(tcpiplinktest, SendTextsGoOutWholeAndRepliesSetTheMacro)
{
    diaglines diag;
    ASSERT_EQ(1, setupinputdevices(device().c_str()));
    ASSERT_TRUE(server.acceptpeer());
    const char *texts[] = {"first\r\n", "second text\r\n", "third\r\n"};
    std::string want;
    for (const char *t : texts) {
        tcpiphandover(_strdup(t));
        want += t;
        EXPECT_EQ(want.substr(want.size() - strlen(t)), server.receive(strlen(t))) << t;
    }

    server.peersends("one\r\ntwo\n");
    EXPECT_TRUE(wakeuntil([] { return macro() == "two"; })) << macro();
    /* 2026-12-18: a wake that found nothing more took the first piece of a
       line as a whole line, and the rest as another. */
    server.peersends("untermi");
    for (int i = 0; i < 30; i++) {
        SetEvent(tcpipevent);
        Sleep(10);
    }
    EXPECT_EQ("two", macro()) << "the tail waits for its line feed";
    server.peersends("nated\n");
    EXPECT_TRUE(wakeuntil([] { return macro() == "unterminated"; })) << macro();
    EXPECT_FALSE(diag.has("tcpip reply: untermi"));
    std::string longline(600, 'L');
    server.peersends(longline + "\n");
    EXPECT_TRUE(wakeuntil([] { return macro() == std::string(506, 'L'); }))
        << "the macro takes the first 506 characters";
    EXPECT_TRUE(diag.has("tcpip reply: one"));
    EXPECT_TRUE(diag.has("tcpip reply: two"));

    /* The server closes: one line, and SEND texts are still taken. */
    shutdown(server.peer, SD_SEND);
    EXPECT_TRUE(wakeuntil([&] { return diag.has("tcpip server closed the connection"); }, &diag));
    tcpiphandover(_strdup("after close\r\n"));
    EXPECT_EQ("after close\r\n", server.receive(13));
    for (int i = 0; i < 20; i++) {
        SetEvent(tcpipevent);
        Sleep(5);
    }
    int closed = 0;
    for (const std::string &l : diag.lines())
        closed += l == "tcpip server closed the connection";
    EXPECT_EQ(1, closed) << "the closed connection is reported once and not read again";
}

TEST_F(tcpiplinktest, PastTheItemsLimitLinesAreCounted)
{
    diaglines diag;
    ASSERT_EQ(1, setupinputdevices(device().c_str()));
    ASSERT_TRUE(server.acceptpeer());
    job.itemnumber = 7;
    tcpipnextitem();
    std::string burst;
    for (int i = 1; i <= TCPIPITEMLINES + 50; i++)
        burst += "line " + std::to_string(i) + "\n";
    server.peersends(burst);
    std::string last = "line " + std::to_string(TCPIPITEMLINES + 50);
    EXPECT_TRUE(wakeuntil([&] { return macro() == last; })) << macro();
    job.itemnumber = 8;
    tcpipnextitem();
    server.peersends("next item\n");
    EXPECT_TRUE(wakeuntil([] { return macro() == "next item"; })) << macro();
    std::vector<std::string> lines = diag.lines();
    int written = 0;
    for (const std::string &l : lines)
        written += l.compare(0, 13, "tcpip reply: ") == 0;
    EXPECT_EQ(TCPIPITEMLINES + 1, written) << "the item's first lines and the next item's";
    EXPECT_TRUE(diag.has("tcpip reply: line " + std::to_string(TCPIPITEMLINES)));
    EXPECT_FALSE(diag.has("tcpip reply: line " + std::to_string(TCPIPITEMLINES + 1)));
    EXPECT_TRUE(diag.has("tcpip replies of item 7: 50 more lines counted, not written"));
    EXPECT_TRUE(diag.has("tcpip reply: next item"));
}

/* The job's release stops the thread before it frees the macros: a
   server that keeps replying no longer reaches them. */
TEST(tcpipjob, TheReleaseStopsTheThreadFirst)
{
    loopbackserver server;
    ASSERT_NE(0, server.port);
    jobfolder f("tcpipjob");
    writefile(f.path("items.itm"), "<INPUTDEVICE tcpip 127.0.0.1:" + std::to_string(server.port)
                                       + ">\r\n1 \"one\";\r\n");
    ASSERT_EQ(1, openjob("items.itm", 0, "", "items.rtf"));
    ASSERT_TRUE(server.acceptpeer());
    server.peersends("first\n");
    for (int i = 0; i < 200 && !findmacro(".tcpipreply."); i++) {
        SetEvent(tcpipevent);
        Sleep(10);
    }
    ASSERT_TRUE(findmacro(".tcpipreply.") != NULL);
    releasejob();
    EXPECT_TRUE(job.macrolist == NULL);
    for (int i = 0; i < 30; i++) {
        server.peersends("after the release\n");
        SetEvent(tcpipevent);
        Sleep(10);
    }
    EXPECT_TRUE(job.macrolist == NULL) << "a reply after the release made a macro";
    closeinputdevices();
}

/* A name server that does not answer: the device's stop does not wait for
   it, and never has to terminate the thread. */
static HANDLE resolverrelease, resolverreturned;

static int WSAAPI stalledresolver(const char *, const char *, const struct addrinfo *,
                                  struct addrinfo **list)
{
    *list = NULL;
    WaitForSingleObject(resolverrelease, 10000);
    SetEvent(resolverreturned);
    return WSAHOST_NOT_FOUND;
}

TEST_F(tcpiplinktest, AStalledNameDoesNotHoldTheStop)
{
    diaglines diag;
    resolverrelease = CreateEventA(NULL, TRUE, FALSE, NULL);
    resolverreturned = CreateEventA(NULL, TRUE, FALSE, NULL);
    tcpipresolve = stalledresolver;
    ASSERT_EQ(1, setupinputdevices("tcpip stalled.example:4242"));
    Sleep(100);
    runningjob();
    stopinputthreads();
    EXPECT_FALSE(diag.has("Wait for tcpip thread to die failed"));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(resolverreturned, 0))
        << "the stop came before the name server answered";
    SetEvent(resolverrelease);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(resolverreturned, 5000));
    Sleep(50);
    tcpipresolve = getaddrinfo;
    boxrecorder boxes;
    showerror();
    EXPECT_TRUE(boxes.boxes.empty()) << "a stopped device reports no failed resolution";
    CloseHandle(resolverrelease);
    CloseHandle(resolverreturned);
}

TEST_F(tcpiplinktest, ARefusedConnectionIsAnError)
{
    server.stoplistening();
    ASSERT_EQ(1, setupinputdevices(device().c_str()));
    runningjob();
    boxrecorder boxes;
    for (int i = 0; i < 500 && boxes.boxes.empty(); i++) {
        Sleep(10);
        showerror();
    }
    EXPECT_EQ("Fatal error: unable to connect to the tcpip server.", recordedtexts(boxes));
    EXPECT_EQ(js_finished, (int)job.jobstatus) << "the error ends the job";
}
