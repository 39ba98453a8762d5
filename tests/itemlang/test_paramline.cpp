/*
 * The parameter line: the job defaults, where the line ends, the keyword
 * and legacy-letter forms of each option, the delay rule, video modes under
 * both renderers, writing colours, the keyboard and Enter-key fallbacks,
 * the multiple-mapping question, the response arrays and every failure
 * with its exact text.
 */
#include "tests/itemlang/paramtesting.h"
#include "itemlang/paramline.h"
#include "itemlang/paramkeyword.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>

// Parameter lines are opened as complete jobs through a paramjob, mostly with the one-item text
// below behind them, and results are read while that object is alive. Values come from the global
// job block and its companions, such as the device list and the Enter-key list. Refusals come
// either as diagnostics lines, found with said, or as message boxes, which the paramjob records
// and answers. Where the outcome depends on the renderer, a renderer object is built before the
// job so that parsing already sees the choice. A second argument of 1 to open runs a syntax check,
// which puts into a box some questions that a plain open merely logs.
static const char items[] = "1 \"one\";\r\n";

TEST(paramline, defaults)
{
    paramjob p;
    // Gives the frame duration and nothing else, so the other values below are what a job gets
    // when its line is silent about them.
    ASSERT_EQ(1, p.open(std::string("<fd 18>\r\n") + items));
    EXPECT_EQ(1, job.clockunits);
    EXPECT_EQ(7, job.methodofinput);
    EXPECT_EQ(0, job.methodofdisplay);
    EXPECT_EQ(0, job.itemsleft);
    EXPECT_EQ(0, job.delaymode);
    // This 48 goes with delaymode 0. A positive delay given in the line switches the mode to 1, so
    // the two fields have to be read together.
    EXPECT_EQ(48, job.delay);
    EXPECT_EQ(18, job.defaultframeduration);
    EXPECT_EQ(4000, job.timelimit);
    EXPECT_EQ(35, job.feedbackduration);
    EXPECT_EQ(3, job.feedbackline);
    EXPECT_EQ(2, job.outputmode);
    EXPECT_EQ(100, job.responsecapacity);
    EXPECT_EQ(0u, job.defaultwritingcolor);
    EXPECT_EQ(0xFEFEFEu, job.defaultbackgroundcolor);
    EXPECT_EQ(0.0f, job.defaultfontmultipliers[0]);
    // The pair 0 and 1 has the same shape as a lone multiplier of 1 would leave: nothing in the
    // first slot, the number in the second.
    EXPECT_EQ(1.0f, job.defaultfontmultipliers[1]);
    EXPECT_EQ(0.0f, job.defaultbmpmultipliers[0]);
    EXPECT_EQ(1.0f, job.defaultbmpmultipliers[1]);
    EXPECT_EQ(5, job.oversize[0]);
    EXPECT_EQ(12, job.oversize[1]);
    EXPECT_EQ(5, job.oversize[2]);
    EXPECT_EQ(12, job.oversize[3]);
    EXPECT_EQ(2, job.feedbackprecision);
    EXPECT_EQ(2, job.outputprecision);
    EXPECT_EQ(-10000, job.defaultpanning);
    EXPECT_EQ(-1, job.pioresting);
    EXPECT_EQ(1024, job.requestedmode.width);
    EXPECT_EQ(768, job.requestedmode.height);
    EXPECT_EQ(16, job.requestedmode.bitsperpixel);
    EXPECT_EQ(60, job.requestedmode.refreshhz);
    EXPECT_EQ(0, job.requestedmode.freesync);
    EXPECT_NE(nullptr, responses);
    EXPECT_NE(nullptr, job.earlyinputs);
    EXPECT_FALSE(p.said("Warning, missing default frame duration."));
}

TEST(paramline, defaultformatfollowstherenderer)
{
    for (int direct3d = 0; direct3d <= 1; direct3d++) {
        renderer r(direct3d);
        paramjob p;
        ASSERT_EQ(1, p.open(std::string("<fd 18>\r\n") + items));
        // 23 is D3DFMT_R5G6B5, which suits the default depth of 16 bits. Under DirectDraw the
        // field has no meaning and stays 0.
        EXPECT_EQ(direct3d ? 23 : 0, job.requestedmode.d3dformat) << direct3d;
    }
}

