/*
 * Digital I/O cards: where the card is set (PIO_Address), the library
 * stubs bound and unbound, the DriverLINX request bytes, what each output
 * function writes on each route, the edge rule, the polling FIFO, and the
 * card's set-up and input thread.
 *
 * The routes are exercised through the stand-in libraries beside the test
 * program (tools/diostand), loaded by name as the program loads the real
 * ones; their shared state, mapped here too, gives the input lines and the
 * log of calls.  The unbound cases point the program's library loader at
 * nothing.  Test thread only, apart from the card's thread.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tools/diostand/diostate.h"
#include "input/dio.h"
#include "input/diocard.h"
#include "input/diooutput.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "input/responses.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/registry.h"
#include "shell/diag.h"
#include "common/tables.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

/* ---- the stand-ins' state and log ---- */

static diostate *standins(void)
{
    // The pointer is kept in a function static, so the first successful open serves the whole run.
    // While it is still null, a later call tries again.
    static diostate *state;
    if (!state) {
        char folder[MAX_PATH];
        // The module path of the running program is cut at its last backslash, which leaves the
        // folder that holds the libraries, since they lie beside the program.
        GetModuleFileNameA(NULL, folder, sizeof folder);
        *strrchr(folder, '\\') = 0;
        state = opendiostate(NULL, folder, 1);
    }
    return state;
}

// Equality compares the argument vectors too, and so their lengths. An expected call must
// therefore list as many arguments as argcount gives for its kind.
struct call {
    int kind;
    std::vector<LONG> args;
    bool operator==(const call &o) const { return kind == o.kind && args == o.args; }
};

// GoogleTest prints through this operator when a comparison fails, so a mismatch reads as a name
// with its arguments in brackets instead of raw bytes.
static std::ostream &operator<<(std::ostream &out, const call &c)
{
    out << diocallname(c.kind) << "(";
    for (size_t i = 0; i < c.args.size(); i++)
        out << (i ? "," : "") << c.args[i];
    return out << ")";
}

/* The calls logged since mark, each with its first n arguments, where n
   is what the call's log holds. */
static std::vector<call> callssince(LONG mark)
{
    // The table is indexed by the sc_ call codes, so its order must follow theirs. A code added
    // without a count here would silently get 0, and its arguments would drop out of the
    // comparisons.
    static const int argcount[sc_count] = {0, 1, 2, 3, 3, 3, 1, 1, 2, 6, 3, 1, 2, 0, 0, 0, 2, 2};
    std::vector<call> calls;
    diostate *s = standins();
    // The logged count keeps rising while the log is a ring, so the index is reduced modulo
    // DIOLOGSIZE. Two counts DIOLOGSIZE apart share a slot, and a mark further back than that
    // would read newer entries in place of older ones.
    for (LONG i = mark; i < s->logged; i++) {
        const diologentry *e = &s->log[(unsigned long)i % DIOLOGSIZE];
        call c = {(int)e->call, {}};
        for (int a = 0; a < argcount[e->call]; a++)
            c.args.push_back(e->arg[a]);
        calls.push_back(c);
    }
    return calls;
}

/* DriverLINX's logged window: the window's low 32 bits. */
static LONG low32(HWND window)
{
    return (LONG)((ULONG_PTR)window & 0xFFFFFFFFu);
}

/* A box's text without the leading U+FEFF of texts that begin in ASCII. */
static std::string shown(const boxseen &box)
{
    std::wstring text = box.text;
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

/* ---- PIO_Address ---- */

struct pioaddress : ::testing::Test {
    // The key lives in the current user's real registry, so TearDown deletes it and no value is
    // carried over to the next test.
    char path[REGPATHLEN];
    void SetUp() override { ristelkeyname(rk_pioaddress, path, sizeof path); }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, path); }
    // An ASSERT inside a helper returns from the helper alone. A failed write is reported, but the
    // calling test carries on.
    void set(const char *value) { ASSERT_EQ(1, setregstring(NULL, path, value)); }
};

TEST_F(pioaddress, valuesgiveboardportandkind)
{
    // Board numbers are read as decimal for the first two kinds and as hexadecimal for
    // inpout32.dll, so 12 gives 12 but 378 gives 0x378. An input port of -1 means that none was
    // named.
    struct {
        const char *value;
        int result, board, inputport, kind;
    } cases[] = {
        {"InstaCal Board 0", 1, 0, -1, pk_instacal},
        {"InstaCal Board 12", 1, 12, -1, pk_instacal},
        {"DriverLINX Device 2", 1, 2, -1, pk_driverlinx},
        {"inpout32.dll 378", 1, 0x378, -1, pk_inpout32},
        {"inpout32.dll 378 379", 1, 0x378, 0x379, pk_inpout32},
        {"inpout32.dll", 0, 0, -1, pk_none},
        {"inpout32.dll zz", 0, 0, -1, pk_none},
        {"InstaCal Board", 0, 0, -1, pk_none},
        {"DriverLINX Device x", 0, 0, -1, pk_none},
        {"Nonsense 3", 0, 0, -1, pk_none},
        {"", 0, 0, -1, pk_none},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        set(c.value);
        // The recorder is made inside the loop, so each row sees just its own message boxes and
        // the count of one holds for each failing value.
        boxrecorder boxes;
        // inputport starts at 7, which no row expects, so a successful row passes only when the
        // function has written it. kind is compared on failure as well, where it must become
        // pk_none.
        int board = 0, inputport = 7, kind = 9;
        ASSERT_EQ(c.result, readpioaddress(NULL, &board, &inputport, &kind));
        EXPECT_EQ(c.kind, kind);
        if (c.result) {
            EXPECT_EQ(c.board, board);
            EXPECT_EQ(c.inputport, inputport);
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(1u, boxes.boxes.size());
            EXPECT_EQ("Invalid default value <" + std::string(c.value) + "> for Registry Key <"
                          + path + ">",
                      shown(boxes.boxes[0]));
            EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
        }
    }
}

