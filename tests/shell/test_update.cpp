/*
 * The update check's pieces: the reply rules, the request and its run-mode
 * letters (settings in the real Wine registry), the FILETIME conversion and
 * the order of the time stamp's sources; the message hand-over to the
 * diagnostics list.
 */
#include "shell/monitor.h"
#include "shell/update.h"
#include "shell/about.h"
#include "shell/registry.h"
#include "shell/rundlg.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "common/msgbox.h"
#include "shell/job/runjob.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

// Drives the update check piece by piece without a network: reading a reply, building the request,
// choosing the install time stamp and passing the message to the diagnostics list. Most pieces
// read globals, function pointers or registry settings, so the tests save or clear these first and
// restore them afterwards, partly through savedsetting. The time stamp sources are replaced by
// functions that return set values and note that they were called. A version message waits in
// versionmessage until a list box exists, and is then shown once.
TEST(update, replies)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    struct {
        std::string reply;
        int verdict;
        std::string answer;
    } cases[] = {
        {ok + "6.3.5.2 is out: new fonts\n", vr_differs, "6.3.5.2 is out: new fonts"},
        {ok + "VORN v6.3.5.2 released 17 December\n", vr_differs,
         "VORN v6.3.5.2 released 17 December"},
        {ok + "6.3.4.9 is older\n", vr_differs, "6.3.4.9 is older"},
        {ok + "6.3.5.1 current\n", vr_current, ""},
        /* the answer is the line of the last ".", read from its first "." */
        {ok + "6.3.5.2 first\nthen 6.3.5.1 is it.\n", vr_current, ""},
        {ok + "6.3.5.1 current\nsee 6.3.5.2 too.\n", vr_differs, "see 6.3.5.2 too."},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\n6.3.5.2 new\n", vr_refused, ""},
        {"no dots in this reply\n", vr_refused, ""},
        {ok + "6.3.5.2 new", vr_refused, ""},              /* no line feed after */
        {"6.3.5.2 new\n", vr_refused, ""},                 /* none before the line */
        {ok + "latest:6.3.5.2\n", vr_refused, ""},         /* no blank after the token */
        {ok + "12.0 ok\n", vr_differs, "12.0 ok"},
    };
    for (auto &c : cases) {
        char answer[ANSWERLEN] = "";
        EXPECT_EQ(c.verdict, parseversionreply(c.reply.data(), c.reply.size(), answer)) << c.reply;
        // The text is checked for vr_differs alone; what the buffer holds after the other verdicts
        // is not laid down here.
        if (c.verdict == vr_differs) {
            EXPECT_EQ(c.answer, answer) << c.reply;
        }
    }
}

TEST(update, oversizedrepliesandlonglines)
{
    // The x's alone fill MAXREPLY, so the reply is over the limit. Its last line is well formed
    // and would otherwise give vr_differs, so the refusal comes from the size.
    std::string big = "HTTP/1.1 200 OK\r\n\r\n" + std::string(MAXREPLY, 'x') + "\n6.3.5.2 y\n";
    char answer[ANSWERLEN];
    EXPECT_EQ(vr_refused, parseversionreply(big.data(), big.size(), answer));

    /* A long answer line is published as far as the message holds. */
    std::string longline = "6.3.5.2 " + std::string(700, 'z');
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n" + longline + "\n";
    ASSERT_EQ(vr_differs, parseversionreply(reply.data(), reply.size(), answer));
    // The line is 708 characters long; at most ANSWERLEN - 1 of them fit, with the last byte kept
    // for the terminating zero.
    EXPECT_EQ(longline.substr(0, ANSWERLEN - 1), answer);
}

/* Settings the letters read, saved and put back around each case. */
struct savedsetting {
    // Reads the old value before deleting it, so the test starts with the setting absent. The
    // pointer is kept, not the text, so path must outlive the object.
    explicit savedsetting(const char *path) : path(path)
    {
        had = getregstring(NULL, path, value) != 0;
        clear();
    }
    // Clears first, so a setting that was absent before ends absent again, whatever the test
    // wrote.
    ~savedsetting()
    {
        clear();
        if (had)
            setregstring(NULL, path, value);
    }
    // Each setting is a key of its own, so deleting the key removes it. The result is ignored
    // because the key may already be gone.
    void clear() { RegDeleteKeyA(HKEY_CURRENT_USER, path); }
    void set(const char *text) { setregstring(NULL, path, text); }
    const char *path;
    // Holds the old text only when had is true.
    char value[REGVALUELEN];
    bool had;
};

