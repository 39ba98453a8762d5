/*
 * The remote monitor link against loopback listeners in this process: the
 * Monitor_Address forms and their boxes, the connection and the
 * Retry/Cancel box, diagnostics lines as ESC "<op>" messages that stay
 * whole when several threads send, a monitor that closes (one "### Send
 * to" line) or stops reading (lines lost and counted, the link kept), and
 * the splitting of what the monitor answers.
 *
 * Test thread, plus the sender threads of the concurrency test.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/loopback.h"
#include "common/errtext.h"
#include "common/hostcache.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/registry.h"

#include <winsock2.h>
#include <gtest/gtest.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Fixture that gives each test its own loopback listener. The monitor link itself is not part of
// the fixture but state of the process, so TearDown has to close it and clear monitorready, or the
// next test would begin with this one's link.
struct monitortest : ::testing::Test {
    loopbackserver server;
    int port = 0;
    void SetUp() override
    {
        ASSERT_NE(0, server.port);
        port = server.port;
    }
    void TearDown() override
    {
        closemonitor();
        monitorready = 0;
    }
    // Builds a setting from the four address bytes, the port and the disabled flag, separated by
    // blanks: port 5000 gives "127 0 0 1 5000 0". A disabled flag of 1 gives no monitor and no
    // box.
    std::string setting(int p, int disabled = 0)
    {
        char text[64];
        snprintf(text, sizeof text, "127 0 0 1 %d %d", p, disabled);
        return text;
    }
    // One thread can play both ends because a listening socket completes the connection before
    // accept is called. So connectmonitor returns connected first, and acceptpeer then picks up
    // the waiting peer.
    void connectpeer()
    {
        connectmonitor(setting(port).c_str());
        ASSERT_TRUE(monitorconnected());
        ASSERT_TRUE(server.acceptpeer());
    }
    std::string receive(size_t want, int ms = 5000)
    {
        return server.receive(want, ms);
    }
    // Counts the lines that begin with prefix; compare gives 0 for these, and each true result
    // adds 1. A line shorter than the prefix does not count.
    static int count(diaglines &diag, const std::string &prefix)
    {
        int n = 0;
        for (const std::string &l : diag.lines())
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    std::string sendtoline(void)
    {
        char text[128];
        snprintf(text, sizeof text, "### Send to %s:%d failed ", hostname(htonl(INADDR_LOOPBACK)),
                 port);
        return text;
    }
};

TEST_F(monitortest, SettingsGiveTheirBoxesOrNoMonitor)
{
    char key[REGPATHLEN];
    ristelkeyname(rk_monitoraddress, key, sizeof key);
    // Port 80 appears twice: with flag 0 it gives the port box, with flag 1 nothing, so a disabled
    // monitor's port raises no complaint. The value that ends after the port lacks its flag and is
    // rejected as a whole.
    struct row {
        std::string value, box;
    } rows[] = {
        {"127 0 0 1 80 0", "Invalid port 80, < 1024 is reserved, > 65535 is invalid"},
        {"127 0 0 1 65536 0", "Invalid port 65536, < 1024 is reserved, > 65535 is invalid"},
        {"127 0 0 1 5000", std::string("Invalid value <127 0 0 1 5000> for Registry Key <") + key + ">"},
        {"", std::string("Invalid value <> for Registry Key <") + key + ">"},
        {"300 0 0 1 5000 0", "Invalid Internet address <300.0.0.1>"},
        {"127 0 0 1 80 1", ""},
        {setting(port, 1), ""},
    };
    for (const row &r : rows) {
        boxrecorder boxes;
        // Cleared for each row so that the 0 expected below tells that this row's call made no
        // attempt. After an attempt that failed it would be 1, as the unreachable monitor test
        // expects.
        monitorready = 0;
        connectmonitor(r.value.c_str());
        EXPECT_EQ(r.box, recordedtexts(boxes)) << r.value;
        if (!boxes.boxes.empty()) {
            EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
        }
        EXPECT_FALSE(monitorconnected()) << r.value;
        EXPECT_EQ(0, (int)monitorready) << "no attempt: " << r.value;
    }
}

TEST_F(monitortest, AnUnreachableMonitorAsksRetryOrCancel)
{
    // The port number stays known but nothing listens on it, so the connection is refused, which
    // gives the WSAECONNREFUSED text expected below.
    server.stoplistening();
    boxrecorder boxes(IDCANCEL);
    connectmonitor(setting(port).c_str());
    ASSERT_EQ(1u, boxes.boxes.size());
    char want[256];
    snprintf(want, sizeof want, "Connect to %s:%d failed %s", hostname(htonl(INADDR_LOOPBACK)),
             port, winsockerror(WSAECONNREFUSED));
    EXPECT_EQ(want, recordedtext(boxes.boxes[0]));
    EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
    // The style also holds icon and default button bits; the mask leaves just the set of buttons
    // to compare.
    EXPECT_EQ((UINT)MB_RETRYCANCEL, boxes.boxes[0].style & MB_TYPEMASK);
    EXPECT_FALSE(monitorconnected());
    EXPECT_EQ(1, (int)monitorready) << "the attempt has ended";
    diaglines diag;
    diaglog("after cancel");
    EXPECT_EQ(1u, boxes.boxes.size()) << "no box again after Cancel";
}

TEST_F(monitortest, DiagnosticsLinesGoOutAsOpMessages)
{
    diaglines diag;
    connectpeer();
    diaglog("first line");
    diaglog("second %d", 2);
    // Messages have no end mark or newline: each runs up to the next escape. Both lines therefore
    // stand directly one after the other.
    std::string want = "\33<op>first line\33<op>second 2";
    EXPECT_EQ(want, receive(want.size()));
    // sendmonitor puts its <op> in front even of text that begins with an escape of its own, while
    // sendmonitormessage sends its 7 bytes as they are.
    const char clear[] = "\33<op>\33<clear>";
    sendmonitor("\33<clear>");
    EXPECT_EQ(clear, receive(strlen(clear)));
    EXPECT_EQ(1, sendmonitormessage("\33<bell>", 7));
    EXPECT_EQ("\33<bell>", receive(7));
}

struct senderargs {
    int thread;
    int count;
};

// Each line is a "T<thread>-<i>:" head filled up to 699 characters with the thread's own letter:
// thread 2 fills with 'c'. For T0-0 the head takes 5 characters and the fill 694.
static unsigned __stdcall sender(void *argument)
{
    senderargs *a = (senderargs *)argument;
    for (int i = 0; i < a->count; i++) {
        /* long enough that a message mixed with another shows */
        char line[700];
        int n = snprintf(line, sizeof line, "T%d-%d:", a->thread, i);
        memset(line + n, 'a' + a->thread, sizeof line - 1 - (size_t)n);
        line[sizeof line - 1] = 0;
        // Odd lines go straight to the monitor and even ones through the diagnostics log, so both
        // ways in compete with each other and must still keep one thread's lines in order.
        if (i % 2)
            sendmonitor(line);
        else
            diaglog("%s", line);
    }
    return 0;
}

