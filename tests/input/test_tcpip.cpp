/*
 * The tcpip input device: the argument's host and port forms, the cutting
 * of received bytes into lines (segments, CR LF, long lines, floods), the
 * position numbers of a reply, the wake interval, one reply line's macro
 * and 2D hit, and the device's thread against a loopback server in this
 * process: SEND texts arrive whole and in order, replies reach the macro,
 * and a server that closes stops the reading but not the sending.  Marked
 * position lines hitting the 2D regions are tested end to end
 * (tests/e2e/test_tcpip.sh).
 *
 * Test thread, plus the device's own thread in the loopback tests.
 */
#include "tests/shell/job/jobtesting.h"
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
#include <gtest/gtest.h>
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

static void collect(char *line, void *context)
{
    ((std::vector<std::string> *)context)->push_back(line);
}

/* Feeds passes to a line buffer: each pass's bytes, then the cut, which
   flushes the tail when the pass brought nothing. */
static std::vector<std::string> cut(const std::vector<std::string> &passes)
{
    tcpiplines lines;
    EXPECT_TRUE(tcpiplinesopen(&lines));
    std::vector<std::string> out;
    for (const std::string &pass : passes) {
        EXPECT_LE(lines.len + (int)pass.size(), lines.capacity);
        memcpy(lines.data + lines.len, pass.data(), pass.size());
        lines.len += (int)pass.size();
        tcpipcutlines(&lines, pass.empty(), collect, &out);
        EXPECT_LE(lines.len, TCPIPLINEMAX) << "the kept tail is bounded";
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
        {"an unterminated tail waits for a quiet pass", {"tail", "", ""}, {"tail"}},
        {"a tail joined by the next pass", {"par", "tial\nnext", ""}, {"partial", "next"}},
        {"a 600-character line stays whole", {long600 + "\n"}, {long600}},
        {"empty lines count", {"\n\r\n"}, {"", ""}},
        {"a NUL ends what is handled of a line", {std::string("ab\0cd\n", 6)}, {"ab"}},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.lines, cut(r.passes)) << r.what;
}

TEST(tcpiplines, AFloodIsHandledInBoundedLines)
{
    diaglines diag;
    /* 1 MB without a line feed, in passes of the most one wake reads,
       then a line feed and a normal line. */
    std::vector<std::string> passes(16, std::string(TCPIPPASSMAX, 'f'));
    passes.push_back("end of flood\nnormal\n");
    std::vector<std::string> lines = cut(passes);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(TCPIPLINEMAX, 'f'), lines[0]) << "the long line is cut at its bound";
    EXPECT_EQ("normal", lines[1]) << "the rest of the long line is dropped";
    int said = 0;
    for (const std::string &l : diag.lines())
        said += l == "tcpip reply longer than 8192 bytes, the rest of it is dropped";
    EXPECT_EQ(1, said);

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
    server.peersends("unterminated");
    EXPECT_TRUE(wakeuntil([] { return macro() == "unterminated"; })) << macro();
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