TEST(update, runmodeletters)
{
    savedsetting box(UNICODEBOXKEY), prompt(UNICODEPROMPTKEY), relaxed(RELAXEDRTKEY);
    // The order here must match the indexes used to restore the values at the end of the test.
    int saved[] = {automode, ezmode, used3d, unicodeoption, secondarydisplay};
    LONG savedmonitor = monitorready;
    char *savedrun = runfileoverride;
    char runfile[] = "items.itm";

    struct {
        const char *name;
        void (*setup)(void);
        // The letters come in a fixed order. "A3U8RX8NM" is A for automode, 3 for Direct3D, U for
        // Unicode, 8 for the prompt setting, R for the item file, X8 for RelaxedRT with its value,
        // N for the monitor and M for the second display. The prompt setting adds 8 even when it
        // is "0", while the Unicode box set to "0" adds nothing.
        const char *letters;
    } cases[] = {
        {"none", [] {}, ""},
        {"automode", [] { automode = 1; }, "A"},
        {"EZ mode", [] { ezmode = 1; }, "E"},
        {"auto beats EZ", [] { automode = ezmode = 1; }, "A"},
        {"Direct3D", [] { used3d = 1; }, "3"},
        {"-unicode", [] { unicodeoption = 1; }, "U"},
        {"Unicode box 1", [] { setregstring(NULL, UNICODEBOXKEY, "1"); }, "U"},
        {"Unicode box 0", [] { setregstring(NULL, UNICODEBOXKEY, "0"); }, ""},
        {"Unicode prompt", [] { setregstring(NULL, UNICODEPROMPTKEY, "0"); }, "8"},
        {"RelaxedRT", [] { setregstring(NULL, RELAXEDRTKEY, "4"); }, "X4"},
        {"monitor", [] { monitorready = 1; }, "N"},
        {"secondary", [] { secondarydisplay = 1; }, "M"},
        {"all", [] {
             automode = used3d = unicodeoption = secondarydisplay = 1;
             monitorready = 1;
             setregstring(NULL, UNICODEPROMPTKEY, "2");
             setregstring(NULL, RELAXEDRTKEY, "8");
         }, "A3U8RX8NM"},
    };
    for (auto &c : cases) {
        // Everything the letters depend on is cleared before setup runs, so a row shows just what
        // it sets itself.
        automode = ezmode = used3d = unicodeoption = secondarydisplay = 0;
        monitorready = 0;
        runfileoverride = NULL;
        box.clear(), prompt.clear(), relaxed.clear();
        c.setup();
        // The setups are plain function pointers, so their lambdas cannot capture the local
        // runfile; this row's item file is set here instead.
        if (std::string(c.name) == "all")
            runfileoverride = runfile;
        char letters[64];
        versionletters(letters, sizeof letters);
        EXPECT_STREQ(c.letters, letters) << c.name;
    }
    automode = saved[0], ezmode = saved[1], used3d = saved[2], unicodeoption = saved[3];
    secondarydisplay = saved[4];
    monitorready = savedmonitor;
    runfileoverride = savedrun;
}

TEST(update, request)
{
    char out[1024];
    int n = buildversionrequest(out, sizeof out, "127.0.0.2", "A3U", "10.0.19041", "LABPC",
                                1273299999LL);
    const std::string want =
        "GET /cgi-bin/vorngetversion HTTP/1.1\r\nHost: 127.0.0.2:80\r\n"
        "User-Agent: Mozilla/5.0 VORN/6.3.5.1 A3U Windows/10.0.19041 (LABPC/1273299999)\r\n"
        "Content-Type: text/html\r\nConnection: close\r\n\r\n";
    // The return value is the length without the terminating zero.
    EXPECT_EQ(want, std::string(out));
    EXPECT_EQ((int)want.size(), n);
    // 40 bytes cannot hold the request; the result must be -1, not the length of a cut one.
    EXPECT_EQ(-1, buildversionrequest(out, 40, "127.0.0.2", "", "10.0", "PC", 1));
}

TEST(update, filetimes)
{
    struct {
        // Counts of 100 ns since 1601. 132223104000000000 / 10000000 is 13222310400 seconds; less
        // the 11644473600 seconds from 1601 to 1970 that leaves 1577836800.
        unsigned long long filetime;
        long long seconds;
    } cases[] = {
        {116444736000000000ULL, 0},
        {132223104000000000ULL, 1577836800LL},      /* 2020-01-01 */
        {132223104009999999ULL, 1577836800LL},      /* parts of a second drop */
        {(1273299354ULL + 11644473600ULL) * 10000000ULL, 1273299354LL},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.seconds, filetimetounix(c.filetime)) << c.filetime;
}

static long long sourcevalues[5];
// One bit per source, so the sum tells which were asked: 1 means the setting alone, 31 all five.
static int sourcecalls;
static long long source0(void) { sourcecalls |= 1; return sourcevalues[0]; }
static long long source1(void) { sourcecalls |= 2; return sourcevalues[1]; }
static long long source2(void) { sourcecalls |= 4; return sourcevalues[2]; }
static long long source3(void) { sourcecalls |= 8; return sourcevalues[3]; }
static long long source4(void) { sourcecalls |= 16; return sourcevalues[4]; }