/* The parameter line is the text up to and with its end; the items follow. */
TEST(paramline, whereitends)
{
    // A plain line ends at its first line end, and for \r\n the \r alone is consumed, so the items
    // start at the \n. <eop> ends the line where it stands, with no line end needed behind it.
    // After <ep> the line runs on over line ends until <eop>. The last row shows that the words
    // inside <rem> and a stray x behind it do not disturb this.
    static const struct {
        const char *text, *line;
    } cases[] = {
        {"<fd 18> <d 60> <t 2500> <s 4>\r\n1 \"a\";\r\n", "<fd 18> <d 60> <t 2500> <s 4>\r"},
        {"<fd 18>\n1 \"a\";\n", "<fd 18>\n"},
        {"<fd 18><eop>1 \"a\";\r\n", "<fd 18><eop>"},
        {"<ep><fd 18>\r\n<d 60>\r\n<t 2500><eop>\r\n1 \"a\";", "<ep><fd 18>\r\n<d 60>\r\n<t 2500><eop>"},
        {"<fd 18> <rem a b> x\r\n1 \"a\";", "<fd 18> <rem a b> x\r"},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(c.text)) << c.text;
        // The distance from the start of the text to the read position is the number of characters
        // the parameter line took, which must equal the length of the expected piece.
        EXPECT_EQ((long)strlen(c.line), (long)(job.itemreadpos - job.itemtext)) << c.text;
        EXPECT_EQ(18, job.defaultframeduration) << c.text;
    }
    /* Line ends inside an extended line do not end it. */
    paramjob p;
    // The extended row again, now to prove that keywords on its second and third lines were read
    // and not just skipped on the way to <eop>.
    ASSERT_EQ(1, p.open(cases[3].text));
    EXPECT_EQ(60, job.delay);
    EXPECT_EQ(2500, job.timelimit);
}

/* Each option's keyword and legacy forms: the field they set. */
TEST(paramline, options)
{
    // Numbers for <mod> and M are octal, and <rox> reads hexadecimal, so ff is 0xFF. <zil> makes
    // the output mode 1 and a following <qeb> brings it back to 2. With <ro>, the first number
    // decides the pulse: 2.5 asks for one, 0.00001 does not. Legacy letters work in both cases and
    // with a blank before the number, and N0 is accepted although <n 0> is refused. Q, X and Y
    // pass without touching the item count.
    static const struct {
        const char *line;
        int *field;
        int expected;
    } cases[] = {
        {"<fd 18>", &job.defaultframeduration, 18},
        {"<dfd 7>", &job.defaultframeduration, 7},
        {"<msfd 9>", &job.msframeduration, 1},
        {"<msdfd 9>", &job.defaultframeduration, 9},
        {"<fd 1><t 2500>", &job.timelimit, 2500},
        {"<fd 1><cu 10>", &job.clockunits, 10},
        {"<fd 1><n 24>", &job.itemsleft, 24},
        {"<fd 1><mod 17>", &job.methodofdisplay, 017},
        {"<fd 1><zil>", &job.outputmode, 1},
        {"<fd 1><zil><qeb>", &job.outputmode, 2},
        {"<fd 1><dtp>", &job.outputmode, 0},
        {"<fd 1><zil 500>", &job.responsecapacity, 500},
        {"<fd 1><zil>", &job.responsecapacity, 100},
        {"<fd 1><tcf>", &job.timecriticalonly, 1},
        {"<fd 1><inst right2left>", &job.instructionflags, 2},
        {"<fd 1><inst HardMargin>", &job.instructionflags, 4},
        {"<fd 1><callstack 8>", &job.callcapacity, 8},
        {"<fd 1><ro 2.5, 7>", &job.pioresting, 7},
        {"<fd 1><rox 0, ff>", &job.pioresting, 0xFF},
        {"<fd 1><ro 2.5, 7>", &job.revertpulse, 1},
        {"<fd 1><ro 0.00001, 7>", &job.revertpulse, 0},
        /* legacy letters */
        {"N24 T3000 F18", &job.itemsleft, 24},
        {"N24 T3000 F18", &job.timelimit, 3000},
        {"N24 T3000 F18", &job.defaultframeduration, 18},
        {"F1 Z", &job.outputmode, 1},
        {"F1 z a", &job.outputmode, 2},
        {"F1 #", &job.timecriticalonly, 1},
        {"F1 M17", &job.methodofdisplay, 017},
        {"F1 K3", &job.methodofinput, 3},
        {"F1 C5", &job.clockunits, 5},
        {"f1 t 250", &job.timelimit, 250},
        {"F1 N0", &job.itemsleft, 0},
        {"F1 Q1 X2 Y3", &job.itemsleft, 0},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(std::string(c.line) + "\r\n" + items)) << c.line;
        // The pointer leads into the global job block and is read after the open, so it shows the
        // value this row has just produced.
        EXPECT_EQ(c.expected, *c.field) << c.line;
    }
}