TEST_F(monitortest, MessagesFromSeveralThreadsStayWhole)
{
    connectpeer();
    enum { THREADS = 4, EACH = 300 };
    senderargs args[THREADS];
    HANDLE threads[THREADS];
    for (int t = 0; t < THREADS; t++) {
        args[t] = {t, EACH};
        threads[t] = (HANDLE)_beginthreadex(NULL, 0, sender, &args[t], 0, NULL);
        ASSERT_NE(nullptr, threads[t]);
    }
    // Reads 4 * 300 * 704 = 844800 bytes, 5 for the <op> escape and 699 for the text of each
    // message. Reading comes before the wait for the threads, so the socket is drained while they
    // are still sending.
    std::string got = receive((size_t)THREADS * EACH * (5 + 699), 20000);
    WaitForMultipleObjects(THREADS, threads, TRUE, 10000);
    for (HANDLE h : threads)
        CloseHandle(h);
    ASSERT_EQ(0u, got.find("\33<op>"));
    std::vector<int> next(THREADS, 0);
    size_t at = 0;
    int messages = 0;
    while (at < got.size()) {
        ASSERT_EQ(0, got.compare(at, 5, "\33<op>")) << "at byte " << at;
        size_t end = got.find('\33', at + 5);
        std::string body = got.substr(at + 5, (end == std::string::npos ? got.size() : end) - at - 5);
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(body.c_str(), "T%d-%d:", &t, &i)) << body.substr(0, 20);
        ASSERT_TRUE(t >= 0 && t < THREADS);
        // Threads may interleave freely, so the order is followed per thread: after T1-4 the next
        // message from thread 1 must be T1-5, whatever the others sent between.
        EXPECT_EQ(next[t], i) << "each thread's messages in order";
        next[t] = i + 1;
        EXPECT_EQ(699u, body.size()) << "message T" << t << "-" << i << " whole";
        // Everything after the colon must be the same letter as the first one there; a piece of
        // another thread's message would bring in a different letter.
        EXPECT_EQ(std::string::npos, body.find_first_not_of(body.substr(body.find(':') + 1, 1),
                                                            body.find(':') + 1));
        messages++;
        at = end == std::string::npos ? got.size() : end;
    }
    EXPECT_EQ(THREADS * EACH, messages);
}

