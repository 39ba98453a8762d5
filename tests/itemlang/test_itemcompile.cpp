/*
 * The item compiler over small item texts, seen through the hook that
 * shows each frame just before the item is queued: due ticks, comma
 * against %0, colours, positions, several quoted texts, the sound lead
 * time, the bases of the due ticks; the error messages; the syntax-check
 * path; the pool across many items; convertescapes and narrowname.
 */
#include "itemlang/itemcompile.h"
#include "itemlang/argtext.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramline.h"
#include "present/framequeue.h"
#include "present/retraceclock.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <stdlib.h>
#include <string.h>

// Each test hands compile() a small item text and compares the frames kept in seen with ticks and
// flags worked out by hand. The fixture puts fakes behind the compiler's function pointers, stops
// the retrace count at 1000 and sets a delay of 48, so an ordinary first frame is due at 1048.
// itemcompile() calls record() for its frames, and showall() then stands in for the retrace thread
// before another item is compiled. The last tests call convertescapes() and narrowname() directly,
// without that fixture.
struct seenframe {
    LONG flags;
    int due;
    std::string text;
    int textlength;
    int x, y;
    COLORREF color;
    int lead;
};

// The hook is a plain function with no context argument, so it leaves its frames here. compile()
// empties the list before each item and TearDown() after each test.
static std::vector<seenframe> seen;

static void record(const frameelem *f)
{
    // The values are copied, so a test can still read them when the frame itself has been reused.
    // A null text becomes "(null)" to keep it apart from an empty one. The last field is a lead
    // time only for a sound frame; a picture keeps a coordinate of its rectangle in the same
    // place.
    seen.push_back({f->flags, f->duetick, f->text ? f->text : "(null)", f->textlength, f->x, f->y,
                    f->writingcolor, f->variant1.value});
}

static double twentyms(void)
{
    // With 20 ms to a tick, a sound offset of 50 ms is 2.5 ticks, which makes the rounding visible
    // in the expected values.
    return 20.0;
}

/* One loaded sound, as the media loaders would offer it. */
static double probeoffset, onsetdelay;
static mediarequest lastrequest;
static std::string lastname;
static int fakenode;

// Any request but a null one succeeds and gets the same node, with the offsets the current row has
// set. The request is kept so that a test can check the kind and name asked for; a null request
// leaves the earlier record alone.
static int fakemedia(const mediarequest *request, mediabinding *found)
{
    if (!request)
        return 0;
    lastrequest = *request;
    lastname = request->name;
    found->node = &fakenode;
    found->handle = &fakenode;
    found->probeoffsetms = probeoffset;
    found->onsetdelayms = onsetdelay;
    return 1;
}

/* What follows the item in the item text: another item, so that the
   compiled one is not the last. */
static const char another[] = "\r\n2\"next\";";
// With only white space left to read, the compiled item is the last one.
static const char blanks[] = " \r\n ";

/* The item's frames are rendered without a display here. */
static int renderok(frameelem *)
{
    return 1;
}