TEST(paramline, proseandmsflags)
{
    paramjob p;
    // UTF8BOM raises two flags, since a file with a byte order mark is still UTF-8. <msd> stores
    // its number in the ordinary delay field and leaves the unit to the msdelay flag.
    ASSERT_EQ(1, p.open(std::string("<fd 1><prose UTF8BOM><msd 20>\r\n") + items));
    EXPECT_EQ(1, job.proseutf8);
    EXPECT_EQ(1, job.proseutf8bom);
    EXPECT_EQ(1, job.msdelay);
    EXPECT_EQ(20, job.delay);
}

/* delay := 2 - delay for anything not positive; PERIOD is mode 2. */
TEST(paramline, delayrule)
{
    // For -3 the rule gives 2 - (-3) = 5, and a bare <d> counts as 0 and gives 2. Mode 1 marks a
    // positive delay. It is not taken back by a later value, so <d 30><d 0> ends with delay 2 and
    // mode still 1. PERIOD may be written without a blank before its number.
    static const struct {
        const char *line;
        int delay, mode;
    } cases[] = {
        {"<d 0>", 2, 0},      {"<d -3>", 5, 0},          {"<d 30>", 30, 1},
        {"<d>", 2, 0},        {"<d period 100>", 100, 2}, {"<d PERIOD100>", 100, 2},
        {"D0", 2, 0},         {"D-3", 5, 0},             {"D 30", 30, 1},
        {"<d 30><d 0>", 2, 1}, {"<msdelay 12>", 12, 1},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(std::string("<fd 1>") + c.line + "\r\n" + items)) << c.line;
        EXPECT_EQ(c.delay, job.delay) << c.line;
        EXPECT_EQ(c.mode, job.delaymode) << c.line;
    }
}

TEST(paramline, videomodes)
{
    // With five numbers the third is the height and the second is passed over, so 640,480,600
    // gives 640 by 600. Four numbers need commas, while five may be separated by blanks. Format 23
    // is D3DFMT_R5G6B5 for 16 bits, and 22 is D3DFMT_X8R8G8B8 for both 24 and 32 bits.
    static const struct {
        const char *mode;
        int width, height, bits, hz, format;    /* format under Direct3D */
    } cases[] = {
        {"1024,768,768,16,60", 1024, 768, 16, 60, 23},
        {"1024 768 768 16 60", 1024, 768, 16, 60, 23},
        {"1024,768,16,60", 1024, 768, 16, 60, 23},
        {" 1024 , 768 , 16 , 60", 1024, 768, 16, 60, 23},
        {"640,480,600,16,60", 640, 600, 16, 60, 23},
        {"800,600,32,75", 800, 600, 32, 75, 22},
        {"800,600,24,75 freesync", 800, 600, 24, 75, 22},
    };
    for (int direct3d = 0; direct3d <= 1; direct3d++)
        for (const auto &c : cases) {
            // Freesync is refused under DirectDraw, so this row can open under Direct3D alone.
            if (!direct3d && strstr(c.mode, "freesync"))
                continue;
            renderer r(direct3d);
            paramjob p;
            ASSERT_EQ(1, p.open(std::string("<fd 1><vm ") + c.mode + ">\r\n" + items)) << c.mode;
            EXPECT_EQ(c.width, job.requestedmode.width) << c.mode;
            EXPECT_EQ(c.height, job.requestedmode.height) << c.mode;
            EXPECT_EQ(c.bits, job.requestedmode.bitsperpixel) << c.mode;
            EXPECT_EQ(c.hz, job.requestedmode.refreshhz) << c.mode;
            // The format is derived from the bit depth under Direct3D. DirectDraw must leave it 0
            // while taking the other four numbers unchanged.
            EXPECT_EQ(direct3d ? c.format : 0, job.requestedmode.d3dformat) << c.mode;
            EXPECT_EQ(strstr(c.mode, "freesync") ? 1 : 0, job.requestedmode.freesync);
        }
}