TEST_F(monitortest, AMonitorThatClosesGivesOneSendToLine)
{
    diaglines diag;
    connectpeer();
    closesocket(server.peer);
    server.peer = INVALID_SOCKET;
    // A send can still succeed just after the peer has closed, since the reset comes back later.
    // So lines are sent repeatedly, with pauses, until the link is seen to fail or 50 tries are
    // over.
    for (int i = 0; i < 50 && monitorconnected(); i++) {
        diaglog("line %d", i);
        Sleep(20);
    }
    EXPECT_FALSE(monitorconnected());
    for (int i = 0; i < 5; i++)
        diaglog("after %d", i);
    EXPECT_EQ(1, count(diag, sendtoline()));
    EXPECT_EQ(0, sendmonitormessage("\33<bell>", 7)) << "a failed link stays closed";
    EXPECT_EQ(1, count(diag, sendtoline()));
}

/* 2026-12-18: a send waited up to a second under the diagnostics lock,
   so a monitor that stopped reading held up every thread that logged,
   then lost the link.  Lines that find no room are now lost and counted;
   the link stays, and what the monitor reads later is whole lines in
   order, with the lost ones' count said once. */
TEST_F(monitortest, AMonitorThatStopsReadingLosesLinesNotTheLink)
{
    diaglines diag;
    connectpeer();
    /* More than the loopback's buffers (some megabytes) and the queue. */
    enum { LINES = 20000, LINELEN = 780 };
    ULONGLONG longest = 0;
    for (int i = 0; i < LINES; i++) {
        char line[LINELEN + 1];
        int n = snprintf(line, sizeof line, "L%d:", i);
        memset(line + n, 'z', (size_t)(LINELEN - n));
        line[LINELEN] = 0;
        ULONGLONG start = GetTickCount64();
        sendmonitor(line);
        ULONGLONG took = GetTickCount64() - start;
        longest = took > longest ? took : longest;
    }
    /* Measured, not asserted: the longest a sender was held. */
    RecordProperty("longestsendms", (int)longest);
    EXPECT_TRUE(monitorconnected()) << "a slow monitor keeps its link";
    // Has the count of lost lines reported now, so that the report can be looked for in the
    // diagnostics directly below.
    flushmonitorlosses();
    std::string prefix = "### Remote monitor " + std::string(hostname(htonl(INADDR_LOOPBACK)))
                         + ":" + std::to_string(port) + " did not keep up: ";
    std::vector<std::string> reports;
    for (const std::string &l : diag.lines())
        if (l.compare(0, prefix.size(), prefix) == 0)
            reports.push_back(l.substr(prefix.size()));
    ASSERT_EQ(1u, reports.size()) << "said once";
    long lost = atol(reports[0].c_str());
    EXPECT_EQ(reports[0], std::to_string(lost) + " diagnostics lines not sent");
    // With no line lost the buffers never filled, and the test would have shown nothing about a
    // stalled monitor.
    ASSERT_GT(lost, 0);
    ASSERT_LT(lost, (long)LINES);
    /* The monitor reads again: every line not counted as lost comes, whole
       and in order. */
    std::string got = receive((size_t)(LINES - lost) * (5 + LINELEN), 20000);
    int received = 0, last = -1;
    bool reportsent = false;
    size_t at = 0;
    while (at < got.size()) {
        ASSERT_EQ(0, got.compare(at, 5, "\33<op>")) << "at byte " << at;
        size_t end = got.find('\33', at + 5);
        std::string body = got.substr(at + 5, (end == std::string::npos ? got.size() : end) - at - 5);
        at = end == std::string::npos ? got.size() : end;
        int i = -1;
        // The loss report is accepted just as the last message read; anywhere earlier it fails the
        // "L%d:" scan below.
        if (body == prefix + reports[0] && at == got.size()) {
            reportsent = true;  /* it went out when the queue had room */
            continue;
        }
        ASSERT_EQ(1, sscanf(body.c_str(), "L%d:", &i)) << body.substr(0, 20);
        // Greater, not the next number, because lost lines leave gaps.
        EXPECT_GT(i, last) << "in order";
        EXPECT_EQ((size_t)LINELEN, body.size()) << "line " << i << " whole";
        last = i;
        received++;
    }
    EXPECT_EQ(LINES, received + lost) << "every line arrived or was counted";
    EXPECT_EQ(0, count(diag, sendtoline())) << "no send failed";
    /* The link goes on once the monitor reads again. */
    diaglog("after the stall");
    std::string after = "\33<op>after the stall";
    std::string report = "\33<op>" + prefix + reports[0];
    // If the report is still ahead of the line, these bytes are merely the report's beginning.
    // Reading report.size() more then completes both, as the two lengths add up to report plus
    // line.
    std::string tail = receive(after.size());
    if (!reportsent && tail != after)
        tail += receive(report.size());
    EXPECT_TRUE(tail == after || (!reportsent && tail == report + after)) << tail;
}

