/*
 * 2D pointer devices: the 2DINPUTDEVICE option and region parser, the
 * region hit test with its click logs, the movement grid on a scripted
 * clock, the calibration arithmetic, the touch routine over TOUCHINPUT
 * arrays, and the DirectInput devices over the fake DirectInput: the data
 * format of push buttons and absolute axes, the calibration key, and the
 * batches of the device thread (press, release, noclick, re-acquire).  The regions' signals are read back from the job's early inputs
 * (no response is awaited) and the logs from the device record.
 *
 * Test thread only; the clock and the touch registration are replaced
 * through their seams for the test's lifetime.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/input/fakedinput.h"
#include "input/devsetup.h"
#include "input/pointer2d.h"
#include "present/display.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/vorn.h"
#include "shell/registry.h"
#include "shell/diag.h"
#include "common/errtext.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

// Handed to openresponsejob in both SetUp and fresh, so a test that calls fresh continues with a
// job of the same size.
#define CAPACITY 32

// Time moves only when a test assigns this, so expected log times are exact differences from
// job.clockonstamp. SetUp puts it back to 5000 for each test.
static double scriptednow;
static double scriptedclock(void)
{
    return scriptednow;
}
// The answer of the faked registration. It is a file static that outlives a test, so SetUp sets it
// to TRUE again after a test that made registration fail.
static BOOL touchregistered;
static BOOL WINAPI faketouchregistration(HWND, ULONG)
{
    return touchregistered;
}

// Opens a response job and swaps the display size, the clock and the touch registration for known
// values. SetUp and TearDown must stay mirror images, because what they replace is global and
// would leak into other tests.
struct pointer2dtest : ::testing::Test {
    videomode saveddisplay;
    int savedcursors;
    void SetUp() override
    {
        ASSERT_TRUE(openresponsejob(CAPACITY, 2));
        screen();
        saveddisplay = displaymode;
        // Fractional regions and calibrated positions are multiplied by the screen size, so the
        // expected numbers rest on this 1000 x 800 mode: 0.5, 0.5 becomes 500, 400. Changing it
        // means recomputing most tables here.
        displaymode.width = 1000;
        displaymode.height = 800;
        savedcursors = cursorcount;
        pointerclock = scriptedclock;
        registertouchwindow = faketouchregistration;
        touchregistered = TRUE;
        scriptednow = 5000;
        // An item is running but no response is awaited, so signals of mapped buttons are stored
        // as early inputs where names() can read them. Tests that need log entries switch to
        // js_awaitresponse themselves.
        setjobstatus(js_itemrunning);
    }
    void TearDown() override
    {
        // Devices go first: the cursor check on the next line holds only once they have given back
        // what they changed in cursorcount, and they are closed while the scripted clock is still
        // installed.
        closeinputdevices();
        EXPECT_EQ(savedcursors, cursorcount);
        pointerclock = mstime;
        registertouchwindow = RegisterTouchWindow;
        displaymode = saveddisplay;
        closeresponsejob();
    }
    static void screen()
    {
        // The requested mode carries the same size as displaymode. SetUp and fresh both call this
        // after openresponsejob, so a reopened job has the same screen as the first one.
        job.requestedmode.width = 1000;
        job.requestedmode.height = 800;
    }
    /* No device and a fresh early-input store. */
    static void fresh()
    {
        closeinputdevices();
        closeresponsejob();
        ASSERT_TRUE(openresponsejob(CAPACITY, 2));
        screen();
        setjobstatus(js_itemrunning);
    }
    /* The device the set-up appended last. */
    static inputdevice *lastdevice()
    {
        // Follows the links to the tail of the list, since set-up appends. The result is NULL when
        // no device is open, so callers that expect one check it or rely on a set-up that has just
        // succeeded.
        inputdevice *device = inputdevices;
        while (device && device->next)
            device = device->next;
        return device;
    }
    static std::string regions(const inputdevice *device)
    {
        // One "press/release left,top,right,bottom;" entry per region in list order, for example
        // "+A/-A 0,0,100,100;". The signs are part of the stored names, and a device without
        // regions gives an empty string.
        std::string text;
        for (const buttonrec *b = device->buttons; b; b = b->next)
            text += std::string(b->pressname) + "/" + b->releasename + " "
                    + std::to_string(b->left) + "," + std::to_string(b->top) + ","
                    + std::to_string(b->right) + "," + std::to_string(b->bottom) + ";";
        return text;
    }
    /* Every region's press and release become positive responses, so that
       signals outside state 6 are kept as early inputs. */
    static void mapall(const inputdevice *device)
    {
        for (const buttonrec *b = device->buttons; b; b = b->next) {
            char name[BUTTONNAMELEN];
            // The name is passed in a local buffer, so mapbutton works on a copy and not on the
            // name held in the device's region record.
            strcpy(name, b->pressname);
            mapbutton(&job.positivebuttons, name);
            strcpy(name, b->releasename);
            mapbutton(&job.positivebuttons, name);
        }
    }
    static std::string names(void)
    {
        // Gives the stored signals in order, each followed by a space. Nothing is removed by
        // reading, so a test that goes on with the same job compares against the earlier text plus
        // the new names.
        std::string text;
        for (const std::string &name : earlyinputnames())
            text += name + " ";
        return text;
    }
    static std::string log(const inputdevice *device)
    {
        std::string text;
        // Entries come out as "time:x,y ". The cast to int drops fractions of a millisecond, so a
        // difference below one millisecond does not show in a comparison.
        for (LONG i = 0; i < device->logcount; i++)
            text += std::to_string((int)device->datalog[i].time) + ":"
                    + std::to_string(device->datalog[i].x) + ","
                    + std::to_string(device->datalog[i].y) + " ";
        return text;
    }
};