TEST(paramline, videomodeunderdirectdrawkeepsanydepth)
{
    renderer r(0);
    paramjob p;
    // DirectDraw takes a depth of 8 as given. Direct3D refuses the same keyword, as another test
    // here shows, so the depth check has to depend on the renderer.
    ASSERT_EQ(1, p.open(std::string("<fd 1><vm 800,600,8,60>\r\n") + items));
    EXPECT_EQ(8, job.requestedmode.bitsperpixel);
}

TEST(paramline, stereoneedsdirect3d)
{
    {
        renderer r(1);
        paramjob p;
        ASSERT_EQ(1, p.open(std::string("<fd 1><vm 1024,768,16,60 nvidia3d>\r\n") + items));
        EXPECT_EQ(1, job.stereo);
    }
    static const struct {
        // The mode numbers in both rows are valid, so the option word alone causes the refusal.
        // FreeSync in mixed case is recognised as well.
        const char *mode, *box;
    } refused[] = {
        {"1024,768,16,60 nvidia3d",
         "NVIDIA 3D Vision only available using Direct3D.\nUse Ristel's Change Renderer command "
         "to use 3D."},
        {"1024,768,16,60 FreeSync",
         "Freesync or G-Sync support only available using Direct3D.\nUse Ristel's Change "
         "Renderer command to use 3D."},
    };
    for (const auto &c : refused) {
        renderer r(0);
        paramjob p;
        EXPECT_EQ(0, p.open(std::string("<fd 1><vm ") + c.mode + ">\r\n" + items));
        // Exactly one box is asserted before its text is read, since indexing an empty list would
        // be undefined, and a second box would mean that parsing went on after the refusal.
        ASSERT_EQ(1u, p.boxes.boxes.size()) << c.mode;
        EXPECT_EQ(c.box, p.boxtexts()[0]);
        EXPECT_EQ(L"Error", p.boxes.boxes[0].caption);
    }
}

TEST(paramline, writingcolors)
{
    // A colour is either one decimal number with three digits per component or three numbers with
    // commas. 255000000 is pure red, which lands in the low byte of a COLORREF, hence 0x000000FF.
    // The legacy row uses the decimal form directly behind its letter.
    static const struct {
        const char *line;
        COLORREF color;
        int stat;
    } cases[] = {
        {"<wc 255000000>", 0x000000FF, 0},
        {"<wc 0,0,255>", 0x00FF0000, 0},
        {"<wc 0 , 255 , 0>", 0x0000FF00, 0},
        {"<dwc 10020030 stat>", RGB(10, 20, 30), 1},
        {"W255255000", 0x0000FFFF, 0},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(std::string("<fd 1>") + c.line + "\r\n" + items)) << c.line;
        EXPECT_EQ(c.color, job.defaultwritingcolor) << c.line;
        EXPECT_EQ(c.stat, job.statwritingcolor) << c.line;
        // Setting a writing colour also turns on the override of colours from the RTF text. A
        // comparison of the whole word shows that no other display switch is touched.
        EXPECT_EQ(md_rtfcoloroverride, job.methodofdisplay) << c.line;
    }
}

