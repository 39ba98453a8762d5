/*
 * The keywords shared by the parameter line and items, applied through a
 * parameter line: option switches, the method of input, the voice key,
 * signal mapping, default colours and multipliers, safe and test modes,
 * justification, the abort-item key and expression, chaining, and their
 * failures; and the shared parsers on their own: feedback texts, argument
 * cleaning, colours, the default font and the SAFEMODE text.
 */
#include "tests/itemlang/paramtesting.h"
#include "itemlang/argtext.h"
#include "itemlang/paramkeyword.h"
#include "itemlang/paramline.h"
#include "itemlang/keywords.h"
#include "itemlang/counters.h"
#include "itemlang/rtfconvert.h"
#include "input/devsetup.h"
#include "shell/job/jobblock.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// A test builds an item text whose parameter line holds the keywords in question, opens it through
// a paramjob and then reads the global job block, so what it sees is the state after the whole
// line has been parsed. A return of 1 from open means the job opened and 0 that something was
// refused, with said searching the diagnostics for the reason. The job block is shared by the
// whole program, which is why tables build a new paramjob per row and tests with several jobs put
// them in separate blocks. Tests of the bare parsers have no paramjob, so they seed the job fields
// they depend on, or save and restore them. The single item below gives the opened job something
// to read behind its parameter line.
static const char items[] = "1 \"one\";\r\n";

// Puts <fd 1> in front because a line without a frame duration draws a warning of its own, and
// ends the parameter line with \r\n before the item. For "<nfb>" the first line of the text is
// thus <fd 1><nfb>.
static std::string line(const char *keywords)
{
    return std::string("<fd 1>") + keywords + "\r\n" + items;
}

TEST(paramkeyword, optionswitches)
{
    // A bare switch sets its bit, while 0 or off clears it again. In <mod 17><cfbo 0> the octal 17
    // is binary 1111 and cfbo takes out the bit worth 2, leaving 1101, octal 15. The eight
    // switches of the <cr> row fill the eight bits 3 to 10, which is 0x7F8. With no number before
    // its comma, <rcot ,name> leaves its switch off.
    static const struct {
        const char *keywords;
        int methodofdisplay;
    } cases[] = {
        {"<nfb>", md_nofeedback},
        {"<nfb 1>", md_nofeedback},
        {"<nfb><nfb 0>", 0},
        {"<nfb><nfb off>", 0},
        {"<mod 17><cfbo 0>", 015},
        {"<cr><rc -2><ac><rs><nfbt><dbtp><ntl><ntn>", 0x7F8},
        {"<rco><pqf><nntnp><fbocb><brdiags><minsleep><bb2mr><adqp>",
         0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x40000 | 0x80000 | 0x200000 | 0x800000},
        {"<zil><zor><mrw>", md_zilliononeresponse | md_merrow},
        {"<clfb>", md_nofeedbacktime},
        {"<xyjustification framebyframe>", md_framebyframe},
        {"<rcot ,vorntestrcot>", 0},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(line(c.keywords))) << c.keywords;
        // The whole word is compared, not one bit, so a keyword that disturbs a neighbouring
        // switch fails here too. This relies on methodofdisplay being 0 when a row starts.
        EXPECT_EQ(c.methodofdisplay, job.methodofdisplay) << c.keywords;
    }
}

TEST(paramkeyword, clearfeedbackemptiesthetexts)
{
    // The texts are emptied in addition to the md_nofeedbacktime bit that the same keyword sets in
    // the table of switches.
    paramjob p;
    ASSERT_EQ(1, p.open(line("<clfb>")));
    EXPECT_STREQ("", job.correcttext);
    EXPECT_STREQ("", job.wrongtext);
    EXPECT_STREQ("", job.noresponsetext);
}

TEST(paramkeyword, recordclockontimeevent)
{
    paramjob p;
    ASSERT_EQ(1, p.open(line("<rcot 1,vorntestrcotevent>")));
    EXPECT_EQ(md_recordclockontime, job.methodofdisplay);
    ASSERT_NE(nullptr, job.recordclockontimeevent);
    // OpenEventA finds an existing event and does not create one, so a handle here proves that the
    // job made its event under this very name. It has to run while p is alive, and the extra
    // handle is closed separately from the job's own.
    HANDLE same = OpenEventA(EVENT_ALL_ACCESS, FALSE, "vorntestrcotevent");
    EXPECT_NE(nullptr, same) << "the event carries the given name";
    if (same)
        CloseHandle(same);
}