TEST_F(pointer2dtest, OptionsAndRegions)
{
    // The two sides of the name limit: 259 characters are accepted and 260 refused. With the
    // leading sign and the terminator the longer accepted name takes 261 characters.
    std::string longname(259, 'n'), toolong(260, 'n');
    // In a refused row only the result and the diagnostics line are compared; the remaining
    // columns are fillers. The accepted rows also show that fractions scale with the screen (0.5,
    // 0, 1, 0.5 gives 500,0,1000,400), that four zeros mean the whole screen, and that option
    // words match in either case.
    struct {
        std::string argument;
        int opened;
        std::string line;       /* the diagnostics line of a refusal */
        std::string regions;
        int logmode, capacity;
        double interval;
        int normalize, noclick, overlapping;
    } rows[] = {
        {"mouse A 0,0,100,100 B, 100, 0, 200, 100", 1, "",
         "+A/-A 0,0,100,100;+B/-B 100,0,200,100;", 0, 0, 0, 0, 0, 0},
        {"mouse clicklogging 50, 3", 0,
         "Missing or bad data logging specification in 2D input device <mouse>", "", 0, 0, 0, 0, 0,
         0},
        {"mouse clicklogging 50 inside 2,2,20,20", 1, "", "+inside/-inside 2,2,20,20;", lm_click, 50, 0, 0, 0, 0},
        {"mouse relativeclicklogging 7, normalizedata", 1, "", "", lm_relativeclick, 7, 0, 1, 0, 0},
        {"MOUSE datalogging 100, 16.5 noclick CheckOverlapping", 1, "", "", lm_movement, 100, 16.5,
         0, 1, 1},
        {"mouse datalogging 100", 0,
         "Missing or bad data logging specification in 2D input device <mouse>", "", 0, 0, 0, 0, 0,
         0},
        {"mouse clicklogging 0", 0,
         "Missing or bad data logging specification in 2D input device <mouse>", "", 0, 0, 0, 0, 0,
         0},
        {"mouse datalogging -4, 10", 0,
         "Missing or bad data logging specification in 2D input device <mouse>", "", 0, 0, 0, 0, 0,
         0},
        {"mouse A 0,0,100", 0, "Missing or bad region in 2D input device button <A>", "", 0, 0, 0,
         0, 0, 0},
        {"mouse A 0.5, 0, 1, 0.5", 1, "", "+A/-A 500,0,1000,400;", 0, 0, 0, 0, 0, 0},
        {"mouse all 0,0,0,0", 1, "", "+all/-all 0,0,1000,800;", 0, 0, 0, 0, 0, 0},
        {"mouse \"left half\", 0,0,0.5,1", 1, "", "+left half/-left half 0,0,500,800;", 0, 0, 0, 0,
         0, 0},
        {"mouse " + longname + " 0,0,10,10", 1, "",
         "+" + longname + "/-" + longname + " 0,0,10,10;", 0, 0, 0, 0, 0, 0},
        {"mouse " + toolong + " 0,0,10,10", 0,
         "Missing or bad region in 2D input device button <" + toolong + ">", "", 0, 0, 0, 0, 0, 0},
        {"mouse clipcursor 0,0", 0, "Missing or bad clip cursor region in 2D input device <mouse>",
         "", 0, 0, 0, 0, 0, 0},
        {"mouse \"A, 0,0,10,10", 0, "Missing quote in input device name <A, 0,0,10,10>", "", 0, 0, 0,
         0, 0, 0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.argument);
        // Created inside the loop, before the set-up call, so that a line found here was written
        // for this row and not for an earlier one.
        diaglines lines;
        EXPECT_EQ(row.opened, setup2dinputdevice(row.argument.c_str()));
        if (!row.line.empty()) {
            EXPECT_TRUE(lines.has(row.line));
        }
        inputdevice *device = lastdevice();
        if (row.opened) {
            ASSERT_NE(nullptr, device);
            EXPECT_EQ(device, mouse2d.load());
            EXPECT_EQ(row.regions, regions(device));
            EXPECT_EQ(row.logmode, device->logmode);
            EXPECT_EQ(row.capacity, device->logcapacity);
            EXPECT_EQ(row.interval, device->loginterval);
            EXPECT_EQ(row.normalize, device->normalizedata);
            EXPECT_EQ(row.noclick, device->noclick);
            EXPECT_EQ(row.overlapping, device->checkoverlapping);
        }
        // The next row must start without a device, or lastdevice() and mouse2d could still show
        // the result of this one.
        closeinputdevices();
    }
}