/* Failures that are diagnostics lines: the job does not open. */
TEST(paramline, failurelines)
{
    // Rows bring their own line ends, because those with <ep> must end with <eop> instead. The
    // first of them lacks it and fails for that. Legacy letters have no closing bracket, so their
    // messages quote from the read position on and take in the <eop>: Tx<eop> is reported as
    // <x<eop>>. Misplaced keywords are named in full, <sac> as SUPPRESSAUDIOCAPTURE. Four video
    // numbers parted by blanks are invalid, unlike five.
    static const struct {
        const char *text, *line;
    } cases[] = {
        {"<ep><fd 18>\r\n1 \"a\";\r\n", "Missing <endparameters> keyword"},
        {"<fd 18> <nosuch 1>\r\n", "Unknown keyword <NOSUCH>"},
        {"<fd 0>\r\n", "Missing or bad frame duration <0>"},
        {"<fd 1><t -5>\r\n", "Missing or bad time limit <-5>"},
        {"<fd 1><cu x>\r\n", "Missing or bad clock units <x>"},
        {"<fd 1><n 0>\r\n", "Missing or bad number of items <0>"},
        {"<fd 1><mod 9>\r\n", "Missing or bad octal method of display <9>"},
        {"<fd 1><d period x>\r\n", "Missing or bad delay period <period x>"},
        {"<fd 1> L5\r\n", "No L parameter in VORN"},
        {"<ep><fd 1>N<eop>", "Missing or bad number of items <<eop>>"},
        {"<ep><fd 1>Tx<eop>", "Missing or bad time limit <x<eop>>"},
        {"<ep><fd 1>Cx<eop>", "Missing or bad clock units <x<eop>>"},
        {"<ep><fd 1>D<eop>", "Missing or bad delay <<eop>>"},
        {"<ep>F<eop>", "Missing or bad frame duration <<eop>>"},
        {"<ep><fd 1>M9<eop>", "Missing or bad octal method of display <9<eop>>"},
        {"<ep><fd 1>K8<eop>", "Missing or bad octal method of input <8<eop>>"},
        {"<ep><fd 1>W<eop>", "Missing or bad default writing color <<eop>>"},
        {"<fd 1><clockon>\r\n", "Missplaced keyword <CLOCKON> in parameter line"},
        {"<fd 1><sac>\r\n", "Missplaced keyword <SUPPRESSAUDIOCAPTURE> in parameter line"},
        {"<fd 1><vm 1024 768 16 60>\r\n", "Invalid Video Mode <1024 768 16 60>"},
        {"<fd 1><wc red>\r\n", "Invalid writing color <WRITINGCOLOR red>"},
        {"<fd 1><dwc red>\r\n", "Invalid writing color <DEFAULTWRITINGCOLOR red>"},
        {"<fd 1><ro 5>\r\n", "Invalid Revert Output keyword <5>"},
        {"<fd 1><id keyboard><zekn +nosuch>\r\n",
         "Enter key name <+nosuch> not found on input devices"},
        {"<fd 1><lt 1,+Space>\r\n",
         "Job not in Zillion mode for <LOOKINGTIME> (need <ZIL> parameter)"},
    };
    for (const auto &c : cases) {
        paramjob p;
        EXPECT_EQ(0, p.open(std::string(c.text) + items)) << c.text;
        EXPECT_TRUE(p.said(c.line)) << c.text << " wants " << c.line;
        // These failures go to the diagnostics and must not stop the user with a box. A failure
        // that raises one belongs in the table of boxes further down.
        EXPECT_TRUE(p.boxes.boxes.empty()) << c.text;
    }
}