TEST(paramkeyword, methodofinput)
{
    // The number is octal, so 11 gives 9. The starting value is 7, from which <req 0> takes the
    // bit worth 1 to leave 6, and <neg 0><pos 0> takes the other two to leave 1. Tape adds 8 and
    // vox adds 0x10, so 7 becomes 0x17. A vox argument of 5 still adds just 0x10, because it
    // counts as on or off. The word multisignal leaves the number alone and sets its own flag.
    static const struct {
        const char *keywords;
        int methodofinput, multisignal;
    } cases[] = {
        {"<mip 3>", 3, 0},
        {"<mip 11>", 9, 0},
        {"<mip multisignal>", 7, 1},
        {"<req 0>", 6, 0},
        {"<neg 0><pos 0>", 1, 0},
        {"<mip 0><tape>", 8, 0},
        {"<vox>", 0x17, 0},
        {"<vox 1><vox 0>", 7, 0},
        {"<mip 0><vox 5>", 0x10, 0},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(line(c.keywords))) << c.keywords;
        EXPECT_EQ(c.methodofinput, job.methodofinput) << c.keywords;
        EXPECT_EQ(c.multisignal, (int)job.multisignal) << c.keywords;
    }
}

TEST(paramkeyword, cursorcommands)
{
    paramjob p;
    // The count is taken before the line is opened and compared relatively, since its starting
    // value is not this test's to decide. Two times off and one time on make a net change of -1,
    // and the mixed spelling shows that case does not matter for these words.
    int before = cursorcount;
    ASSERT_EQ(1, p.open(line("<mip CursorOff><mip cursoroff><mip cursoron>")));
    EXPECT_EQ(before - 1, cursorcount);
}

TEST(paramkeyword, clipcursor)
{
    paramjob p;
    ASSERT_EQ(1, p.open(line("<mip ClipCursor 10, 20, 300, 400>")));
    EXPECT_EQ(1, job.clipcursor);
    EXPECT_EQ(10, job.cliprect.left);
    EXPECT_EQ(20, job.cliprect.top);
    EXPECT_EQ(300, job.cliprect.right);
    EXPECT_EQ(400, job.cliprect.bottom);
    RECT clip;
    // Checks that the region is in force and not merely stored: GetClipCursor returns the
    // rectangle to which Windows currently confines the cursor.
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_TRUE(EqualRect(&clip, &job.cliprect));
}

TEST(paramkeyword, failures)
{
    // Messages name a keyword by its long form in capitals, so <vox on> is reported as VOICEKEY,
    // though <mip clipcursor> stays MIP. The argument keeps its own case, but a recognised
    // subcommand is shown in lower case (Parameters becomes parameters) and doubled blanks before
    // the argument shrink to one. MULTISIGNAL is refused because that word, unlike CursorOff, is
    // matched with its case. The texts are literals compared as they stand, so rewording a message
    // means changing its row as well.
    static const struct {
        const char *keywords, *line;
    } cases[] = {
        {"<mip 9>", "Bad method of input 9, should be octal"},
        {"<mip MULTISIGNAL>", "Bad method of input MULTISIGNAL, should be octal"},
        {"<mip clipcursor 1,2,3>", "Missing or bad clip cursor region in MIP <clipcursor 1,2,3>"},
        {"<vox on>", "Invalid VOX command <VOICEKEY on>"},
        {"<vox Parameters 1,2,3>", "Invalid VOX parameters <VOICEKEY parameters 1,2,3>"},
        {"<vox monitor c1 c2>", "Invalid VOX monitoring counters <VOICEKEY monitor c1 c2>"},
        {"<zek>", "Job not in Zillion mode for <ZEK> (need <ZIL> parameter)"},
        {"<zor>", "Job not in Zillion mode for <ZOR> (need <ZIL> parameter)"},
        {"<mrw 1>", "Job not in Zillion mode for <MRW> (need <ZIL> parameter)"},
        {"<bgc red>", "Invalid backgrouind color <BACKGROUNDCOLOR red>"},
        {"<dfm x>", "Missing or invalid font multipliers <x>"},
        {"<dbm>", "Missing or invalid font multipliers <>"},
        {"<dfs big>", "Invalid default font size <DEFAULTFONTSIZE big>"},
        {"<fbd x>", "Invalid feedback duration <FEEDBACKDURATION x>"},
        {"<fbl x>", "Invalid feedback line <FEEDBACKLINE x>"},
        {"<fbp x>", "Invalid feedback precision <FEEDBACKPRECISION x>"},
        {"<ofp x>", "Invalid output precision <OUTPUTFILEPRECISION x>"},
        {"<defpan x>", "Invalid default panning <DEFAULTPANNING x>"},
        {"<os 1,2,3>", "Invalid OverSize specification <OVERSIZE 1,2,3>"},
        {"<xyjustification frame>", "Invalid justification specification <XYJUSTIFICATION frame>"},
        {"<xyjustification  nowhere>",
         "Invalid justification specification <XYJUSTIFICATION nowhere>"},
        {"<mr +nosuch>", "Button name <+nosuch> not found on input devices"},
        {"<id keyboard><vzk +nosuch>", "Button name <+nosuch> not found on input devices"},
        {"<id keyboard><aikn +nosuch>", "Abort Item key name <+nosuch> not found on input devices"},
        {"<df Nosuch>", "Unable to find default font \"NOSUCH\""},
        {"<rcot 1,no\\such\\path>", "RECORDCLOCKONTIME Failed to CreateEvent no\\such\\path"},
    };
    for (const auto &c : cases) {
        paramjob p;
        // Both halves matter: the job must not open, and the diagnostics must hold the exact
        // reason, since a row could otherwise pass by failing over something else.
        EXPECT_EQ(0, p.open(line(c.keywords))) << c.keywords;
        EXPECT_TRUE(p.said(c.line)) << c.keywords << " wants " << c.line;
    }
}