TEST_F(pointer2dtest, ClipCursorAndTcpipKeys)
{
    // Quoting is tested along with the keys: two single quotes arrive as one double quote, and the
    // pair ".," arrives as a semicolon. The clip region is given in fractions, so 0.5, 0.5 becomes
    // right 500 and bottom 400.
    ASSERT_EQ(1, setup2dinputdevice("tcpipreply xpos ''y'' \"mark.,\" clipcursor 0,0,0.5,0.5 A 0,0,1,1"));
    EXPECT_STREQ("xpos", tcpipxkey);
    EXPECT_STREQ("\"y\"", tcpipykey);
    EXPECT_STREQ("mark;", tcpipmarkkey);
    EXPECT_EQ(lastdevice(), tcpipreply2d.load());
    EXPECT_EQ(1, job.clipcursor);
    EXPECT_EQ(500, job.cliprect.right);
    EXPECT_EQ(400, job.cliprect.bottom);
    closeinputdevices();
    EXPECT_EQ(nullptr, tcpipreply2d.load());
    // Two keys where three are needed: the mark key is missing, so the device is refused.
    EXPECT_EQ(0, setup2dinputdevice("tcpipreply xpos ypos"));
}

TEST_F(pointer2dtest, WindowsTouchRegistration)
{
    {
        boxrecorder boxes;
        // The refusal must come as an error box and must leave touch2d unset. The same argument
        // succeeds further down once registration works, which shows that the registration alone
        // decided the outcome.
        touchregistered = FALSE;
        EXPECT_EQ(0, setup2dinputdevice("windowstouch A 0,0,10,10"));
        EXPECT_EQ("Windows Touch setup failed", recordedtexts(boxes));
        EXPECT_EQ(nullptr, touch2d.load());
    }
    closeinputdevices();
    touchregistered = TRUE;
    ASSERT_EQ(1, setup2dinputdevice("windowstouch A 0,0,10,10"));
    EXPECT_EQ(lastdevice(), touch2d.load());
}