TEST_F(pioaddress, missingkeyasksforristel)
{
    // The delete makes the key absent even if an earlier run left it behind. Opening a missing key
    // gives Windows error 2, the code in the expected text.
    RegDeleteKeyA(HKEY_CURRENT_USER, path);
    boxrecorder boxes;
    int board, inputport, kind;
    EXPECT_EQ(0, readpioaddress(NULL, &board, &inputport, &kind));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Could not Open Registry Key <" + std::string(path)
                  + "> Error Code 2\nYou need to run Ristel and setup the PIO address",
              shown(boxes.boxes[0]));
    EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
}

TEST(keithleydll, settingelsedefault)
{
    char path[REGPATHLEN];
    ristelkeyname(rk_keithleydll, path, sizeof path);
    // The key is removed first so that the default is what gets tested. The second expectation
    // then shows that the setting is read again on a later call and not remembered from the first.
    RegDeleteKeyA(HKEY_CURRENT_USER, path);
    EXPECT_STREQ("KPCIPIO.DLL", keithleydllname(NULL));
    ASSERT_EQ(1, setregstring(NULL, path, "KPCI3108.DLL"));
    EXPECT_STREQ("KPCI3108.DLL", keithleydllname(NULL));
    RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

/* ---- the stubs ---- */

static HMODULE WINAPI loadnothing(const char *)
{
    // It has the signature of LoadLibraryA because it takes that function's place in
    // dioloadlibrary, and it returns NULL as a failed load does.
    return NULL;
}

TEST(diostubs, unboundgivefailuresandamessage)
{
    // Bindings outlast a test, so they are dropped before the loader is replaced. Otherwise a
    // library bound earlier would still answer and the unbound paths would not run.
    forgetdiolibraries();
    dioloadlibrary = loadnothing;
    float revision = 5.22f;
    unsigned short value = 0x5A5A;
    char text[DLXMESSAGELEN];
    unsigned char request[DLXREQUESTSIZE] = {};
    EXPECT_EQ(1, cbDeclareRevision(&revision));
    EXPECT_EQ(0, cbErrHandling(0, 0));
    EXPECT_EQ(1, cbDIn(0, cb_porta, &value));
    EXPECT_EQ(1, cbDConfigPort(0, cb_porta, cb_in));
    EXPECT_EQ(1, cbDOut(0, cb_portcl, 0));
    EXPECT_EQ(1, cbGetBoardName(0, text));
    // The buffer is filled with x and has no terminator, so the string comparison passes only if
    // the stub writes both the text and its closing zero.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(1, cbGetErrMsg(1, text));
    EXPECT_STREQ("library not loaded", text);
    EXPECT_EQ(NULL, OpenDriverLINX(NULL, "KPCIPIO.DLL"));
    EXPECT_EQ(1u, DriverLINX(request));
    memset(text, 'x', sizeof text);
    EXPECT_EQ(1u, ReturnMessageString(NULL, 5, text, sizeof text));
    EXPECT_STREQ("library not loaded", text);
    // There is no result to check here. The handle is non-null, so the test is that the call
    // returns even though no library is bound to receive it.
    CloseDriverLINX((HANDLE)1);
    EXPECT_EQ(NULL, GetLDD(NULL, 0));
    EXPECT_EQ(NULL, LockLDD(NULL));
    EXPECT_EQ(1, UnlockLDD(NULL));
    EXPECT_EQ(1, FreeLDD(NULL));
    EXPECT_FALSE(bindcbw32());
    EXPECT_FALSE(binddriverlinx());
    // The loader pointer and the bindings are both global. They are put back so that later tests
    // bind through the ordinary loader.
    dioloadlibrary = LoadLibraryA;
    forgetdiolibraries();
}

TEST(diostubs, boundreachthelibraries)
{
    forgetdiolibraries();
    diostate *s = standins();
    ASSERT_TRUE(s);
    ASSERT_TRUE(bindcbw32());
    ASSERT_TRUE(binddriverlinx());
    // The mark is taken after both binds, so the four calls expected below come from declaredio
    // and opendriverlinxonce alone.
    LONG mark = s->logged;
    declaredio();
    opendriverlinxonce((HWND)(ULONG_PTR)0x1234);
    std::vector<call> calls = callssince(mark);
    float revision = 5.22f;
    // The log holds LONG arguments, so the float is compared by its bit pattern. A plain
    // conversion would turn 5.22 into 5 and would not match.
    LONG bits;
    memcpy(&bits, &revision, sizeof bits);
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ((call{sc_cbDeclareRevision, {bits}}), calls[0]);
    EXPECT_EQ((call{sc_cbErrHandling, {0, 0}}), calls[1]);
    // The second logged argument is a handle whose value can't be known beforehand, so the open is
    // checked piece by piece. The close is then required to carry that same handle.
    EXPECT_EQ(sc_OpenDriverLINX, calls[2].kind);
    EXPECT_EQ(0x1234, calls[2].args[0]);
    EXPECT_EQ((call{sc_CloseDriverLINX, {calls[2].args[1]}}), calls[3]);
    EXPECT_STREQ(keithleydllname(NULL), s->drivername);
}

/* ---- the DriverLINX request ---- */

TEST(driverlinxrequest, bytesatthefixedoffsets)
{
    /* offset, size, value; every other byte 0 */
    struct field {
        int offset, size;
        unsigned long value;
    };
    HWND window = (HWND)(ULONG_PTR)0x00ABCDEF;
    // The window goes at offset 4, the device number 3 at offset 8 and the channel at offset 172.
    // A write keeps just the low byte of its data: 0x1A5 on channel 2 becomes 0xA5 at offset 30.
    struct {
        const char *name;
        int operation, channel, data;
        std::vector<field> fields;
    } cases[] = {
        {"initialise", dlx_initialise, 0, 0,
         {{0, 4, 184}, {4, 4, 0xABCDEF}, {8, 2, 3}, {10, 4, 0}, {14, 4, 0}, {18, 4, 4}}},
        {"read channel 1", dlx_read, 1, 0,
         {{0, 4, 184}, {4, 4, 0xABCDEF}, {8, 2, 3}, {10, 4, 3}, {14, 4, 1}, {18, 4, 0},
          {160, 2, 1}, {172, 2, 1}}},
        {"write channel 2", dlx_write, 2, 0x1A5,
         {{0, 4, 184}, {4, 4, 0xABCDEF}, {8, 2, 3}, {10, 4, 4}, {14, 4, 1}, {18, 4, 0},
          {30, 4, 0xA5}, {160, 2, 1}, {172, 2, 2}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char want[DLXREQUESTSIZE] = {}, got[DLXREQUESTSIZE];
        // The buffer starts as 0xEE, so a byte that dlxrequest leaves unwritten differs from the
        // expected 0 and fails the comparison.
        memset(got, 0xEE, sizeof got);
        // Fields are laid out with the low byte first: 0xABCDEF at offset 4 becomes EF, CD, AB, 00
        // in bytes 4 to 7.
        for (const field &f : c.fields)
            for (int i = 0; i < f.size; i++)
                want[f.offset + i] = (unsigned char)(f.value >> 8 * i);
        dlxrequest(got, window, 3, c.operation, c.channel, c.data);
        EXPECT_EQ(0, memcmp(want, got, sizeof want));
    }
#ifdef _WIN64
    /* A 64-bit handle keeps its low 32 bits, which are all a window needs. */
    unsigned char got[DLXREQUESTSIZE];
    // The low half 0x00ABCDEF fills bytes 4 to 7. If the whole handle were copied, 0x78 from the
    // upper half would land in byte 8, where device 0 must leave 0.
    dlxrequest(got, (HWND)(ULONG_PTR)0x1234567800ABCDEFull, 0, dlx_write, 2, 0);
    EXPECT_EQ(0xEF, got[4]);
    EXPECT_EQ(0x00, got[7]);
    EXPECT_EQ(0, got[8]);
#endif
}

/* ---- the output functions on each route ---- */

struct outputs : ::testing::Test {
    LONG mark;
    void SetUp() override
    {
        forgetdiolibraries();
        // job is a global shared with other tests. It is cleared before and after so that a
        // resting value set by one test doesn't show up in another.
        memset(&job, 0, sizeof job);
        ASSERT_TRUE(standins());
        ASSERT_TRUE(bindcbw32() && binddriverlinx());
        mark = standins()->logged;
    }
    void TearDown() override
    {
        resetpiooutput();
        memset(&job, 0, sizeof job);
    }
    // Reading the calls also moves the mark forward, so a call is handed out once. Tests use a
    // bare calls() to throw away what their preparation logged.
    std::vector<call> calls()
    {
        std::vector<call> c = callssince(mark);
        mark = standins()->logged;
        return c;
    }
};

TEST_F(outputs, universallibrarybyport)
{
    // Port 13 gets the value shifted right by four bits, cut to a byte. For 0x1234 the low byte
    // 0x34 goes to port 12, 0x123 cut to 0x23 goes to port 13, and the high byte 0x12 goes to port
    // 11. With -1 both ports get 0xFF.
    piokind.store(pk_instacal);
    pioboard = 3;
    struct {
        void (*output)(int);
        int value;
        std::vector<call> want;
    } cases[] = {
        {pio12output, 0xA5, {{sc_cbDOut, {3, 12, 0xA5}}, {sc_cbDOut, {3, 13, 0x0A}}}},
        {pio12output16, 0x1234,
         {{sc_cbDOut, {3, 12, 0x34}}, {sc_cbDOut, {3, 13, 0x23}}, {sc_cbDOut, {3, 11, 0x12}}}},
        {pio12output24, 0x563412,
         {{sc_cbDOut, {3, 12, 0x12}}, {sc_cbDOut, {3, 13, 0x41}}, {sc_cbDOut, {3, 11, 0x34}},
          {sc_cbDOut, {3, 10, 0x56}}}},
        {pio12output, -1, {{sc_cbDOut, {3, 12, 0xFF}}, {sc_cbDOut, {3, 13, 0xFF}}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        calls();
        c.output(c.value);
        EXPECT_EQ(c.want, calls());
    }
}

TEST_F(outputs, inpout32writestheport)
{
    pioboard = 0x378;
    job.pioresting = 0x55;
    ASSERT_EQ(1, loadinpout32());
    piokind.store(pk_inpout32);
    pio12output(0xA5);
    pio12output16(0x1234);
    pio12output24(0x563412);
    // The resting value 0x55 comes out once, ahead of the first output. Later values go to the
    // port in a single write of at most 16 bits, so 0x563412 arrives as 0x3412.
    std::vector<call> want = {{sc_Out32, {0x378, 0x55}}, {sc_Out32, {0x378, 0xA5}},
                              {sc_Out32, {0x378, 0x1234}}, {sc_Out32, {0x378, 0x3412}}};
    EXPECT_EQ(want, calls());
}

TEST_F(outputs, driverlinxopensonfirstoutput)
{
    LONG desktop = low32(GetDesktopWindow());
    // The logged arguments begin with operation, channel and data. The low byte goes to channel 2,
    // the next to channel 1 and the third to channel 0, with the lowest channel number written
    // first. Thus 0x5634A5 gives 0x56, 0x34, 0xA5 on channels 0, 1, 2.
    struct {
        void (*output)(int);
        std::vector<call> resting, value;
    } cases[] = {
        {pio12output, {{sc_DriverLINX, {4, 2, 0x0F, 2, desktop, 0}}},
         {{sc_DriverLINX, {4, 2, 0xA5, 2, desktop, 0}}}},
        {pio12output16,
         {{sc_DriverLINX, {4, 1, 0xFF, 2, desktop, 0}}, {sc_DriverLINX, {4, 2, 0x0F, 2, desktop, 0}}},
         {{sc_DriverLINX, {4, 1, 0x34, 2, desktop, 0}}, {sc_DriverLINX, {4, 2, 0xA5, 2, desktop, 0}}}},
        {pio12output24,
         {{sc_DriverLINX, {4, 0, 0x0A, 2, desktop, 0}}, {sc_DriverLINX, {4, 1, 0xFF, 2, desktop, 0}},
          {sc_DriverLINX, {4, 2, 0x0F, 2, desktop, 0}}},
         {{sc_DriverLINX, {4, 0, 0x56, 2, desktop, 0}}, {sc_DriverLINX, {4, 1, 0x34, 2, desktop, 0}},
          {sc_DriverLINX, {4, 2, 0xA5, 2, desktop, 0}}}},
    };
    for (auto &c : cases) {
        // The reset makes each row open the driver anew. Without it the second row would find the
        // device already open and log neither the open, the initialise request nor the resting
        // writes.
        resetpiooutput();
        job.pioresting = 0x0AFF0F;
        pioboard = 2;
        piokind.store(pk_driverlinx);
        calls();
        c.output(c.output == pio12output ? 0xA5 : c.output == pio12output16 ? 0x34A5 : 0x5634A5);
        std::vector<call> got = calls();
        // This must stop the test when it fails, because the lines below index the first two calls
        // and build a range starting at the third.
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(sc_OpenDriverLINX, got[0].kind);
        EXPECT_EQ(desktop, got[0].args[0]);
        EXPECT_EQ((call{sc_DriverLINX, {0, 0, 0, 2, desktop, 0}}), got[1]);
        std::vector<call> want = c.resting;
        want.insert(want.end(), c.value.begin(), c.value.end());
        EXPECT_EQ(want, std::vector<call>(got.begin() + 2, got.end()));
        /* later outputs go straight to the channels */
        c.output(0);
        // After the first output the driver is open and the resting value has been put out, so
        // just one request per channel is left: one, two or three by function.
        EXPECT_EQ(c.value.size(), calls().size());
    }
}

/* Injects code into the next count calls of call after `after` good ones. */
static void inject(int call, LONG code, LONG count, LONG after)
{
    diostate *s = standins();
    // The code is cleared first and set last, so a thread calling the library in between can't
    // meet an old code with a new count. Passing 0 for everything disarms the injection.
    InterlockedExchange(&s->failcode[call], 0);
    InterlockedExchange(&s->failafter[call], after);
    InterlockedExchange(&s->failcount[call], count);
    InterlockedExchange(&s->failcode[call], code);
}

/* The posted error, as the job step would show it. */
static std::string postederror(void)
{
    // The recorder must exist before showerror runs, so that the box is captured. An empty string
    // means that no error was posted.
    boxrecorder boxes;
    showerror();
    return boxes.boxes.empty() ? "" : shown(boxes.boxes[0]);
}

TEST_F(outputs, driverlinxfailuremakesthecardsilent)
{
    ASSERT_TRUE(openresponsejob(4, 0));
    struct {
        void (*output)(int);
        // Requests run as initialise, then the resting writes, then the value's writes. With
        // pio12output24, five good ones are the initialise, three resting writes and the value's
        // channel 0, so its channel 1 write fails. With 0 the initialise itself fails, which gives
        // the other message.
        LONG after;             /* good requests before the failing one */
        const char *error;
    } cases[] = {
        {pio12output16, 0, "Error 7 setting up DriverLINX Device 1\nStand-in DriverLINX error 7"},
        {pio12output, 1,
         "Error 7 using DriverLINX device\nStand-in DriverLINX error 7\n\nThe DriverLINX device "
         "needs to be configured manually\nto have channel 2 as OUTPUT for pio12."},
        {pio12output16, 2,
         "Error 7 using DriverLINX device\nStand-in DriverLINX error 7\n\nThe DriverLINX device "
         "needs to be configured manually\nto have channels 1 and 2 as OUTPUT for pio12output16."},
        {pio12output24, 5,
         "Error 7 using DriverLINX device\nStand-in DriverLINX error 7\n\nThe DriverLINX device "
         "needs to be configured manually\nto have all channels as OUTPUT for pio12output24."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.after);
        resetpiooutput();
        pioboard = 1;
        piokind.store(pk_driverlinx);
        inject(sc_DriverLINX, 7, 1, c.after);
        c.output(1);
        // One failure is injected, so this second output would succeed if it reached the driver.
        // The route must already be pk_none by then, and the error posted first must still be the
        // one shown.
        c.output(2);
        inject(sc_DriverLINX, 0, 0, 0);
        EXPECT_EQ(c.error, postederror());
        EXPECT_EQ(pk_none, piokind.load());
        calls();
        c.output(3);
        EXPECT_TRUE(calls().empty()) << "a silent card writes nothing";
    }
    closeresponsejob();
}

TEST_F(outputs, closeendsdriverlinxoutput)
{
    pioboard = 1;
    piokind.store(pk_driverlinx);
    pio12output(1);
    std::vector<call> opened = calls();
    ASSERT_FALSE(opened.empty());
    ASSERT_EQ(sc_OpenDriverLINX, opened[0].kind);
    closepiooutput();       /* no timer runs: the close is its own */
    // The open's second logged argument is the handle, and the close must pass that same one.
    EXPECT_EQ((std::vector<call>{{sc_CloseDriverLINX, {opened[0].args[1]}}}), calls());
    EXPECT_EQ(pk_closed, piokind.load());
    pio12output(2);
    EXPECT_TRUE(calls().empty());
    /* the other routes keep their outputs after a run (job release) */
    piokind.store(pk_instacal);
    // On this route the close leaves the card working: the output that follows still makes its two
    // port writes.
    closepiooutput();
    pio12output(2);
    EXPECT_EQ(2u, calls().size());
}

/* ---- the edge rule ---- */

static std::vector<std::string> signalled;

// pioedges takes a plain function with no context argument, so the records go to the file-level
// list. Bit 2 pressed at time 1 is kept as +Bit2@1.
static void recordsignal(const char *button, double time)
{
    char line[64];
    snprintf(line, sizeof line, "%s@%g", button, time);
    signalled.push_back(line);
}

TEST(pioedges, onlythemethodsbits)
{
    freetbl(&newbuttontable);
    for (int n = 0; n < 16; n++) {
        char bit[8];
        snprintf(bit, sizeof bit, "Bit%d", n);
        ASSERT_TRUE(addbutton(bit));
    }
    // A bit counts when it is set in the method and lies below the width. Method 7 masks 0xFFF8 to
    // 0, so nothing is reported, and method 0x8000 with a width of 8 has no line left to look at.
    struct {
        int method, width, bits;
        std::vector<std::string> want;
    } cases[] = {
        /* from all released */
        {7, 16, 0xFFFF, {"+Bit0@1", "+Bit1@1", "+Bit2@1"}},
        {7, 16, 0x0004, {"+Bit2@1"}},
        {7, 16, 0xFFF8, {}},
        {7, 8, 0x0001, {"+Bit0@1"}},
        {0x10, 16, 0x0011, {"+Bit4@1"}},
        {0, 16, 0xFFFF, {}},
        {0x8000, 16, 0x8000, {"+Bit15@1"}},
        {0x8000, 8, 0x8000, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.bits);
        signalled.clear();
        int state = 0;
        pioedges(newbuttontable, c.width, c.method, c.bits, &state, 1, recordsignal);
        EXPECT_EQ(c.want, signalled);
    }
    /* a sequence: presses and releases once each, other lines ignored */
    signalled.clear();
    int state = 0;
    // Masked with 7 the samples are 4, 4, 4, 1, 0, 0. Bit2 goes down at 0, the change at 3 presses
    // Bit0 and releases Bit2, and the change at 4 releases Bit0. The state carried between calls
    // keeps the repeats quiet.
    const int sequence[] = {0x0004, 0x0004, 0x00FC, 0x0001, 0xFFF8, 0x0000};
    for (int i = 0; i < 6; i++)
        pioedges(newbuttontable, 16, 7, sequence[i], &state, i, recordsignal);
    std::vector<std::string> want = {"+Bit2@0", "+Bit0@3", "-Bit2@3", "-Bit0@4"};
    EXPECT_EQ(want, signalled);
    freetbl(&newbuttontable);
}

/* ---- the polling FIFO ---- */

struct piofifo : ::testing::Test {
    void SetUp() override
    {
        // The buffer and its entry count are set before piofifoinit, and TearDown clears both so
        // that nothing later finds the freed memory.
        pollingfifo = calloc(4, sizeof(fifoentry));
        fifoentries = 4;
        piofifoinit();
    }
    void TearDown() override
    {
        free(pollingfifo);
        pollingfifo = NULL;
        fifoentries = 0;
    }
};

TEST_F(piofifo, putgetwrapoverflow)
{
    diaglines lines;
    /* steps: 'p' puts the next sample, 'g' gets one; the expected gets as
       "bits@time", "-" for none, and whether the overflow line came */
    struct {
        // The rows share one FIFO and one running sample number, so their order matters. The
        // overflow row puts 8 to 13 into four entries: 8 to 11 stay, 12 and 13 are dropped with
        // one line between them, and the next row starts at 14.
        const char *episode;
        const char *steps;
        std::vector<std::string> gets;
        int overflowlines;
    } cases[] = {
        {"empty", "g", {"-"}, 0},
        {"in order", "ppgg", {"1@1", "2@2"}, 0},
        {"wraps", "pppgggppgg", {"3@3", "4@4", "5@5", "6@6", "7@7"}, 0},
        {"overflow drops the newest, one line", "ppppppgggggg",
         {"8@8", "9@9", "10@10", "11@11", "-", "-"}, 1},
        {"usable after it", "pgpg", {"14@14", "15@15"}, 0},
    };
    int next = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.episode);
        // Lines from earlier rows are still in the recorder, so the count starts from the number
        // present before this row.
        size_t before = lines.lines().size();
        std::vector<std::string> gets;
        for (const char *step = c.steps; *step; step++) {
            if (*step == 'p') {
                piofifoput(next, next);
                next++;
                continue;
            }
            int bits;
            double time;
            char got[32] = "-";
            if (piofifoget(&bits, &time))
                snprintf(got, sizeof got, "%d@%g", bits, time);
            gets.push_back(got);
        }
        EXPECT_EQ(c.gets, gets);
        std::vector<std::string> now = lines.lines();
        int overflows = 0;
        for (size_t i = before; i < now.size(); i++)
            if (now[i].rfind("PIO Polling FIFO full at time ", 0) == 0)
                overflows++;
        EXPECT_EQ(c.overflowlines, overflows);
    }
}

/* ---- the card's set-up and thread ---- */

struct cardsetup : ::testing::Test {
    char path[REGPATHLEN];
    LONG mark;
    diaglines lines;
    void SetUp() override
    {
        ristelkeyname(rk_pioaddress, path, sizeof path);
        ASSERT_TRUE(openresponsejob(16, 0));
        // A resting value of -1 sets every output bit, hence the 0xFF writes expected at set-up.
        // Method 7 leaves Bit0 to Bit2 as the lines that can signal.
        job.pioresting = -1;
        job.methodofinput = 7;
        forgetdiolibraries();
        ASSERT_TRUE(standins());
        // The input lines are active low, so 0xFF on both ports means that nothing is pressed when
        // a card's thread first reads.
        standins()->porta = 0xFF;
        standins()->portb = 0xFF;
        mark = standins()->logged;
    }
    void TearDown() override
    {
        // The devices are closed first, which stops a card's thread before the library bindings it
        // calls through are dropped.
        closeinputdevices();
        RegDeleteKeyA(HKEY_CURRENT_USER, path);
        dioloadlibrary = LoadLibraryA;
        forgetdiolibraries();
        closeresponsejob();
    }
    void address(const char *value) { ASSERT_EQ(1, setregstring(NULL, path, value)); }
    std::vector<call> calls()
    {
        std::vector<call> c = callssince(mark);
        mark = standins()->logged;
        return c;
    }
    /* The buttons signalled so far (all land among the early inputs). */
    std::vector<std::string> seen() { return earlyinputnames(); }
    bool hasline(const char *line)
    {
        // A recorded line matches with or without the newline that ends the wanted text, so
        // callers may write it either way.
        for (const std::string &l : lines.lines())
            if (l == line || l + "\n" == line)
                return true;
        return false;
    }
};

TEST_F(cardsetup, universallibraryportsbycard)
{
    struct {
        const char *name;
        std::vector<call> want;
        int buttons;
    } cases[] = {
        {"PIO12",
         {{sc_cbDConfigPort, {0, 10, 2}}, {sc_cbDConfigPort, {0, 11, 2}},
          {sc_cbDConfigPort, {0, 12, 1}}, {sc_cbDConfigPort, {0, 13, 1}},
          {sc_cbDOut, {0, 12, 0xFF}}, {sc_cbDOut, {0, 13, 0xFF}},
          {sc_cbDIn, {0, 10, 0xFF}}, {sc_cbDIn, {0, 11, 0xFF}}},
         16},
        {"qpio12output16",
         {{sc_cbDConfigPort, {0, 10, 2}}, {sc_cbDConfigPort, {0, 11, 1}},
          {sc_cbDConfigPort, {0, 12, 1}}, {sc_cbDConfigPort, {0, 13, 1}},
          {sc_cbDOut, {0, 12, 0xFF}}, {sc_cbDOut, {0, 13, 0xFF}}, {sc_cbDOut, {0, 11, 0xFF}},
          {sc_cbDIn, {0, 10, 0xFF}}},
         8},
        {"PIO12output24",
         {{sc_cbDConfigPort, {0, 10, 1}}, {sc_cbDConfigPort, {0, 11, 1}},
          {sc_cbDConfigPort, {0, 12, 1}}, {sc_cbDConfigPort, {0, 13, 1}},
          {sc_cbDOut, {0, 12, 0xFF}}, {sc_cbDOut, {0, 13, 0xFF}}, {sc_cbDOut, {0, 11, 0xFF}},
          {sc_cbDOut, {0, 10, 0xFF}}},
         0},
    };
    address("InstaCal Board 0");
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        calls();
        ASSERT_EQ(1, setupinputdevices(c.name));
        std::vector<call> got = calls();
        /* a sampler may already be reading: only the set-up's own calls */
        got.resize(std::min(got.size(), c.want.size()));
        EXPECT_EQ(c.want, got);
        EXPECT_TRUE(job.piooutput != NULL);
        int count = 0;
        // The device list may be empty for the card with no inputs, so the walk must begin from a
        // null check. The walk counts past 16 so that surplus buttons would show, but compares
        // names just for the first 16.
        for (buttonrec *b = inputdevices ? inputdevices->buttons : NULL; b; b = b->next, count++)
            if (count < 16) {
                char name[16];
                snprintf(name, sizeof name, "+Bit%d", count);
                EXPECT_STREQ(name, b->pressname);
            }
        EXPECT_EQ(c.buttons, count);
        EXPECT_EQ(c.buttons ? findbutton("+Bit2") : NULL,
                  job.positivebuttons ? job.positivebuttons->button : NULL);
        closeinputdevices();
        EXPECT_TRUE(job.piooutput == NULL);
    }
}

TEST_F(cardsetup, failuresarediagnosticslines)
{
    address("InstaCal Board 0");
    ASSERT_EQ(1, setupinputdevices("PIO12"));
    // The first card is still open here, and that is what makes the second one fail. Closing it
    // afterwards lets the later cases set up a card at all.
    EXPECT_EQ(0, setupinputdevices("qPIO12"));
    EXPECT_TRUE(hasline("Multiple PIO devices not allowed.\n"));
    closeinputdevices();

    inject(sc_cbDOut, 5, 1, 0);
    EXPECT_EQ(0, setupinputdevices("PIO12"));
    EXPECT_TRUE(hasline("Error 5 Outputting data to InstaCal Board 0\nStand-in Universal Library error 5"));
    // One input call succeeds and the next fails, so the error comes from the second port of the
    // set-up's read. This covers the failure path after the outputs have already been written.
    inject(sc_cbDIn, 6, 1, 1);
    EXPECT_EQ(0, setupinputdevices("PIO12"));
    EXPECT_TRUE(hasline("Error 6 Inputting data from InstaCal Board 0\nStand-in Universal Library error 6"));
    inject(sc_cbDIn, 0, 0, 0);
    EXPECT_TRUE(job.piooutput == NULL);

    // Dropping the bindings forces a fresh load through loadnothing. The unbound stubs then supply
    // both the error number 1 and the text seen in the expected line.
    forgetdiolibraries();
    dioloadlibrary = loadnothing;
    address("InstaCal Board 4");
    EXPECT_EQ(0, setupinputdevices("PIO12"));
    EXPECT_TRUE(hasline("Error 1 Setting up InstaCal Board 4\nlibrary not loaded"));
    address("inpout32.dll 378");
    EXPECT_EQ(0, setupinputdevices("PIO12"));
    EXPECT_TRUE(hasline("LoadLibrary inpout32.dll Failed."));
}

TEST_F(cardsetup, driverlinxopensatthefirsttick)
{
    address("DriverLINX Device 2");
    ASSERT_EQ(1, setupinputdevices("PIO12output24"));
    EXPECT_TRUE(calls().empty()) << "nothing is opened on the main thread";
    int found = 0;
    // The resting output is queued as an ordinary output due at time 0. Because the first output
    // opens the driver, running this entry is what will open it.
    for (dispatchentry *e = dispatchlist; e; e = e->next)
        if (e->code == dc_output && e->due == 0 && e->data == &job.pioresting)
            found++;
    EXPECT_EQ(1, found);
}

TEST_F(cardsetup, pollingthreadreportsthemethodsedges)
{
    address("InstaCal Board 0");
    ASSERT_EQ(1, setupinputdevices("PIO12"));
    inputdevice *device = inputdevices;
    ASSERT_TRUE(device);
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(device->thread));
    /* Only mapped presses are kept: a release shows as the next press. */
    const LONG raw[] = {0x0B, 0x0B, 0xFF, 0xF9, 0xFD};    /* active low */
    for (LONG lines : raw) {
        standins()->porta = lines;
        // One sample reads two ports and logs two calls, so two new entries mean that the thread
        // has read the changed lines. The wait gives up after about two seconds, and the final
        // comparison then fails instead of the test hanging.
        LONG before = standins()->logged;
        SetEvent(device->wake);
        for (int i = 0; i < 400 && standins()->logged - before < 2; i++)
            Sleep(5);
    }
    // The log entry is made during the read, before the thread has turned the sample into signals,
    // so the last one needs a moment more.
    Sleep(20);
    EXPECT_EQ((std::vector<std::string>{"+Bit2", "+Bit1", "+Bit2"}), seen());
}

TEST_F(cardsetup, inpout32withoutinputportreportsnothing)
{
    address("inpout32.dll 378");
    ASSERT_EQ(1, setupinputdevices("PIO12"));
    EXPECT_TRUE(hasline("inpout32.dll card <PIO12> has no input port: its buttons report nothing"));
    // The resting value -1 is written once as its low 16 bits, 0xFFFF, to port 0x378.
    EXPECT_EQ((std::vector<call>{{sc_Out32, {0x378, 0xFFFF}}}), calls());
    EXPECT_TRUE(findbutton("+Bit2") != NULL) << "the buttons exist for the mappings";
    // With active-low lines, 0x00 would press every button if the port were read, so silence after
    // three wakes shows that it is not.
    standins()->porta = 0x00;
    for (int i = 0; i < 3; i++) {
        SetEvent(inputdevices->wake);
        Sleep(20);
    }
    EXPECT_TRUE(seen().empty());
    for (const call &c : calls())
        EXPECT_NE(sc_Inp32, c.kind);
}

TEST_F(cardsetup, queuedthreadkeepssampletimesandreportsastarvedfifoonce)
{
    address("InstaCal Board 0");
    ASSERT_EQ(1, setupinputdevices("qPIO12, 10, 1, 4"));
    inputdevice *device = inputdevices;
    ASSERT_TRUE(device && eventlist && eventlist->sampler);
    ASSERT_EQ(4, fifoentries);
    /* The timer's samples, with the thread never woken: the FIFO keeps
       the first four, the rest are lost. */
    const LONG raw[] = {0xFB, 0xFB, 0xFF, 0xFD, 0xF9, 0xFF};
    for (int i = 0; i < 6; i++) {
        standins()->porta = raw[i];
        // The sampler is called directly with made-up times, so the test can tell a sample's own
        // time from the time at which the thread handles it.
        eventlist->sampler(100.0 + i);
    }
    SetEvent(device->wake);
    for (int i = 0; i < 400 && job.earlyinputcount < 2; i++)
        Sleep(5);
    Sleep(20);
    std::vector<std::string> want = {"+Bit2", "+Bit1"};
    EXPECT_EQ(want, seen());
    const double times[] = {100.0, 103.0};
    // The loop is also bounded by the count, so a missing input doesn't lead to comparing an entry
    // that was not filled.
    for (int i = 0; i < 2 && i < (int)job.earlyinputcount; i++)
        EXPECT_EQ(times[i], job.earlyinputs[i].time) << "the sample's own time";
    // Two samples are lost but one line is expected, as the overflow is reported once until the
    // FIFO has room again.
    int full = 0;
    for (const std::string &l : lines.lines())
        full += l.rfind("PIO Polling FIFO full at time ", 0) == 0;
    EXPECT_EQ(1, full);
}