TEST(paramkeyword, values)
{
    static const struct {
        const char *keywords;
        // Points into globals that stay where they are, so a table built once can be read again
        // after each open. The colour rows cast their address because COLORREF is a 32-bit
        // unsigned value on Windows, the same size as int.
        int *field;
        int expected;
    } cases[] = {
        {"<fbd 30>", &job.feedbackduration, 30},
        {"<fbl -2>", &job.feedbackline, -2},
        {"<fbp 4>", &job.feedbackprecision, 4},
        {"<ofp 0>", &job.outputprecision, 0},
        {"<defpan 300>", &job.defaultpanning, 300},
        {"<dfs 24>", &defaultfontsize, 24},
        {"<os 1,2,3,4>", &job.oversize[3], 4},
        {"<os 1 , 2 , 3 , 4>", &job.oversize[0], 1},
        {"<xyjustification center>", &job.defaultjustification, 1},
        {"<xyjustification RightTop>", &job.defaultjustification, 4},
        {"<xyjustification 3>", &job.defaultjustification, 3},
        {"<bgc 10,20,30>", (int *)&job.defaultbackgroundcolor, (int)RGB(10, 20, 30)},
        {"<dbgc 255255000>", (int *)&job.defaultbackgroundcolor, 0x0000FFFF},
        {"<dbgc 1,2,3 stat>", &job.statbackgroundcolor, 1},
        {"<dbgc 1,2,3>", &job.statbackgroundcolor, 0},
        {"<dfm 1 stat>", &job.statfontmultipliers, 1},
        {"<dbm 2 Stat>", &job.statbmpmultipliers, 1},
        {"<dbm 2 halftone>", &job.defaultstretchmode, HALFTONE},
        {"<dbm 2, 3 whiteonblack>", &job.defaultstretchmode, WHITEONBLACK},
        {"<dbm 2 coloroncolor halftone>", &job.defaultstretchmode, HALFTONE},
        {"<rem anything at all>", &job.methodofdisplay, 0},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(line(c.keywords))) << c.keywords;
        // Some rows show more than one value can tell. The decimal 255255000 splits into red 255,
        // green 255, blue 0, and since COLORREF keeps red in the low byte this is 0x0000FFFF. The
        // two <os> rows check the last and the first of four slots filled in order, with blanks
        // allowed around commas. A justification is taken as a name in any case or as its number.
        // The word stat raises a flag beside the value, and without it the flag is 0.
        EXPECT_EQ(c.expected, *c.field) << c.keywords;
    }
}

TEST(paramkeyword, multipliers)
{
    // A lone number goes to the second slot and sets the first to 0, so 1.5 gives the pair 0 and
    // 1.5. Two numbers fill the slots in order, as in 1,2.
    static const struct {
        const char *keywords;
        float first, second;
    } cases[] = {
        {"<dfm 1.5>", 0, 1.5f},
        {"<dfm 1,2>", 1, 2},
        {"<fm 0.5 , 0.25>", 0.5f, 0.25f},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(line(c.keywords))) << c.keywords;
        // Exact comparison works because the values used, such as 1.5 and 0.25, have exact binary
        // forms. A row with 0.1 would need care that both sides round to float alike.
        EXPECT_EQ(c.first, job.defaultfontmultipliers[0]) << c.keywords;
        EXPECT_EQ(c.second, job.defaultfontmultipliers[1]) << c.keywords;
    }
    // The bitmap keyword follows the same rule for a lone number but writes its own pair, leaving
    // the font pair to <dfm> and <fm>.
    paramjob p;
    ASSERT_EQ(1, p.open(line("<bm 3>")));
    EXPECT_EQ(0.0f, job.defaultbmpmultipliers[0]);
    EXPECT_EQ(3.0f, job.defaultbmpmultipliers[1]);
}