TEST_F(pointer2dtest, HitTest)
{
    // A and B share the square from 50 to 100. Point 75,75 lies in both: by default the search
    // stops at the first region, A, while checkoverlapping signals both in the order they were
    // given. Point 120,120 lies in B alone.
    struct {
        const char *options;
        int x, y;
        bool press;
        const char *signalled;
    } rows[] = {
        {"", 75, 75, true, "+A "},
        {"checkoverlapping", 75, 75, true, "+A +B "},
        {"checkoverlapping", 75, 75, false, "-A -B "},
        {"", 120, 120, true, "+B "},
        {"", 100, 10, true, ""},       /* A's right edge is outside it */
        {"", 10, 100, true, ""},       /* and so is its bottom edge */
        {"", 99, 99, true, "+A "},
        {"", 200, 200, true, ""},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(std::string(row.options) + " " + std::to_string(row.x) + ","
                     + std::to_string(row.y));
        std::string argument = std::string("mouse ") + row.options + " A 0,0,100,100 B 50,50,150,150";
        ASSERT_EQ(1, setup2dinputdevice(argument.c_str()));
        mapall(lastdevice());
        hit2dregions(row.x, row.y, lastdevice(), row.press);
        EXPECT_EQ(row.signalled, names());
        // Drops the stored early inputs along with the device, so that the next row can be
        // compared with names() from an empty start.
        fresh();
    }
}

TEST_F(pointer2dtest, ClickLogs)
{
    // The region is 200 wide and 100 high with its corner at 100,100. A click at 200,150 is 100,50
    // relative to it. Normalizing stretches the region to the 1000 x 800 screen: 100 * 1000 / 200
    // = 500 and 50 * 800 / 100 = 400.
    struct {
        const char *options;
        int x, y;
        const char *log;
    } rows[] = {
        {"clicklogging 4", 200, 150, "0:200,150 "},
        {"relativeclicklogging 4", 200, 150, "0:100,50 "},
        {"relativeclicklogging 4 normalizedata", 200, 150, "0:500,400 "},
        {"relativeclicklogging 4 normalizedata", 100, 100, "0:0,0 "},
        {"datalogging 4, 10", 200, 150, ""},    /* movement logs take no clicks */
        {"clicklogging 4", 50, 50, ""},         /* outside the region */
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.options);
        std::string argument = std::string("mouse ") + row.options + " A 100,100,300,200";
        ASSERT_EQ(1, setup2dinputdevice(argument.c_str()));
        setjobstatus(js_awaitresponse);
        // Log times count from this stamp. Setting it to the scripted present makes each expected
        // entry start with 0.
        job.clockonstamp = scriptednow;
        hit2dregions(row.x, row.y, lastdevice(), true);
        EXPECT_EQ(row.log, log(lastdevice()));
        setjobstatus(js_itemrunning);
        closeinputdevices();
    }
}

TEST_F(pointer2dtest, MovementGrid)
{
    // Capacity 4 and an interval of 10 ms, so the grid points after the start stamp of 1000 are 0,
    // 10, 20 and 30.
    ASSERT_EQ(1, setup2dinputdevice("mouse datalogging 4, 10"));
    inputdevice *device = lastdevice();
    job.clockonstamp = 1000;
    scriptednow = 1001;
    datalog2d(device, 1, 1);        /* no response awaited yet */
    setjobstatus(js_awaitresponse);
    // Time 4 is before grid point 10 and is dropped, 10 is taken, and 15 is before 20. At 36 the
    // points 20 and 30 have both passed, so 36 fills sample 2 and 37 fills sample 3 straight away.
    // At 38 the log is full.
    struct {
        double now;
        int x;
    } moves[] = {{1000, 2}, {1004, 3}, {1010, 4}, {1015, 5}, {1036, 6}, {1037, 7},
                 {1038, 8}, {1039, 9}};
    for (auto &move : moves) {
        scriptednow = move.now;
        datalog2d(device, move.x, 0);
    }
    /* Sample k is the first position at or after k intervals; a late one
       lets the next ones follow as each grid point has passed; a full log
       takes no more. */
    EXPECT_EQ("0:2,0 10:4,0 36:6,0 37:7,0 ", log(device));
    clicklog2d(device, 50, 50);
    EXPECT_EQ(4, device->logcount);
}

TEST_F(pointer2dtest, MousePath)
{
    // With noclick the move into A already counts as a press. The release comes from the right
    // button, and the left press at 500,500 is outside A and adds nothing.
    ASSERT_EQ(1, setup2dinputdevice("mouse datalogging 8, 0 noclick A 0,0,100,100"));
    setjobstatus(js_itemrunning);
    mapall(lastdevice());
    mouse2dinput(WM_MOUSEMOVE, 10, 10);
    mouse2dinput(WM_RBUTTONUP, 10, 10);
    mouse2dinput(WM_LBUTTONDOWN, 500, 500);
    EXPECT_EQ("+A -A ", names());
}