TEST(paramline, emptyfile)
{
    // In these texts the parameter line is complete but the input ends before an item. The blank
    // in the first one matters: it lets the lexer get past the keyword, which the same text
    // without it does not.
    for (const char *text : {"<fd 18> ", "F18", "<fd 18> <t 100> x"}) {
        paramjob p;
        EXPECT_EQ(0, p.open(text)) << text;
        EXPECT_TRUE(p.said("Item file is empty")) << text;
    }
    /* A file that ends inside a keyword fails in the lexer. */
    paramjob p;
    EXPECT_EQ(0, p.open("<fd 18>"));
    EXPECT_TRUE(p.said("End of input reached parsing keyword"));
}

TEST(paramline, bitdepthunderdirect3d)
{
    renderer r(1);
    paramjob p;
    // Neither of the two formats used here fits 8 bits per pixel. The message repeats both the
    // depth and the keyword's argument.
    EXPECT_EQ(0, p.open(std::string("<fd 1><vm 800,600,8,60>\r\n") + items));
    EXPECT_TRUE(p.said("Unable to use specified bit depth 8 in video mode <800,600,8,60>"));
}

/* Failures reported as job errors or error boxes. */
TEST(paramline, failureboxes)
{
    // The call stack has two kinds of refusal: x is no number, while 0 and -1 are read as numbers
    // but name no depth that can be allocated. The same goes for a negative count of zillion
    // responses. <io> is refused because it depends on a device that the line has not asked for.
    static const struct {
        const char *text, *box;
    } cases[] = {
        {"<fd 1><inst sideways>", "Invalid inst option <sideways>"},
        {"<fd 1><prose latin1>", "Invalid prose option <latin1>"},
        {"<fd 1><callstack x>", "Invalid call stack depth <x>"},
        {"<fd 1><callstack -1>", "Unable to allocate call stack -1 levels deep"},
        {"<fd 1><callstack 0>", "Unable to allocate call stack 0 levels deep"},
        {"<fd 1><io>", "Invert Output specified with no <InputDevice PIO12> parameter"},
        {"<fd 1><zil -5>", "Error allocating -5 zillion responses"},
    };
    for (const auto &c : cases) {
        paramjob p;
        EXPECT_EQ(0, p.open(std::string(c.text) + "\r\n" + items)) << c.text;
        // One box and no more: the first failure must end the parsing without further reports on
        // the way out.
        ASSERT_EQ(1u, p.boxes.boxes.size()) << c.text;
        EXPECT_EQ(c.box, p.boxtexts()[0]);
        EXPECT_EQ(L"Error", p.boxes.boxes[0].caption);
    }
}

TEST(paramline, missingframeduration)
{
    {
        paramjob p;
        // A plain open logs the omission and carries on, so a job without a frame duration still
        // runs.
        ASSERT_EQ(1, p.open(std::string("<d 60>\r\n") + items));
        EXPECT_TRUE(p.said("Warning, missing default frame duration."));
        EXPECT_TRUE(p.boxes.boxes.empty());
    }
    paramjob p;
    // In a syntax check the same omission is put to the user in a box. The answer a paramjob gives
    // by default ends the check, hence the 0.
    EXPECT_EQ(0, p.open(std::string("<d 60>\r\n") + items, 1));
    ASSERT_EQ(1u, p.boxes.boxes.size());
    EXPECT_EQ(L"Warning", p.boxes.boxes[0].caption);
    EXPECT_EQ("Missing default frame duration.\n\nWithout specifying a default frame duration "
              "with <DEFAULTFRAMEDURATION> the default frame duration will be zero ticks leading "
              "to decidedly unintuitive results",
              p.boxtexts()[0]);
}

/* Without INPUTDEVICE the keyboard opens with its default mappings, and
   the Enter key ends zillion typing. */