TEST(paramkeyword, safemode)
{
    // Mode n sets bit n - 1 and modes add up: 1 gives 0x1, 3 gives 0x4, together 0x5. Mode 0 or no
    // argument clears the word, whatever was set before. Since 33 - 1 is 32 and wraps to bit 0, it
    // reads as mode 1. The lowest int is a multiple of 32, so one less than it falls on bit 31,
    // which is mode 32.
    static const struct {
        const char *keywords;
        unsigned bits;
        const char *said;
    } cases[] = {
        {"<safemode 1><safemode 3>", 0x5, "Job is running in SAFEMODE 1 and 3 (0x5)"},
        {"<safemode 3><safemode 0>", 0, "SAFEMODE off"},
        {"<safemode>", 0, "SAFEMODE off"},
        {"<safemode 33>", 0x1, "Job is running in SAFEMODE 1 (0x1)"},
        /* n - 1 modulo 32 for any n: -1 is bit 30, never a negative shift */
        {"<safemode -1>", 0x40000000, "Job is running in SAFEMODE 31 (0x40000000)"},
        {"<safemode -2147483648>", 0x80000000, "Job is running in SAFEMODE 32 (0x80000000)"},
    };
    for (const auto &c : cases) {
        paramjob p;
        ASSERT_EQ(1, p.open(line(c.keywords))) << c.keywords;
        // Compared as unsigned because bit 31 is the sign bit of the stored int, and 0x80000000
        // would otherwise be a negative number.
        EXPECT_EQ(c.bits, (unsigned)job.safemode) << c.keywords;
        EXPECT_TRUE(p.said(c.said)) << c.keywords;
    }
}

TEST(paramkeyword, safemodetext)
{
    // The last row is the longest text there can be: 55 digits and 31 separators of 5 characters
    // make 210 characters, plus the terminator, for which the buffer must have room.
    static const struct {
        unsigned bits;
        const char *text;
    } cases[] = {
        {0x5, "1 and 3"},
        {0x1, "1"},
        {0x80000001, "1 and 32"},
        {0xFFFFFFFF,
         "1 and 2 and 3 and 4 and 5 and 6 and 7 and 8 and 9 and 10 and 11 and 12 and 13 and 14 "
         "and 15 and 16 and 17 and 18 and 19 and 20 and 21 and 22 and 23 and 24 and 25 and 26 "
         "and 27 and 28 and 29 and 30 and 31 and 32"},
    };
    // safemodetext takes its input from the job block and not from an argument. No paramjob guards
    // the block here, so the old value is kept and put back at the end.
    int saved = job.safemode;
    for (const auto &c : cases) {
        job.safemode = (int)c.bits;
        char *text = safemodetext();
        ASSERT_NE(nullptr, text);
        EXPECT_STREQ(c.text, text);
        // The text is allocated for the caller, who has to free it. With no mode set there is no
        // text at all but a null pointer, which callers must check before printing.
        free(text);
    }
    job.safemode = 0;
    EXPECT_EQ(nullptr, safemodetext());
    job.safemode = saved;
}

TEST(paramkeyword, testmode)
{
    // Fixes the renderer for the entire test. It is declared ahead of the jobs so that it is still
    // in place when they are torn down.
    renderer directdraw(0);
    {
        paramjob p;
        // Mode 18 after 5 leaves testmode at 5, so a later mode does not simply replace an earlier
        // one. The title is what remains after both keywords.
        ASSERT_EQ(1, p.open(line("<testmode 5><testmode 18>")));
        EXPECT_EQ(5, job.testmode);
        EXPECT_TRUE(p.said("Job is running in TESTMODE 5"));
        EXPECT_STREQ("Millisecond Callback Latency", testmodetitle);
    }
    {
        paramjob p;
        ASSERT_EQ(1, p.open(line("<testmode 19>")));
        EXPECT_EQ(1, job.diagnosticmode);
    }
    paramjob p;
    // Mode 0 resets the diagnostic flag along with the mode number, so neither survives from the
    // 20 before it.
    ASSERT_EQ(1, p.open(line("<testmode 20><testmode 0>")));
    EXPECT_EQ(0, job.testmode);
    EXPECT_EQ(0, job.diagnosticmode);
    EXPECT_TRUE(p.said("TESTMODE off"));
}