TEST(pointer2d, Calibration)
{
    // The third and fourth numbers are ranges that calibrate2d divides by, so 0 is refused there.
    // Negative values are accepted, which allows an axis that runs backwards. Too few numbers, an
    // empty text and NULL are refused as well.
    struct {
        const char *text;
        int ok;
        LONG values[4];
    } keys[] = {
        {"100 200 3000 4000", 1, {100, 200, 3000, 4000}},
        {"-5 -6 -3000 4000", 1, {-5, -6, -3000, 4000}},
        {"100 200 0 4000", 0, {}},
        {"100 200 3000 0", 0, {}},
        {"100 200 3000", 0, {}},
        {"", 0, {}},
        {NULL, 0, {}},
    };
    for (auto &key : keys) {
        SCOPED_TRACE(key.text ? key.text : "(null)");
        LONG values[4] = {7, 7, 7, 7};
        EXPECT_EQ(key.ok, parsecalibration(key.text, values));
        // The test on key.ok skips the comparison for refused texts, so nothing is demanded of the
        // output array in that case.
        for (int i = 0; key.ok && i < 4; i++) {
            EXPECT_EQ(key.values[i], values[i]);
        }
    }
    // The pixel is (raw - origin) * size / range, for example (0 - 100) * 1920 / 3000 = -64. The
    // difference of 4000000000 and its product with 1920 exceed 32 bits, so the arithmetic must be
    // wider, and a quotient beyond LONG is limited to LONG_MAX or LONG_MIN.
    struct {
        LONG raw, origin, range, size, pixel;
    } points[] = {
        {32768, 0, 65536, 1920, 960},
        {65535, 0, 65535, 1920, 1920},
        {-1, 0, 65535, 1920, 0},            /* truncated towards zero */
        {0, 100, 3000, 1920, -64},
        {2000000000, -2000000000, 65535, 1920, 117189288},   /* no 32-bit overflow */
        {2000000000, -2000000000, 1, 1920, LONG_MAX},
        {-2000000000, 2000000000, 1, 1920, LONG_MIN},
        {100, 0, -200, 1000, -500},
    };
    for (auto &p : points)
        EXPECT_EQ(p.pixel, calibrate2d(p.raw, p.origin, p.range, p.size)) << p.raw << " " << p.origin;
}

TEST_F(pointer2dtest, TouchPoints)
{
    // N reaches below zero, from -1 up to but not including 2, to catch the rounding of negative
    // positions. It also covers 1,1, but A comes first and checkoverlapping is off, so a touch
    // there signals A alone.
    ASSERT_EQ(1, setup2dinputdevice("windowstouch A 0,0,100,100 N -1,-1,2,2"));
    inputdevice *device = lastdevice();
    mapall(device);
    // Touch coordinates are hundredths of a pixel: 9999 is pixel 99, still inside A, and 10000 is
    // pixel 100, outside. -199 truncates to -1 and hits N; rounding down would give -2 and miss
    // it.
    auto point = [](LONG x, LONG y, DWORD flags) {
        TOUCHINPUT input;
        memset(&input, 0, sizeof input);
        input.x = x;
        input.y = y;
        input.dwFlags = flags;
        return input;
    };
    struct {
        const char *what;
        std::vector<TOUCHINPUT> points;
        const char *signalled;
        bool overflow;
    } rows[] = {
        {"down and up", {point(5000, 5000, TOUCHEVENTF_DOWN), point(9999, 9999, TOUCHEVENTF_UP)},
         "+A -A ", false},
        {"moves are ignored", {point(5000, 5000, TOUCHEVENTF_MOVE)}, "", false},
        {"edge outside", {point(10000, 5000, TOUCHEVENTF_DOWN)}, "", false},
        {"negative hundredths truncate towards zero",
         {point(-150, -199, TOUCHEVENTF_DOWN), point(-200, 0, TOUCHEVENTF_DOWN)}, "+N ", false},
        {"12 points: 10 and an overflow line",
         std::vector<TOUCHINPUT>(12, point(100, 100, TOUCHEVENTF_DOWN)),
         "+A +A +A +A +A +A +A +A +A +A ", true},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        diaglines lines;
        // The device and its early inputs are kept across the rows, so each row is checked as an
        // addition to what was there before.
        std::string before = names();
        touch2dinput(device, row.points.data(), (UINT)row.points.size());
        EXPECT_EQ(before + row.signalled, names());
        std::string seen;
        for (const std::string &line : lines.lines())
            seen += line + "|";
        EXPECT_EQ(row.overflow, lines.has("Touch input overflow, 12 messages when 10 is max"))
            << seen;
    }
}