static std::vector<int> answers;
// The callback receives nothing but the answer, so the answers gather in a static vector, which
// each row must clear first.
static void recordanswer(int a)
{
    answers.push_back(a);
}

TEST_F(monitortest, AnswersAreSplitAtEachEscape)
{
    connectpeer();
    std::string host = hostname(htonl(INADDR_LOOPBACK));
    std::string from = host + ":" + std::to_string(port);
    // Longer than MONITORREADLEN and without a closing '>', so it is reported and used up, whereas
    // a short unfinished escape is kept for more data.
    std::string garbage = "\33<" + std::string(MONITORREADLEN, 'g');
    // The used count shows what is left over: in the row ending in "<ntnn", the complete answer
    // takes 9 bytes and the 6 of the unfinished one remain. Data that does not begin with an
    // escape is one unknown packet, and the answer inside "hello..." is not given.
    struct row {
        std::string data;
        std::vector<int> answers;
        std::vector<std::string> lines;
        size_t used;            /* the rest waits for the next receive */
    } rows[] = {
        {"\33<ntnaff>", {1}, {}, 9},
        {"\33<ntnaff>\33<ntnneg>", {1, -1}, {}, 18},
        {"\33<ntnneg>\33<ntnaff>\33<ntnaff>", {-1, 1, 1}, {}, 27},
        {"\33<ntnaff>\33\33<ntnneg>", {1}, {}, 19},
        {"\33<ntnaff> and more", {1}, {}, 18},
        {"\33<what>\33<ntnneg>", {-1}, {"### Unknown escape code from " + from + " \"<what>\""}, 16},
        {"hello\33<ntnaff>", {}, {"### Unknown packet from " + from + ", \"hello\33<ntnaff>\""}, 14},
        /* 2026-12-18: an answer split over two receives was read as two
           unknown packets, and the question waited for ever. */
        {"\33", {}, {}, 0},
        {"\33<ntn", {}, {}, 0},
        {"\33<ntnaff>\33<ntnn", {1}, {}, 9},
        {"\33<ntnaff>\33", {1}, {}, 9},
        {garbage, {}, {"### Unknown escape code from " + from + " \"" + garbage.substr(1) + "\""},
         garbage.size()},
    };
    for (const row &r : rows) {
        diaglines diag;
        answers.clear();
        int used = monitoranswers(r.data.c_str(), (int)r.data.size(), recordanswer);
        // The label leaves out the leading escape; substr(1) would throw on empty data, so a row
        // needs at least one byte.
        EXPECT_EQ(r.answers, answers) << r.data.substr(1, 40);
        EXPECT_EQ(r.lines, diag.lines()) << r.data.substr(1, 40);
        EXPECT_EQ((int)r.used, used) << r.data.substr(1, 40);
    }
}