TEST(paramkeyword, signalmapping)
{
    paramjob p;
    // Order matters in this line. The keyboard must be opened first so that key names can be
    // looked up, and the three unmap keywords must precede the mappings or they would clear those
    // as well. Names may be bare, quoted or preceded by extra blanks. The closing <izk +F> takes
    // back the mapping just made by <vzk +F>, leaving +G.
    ASSERT_EQ(1, p.open(line("<id keyboard><umr><umnr><umpr><mr +A><mnr \"+B\"><mpr  +C>"
                             "<mtp +D><mvk +E><vzk +F><vzk +G><izk +F>")));
    const char *a = findbutton("+A");
    EXPECT_TRUE(isinbuttonlist(a, job.requestbuttons));
    // The space bar is a request button by default, so its absence proves that <umr> emptied the
    // list before +A was added.
    EXPECT_FALSE(isinbuttonlist(findbutton("+Space"), job.requestbuttons));
    EXPECT_TRUE(isinbuttonlist(findbutton("+B"), job.negativebuttons));
    EXPECT_TRUE(isinbuttonlist(findbutton("+C"), job.positivebuttons));
    EXPECT_TRUE(isinbuttonlist(findbutton("+D"), job.tapepulsebuttons));
    EXPECT_TRUE(isinbuttonlist(findbutton("+E"), job.voicekeybuttons));
    EXPECT_FALSE(isinbuttonlist(findbutton("+F"), job.zillionkeys));
    EXPECT_TRUE(isinbuttonlist(findbutton("+G"), job.zillionkeys));
}

TEST(paramkeyword, unmapbutton)
{
    {
        paramjob p;
        // One <umb> removes the button from both lists that hold it, the default request mapping
        // and the tape mapping just made. The name matches in lower case too, and other default
        // buttons such as +Right Shift stay mapped.
        ASSERT_EQ(1, p.open(line("<id keyboard><mtp +Space><umb +space>")));
        EXPECT_FALSE(isinbuttonlist(findbutton("+Space"), job.requestbuttons));
        EXPECT_FALSE(isinbuttonlist(findbutton("+Space"), job.tapepulsebuttons));
        EXPECT_TRUE(isinbuttonlist(findbutton("+Right Shift"), job.positivebuttons));
    }
    paramjob q;
    // Without a name <umb> drops the default mappings wholesale, which the shift keys of the two
    // response lists stand for here.
    ASSERT_EQ(1, q.open(line("<id keyboard><umb>")));
    EXPECT_FALSE(isinbuttonlist(findbutton("+Right Shift"), job.positivebuttons));
    EXPECT_FALSE(isinbuttonlist(findbutton("+shift"), job.negativebuttons));
}

/* The zillion keys: keypad digits by scan code first, else their
   characters, then the special keys by scan code or name. */
TEST(paramkeyword, zillionkeys)
{
    paramjob p;
    // <zil> has to come before <zek>, which is refused outside zillion mode.
    ASSERT_EQ(1, p.open(line("<id keyboard><zil><zek>")));
    EXPECT_EQ(md_zillionenterkey, job.methodofdisplay);
    for (const char *name : {"+1", "+0", "+Q", "+P", "+A", "+L", "+Z", "+M", "+Delete",
                             "+Backspace", "+Num Del", "+Left", "+Space", "+Enter"})
        EXPECT_TRUE(isinbuttonlist(findbutton(name), job.zillionkeys)) << name;
    EXPECT_FALSE(isinbuttonlist(findbutton("+F1"), job.zillionkeys));
    int count = 0;
    // Walks the nodes because a membership test cannot tell one entry from two. Ten digits, 26
    // letters and 6 special keys make 42, so separate entries for keypad digits would push the
    // count over.
    for (const signalnode *n = job.zillionkeys; n; n = n->next)
        count++;
    EXPECT_EQ(10 + 26 + 6, count) << "keypad rows map to the main digits, once";
    for (const std::string &line : p.diag.lines())
        EXPECT_EQ(std::string::npos, line.find("already mapped")) << line;
}

TEST(paramkeyword, abortitemkey)
{
    {
        paramjob p;
        ASSERT_EQ(1, p.open(line("<id keyboard><aikn \"+Esc\">")));
        // Compares addresses, not letters: both sides must be the one name string held for that
        // button.
        EXPECT_EQ(findbutton("+Esc"), job.abortitemkey);
    }
    paramjob q;
    // An argument of nothing but blanks clears the key set just before it, so a job can take back
    // its own abort key.
    ASSERT_EQ(1, q.open(line("<id keyboard><aikn +Esc><aikn   >")));
    EXPECT_EQ(nullptr, job.abortitemkey);
}