TEST(update, timestampsources)
{
    // The order is the order of preference: stored setting, folder, install time, install date,
    // now.
    const stampsources sources = {source0, source1, source2, source3, source4};
    const long long bad = UNUSABLEINSTALLDATE;
    struct {
        long long key, folder, installtime, installdate, now;
        // The first source that is not 0 wins. The unusable date from either install source leads
        // straight to now: with installtime bad the result is 9, although installdate offers 8.
        long long stamp;
        int store;
    } cases[] = {
        {5, 6, 7, 8, 9, 5, 0},              /* the setting wins and is not rewritten */
        {bad, 6, 7, 8, 9, bad, 0},          /* even the unusable date, once stored */
        {0, 6, 7, 8, 9, 6, 1},
        {0, 0, 7, 8, 9, 7, 1},
        {0, 0, 0, 8, 9, 8, 1},
        {0, 0, 0, 0, 9, 9, 1},
        {0, 0, bad, 8, 9, 9, 1},            /* the unusable install date: now */
        {0, 0, 0, bad, 9, 9, 1},
    };
    for (auto &c : cases) {
        long long v[5] = {c.key, c.folder, c.installtime, c.installdate, c.now};
        memcpy(sourcevalues, v, sizeof v);
        sourcecalls = 0;
        // Neither 0 nor 1, so a call that fails to write store is noticed.
        int store = -1;
        EXPECT_EQ(c.stamp, installtimestamp(&sources, &store)) << c.key << " " << c.folder;
        EXPECT_EQ(c.store, store);
    }
    /* With the setting present nothing else is asked. */
    long long v[5] = {5, 6, 7, 8, 9};
    memcpy(sourcevalues, v, sizeof v);
    sourcecalls = 0;
    int store;
    installtimestamp(&sources, &store);
    EXPECT_EQ(1, sourcecalls);
}

static int boxesshown;
// Returns at once, so a box shown by mistake is counted and does not hold up the test run.
static int WINAPI countbox(HWND, LPCWSTR, LPCWSTR, UINT)
{
    boxesshown++;
    return IDOK;
}

/* The check runs beside the subject's screen: a time stamp it cannot
   write is told to the debugger, never in a box.  A key under a volatile
   key cannot be made lasting, so the write fails. */
TEST(update, timestampwritefailureshowsnobox)
{
    const char *parent = "SOFTWARE\\VORN\\TestVolatile";
    HKEY key;
    DWORD disposition;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, parent, 0, NULL,
                                             REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                                             &disposition));
    // Closing the handle does not remove the key; a volatile key stays until its hive is unloaded,
    // so the write below still finds it as parent.
    RegCloseKey(key);
    int (WINAPI *saved)(HWND, LPCWSTR, LPCWSTR, UINT) = msgboxshow;
    msgboxshow = countbox;
    boxesshown = 0;
    EXPECT_EQ(0, storetimestamp("SOFTWARE\\VORN\\TestVolatile\\Timestamp", 1700000000));
    EXPECT_EQ(0, boxesshown);
    /* where it can be written, it is, as "%lld" */
    EXPECT_EQ(1, storetimestamp("SOFTWARE\\VORN\\TestStamp", 12345678901LL));
    char text[REGVALUELEN];
    EXPECT_TRUE(getregstring(NULL, "SOFTWARE\\VORN\\TestStamp", text));
    EXPECT_STREQ("12345678901", text);
    EXPECT_EQ(0, boxesshown);
    msgboxshow = saved;
    RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\VORN\\TestStamp");
    // RegCreateKeyExA opens an existing key and ignores the volatile option, so the key must not
    // be left behind for a later run.
    RegDeleteKeyA(HKEY_CURRENT_USER, parent);
}

TEST(update, messagegoestothelistonce)
{
    // Takes and frees any message left by earlier code, so that the pointer is not overwritten
    // while it still owns memory.
    free(takeversionmessage());
    versionmessage = _strdup("6.3.5.2 is out");
    {
        HWND saved = diaglistbox;
        // With no list box the call must neither drop the message nor free it; the text has to
        // turn up in the list below.
        diaglistbox = NULL;
        showversionmessage();           /* no list: the message waits */
        diaglistbox = saved;
    }
    diaglines diag;
    showversionmessage();
    // The second call must find no message. If the first had not cleared it, the list would hold
    // four lines instead of two.
    showversionmessage();
    std::vector<std::string> want = {"6.3.5.2 is out", "See Help / About for more information."};
    EXPECT_EQ(want, diag.lines());
    EXPECT_EQ(nullptr, versionmessage);
}

TEST(update, noserversetnocheck)
{
    // The constructor removes the setting, so the first call sees no server at all. The second
    // sees a value with a blank in it, which must be turned down as well.
    savedsetting server(UPDATESERVERKEY);
    EXPECT_EQ(nullptr, startupdatecheck());
    server.set("two words");
    EXPECT_EQ(nullptr, startupdatecheck());
}