/* ---- DirectInput touch screens and tablets ---- */

static const char calibrationkey[] = "SOFTWARE\\Ristel\\5\\TouchScreen\\Pad";

// Adds a fake DirectInput with one attached pad to the base fixture. The fakes are members, so
// they live until the fixture is destroyed, which is after TearDown has closed the devices that
// point to them.
struct pointer2ddi : pointer2dtest {
    fakeroot root;
    fakedevice pad;
    IDirectInput8W *savedroot;
    void SetUp() override
    {
        pointer2dtest::SetUp();
        // The further axis is listed before X and Y on purpose: the data format has to place the
        // axes by their type and not by the order of enumeration.
        pad.objects = {{L"Tip", 0, GUID_Button},
                       {L"Barrel", 1, GUID_Button},
                       {L"Z Axis", 2, GUID_ZAxis, DIDFT_ABSAXIS},
                       {L"X Axis", 0, GUID_XAxis, DIDFT_ABSAXIS},
                       {L"Y Axis", 1, GUID_YAxis, DIDFT_ABSAXIS}};
        GUID guid = {0x5eed2d00u, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
        root.attached = {{L"Pad", guid, DI8DEVTYPE_SUPPLEMENTAL, GUID_NULL, &pad}};
        savedroot = directinput;
        directinput = &root;
        // A calibration left in the registry by an interrupted run would let the first set-up
        // succeed, so each test starts without the key.
        RegDeleteKeyA(HKEY_CURRENT_USER, calibrationkey);
    }
    void TearDown() override
    {
        // The base closes the devices first, while the pad and the fake root are still in place;
        // only then does the real pointer return.
        pointer2dtest::TearDown();
        directinput = savedroot;
        RegDeleteKeyA(HKEY_CURRENT_USER, calibrationkey);
    }
    /* A device record as set-up leaves it, without its thread. */
    inputdevice *record(const char *options)
    {
        std::string argument = std::string("mouse ") + options;
        if (setup2dinputdevice(argument.c_str()) != 1)
            return NULL;
        inputdevice *device = lastdevice();
        // Closing a device releases its didevice. Without this extra reference that release would
        // use up the one the fixture holds.
        pad.AddRef();
        device->didevice = &pad;
        // Matches the layout that set-up gives this pad: buttons at 0 and 1, x at 4 and y at 8.
        // The scripted reads in the tests use these offsets, so the numbers must change together.
        device->objectcount = 2;
        device->dataoffset = 4;
        device->calx = 1000;
        device->caly = 2000;
        device->calwidth = 10000;
        device->calheight = -8000;
        return device;
    }
    void script(const std::vector<fakeread> &reads)
    {
        // The position is rewound with the new list, otherwise the next batch would start in the
        // middle of the script or past its end.
        pad.reads = reads;
        pad.readpos = 0;
    }
};

TEST_F(pointer2ddi, DataFormatAndCalibration)
{
    {
        boxrecorder boxes;
        EXPECT_EQ(0, setup2dinputdevice("Pad A 0,0,10,10"));
        EXPECT_EQ("Device Pad must be calibrated before it can be used", recordedtexts(boxes));
        EXPECT_EQ(1, pad.refs) << "the device is released";
    }
    /* Buttons at 0 and 1; base (2 + 4) / 4 x 4 = 4: x at 4, y at 8, the
       further axis at 12; the record is base + 4 x 3 bytes. */
    EXPECT_EQ(sizeof(DIDATAFORMAT), pad.format.dwSize);
    EXPECT_EQ(sizeof(DIOBJECTDATAFORMAT), pad.format.dwObjSize);
    EXPECT_EQ(0u, pad.format.dwFlags);
    EXPECT_EQ(16u, pad.format.dwDataSize);
    ASSERT_EQ(5u, pad.formatobjects.size());
    // In enumeration order: Tip 0, Barrel 1, Z 12, X 4, Y 8.
    DWORD offsets[5] = {0, 1, 12, 4, 8};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(offsets[i], pad.formatobjects[i].dwOfs) << i;
    EXPECT_TRUE(IsEqualGUID(GUID_XAxis, pad.formattypes[3]));
    closeinputdevices();

    ASSERT_EQ(1, setregstring(NULL, calibrationkey, "100 200 0 4000"));
    {
        boxrecorder boxes;
        EXPECT_EQ(0, setup2dinputdevice("Pad A 0,0,10,10"));
        EXPECT_EQ("Device Pad must be calibrated before it can be used", recordedtexts(boxes))
            << "a range of 0 would be divided by";
    }
    closeinputdevices();

    ASSERT_EQ(1, setregstring(NULL, calibrationkey, "100 200 3000 4000"));
    ASSERT_EQ(1, setup2dinputdevice("Pad A 0,0,10,10"));
    inputdevice *device = lastdevice();
    EXPECT_EQ(&pad, (fakedevice *)device->didevice);
    EXPECT_EQ(2, device->objectcount);
    EXPECT_EQ(4u, device->dataoffset);
    EXPECT_EQ(3000, device->calwidth);
    EXPECT_EQ(8u, pad.buffersize);
    EXPECT_EQ((DWORD)(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), pad.coopflags);
    EXPECT_NE(nullptr, device->thread);
    EXPECT_EQ("+A/-A 0,0,10,10;", regions(device));
    closeinputdevices();
    // Back to the single reference of the fixture, so closing has released the device that the
    // successful set-up kept.
    EXPECT_EQ(1, pad.refs);
}

TEST_F(pointer2ddi, SetUpFailures)
{
    struct {
        const char *fail;
        std::vector<fakeobject> objects;
        const char *box;
    } rows[] = {
        {"", {{L"Tip", 0, GUID_Button}}, "DI Device enumeration reports no axes"},
        {"", {{L"X Axis", 0, GUID_XAxis, DIDFT_ABSAXIS}},
         "DI Device enumeration reports no push buttons"},
        {"Acquire", {{L"Tip", 0, GUID_Button}, {L"X Axis", 0, GUID_XAxis, DIDFT_ABSAXIS}},
         "DI Acquire failed "},
        {"SetDataFormat", {{L"Tip", 0, GUID_Button}, {L"X Axis", 0, GUID_XAxis, DIDFT_ABSAXIS}},
         "DI SetDataFormat failed "},
    };
    // A valid calibration is stored first, so that the failures below come from the device and not
    // from a missing key.
    ASSERT_EQ(1, setregstring(NULL, calibrationkey, "0 0 100 100"));
    for (auto &row : rows) {
        SCOPED_TRACE(row.box);
        pad.objects = row.objects;
        pad.failmethod = row.fail;
        pad.calls.clear();
        boxrecorder boxes;
        EXPECT_EQ(0, setup2dinputdevice("Pad A 0,0,10,10"));
        std::string expected = row.box;
        // Rows that name a failing method expect the DirectInput error text after the message; the
        // two enumeration failures have no error code to add.
        if (*row.fail)
            expected += dierror(FAKEFAIL);
        EXPECT_EQ(expected, recordedtexts(boxes));
        EXPECT_EQ(1, pad.refs);
        closeinputdevices();
    }
    pad.failmethod = "";
    pad.polled = true;
    boxrecorder boxes;
    EXPECT_EQ(0, setup2dinputdevice("Pad A 0,0,10,10"));
    EXPECT_EQ("Polled 2D input devices not supported", recordedtexts(boxes));
}

TEST_F(pointer2ddi, Batches)
{
    /* Raw 6000, 0 with origin 1000, 2000 and ranges 10000, -8000 on the
       1000 x 800 screen: (500, 200). */
    inputdevice *device = record("A 0,0,500,800 B 500,0,1000,800");
    ASSERT_NE(nullptr, device);
    mapall(device);
    // The caller keeps the last raw position between batches, since buffered data reports changes
    // only. The second row depends on it: a release without axis data is signalled where the first
    // row left the pointer.
    LONG raw[2] = {0, 0};
    // Offsets 0 and 1 are buttons, with 0x80 for down; 4 and 8 are x and y. Raw x 6000 gives pixel
    // 500, which is B because A ends before 500, while 5999 gives 499 and therefore A. Offset 12
    // is the further axis and changes neither position nor signals.
    struct {
        const char *what;
        std::vector<fakeread> reads;
        const char *signalled;
    } rows[] = {
        {"axes and a press", {{DI_OK, 1, 4, 6000}, {DI_OK, 1, 8, 0}, {DI_OK, 1, 0, 0x80}}, "+B "},
        {"a release where the pointer was", {{DI_OK, 1, 1, 0x00}}, "-B "},
        {"press and release count as a press",
         {{DI_OK, 1, 4, 5999}, {DI_OK, 1, 0, 0x80}, {DI_OK, 1, 0, 0}}, "+A "},
        {"moves alone, and a further axis", {{DI_OK, 1, 4, 1000}, {DI_OK, 1, 12, 77}}, ""},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string before = names();
        script(row.reads);
        EXPECT_EQ(1, pointerbatch2d(device, raw));
        EXPECT_EQ(before + row.signalled, names());
    }
    EXPECT_EQ(1000, raw[0]);
    EXPECT_EQ(0, raw[1]);
    device->noclick = 1;
    std::string before = names();
    script({{DI_OK, 1, 4, 1500}});
    EXPECT_EQ(1, pointerbatch2d(device, raw));
    EXPECT_EQ(before + "+A ", names()) << "noclick presses at every batch";
}

TEST_F(pointer2ddi, MovementLogOfABatch)
{
    // An interval of 0 puts no spacing between samples, yet the two axis changes yield one entry:
    // the position is logged once for the batch, after both were applied.
    inputdevice *device = record("datalogging 4, 0");
    ASSERT_NE(nullptr, device);
    LONG raw[2] = {0, 0};
    setjobstatus(js_awaitresponse);
    job.clockonstamp = scriptednow - 5;
    // x is (3500 - 1000) * 1000 / 10000 = 250 and y is (-2000 - 2000) * 800 / -8000 = 400. The
    // data travels as a DWORD and must be read back as a signed number for y to come out right.
    script({{DI_OK, 1, 4, 3500}, {DI_OK, 1, 8, (DWORD)-2000}});
    EXPECT_EQ(1, pointerbatch2d(device, raw));
    EXPECT_EQ("5:250,400 ", log(device));
}

TEST_F(pointer2ddi, ReacquireAfterAFailedRead)
{
    inputdevice *device = record("A 0,0,1000,800");
    ASSERT_NE(nullptr, device);
    LONG raw[2] = {0, 0};
    /* a failed read that acquiring mends: read on at once */
    script({{DIERR_INPUTLOST, 0, 0, 0}, {DI_OK, 1, 4, 2000}});
    EXPECT_EQ(1, pointerbatch2d(device, raw));
    EXPECT_EQ(2000, raw[0]);
    /* acquiring fails: a line, 100 ms, and the next read */
    {
        diaglines lines;
        pad.failmethod = "Acquire";
        // Counts the Acquire calls made so far and adds one, so that the next Acquire is the one
        // to fail.
        pad.failcall = (int)std::count(pad.calls.begin(), pad.calls.end(), "Acquire") + 1;
        // record() starts no thread, so the running flag is set by hand for the stage that waits
        // and reads on. It is cleared again below, before the device is closed.
        InterlockedExchange(&device->running, 1);
        script({{DIERR_INPUTLOST, 0, 0, 0}, {DI_OK, 1, 4, 3000}});
        EXPECT_EQ(1, pointerbatch2d(device, raw));
        EXPECT_EQ(3000, raw[0]);
        EXPECT_TRUE(lines.has(std::string("GetDeviceData and re-Acquire failed ")
                              + dierror(FAKEFAIL)));
        InterlockedExchange(&device->running, 0);
    }
    /* the read after a good re-acquire fails too: the thread ends */
    pad.failmethod = "";
    script({{DIERR_INPUTLOST, 0, 0, 0}, {DIERR_NOTACQUIRED, 0, 0, 0}});
    EXPECT_EQ(0, pointerbatch2d(device, raw));
    boxrecorder boxes;
    // The failed batch only leaves its error behind; showerror brings up the box, so the recorder
    // can be created after the batch. The text carries the code of the second read,
    // DIERR_NOTACQUIRED, and not that of the first.
    showerror();
    EXPECT_EQ(std::string("GetDeviceData after re-Acquire failed ") + dierror(DIERR_NOTACQUIRED),
              recordedtexts(boxes));
    runningjob();
}