class itemcompiletest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedunicode = unicodemode;
        saved3d = used3d;
        savedez = ezmode;
        unicodemode = 0;
        used3d = 1;
        ezmode = automode = 0;
        syntaxcheck = 0;
        frameperiodms = twentyms;
        compiledframehook = record;
        renderframes = renderok;
        // This comes before the job fields below, which would be lost if the record were zeroed
        // after them.
        zerojobrecord();
        job.delay = 48;
        job.defaultframeduration = 30;
        // The fractional coordinates are worked out from this mode: .25 of the width is 200 and .5
        // of the height is 300.
        job.requestedmode.width = 800;
        job.requestedmode.height = 600;
        job.defaultpanning = -10000;
        job.defaultwritingcolor = RGB(9, 9, 9);
        job.itemreadpos = (char *)another;
        job.itemtextend = (char *)another + strlen(another);
        job.item_buf = (char *)malloc(ITEMBUFINITIAL);
        job.itembufsize = ITEMBUFINITIAL;
        retracecount = 1000;
        openframequeue();
    }
    void TearDown() override
    {
        closeframequeue();
        free(job.item_buf);
        job.item_buf = job.itemcursor = NULL;
        job.itemreadpos = job.itemtextend = NULL;
        compiledframehook = NULL;
        // The pointers are put back for every test, also where the test never changed them, so no
        // fake stays behind for another fixture.
        framemedia = savedmedia;
        frameperiodms = savedperiod;
        renderframes = savedrender;
        unicodemode = savedunicode;
        used3d = saved3d;
        ezmode = savedez;
        syntaxcheck = 0;
        retracecount = 0;
        // Arms the question about a duration in the last frame again, since the test that asks it
        // once uses it up.
        lastframedurationwarning = 1;
        seen.clear();
    }

    /* Compiles one item as the next-item step leaves it: the cursor on the
       last digit of its number. */
    void compile(const char *item, int expected = 0)
    {
        // The copy below has no bound of its own. A failed ASSERT here leaves only compile(), not
        // the test that called it.
        ASSERT_LT(strlen(item), (size_t)ITEMBUFINITIAL);
        strcpy(job.item_buf, item);
        char *p = job.item_buf;
        // Looks one character ahead, so that p stops on the last digit and not after it: for an
        // item starting 12"a" it ends on the 2, and for 1"a" it does not move.
        while (p[1] >= '0' && p[1] <= '9')
            p++;
        job.itemcursor = p;
        job.itemnumber = atoi(job.item_buf);
        job.expectedresponse = expected;
        setjobstatus(js_prepareitem);
        seen.clear();
        itemcompile();
    }

    /* The retrace thread has shown everything queued. */
    void showall()
    {
        // Both the flags and the count are needed: the frames must be marked done and none may be
        // outstanding before the next item is compiled. Tests that compile several items call this
        // between them.
        for (frameelem *e = displayqueue; e; e = e->next)
            e->flags |= ff_done;
        job.framesoutstanding = 0;
    }

    int savedunicode, saved3d, savedez;
    // These initialisers run when the fixture object is constructed, before SetUp() installs the
    // fakes, so they hold the program's own functions.
    int (*savedmedia)(const mediarequest *, mediabinding *) = framemedia;
    double (*savedperiod)(void) = frameperiodms;
    int (*savedrender)(frameelem *) = renderframes;
};