TEST(paramline, keyboardfallback)
{
    // The first line names no device and gets the keyboard as a fallback. The others ask for it
    // themselves, in different case, and must end up with the same single keyboard and not a
    // second one from the fallback.
    for (const char *line : {"<fd 1>", "<fd 1><id keyboard>", "<fd 1><ID Keyboard>"}) {
        paramjob p;
        ASSERT_EQ(1, p.open(std::string(line) + "\r\n" + items)) << line;
        ASSERT_NE(nullptr, inputdevices);
        EXPECT_EQ(nullptr, inputdevices->next) << "one keyboard only";
        EXPECT_TRUE(isinbuttonlist(findbutton("+Space"), job.requestbuttons));
        EXPECT_TRUE(isinbuttonlist(findbutton("+Left Shift"), job.negativebuttons));
        EXPECT_TRUE(isinbuttonlist(findbutton("+Right Shift"), job.positivebuttons));
        // Nothing in these lines names an Enter key, so the list must have been filled with the
        // default after the devices were opened.
        ASSERT_NE(nullptr, zillionenterkeys);
        EXPECT_STREQ("+Enter", zillionenterkeys->button);
    }
}

TEST(paramline, zillionenterkeyname)
{
    paramjob p;
    // The device comes first so that +F1 can be looked up. Naming a key replaces the default
    // +Enter, and the key is also entered among the zillion keys, which the last check confirms.
    ASSERT_EQ(1, p.open(std::string("<fd 1><id keyboard><zil><zekn +F1>\r\n") + items));
    ASSERT_NE(nullptr, zillionenterkeys);
    EXPECT_STREQ("+F1", zillionenterkeys->button);
    EXPECT_EQ(nullptr, zillionenterkeys->next) << "no default Enter key beside it";
    EXPECT_TRUE(isinbuttonlist(zillionenterkeys->button, job.zillionkeys));
}

TEST(paramline, onebuttontwosignals)
{
    // +Right Shift is a positive response button by default, so mapping it to request as well
    // gives one button two signals.
    const std::string line = std::string("<fd 1><id keyboard><mr +Right Shift>\r\n") + items;
    {
        paramjob p;
        // A plain open logs the conflict and goes on with both mappings in place.
        ASSERT_EQ(1, p.open(line));
        EXPECT_TRUE(p.said(
            "One button (+Right Shift) mapped to multiple signals (precendence is REQ, NEG, POS)"));
        EXPECT_TRUE(isinbuttonlist(findbutton("+Right Shift"), job.requestbuttons));
        EXPECT_TRUE(p.boxes.boxes.empty());
    }
    const std::string question =
        "One button mapped to multiple signals.\n\nButton +Right Shift is mapped to both "
        "request buttons and positive response buttons, only one will register.  While you can "
        "have multiple buttons mapped to one signal the converse is not the case unless the <mip "
        "multisignal> command has been given and only the signal with the highest precedence "
        "will register.\n\nPrecedence is request buttons over negative response buttons over "
        "positive response buttons.  You may have to unmap default buttons with <umb> or "
        "signalswith <umr>, <umnr> and <umpr> for instance or as indicated just give the <mip "
        "multisignal> command...\n\nContinue the syntax check?";
    // The syntax check asks instead, and the answer decides: Yes lets it finish with 1, No makes
    // open return 0.
    for (int answer : {IDYES, IDNO}) {
        paramjob p(answer);
        EXPECT_EQ(answer == IDYES ? 1 : 0, p.open(line, 1));
        // Demands at least one box, not exactly one, as just the first is compared with the
        // question.
        ASSERT_LE(1u, p.boxes.boxes.size());
        EXPECT_EQ(question, p.boxtexts()[0]);
    }
    paramjob p;
    // With multisignal a button may carry several signals, so the same double mapping must raise
    // no box even in a syntax check.
    ASSERT_EQ(1, p.open(std::string("<fd 1><id keyboard><mip multisignal><mr +Right Shift>\r\n")
                        + items, 1));
    EXPECT_TRUE(p.boxes.boxes.empty());
}