TEST(paramkeyword, abortitemexpression)
{
    {
        paramjob p;
        // The expression is kept as written, including its case and inner blanks. As with the
        // abort key, an empty keyword removes an earlier expression and leaves a null pointer.
        ASSERT_EQ(1, p.open(line("<aie lastrt .GT. 2000>")));
        ASSERT_NE(nullptr, job.abortitemexpr);
        EXPECT_STREQ("lastrt .GT. 2000", job.abortitemexpr);
    }
    paramjob q;
    ASSERT_EQ(1, q.open(line("<aie 1><aie>")));
    EXPECT_EQ(nullptr, job.abortitemexpr);
}

TEST(paramkeyword, chain)
{
    renderer directdraw(0);
    {
        paramjob p;
        // The word preservevm is split off as an option and the rest becomes the file name. Under
        // DirectDraw the message is a notice and no failure: the job opens and the flag is set all
        // the same.
        ASSERT_EQ(1, p.open(line("<chain preservevm  next.rtf>")));
        EXPECT_STREQ("next.rtf", chainedfile);
        EXPECT_EQ(1, preservevm);
        EXPECT_TRUE(p.said("Chain can only preserve video mode using the Direct3D renderer"));
    }
    {
        paramjob p;
        ASSERT_EQ(1, p.open(line("<chain \"other file.rtf\">")));
        EXPECT_STREQ("other file.rtf", chainedfile);
        EXPECT_EQ(0, preservevm);
    }
    {
        paramjob p;
        // The second argument of 1 asks for a syntax check.
        ASSERT_EQ(1, p.open(line("<chain next.rtf>"), 1));
        EXPECT_STREQ("", chainedfile) << "a syntax check does not chain";
    }
    /* A name that does not fit is refused whole, never cut. */
    std::string name(NAMELEN, 'n');
    {
        paramjob p;
        EXPECT_EQ(0, p.open(line(("<chain " + name + ">").c_str())));
        EXPECT_STREQ("", chainedfile);
    }
    paramjob q;
    name.resize(NAMELEN - 1);
    ASSERT_EQ(1, q.open(line(("<chain " + name + ">").c_str())));
    EXPECT_EQ(name, chainedfile);
}

TEST(paramkeyword, voicekeyparameters)
{
    paramjob p;
    // The five numbers are stored as text under five registry values, with the table below in
    // argument order, and voxreload is raised to show that they changed.
    ASSERT_EQ(1, p.open(line("<vox parameters 10000,1,30,10000,0>")));
    EXPECT_EQ(1, job.voxreload);
    static const struct {
        const char *key, *value;
    } keys[] = {
        {"SOFTWARE\\VORN\\5\\ZeriduzADE_Threshold", "10000"},
        {"SOFTWARE\\VORN\\5\\ZeriduzADE_Enhanced", "1"},
        {"SOFTWARE\\VORN\\5\\ZeriduzADE_WindowDuration", "30"},
        {"SOFTWARE\\VORN\\5\\ZeriduzADE_SibThreshold", "10000"},
        {"SOFTWARE\\VORN\\5\\ZeriduzADE_HighFreqFilter", "0"},
    };
    for (const auto &k : keys) {
        char value[REGVALUELEN];
        ASSERT_EQ(1, getregstring(NULL, k.key, value)) << k.key;
        EXPECT_STREQ(k.value, value) << k.key;
    }
}

TEST(paramkeyword, voicekeymonitor)
{
    {
        paramjob p;
        // A monitored counter must already exist. The two <lt> keywords create counter 1 and the
        // named counter, and they need the keyboard and zillion mode before them. A named counter
        // is stored without its leading c, so c.peak. is found as .peak.
        ASSERT_EQ(1, p.open(line("<id keyboard><zil><lt 1, +A><lt c.peak., +B>"
                                 "<vox monitor c1, c.peak.>")));
        ASSERT_NE(nullptr, job.voxlevelcounter);
        ASSERT_NE(nullptr, job.voxsibcounter);
        EXPECT_EQ(1, job.voxlevelcounter->number);
        EXPECT_STREQ(".peak.", job.voxsibcounter->name);
    }
    paramjob p;
    // Without those keywords neither counter exists. Reading stops at the first one, so there is a
    // single box naming counter 1 and nothing about counter 2.
    EXPECT_EQ(0, p.open(line("<vox monitor c1, c2>")));
    ASSERT_EQ(1u, p.boxes.boxes.size());
    EXPECT_EQ("Use of uninitialized counter 1, <set> must be used first", p.boxtexts()[0]);
}