// Looks for a part of the text, so a row needs to give only the telling piece of a message and not
// the item context shown around it.
static bool boxsays(const boxrecorder &boxes, const std::string &text)
{
    for (auto &b : boxes.boxes)
        if (utf8of(b.text).find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(itemcompiletest, TextThenABlankFrameWithTheClockOn)
{
    boxrecorder boxes;
    compile("1\"A\"/*\"\";", 1);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("A", seen[0].text);
    EXPECT_EQ(1000 + 48, seen[0].due);
    EXPECT_EQ(0, seen[0].flags & (ff_clockon | ff_lastframe));
    EXPECT_EQ("", seen[1].text);
    EXPECT_EQ(1000 + 48 + 30, seen[1].due) << "the text lasts the default duration";
    EXPECT_EQ(ff_clockon | ff_lastframe, seen[1].flags & (ff_clockon | ff_lastframe));
    EXPECT_EQ(0, seen[1].flags & ff_lastitem);
    EXPECT_EQ(js_itemrunning, job.jobstatus);
    EXPECT_EQ(1, job.framesoutstanding);
    EXPECT_EQ(1048, job.firstframetick);
    // The item's own list is empty because its frames have moved to displayqueue, where the count
    // below finds both.
    EXPECT_EQ(nullptr, itemframes);
    EXPECT_EQ(2, [] {
        int n = 0;
        for (frameelem *e = displayqueue; e; e = e->next)
            n++;
        return n;
    }());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, DueTicksAddTheDurationsBeforeEachFrame)
{
    // Ticks are relative to 1000. A frame is due when the one before it ends: 48, then 48 + 10 =
    // 58, then 58 + 20 = 78. A D on a later frame replaces the running sum instead of adding to
    // it: D100 puts the second frame at 100 and not at 48 + 30 = 78, and the third follows at 130.
    struct {
        const char *item;
        std::vector<int> due;
    } rows[] = {
        {"1\"a\"%10/\"b\"%20/\"c\";", {48, 58, 78}},
        {"1D5\"a\"/\"b\";", {5, 35}},
        {"1\"a\"/D100\"b\"/\"c\";", {48, 100, 130}},
        {"1<delay 7>\"a\"/<fd 3>\"b\"/\"c\";", {7, 37, 40}},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        compile(r.item);
        ASSERT_EQ(r.due.size(), seen.size()) << r.item;
        for (size_t i = 0; i < seen.size(); i++)
            EXPECT_EQ(1000 + r.due[i], seen[i].due) << r.item << " frame " << i;
        showall();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, CommaAgainstPercentZero)
{
    // A comma and %0 both give the first frame no duration, so the second is due at the same tick.
    // Only the comma also keeps the second frame from erasing the first. The exclamation mark sets
    // the no-erase flag on the frame it stands in.
    struct {
        const char *item;
        LONG firstflags, secondflags;   /* of zero duration and no erase */
    } rows[] = {
        {"1\"a\",\"b\"/\"\";", ff_zeroduration, ff_noerase},
        {"1\"a\"%0/\"b\"/\"\";", ff_zeroduration, 0},
        {"1\"a\"/\"b\"/\"\";", 0, 0},
        {"1\"a\"!,\"b\"/\"\";", ff_zeroduration | ff_noerase, ff_noerase},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        compile(r.item);
        ASSERT_EQ(3u, seen.size()) << r.item;
        LONG mask = ff_zeroduration | ff_noerase;
        EXPECT_EQ(r.firstflags, seen[0].flags & mask) << r.item;
        EXPECT_EQ(r.secondflags, seen[1].flags & mask) << r.item;
        int firstlasts = r.firstflags & ff_zeroduration ? 0 : 30;
        EXPECT_EQ(1048 + firstlasts, seen[1].due) << r.item;
        showall();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

/* The end of an item raises the request when 'C' stands in any of its
   frames, not only in the last one. */
TEST_F(itemcompiletest, ContinueInAnyFrameEndsTheItemWithTheRequest)
{
    struct {
        const char *item;
        int expected;
        bool continues;
    } rows[] = {
        {"1\"a\"C;", 0, true},
        {"1\"+\"/*C\"word\",@2\"rate it\";", 4, true},
        {"1C\"a\"/\"b\"/\"c\";", 0, true},
        {"1\"a\"/\"b\";", 0, false},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        compile(r.item, r.expected);
        ASSERT_FALSE(seen.empty()) << r.item;
        EXPECT_EQ(ff_lastframe, seen.back().flags & ff_lastframe) << r.item;
        // The flag is read from the last frame even where the C was written earlier: in the third
        // row it stands in the first of three frames.
        EXPECT_EQ(r.continues ? ff_continue : 0, seen.back().flags & ff_continue) << r.item;
        showall();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, ADurationBeforeACommaIsDropped)
{
    boxrecorder boxes;
    diaglines lines;
    compile("1\"a\"%10,\"b\"/\"\";");
    ASSERT_EQ(3u, seen.size());
    // The second frame stays at 1048 and not 1058. The dropped duration is reported in the
    // diagnostics only, and the item still compiles.
    EXPECT_EQ(1048, seen[1].due);
    EXPECT_TRUE(lines.has("Duration used with Comma or Colon Frame Separator"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, WritingColours)
{
    // A single number is read as three groups of three digits, so 1000 means 000 001 000, which is
    // a green of 1. Blanks around the commas do not matter.
    struct {
        const char *item;
        COLORREF color;
    } rows[] = {
        {"1W255000000\"r\";", RGB(255, 0, 0)},
        {"1<writingcolor 255,0,0>\"r\";", RGB(255, 0, 0)},
        {"1w000255000\"g\";", RGB(0, 255, 0)},
        {"1<wc 1000>\"g\";", RGB(0, 1, 0)},
        {"1<wc 0, 0 ,7>\"b\";", RGB(0, 0, 7)},
        {"1\"d\";", RGB(9, 9, 9)},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        // Cleared for each row because a colour given in an item sets the override flag in the
        // job, where it would still stand for the next row.
        job.methodofdisplay = 0;
        compile(r.item);
        ASSERT_EQ(1u, seen.size()) << r.item;
        EXPECT_EQ(r.color, seen[0].color) << r.item;
        EXPECT_EQ(r.color != RGB(9, 9, 9), (job.methodofdisplay & md_rtfcoloroverride) != 0)
            << r.item;
        showall();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, Positions)
{
    // A value that begins with the point is a fraction of the screen, so .25 gives 200 of 800. One
    // that begins with a digit is read as a whole number, so 0.25 gives 0. A coordinate that is
    // not given stays -1, while other negative values such as -3 are taken as written.
    struct {
        const char *item;
        int x, y;
    } rows[] = {
        {"1X100Y50\"p\";", 100, 50},
        {"1x7y-3\"p\";", 7, -3},
        {"1<x .25>\"p\";", 200, -1},
        {"1<x 0.25>\"p\";", 0, -1},
        {"1<yposition .5>\"p\";", -1, 300},
        {"1\"p\";", -1, -1},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        compile(r.item);
        ASSERT_EQ(1u, seen.size()) << r.item;
        EXPECT_EQ(r.x, seen[0].x) << r.item;
        EXPECT_EQ(r.y, seen[0].y) << r.item;
        showall();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, TheLastQuotedTextOfAFrameCounts)
{
    boxrecorder boxes;
    // The doubled quote is not an escape: "ab""" is the text ab followed by an empty text, and the
    // empty one wins.
    compile("1\"first\" X5 \"second\"/\"ab\"\"\";");
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("second", seen[0].text);
    EXPECT_EQ(6, seen[0].textlength);
    EXPECT_EQ("", seen[1].text);
    EXPECT_EQ(0, seen[1].textlength);
}

TEST_F(itemcompiletest, SoundLeadTime)
{
    // The shift counts the ticks already available before the sound. In the fourth row the sound
    // follows a one-tick frame, so 2.5 - 1 + 1 = 2.5 is cut to 2 and the frames move from 48, 49
    // and 54 to 50, 51 and 56. A lead of zero in the first frame still gives int(0 + 1) = 1, hence
    // the 49 in the last two rows.
    struct {
        const char *item;
        double probe, onset;
        int adjusted;               /* 0: no adjustment */
        std::vector<int> due;
        int soundframe, lead;
    } rows[] = {
        /* 50 ms at 20 ms a tick as the first frame: int(2.5 + 1) = 3. */
        {"1<sound>\"tone\"%5/\"\";", 50, 0, 3, {51, 56}, 0, 50},
        /* The Onset delay is truncated before it is added: 59, not 60. */
        {"1<sound>\"tone\"%5/\"\";", 30, 29.9, 3, {51, 56}, 0, 59},
        /* Enough delay before the sound: nothing moves. */
        {"1\"a\"%100/<sound>\"tone\"%5/\"\";", 50, 0, 0, {48, 148, 153}, 1, 50},
        /* Earlier frames move with the item. */
        {"1\"a\"%1/<sound>\"tone\"%5/\"\";", 50, 0, 2, {50, 51, 56}, 1, 50},
        /* Without a duration the frame lasts the probe offset, no lead. */
        {"1<sound>\"tone\"/\"\";", 50, 0, 1, {49, 52}, 0, 0},
        /* Streaming audio has no probe lead. */
        {"1<streamingaudio>\"s\"%5/\"\";", 50, 0, 1, {49, 54}, 0, 0},
    };
    framemedia = fakemedia;
    boxrecorder boxes;
    for (auto &r : rows) {
        probeoffset = r.probe;
        onsetdelay = r.onset;
        // A new recorder for each row, so that an adjustment reported for one row cannot satisfy
        // or spoil the check of the next.
        diaglines lines;
        compile(r.item);
        ASSERT_EQ(r.due.size(), seen.size()) << r.item;
        for (size_t i = 0; i < seen.size(); i++)
            EXPECT_EQ(1000 + r.due[i], seen[i].due) << r.item << " frame " << i;
        EXPECT_EQ(r.lead, seen[r.soundframe].lead) << r.item;
        EXPECT_TRUE(seen[r.soundframe].flags & ff_sound) << r.item;
        if (r.adjusted)
            EXPECT_TRUE(lines.has("DQ adjusted by " + std::to_string(r.adjusted)
                                  + " ticks to allow for sound"))
                << r.item;
        else
            EXPECT_TRUE(lines.lines().empty()) << r.item;
        showall();
    }
    EXPECT_EQ(4, lastrequest.kind) << "the last row asked for streaming audio";
    EXPECT_EQ("s", lastname);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(itemcompiletest, AMediumThatIsNotLoadedIsLost)
{
    boxrecorder boxes;
    // The fake loader is not installed in this test, so the name finds no medium and the job ends
    // with its message.
    compile("1<graphic 10,20,30,40>\"pic\";");
    EXPECT_TRUE(boxsays(boxes, "Lost Graphic/Sound Data File \"pic\""));
    EXPECT_EQ(js_finished, job.jobstatus);
    EXPECT_EQ(nullptr, itemframes);
}

TEST_F(itemcompiletest, APictureGetsItsRectangle)
{
    framemedia = fakemedia;
    boxrecorder boxes;
    compile("1<graphic 10,20,30,40>\"pic\";");
    ASSERT_EQ(1u, seen.size());
    EXPECT_TRUE(seen[0].flags & ff_picture);
    EXPECT_EQ(1, lastrequest.kind);
    EXPECT_EQ("pic", lastname);
    frameelem *f = displayqueue;
    EXPECT_EQ(&fakenode, f->image);
    EXPECT_EQ(10, f->variant1.value);
    EXPECT_EQ(20, f->variant2.value);
    EXPECT_EQ(30, f->variant3);
    EXPECT_EQ(40, f->variant4);
}

TEST_F(itemcompiletest, BadItemsStopWithTheirMessage)
{
    // The expected response passed to compile() matters: a clock without a response and a response
    // without a clock are both errors, so the other rows pass 0 and turn no clock on. The first
    // row also fixes how much of the item is quoted, 20 characters from the bad switch on.
    struct {
        const char *item;
        int expected;
        const char *message;
    } rows[] = {
        {"1j123456789012345678901234;", 0,
         "UNRECOGNIZED SWITCH CHARACTER 'j' (j1234567890123456789)"},
        {"1\"a\"A3;", 0, "LAST FRAME CANNOT USE 'A' SWITCH (it should be a blank frame)"},
        {"1\"a\"", 0, "INCOMPLETE ITEM"},
        {"1\"a", 0, "INCOMPLETE ITEM"},
        {"1\"a\":\"b\";", 0, "Colon frame separator only allowed in NVIDIA3D jobs"},
        {"1I;", 0, "I switch not supported in VORN"},
        {"1Vv;", 0, "VV switch not supported in VORN"},
        {"1V;", 0, "V switch not supported in VORN"},
        {"1Q;", 0, "Q switch not supported in VORN"},
        {"1{x};", 0, "{} VM commands found, mismatched quotes maybe?"},
        {"1*\"a\";", 0, "Missing Correct Response indicator in item with Clockon"},
        {"1\"a\";", 1, "Missing Clockon in item"},
        {"1O5;", 0, "Output specified with no <InputDevice PIO12> parameter"},
        {"1<x abc>;", 0, "Invalid x coordinate in <XPOSITION abc> in item"},
        {"1<fd>;", 0, "Invalid frame duration in <FRAMEDURATION > in item"},
        {"1&9;", 0, "Invalid octal method of display 9;"},
        {"1\"a\"%99999999999/\"b\";", 0, "Number too large, limit is 2147483647"},
    };
    for (auto &r : rows) {
        boxrecorder boxes;
        compile(r.item, r.expected);
        EXPECT_TRUE(boxsays(boxes, r.message)) << r.item;
        EXPECT_EQ(js_finished, job.jobstatus) << r.item;
        EXPECT_EQ(nullptr, itemframes) << r.item;
        // An error leaves nothing half done: no frame is queued or shown to the hook, including
        // those compiled before the fault was met.
        EXPECT_EQ(nullptr, displayqueue) << r.item;
        EXPECT_TRUE(seen.empty()) << r.item;
        // compile() sets the job status afresh but not this flag, so the row clears it for the
        // next one.
        job.jobaborted = 0;
    }
}

TEST_F(itemcompiletest, StereoPairsInAStereoJob)
{
    job.stereo = 1;
    boxrecorder boxes;
    compile("1\"l\":\"r\"/\"\";");
    ASSERT_EQ(3u, seen.size());
    frameelem *left = displayqueue, *right = left->next;
    EXPECT_EQ(sr_lefteye, left->stereorole);
    EXPECT_EQ(sr_righteye, right->stereorole);
    // The right eye's frame points back to the left one. Both are due at 1048, and the pair lasts
    // one default duration, so the frame after it comes at 1078 and not 1108.
    EXPECT_EQ(left, right->partner);
    EXPECT_EQ(1048, left->duetick);
    EXPECT_EQ(1048, right->duetick);
    EXPECT_EQ(1078, right->next->duetick);
    EXPECT_TRUE(boxes.boxes.empty());
    showall();
    // A second colon would add a third frame to a pair, so the item is refused.
    compile("1\"l\":\"r\":\"x\";");
    EXPECT_TRUE(boxsays(boxes, "Colon separated Stereo frame pairs must end in comma, "
                               "semicolon or slash."));
}

/* Under RESPONSECONTINGENT an item is compiled up to its first plain
   slash; the rest is the next segment, compiled from where it stopped. */
TEST_F(itemcompiletest, ResponseContingentSegments)
{
    job.methodofdisplay = md_responsecontingent;
    boxrecorder boxes;
    compile("1+\"a\"/\"b\"%5;");
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("a", seen[0].text);
    EXPECT_EQ(ff_clockon | ff_lastframe, seen[0].flags & (ff_clockon | ff_lastframe))
        << "the segment's last frame starts the clock";
    EXPECT_EQ('/', *job.itemcursor);
    EXPECT_EQ(js_itemrunning, job.jobstatus);
    showall();
    setjobstatus(js_prepareitem);
    seen.clear();
    // Called directly because compile() would copy the text again and move the cursor back to the
    // item number, losing the place where the first segment stopped.
    itemcompile();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("b", seen[0].text);
    // The second segment starts from the current retrace and the delay again, 1000 + 48, and does
    // not follow on from the duration of the first.
    EXPECT_EQ(1048, seen[0].due);
    EXPECT_EQ(0, seen[0].flags & ff_clockon);
    EXPECT_EQ(';', *job.itemcursor);
    EXPECT_TRUE(boxes.boxes.empty());
}

/* Under FREESYNC ticks are milliseconds: a duration in retraces is
   converted, and one no longer than a refresh period is warned about. */
TEST_F(itemcompiletest, FreesyncDurations)
{
    job.requestedmode.freesync = 1;
    boxrecorder boxes;
    diaglines lines;
    // One retrace becomes 20 ms and two become 40, so the frames fall at 1048, 1068 and 1108. Only
    // the first duration is warned about, as 20 is not longer than the refresh period and 40 is.
    compile("1\"a\"%1/\"b\"%2/\"\";");
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(1048, seen[0].due);
    EXPECT_EQ(1068, seen[1].due);
    EXPECT_EQ(1108, seen[2].due);
    std::vector<std::string> want = {"WARNING: freesync frame duration 20 ms in frame \"a\" is "
                                     "less than the minimum refresh interval 20.00 ms"};
    EXPECT_EQ(want, lines.lines());
}

TEST_F(itemcompiletest, TheEzModeWarningIsWrittenOnce)
{
    ezmode = 1;
    explicitdurationwarning = 1;
    boxrecorder boxes;
    diaglines lines;
    compile("1\"a\"%5/\"\";");
    showall();
    compile("1\"a\"%5/\"\";");
    std::vector<std::string> want = {"WARNING: Explicit frame duration (% or <fd>) used in EZ or "
                                     "auto mode, use <msfd> instead"};
    EXPECT_EQ(want, lines.lines());
    // TearDown() does not restore this one, so the test arms the warning again itself.
    explicitdurationwarning = 1;
}

TEST_F(itemcompiletest, DueTickBases)
{
    // The first row shows that a request tick is ignored unless the job schedules by request. In
    // delay mode 2 the base is the previous item's first frame. If that item had zero duration,
    // the base is at least 1000 - 48 + 2 = 954, which makes the frame due two ticks from now: 500
    // is raised to 954, while 990 is already later and stays.
    struct {
        int methodofdisplay, delaymode, requesttick, firstframetick, previtemzero;
        int base;
    } rows[] = {
        {0, 0, 5000, 0, 0, 1000},
        {md_requestscheduled, 0, 2000, 0, 0, 2000},
        {0, 2, 0, 500, 0, 500},
        {0, 2, 0, 500, 1, 1000 - 48 + 2},
        {0, 2, 0, 990, 1, 990},
    };
    boxrecorder boxes;
    for (auto &r : rows) {
        job.methodofdisplay = r.methodofdisplay;
        job.delaymode = r.delaymode;
        job.requesttick = r.requesttick;
        job.firstframetick = r.firstframetick;
        previtemzero = r.previtemzero;
        compile("1\"a\";");
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(r.base + 48, seen[0].due) << r.base;
        showall();
    }
    previtemzero = 0;
}

TEST_F(itemcompiletest, ASyntaxCheckQueuesNothing)
{
    syntaxcheck = 1;
    boxrecorder boxes(IDNO);
    int pool = framepoolsize;
    compile("1\"a\"/\"b\";");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(nullptr, displayqueue);
    EXPECT_EQ(nullptr, itemframes);
    EXPECT_EQ(js_nextitem, job.jobstatus);
    // The frames compiled for the check have not made the pool grow.
    EXPECT_EQ(pool, framepoolsize);
    EXPECT_TRUE(boxes.boxes.empty());

    // From here on the item is the last one, which ends the job instead of asking for the next
    // item. A last item that turns the clock on is refused.
    job.itemreadpos = (char *)blanks;
    job.itemtextend = (char *)blanks + strlen(blanks);
    compile("1\"a\";");
    EXPECT_EQ(js_finished, job.jobstatus) << "the last item ends the check";
    EXPECT_EQ(1, job.lastitemseen);
    EXPECT_TRUE(boxes.boxes.empty());

    job.jobaborted = 0;
    compile("1*\"a\";", 1);
    EXPECT_TRUE(boxsays(boxes, "Last item contains a clock on.\nData cannot be gathered in the "
                               "last item, use an instruction or comment for the last item "
                               "instead."));
    EXPECT_EQ(js_finished, job.jobstatus);
}

TEST_F(itemcompiletest, TheLastFrameDurationQuestionIsAskedOnce)
{
    syntaxcheck = 1;
    boxrecorder boxes(IDYES);
    compile("1\"a\"%5;");
    EXPECT_EQ(1u, boxes.boxes.size());
    EXPECT_TRUE(boxsays(boxes, "Duration used in last frame of item."));
    EXPECT_EQ(js_nextitem, job.jobstatus) << "continued";
    compile("1\"a\"%5;");
    // The same recorder serves both items, so a count still at one proves that the second item
    // asked nothing.
    EXPECT_EQ(1u, boxes.boxes.size());
}

TEST_F(itemcompiletest, ThePoolDoesNotGrowAcrossManyItems)
{
    boxrecorder boxes;
    int most = 0;
    for (int i = 0; i < 10000; i++) {
        // Four frames and one frame take turns, 25000 in all, so the pool can keep its first size
        // only if finished frames are used again.
        compile(i % 2 ? "1\"a\"/\"b\",\"c\"/\"\";" : "1\"x\";");
        ASSERT_EQ(js_itemrunning, job.jobstatus) << i;
        showall();
        if (framepoolsize > most)
            most = framepoolsize;
    }
    EXPECT_EQ(FRAMEPOOLINITIAL, most);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(convertescapes, PairsBecomeOneCharacter)
{
    // Two single quotes become a double quote, and a point with a comma becomes a semicolon. The
    // text is read from the left and a character is used once: three single quotes give a double
    // and a single one, and in "..," the first point stays because no comma follows it.
    struct {
        const char *in, *out;
    } rows[] = {
        {"a''b", "a\"b"}, {"x.,y", "x;y"}, {"'''", "\"'"},   {".,,", ";,"},
        {"..,", ".;"},     {"", ""},        {"plain", "plain"}, {"''.,''", "\";\""},
    };
    for (auto &r : rows) {
        char buf[32];
        strcpy(buf, r.in);
        convertescapes(buf);
        EXPECT_STREQ(r.out, buf) << r.in;
    }
}

class narrownametest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = unicodemode;
        unicodemode = 1;
    }
    void TearDown() override { unicodemode = saved; }
    int saved;
};

/* A name as UTF-16LE bytes, with its terminator and spare room. */
static std::string utf16(const std::wstring &w)
{
    std::string bytes;
    for (wchar_t c : w) {
        // The low byte goes first, so é (0x00E9) is stored as E9 00.
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    bytes += std::string(2, '\0');
    return bytes;
}

TEST_F(narrownametest, WideNamesBecomeUtf8)
{
    std::string bytes = utf16(L"pic\x00e9.bmp");
    boxrecorder boxes;
    // The name is converted in its own buffer. Its 8 characters take 16 bytes before and 9 after,
    // since only the é needs two.
    EXPECT_EQ(1, narrowname(&bytes[0]));
    EXPECT_STREQ("pic\xc3\xa9.bmp", bytes.c_str());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(narrownametest, ANameThatDoesNotFitFailsNamingIt)
{
    struct {
        std::wstring name;
    } rows[] = {
        {std::wstring(70, L'n')},           /* beyond 64 bytes */
        {L"\x4e2d\x6587\x540d"},            /* three bytes each: more than the UTF-16 held */
    };
    for (auto &r : rows) {
        std::string bytes = utf16(r.name);
        std::string before = bytes;
        boxrecorder boxes;
        EXPECT_EQ(0, narrowname(&bytes[0]));
        std::string shown;
        // The size returned includes the terminator, so the string is made one shorter and the
        // second call writes the zero over the string's own. The three-character name gives 10,
        // nine bytes of text and the zero.
        int n = WideCharToMultiByte(CP_UTF8, 0, r.name.c_str(), -1, NULL, 0, NULL, NULL);
        shown.resize((size_t)n - 1);
        WideCharToMultiByte(CP_UTF8, 0, r.name.c_str(), -1, &shown[0], n, NULL, NULL);
        EXPECT_TRUE(boxsays(boxes, shown));
        EXPECT_EQ(before, bytes) << "nothing is written";
        job.jobaborted = 0;
    }
}

TEST_F(narrownametest, AQuotedNameKeepsEveryOtherByte)
{
    // After the opening quote the bytes go in pairs and the first of each is kept. The closing
    // quote ends this, and what follows it moves up unchanged. Without a closing quote the
    // conversion stops at the terminator.
    char text[] = "\"\x01\x02" "a\x03" "b\x04" "\"x";
    EXPECT_EQ(1, narrowname(text));
    EXPECT_STREQ("\"\x01" "ab\"x", text);
    char odd[] = "\"\x01\x02" "a\x03";
    EXPECT_EQ(1, narrowname(odd));
    EXPECT_STREQ("\"\x01" "a", odd);
}

TEST_F(narrownametest, NothingChangesOutsideUnicodeMode)
{
    unicodemode = 0;
    char text[] = "a\0b";
    EXPECT_EQ(1, narrowname(text));
    EXPECT_EQ('a', text[0]);
    EXPECT_EQ(0, text[1]);
    // The byte behind the terminator is checked too: in Unicode mode the zero would be half of a
    // character, but here nothing may move.
    EXPECT_EQ('b', text[2]);
}