TEST(paramline, lookingtime)
{
    paramjob p;
    // The four keywords cover the variants: a numbered counter, -1 for no counter, a named
    // counter, and the longestlookingtime option with a quoted key. The list must keep them in
    // this order.
    ASSERT_EQ(1, p.open(std::string("<fd 1><id keyboard><zil><lt 3, +Space><lt -1,-Space>"
                                    "<lt c.look., +A><lt longestlookingtime 2, \"+B\">\r\n")
                        + items));
    const lookingtimenode *e = (const lookingtimenode *)lookingtimelist;
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("+Space", e->button->pressname);
    EXPECT_EQ(0, e->minus);
    EXPECT_EQ(0, e->longest);
    ASSERT_NE(nullptr, e->countervalue);
    // The counter was not set before, so the keyword itself has created it with the value 0.
    EXPECT_EQ(0, *e->countervalue);
    // The assignment inside the check moves to the next entry and stops the test if there is none,
    // before the lines below use the pointer.
    ASSERT_NE(nullptr, e = e->next);
    EXPECT_STREQ("+Space", e->button->pressname);
    // -Space names the release of the key. The entry still refers to the same button, whose press
    // name is +Space, and records the release in minus. The value -1 leaves the counter pointer
    // null, so code that uses it must test for that.
    EXPECT_EQ(1, e->minus);
    EXPECT_EQ(nullptr, e->countervalue);
    ASSERT_NE(nullptr, e = e->next);
    EXPECT_STREQ("+A", e->button->pressname);
    EXPECT_NE(nullptr, e->countervalue);
    ASSERT_NE(nullptr, e = e->next);
    EXPECT_STREQ("+B", e->button->pressname);
    EXPECT_EQ(1, e->longest);
    EXPECT_NE(nullptr, e->countervalue);
    EXPECT_EQ(nullptr, e->next);
}

TEST(paramline, lookingtimefailures)
{
    // One row for each part of the argument: the comma, the value before it and the button behind
    // it. The keyboard and <zil> come first so that none of them fails for a missing device or
    // mode instead.
    static const struct {
        const char *keyword, *line;
    } cases[] = {
        {"<lt 3 +Space>", "Missing comma in LOOKINGTIME keyword <3 +Space>"},
        {"<lt x, +Space>", "Missing value in LOOKINGTIME keyword <x, +Space>"},
        {"<lt 3, +nosuch>", "Button name <+nosuch> not found on input devices"},
    };
    for (const auto &c : cases) {
        paramjob p;
        EXPECT_EQ(0, p.open(std::string("<fd 1><id keyboard><zil>") + c.keyword + "\r\n" + items));
        EXPECT_TRUE(p.said(c.line)) << c.line;
    }
}

/* The desktop's own mode under Direct3D: a 32-bit desktop is asked for as
   24 bits per pixel in X8R8G8B8. */
TEST(paramline, desktopvideomode)
{
    renderer r(1);
    // The desktop mode is asked of the global Direct3D object, which the test replaces with one of
    // its own. The old pointer is kept so that it can be put back on both ways out.
    IDirect3D9 *saved = d3d;
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        d3d = saved;
        GTEST_SKIP() << "no Direct3D here";
    }
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop));
    {
        // The inner block ends the job before the Direct3D object is released, so the job cannot
        // outlive the object it was opened with.
        paramjob p;
        ASSERT_EQ(1, p.open(std::string("<fd 1><vm desktop>\r\n") + items));
        EXPECT_EQ((int)desktop.Width, job.requestedmode.width);
        EXPECT_EQ((int)desktop.Height, job.requestedmode.height);
        EXPECT_EQ((int)desktop.Format, job.requestedmode.d3dformat);
        // An X8R8G8B8 desktop counts as 24 bits, as its fourth byte carries no colour, and another
        // format is expected as 16.
        EXPECT_EQ(desktop.Format == D3DFMT_X8R8G8B8 ? 24 : 16, job.requestedmode.bitsperpixel);
        char said[80];
        // The expected line is built from the desktop's size and refresh rate, but with the depth
        // the job settled on, so a 32-bit desktop is announced as 24.
        snprintf(said, sizeof said, "Desktop Video Mode %d,%d,%d,%d", (int)desktop.Width,
                 (int)desktop.Height, (int)job.requestedmode.bitsperpixel,
                 (int)desktop.RefreshRate);
        EXPECT_TRUE(p.said(said)) << said;
    }
    d3d->Release();
    d3d = saved;
}