TEST(paramkeyword, unknowncodesarenothing)
{
    // A code that is not handled here counts as success and none of the null arguments is touched.
    // Refusing a misplaced keyword is left to the caller, as the parameter line does with
    // <clockon>.
    EXPECT_EQ(1, paramkeyword(kw_clockon, NULL, 0, 0, NULL));
}

/* Shared parsers, on their own. */

TEST(paramkeyword, cleanargument)
{
    // Leading blanks go first, then one opening quote, then one closing quote, which is dropped
    // even if nothing opened it. Blanks behind the opening quote belong to the text, so the fifth
    // row keeps two of them, and a quote in the middle stays.
    static const struct {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"name", "name"},
        {"  name\"", "name"},
        {"\"quoted name\"", "quoted name"},
        {" \t\"  x\"", "  x"},
        {"\"", ""},
        {"a\"b", "a\"b"},
    };
    for (const auto &c : cases) {
        // The argument is cleaned in place, which needs a writable copy. The pointer comparison
        // below checks that the same buffer is handed back, so there is nothing extra to free.
        char text[64];
        strcpy(text, c.in);
        EXPECT_EQ(text, cleanargument(text));
        EXPECT_STREQ(c.out, text) << c.in;
    }
}

TEST(paramkeyword, colors)
{
    // Three components are required and words after the third are ignored. Values are cut to their
    // low byte: 256 becomes 0, 300 becomes 0x2C and -1 becomes 0xFF. The decimal form holds three
    // digits per component with red in front, so 12034056 means 12, 34, 56, and a plain 255 is
    // pure blue.
    EXPECT_EQ(RGB(1, 2, 3), parsergb("1,2,3"));
    EXPECT_EQ(RGB(1, 2, 3), parsergb(" 1 , 2 , 3 stat"));
    EXPECT_EQ(RGB(0, 0x2C, 0xFF), parsergb("256,300,-1"));
    EXPECT_EQ(NOCOLOR, parsergb("1,2"));
    EXPECT_EQ(NOCOLOR, parsergb("red"));
    EXPECT_EQ((COLORREF)0x000000FF, rgbdecimal(255000000));
    EXPECT_EQ((COLORREF)0x00FF0000, rgbdecimal(255));
    EXPECT_EQ(RGB(12, 34, 56), rgbdecimal(12034056));
}

/* Feedback texts: the result position is where reading stopped. */
TEST(paramkeyword, feedbacktexts)
{
    // Options are taken out of unquoted text only, in either case and with an optional sign. In
    // "Good -d 30" the number is read across the blank, but the blank and digits also stay in the
    // text. For quoted text the stop is the closing quote, index 10 in the first row. Empty text,
    // quoted or not, leaves the old text in place.
    static const struct {
        const char *in, *stored;
        int stop, duration, line;
    } cases[] = {
        {"\"Well done\" rest", "Well done", 10, 35, 3},
        {"Well done", "Well done", 9, 35, 3},
        {"Good -d30", "Good ", 9, 30, 3},
        {"Good -d 30", "Good  30", 10, 30, 3},
        {"-l5 Hi -D+12x", " Hi x", 13, 12, 5},
        {"\"no -d30 option\"", "no -d30 option", 15, 35, 3},
        {"", "previous", 0, 35, 3},
        {"\"\"", "previous", 1, 35, 3},
    };
    for (const auto &c : cases) {
        // The options write to the job's duration and line, and empty input keeps the old text, so
        // a row must start with known values in all three.
        strcpy(job.correcttext, "previous");
        job.feedbackduration = 35;
        job.feedbackline = 3;
        const char *stop = parsefeedback(job.correcttext, c.in);
        ASSERT_NE(nullptr, stop) << c.in;
        EXPECT_EQ(c.stop, (int)(stop - c.in)) << c.in;
        EXPECT_STREQ(c.stored, job.correcttext) << c.in;
        EXPECT_EQ(c.duration, job.feedbackduration) << c.in;
        EXPECT_EQ(c.line, job.feedbackline) << c.in;
    }
}

TEST(paramkeyword, feedbackbytype)
{
    strcpy(job.wrongtext, "old");
    // With a null target the first letter picks the text and the next character is the delimiter,
    // here a slash and further down a colon. The nine letters of "Not quite" fill indexes 2 to 10,
    // so reading stops on the closing slash at 11. The type letter may be lower case.
    const char text[] = "W/Not quite/ more";
    const char *stop = parsefeedback(NULL, text);
    ASSERT_NE(nullptr, stop);
    EXPECT_EQ(11, (int)(stop - text));
    EXPECT_STREQ("Not quite", job.wrongtext);
    EXPECT_NE(nullptr, parsefeedback(NULL, "t:Too slow:"));
    EXPECT_STREQ("Too slow", job.noresponsetext);
}

TEST(paramkeyword, feedbackfailures)
{
    // The box quotes the input from the offending spot. The first row shows that at most 20
    // characters of it appear, the second that quoting starts at the option letter behind the
    // dash.
    static const struct {
        const char *in, *box;
    } cases[] = {
        {"Xtremely wrong feedback type", "INVALID FEEDBACK TYPE <Xtremely wrong feedb>"},
        {"C/fine -x/", "INVALID FEEDBACK PARAMETER <x/>"},
    };
    for (const auto &c : cases) {
        boxrecorder boxes;
        EXPECT_EQ(nullptr, parsefeedback(NULL, c.in));
        ASSERT_EQ(1u, boxes.boxes.size());
        std::wstring text = boxes.boxes[0].text;
        // A leading byte order mark is taken off before the text is compared as UTF-8.
        if (!text.empty() && text[0] == 0xFEFF)
            text.erase(0, 1);
        EXPECT_EQ(c.box, utf8of(text));
    }
}

TEST(paramkeyword, feedbacklimit)
{
    std::string text(FEEDBACKLIMIT - 1, 'x');
    strcpy(job.correcttext, "previous");
    // The quoted string is a temporary that ends with this statement, so the returned pointer may
    // be tested for null but not kept.
    ASSERT_NE(nullptr, parsefeedback(job.correcttext, ("\"" + text + "\"").c_str()));
    EXPECT_EQ(text, job.correcttext);

    boxrecorder boxes;
    strcpy(job.correcttext, "previous");
    // One character more than what just fitted. The text must be refused as a whole, with the old
    // one untouched and not half overwritten.
    text += 'x';
    EXPECT_EQ(nullptr, parsefeedback(job.correcttext, ("\"" + text + "\"").c_str()));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_NE(std::wstring::npos, boxes.boxes[0].text.find(L"Feedback too long, limit 520"));
    EXPECT_STREQ("previous", job.correcttext);
}

TEST(paramkeyword, fontmultiplierforms)
{
    // Starts from -1 so that the 0 stored in the first slot for a lone number is seen to be
    // written and not left over.
    float a = -1, b = -1;
    EXPECT_EQ(1, parsefontmultipliers(" 2.5", &a, &b));
    EXPECT_EQ(0.0f, a);
    EXPECT_EQ(2.5f, b);
    EXPECT_EQ(1, parsefontmultipliers("1 , 0.5", &a, &b));
    EXPECT_EQ(1.0f, a);
    EXPECT_EQ(0.5f, b);
}

TEST(paramkeyword, defaultfont)
{
    diaglines diag;
    // Puts a table of two known fonts in place of the real one, so that the numbers and the list
    // of available fonts are predictable.
    fontnode *saved = fonttable;
    fonttable = NULL;
    fontnode *arial = (fontnode *)buildtbl(&fonttable, sizeof(fontnode));
    fontnode *times = (fontnode *)buildtbl(&fonttable, sizeof(fontnode));
    ASSERT_TRUE(arial && times);
    arial->number = 3;
    strcpy(arial->face, "Arial");
    times->number = 7;
    strcpy(times->face, "Times New Roman");

    char a[] = "arial";
    defaultfont = feedbackfont = 0;
    // The face is matched without regard to case, and a plain name sets both the default and the
    // feedback font. With fbonly behind the name just the feedback font moves to 7 while the
    // default stays at 3.
    EXPECT_EQ(1, setdefaultfont(a));
    EXPECT_EQ(3, defaultfont);
    EXPECT_EQ(3, feedbackfont);
    char t[] = "Times New Roman   fbonly";
    EXPECT_EQ(1, setdefaultfont(t));
    EXPECT_EQ(3, defaultfont);
    EXPECT_EQ(7, feedbackfont);
    char n[] = "Courier";
    EXPECT_EQ(0, setdefaultfont(n));
    std::vector<std::string> lines = diag.lines();
    // The diagnostics may hold earlier lines, so the last four are compared. This check must come
    // first, because stepping back four from the end of a shorter list would be invalid.
    ASSERT_LE(4u, lines.size());
    std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_EQ((std::vector<std::string>{"Unable to find default font \"COURIER\"",
                                        "Available fonts are:", "    \"Arial\"",
                                        "    \"Times New Roman\""}),
              last);
    // Frees the two test fonts while fonttable still points to them. Restoring the saved pointer
    // first would free the real table instead.
    freetbl(&fonttable);
    fonttable = saved;
}
