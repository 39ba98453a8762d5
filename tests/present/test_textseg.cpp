/*
 * Text segments: splitting RTF-coded text into runs, control words, the
 * SYMBOL field, width estimates and plain text.
 */
#include "present/textseg.h"
#include "common/tables.h"
#include "itemlang/rtfconvert.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <memory>
#include <string>
#include <vector>

namespace {

/* A segment as a test expects it: its run and the fields that matter. */
struct seen {
    // Built from pointer and length, not as a C string, so the zero bytes inside a UTF-16 run
    // survive and can be compared.
    std::string run;
    // The order matters: split() and the case tables fill these fields by position. {"2", 7, 24,
    // 0, 0, 0, 0, 0, 1, 0, 0} is a run in font 7, size 24, with script 1 and all else 0.
    int font, size, bold, italic, colour, underline, strike, script, rtl, flags;
};

/* Each test starts from known document defaults and an empty list. */
struct textsegtest : ::testing::Test {
    // The defaults, the mode flag and the segment list are globals shared with the code under
    // test, so they are set here rather than passed to the splitter.
    void SetUp() override
    {
        savedfont = defaultfont;
        savedsize = defaultfontsize;
        defaultfont = 7;
        defaultfontsize = 24;
        unicodemode = 0;
        freetbl(&segmentlist);
    }
    // Runs before the fixture's members are destroyed, so no segment in the global list outlives
    // buf, into which its text pointer points.
    void TearDown() override
    {
        freetbl(&segmentlist);
        defaultfont = savedfont;
        defaultfontsize = savedsize;
        unicodemode = 0;
    }
    /* Splits a copy of text (kept in buf) and returns its segments with
       characters, in list order. */
    std::vector<seen> split(const std::string &text, bool *ok = nullptr)
    {
        // The splitter decodes in place and its segments point into the text, so it gets a
        // writable copy that lives as long as the fixture.
        buf = text;
        buf.push_back('\0');
        // Segments of an earlier split would still point into the old contents of buf. Tests that
        // split in a loop rely on this to see just their own runs.
        freetbl(&segmentlist);
        // The end passed is the position of the added zero, so that byte is not part of the text.
        // A null return means the split failed.
        char *stop = splitsegments(&buf[0], &buf[0] + text.size(), NULL);
        if (ok)
            *ok = stop != NULL;
        std::vector<seen> out;
        // The list also holds segments that never received characters, as for "{}", where no run
        // is expected. They have a null text and are left out.
        for (textsegment *s = segmentlist; s; s = s->next)
            if (s->text)
                out.push_back({std::string(s->text, (size_t)s->length), s->font, s->size, s->bold,
                               s->italic, s->colour, s->underline, s->strike, s->script,
                               s->righttoleft, s->fieldflags});
        return out;
    }
    // A member rather than a local of split(), so that tests can compare run addresses with it and
    // look at what was changed in the text.
    std::string buf;
    int savedfont, savedsize;
};

// Turns a list into one line per run, so a failed comparison prints the fields of both sides and
// not just that two vectors differ.
std::string describe(const std::vector<seen> &segs)
{
    std::string d;
    for (const seen &s : segs) {
        char line[200];
        // The run is printed up to its first zero byte. The UTF-16 test therefore compares its
        // runs directly instead of going through this text.
        snprintf(line, sizeof line, "[%s] f%d s%d b%d i%d c%d u%d k%d sc%d r%d ff%x\n",
                 s.run.c_str(), s.font, s.size, s.bold, s.italic, s.colour, s.underline, s.strike,
                 s.script, s.rtl, s.flags);
        d += line;
    }
    return d;
}

}  // namespace

/* Text in, runs out, with the formatting each run carries.  Defaults are
   font 7, size 24. */
TEST_F(textsegtest, segmenttable)
{
    // In the associated-font cases the byte decides which font counts. 'a' takes the number given
    // after \loch, or with no such word before \af; \'e9 takes the one after \hich; the pair
    // \'81\'40 takes the one after \dbch. Where none was set for that kind of byte, font 0 is
    // expected, as for "\af6 \'e9".
    struct {
        const char *in;
        // The last field shows whether \f or \fs was given for the run. An associated font changes
        // the number but not the flag, and it yields to an explicit one: "\f2\fs40\loch\af4\afs30
        // a" stays in font 2, size 40, with both flags set, while "\loch\af4 a" has font 4 and no
        // flag.
        std::vector<seen> out;
    } cases[] = {
        /* The space after each word is consumed, the second one kept. */
        {"\\b bold\\b0  plain",
         {{"bold", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}, {" plain", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"caf\\'e9", {{"caf\xe9", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\{x\\}", {{"{x}", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"a\\\\b", {{"a\\b", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"x{\\super 2}y",
         {{"x", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0},
          {"2", 7, 24, 0, 0, 0, 0, 0, 1, 0, 0},
          {"y", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\f2\\fs30\\i\\ul\\strike\\cf3 t", {{"t", 2, 30, 0, 1, 3, 1, 1, 0, 0, sf_fontset | sf_sizeset}}},
        {"\\ul2 a\\ulnone b",
         {{"a", 7, 24, 0, 0, 0, 2, 0, 0, 0, 0}, {"b", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\sub s\\nosupersub n",
         {{"s", 7, 24, 0, 0, 0, 0, 0, 2, 0, 0}, {"n", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        /* \plain returns to the document's font and size, \pard keeps them. */
        {"\\f3\\fs30\\b\\i\\cf2\\ul\\strike\\super x\\plain y",
         {{"x", 3, 30, 1, 1, 2, 1, 1, 1, 0, sf_fontset | sf_sizeset},
          {"y", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\f3\\b\\sub x\\pard y\\b\\secd z",
         {{"x", 3, 24, 1, 0, 0, 0, 0, 2, 0, sf_fontset},
          {"y", 3, 24, 0, 0, 0, 0, 0, 0, 0, 0},
          {"z", 3, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        /* \ltrch0 leaves right to left on, \ltrch clears it; a new run
           does not inherit it. */
        {"\\rtlch\\ltrch0 r", {{"r", 7, 24, 0, 0, 0, 0, 0, 0, 1, 0}}},
        {"\\rtlch2\\ltrch s", {{"s", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\rtlch r\\b t",
         {{"r", 7, 24, 0, 0, 0, 0, 0, 0, 1, 0}, {"t", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}}},
        /* A group's formatting ends with it; text after it is a new run. */
        {"{\\b A}B", {{"A", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}, {"B", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"{\\b {\\i x}y}",
         {{"x", 7, 24, 1, 1, 0, 0, 0, 0, 0, 0}, {"y", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {"x{\\b y}\\'41",
         {{"x", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0},
          {"y", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0},
          {"A", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        /* An unclosed group (as quoted text leaves it) and a stray brace. */
        {"{\\f2 open", {{"open", 2, 24, 0, 0, 0, 0, 0, 0, 0, sf_fontset}}},
        {"a}b", {{"a", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}, {"b", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        /* No parameter reads 1; digits and '-' after the number are passed. */
        {"\\b x", {{"x", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\b1-2 x", {{"x", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\cf-3 x", {{"x", 7, 24, 0, 0, -3, 0, 0, 0, 0, 0}}},
        {"\\b\\i x", {{"x", 7, 24, 1, 1, 0, 0, 0, 0, 0, 0}}},
        {"\\b;x", {{";x", 7, 24, 1, 0, 0, 0, 0, 0, 0, 0}}},
        /* Associated fonts and sizes for a run's first character. */
        {"\\loch\\af4 a", {{"a", 4, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\hich\\af5 \\'e9", {{"\xe9", 5, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\af6\\afs30 a", {{"a", 6, 30, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\af6 \\'e9", {{"\xe9", 0, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\f2\\fs40\\loch\\af4\\afs30 a", {{"a", 2, 40, 0, 0, 0, 0, 0, 0, 0, sf_fontset | sf_sizeset}}},
        {"\\dbch\\af8 \\'81\\'40", {{"\x81\x40", 8, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\dbch\\af8\\loch\\af3 \\'81", {{"\x81", 0, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"\\afs0 a", {{"a", 7, 24, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"", {}},
        {"{}", {}},
    };
    for (auto &c : cases) {
        bool ok;
        std::vector<seen> got = split(c.in, &ok);
        // Checked apart from the runs, because "" and "{}" rightly give no runs and must still be
        // told from a split that failed.
        EXPECT_TRUE(ok) << c.in;
        EXPECT_EQ(describe(c.out), describe(got)) << c.in;
    }
}

/* Runs lie where the splitter left them: contiguous in the buffer, in list
   order equal to text order. */
TEST_F(textsegtest, runsarecompactedinplace)
{
    // Three runs are expected: "abAB", "c" and "d". The literal letters and the decoded escapes
    // share one run because their formatting is equal.
    std::vector<seen> got = split("ab\\'41\\'42{\\b c}d");
    ASSERT_EQ(3u, got.size());
    textsegment *s = segmentlist;
    // Segments without characters may come first. The count asserted above guarantees that one
    // with text follows, so the loop ends before the list does.
    while (!s->text)
        s = s->next;
    // In the source, "ab" lies at 0 to 1, \'41 at 2 to 5 and \'42 at 6 to 9. The four decoded
    // bytes end where the last escape ended, at 9, so the run starts at 6.
    EXPECT_EQ(&buf[0] + 6, s->text) << "the run moved right to meet the last escape byte";
    // The length is given because a run in the buffer has no terminating zero of its own; the next
    // group's characters follow it directly.
    EXPECT_EQ("abAB", std::string(s->text, 4));
}

TEST_F(textsegtest, capsupcasesthebuffer)
{
    // The digit passes through unchanged, and \caps0 ends the effect before "cd".
    std::vector<seen> got = split("\\caps ab1\\caps0 cd");
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("AB1", got[0].run);
    EXPECT_EQ("cd", got[1].run);
    EXPECT_NE(std::string::npos, buf.find("AB1")) << "upper-cased in the text itself";
}

TEST_F(textsegtest, unicoderunsareutf16bytes)
{
    // In this mode two bytes make one character, low byte first: A\'00 is 0x0041 and \'34\'12 is
    // 0x1234.
    unicodemode = 1;
    std::vector<seen> got = split("A\\'00\\'e9\\'00{\\b \\'34\\'12}");
    ASSERT_EQ(2u, got.size());
    // The length of 4 is needed, since a string built from the literal alone would stop at the
    // first zero and compare just "A".
    EXPECT_EQ(std::string("A\0\xe9\0", 4), got[0].run);
    EXPECT_EQ(std::string("\x34\x12", 2), got[1].run);
    /* A high byte other than 0 picks the double-byte font. */
    got = split("\\dbch\\af8 \\'34\\'12");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(8, got[0].font);
    // The counterpart: the high byte is 0, so the \loch font 3 is used although a double-byte font
    // is set as well.
    got = split("\\dbch\\af8\\loch\\af3 \\'41\\'00");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(3, got[0].font);
}

/* Failures name the word; the split returns null. */
TEST_F(textsegtest, controlwordfailures)
{
    // The two sides of the length limit. A word of 31 letters is still reported whole as
    // unsupported; one of 32 is refused as too long, and the message shows its first 31 letters.
    std::string w31(31, 'q'), w32(32, 'q');
    struct {
        // The reported word ends where its letters end, so "\5" is named with nothing after the
        // backslash. In the escape messages only the characters really present before the end
        // appear: "\'4" for a single digit, "\'4g" for a bad second one.
        std::string in, line;
    } cases[] = {
        {"one\\par two", "RTF control word <\\par> used, not supported"},
        {"\\" + w31 + " x", "RTF control word <\\" + w31 + "> used, not supported"},
        {"\\" + w32 + " x", "Invalid RTF control word <\\" + w31 + "> longer than 32 chars"},
        {"\\*\\x", "RTF control word <\\*> used, not supported"},
        {"\\~", "RTF control word <\\~> used, not supported"},
        {"\\5", "RTF control word <\\> used, not supported"},
        {"abc\\", "Invalid RTF control word at end of text"},
        /* An escape cut off by the end of the text is not read past. */
        {"ab\\'", "Invalid RTF escape <\\'>, two hexadecimal digits needed"},
        {"ab\\'4", "Invalid RTF escape <\\'4>, two hexadecimal digits needed"},
        {"ab\\'4g", "Invalid RTF escape <\\'4g>, two hexadecimal digits needed"},
    };
    for (auto &c : cases) {
        // Made inside the loop, before the split, so a line reported for an earlier case cannot
        // satisfy the check of a later one.
        diaglines diag;
        bool ok;
        split(c.in, &ok);
        EXPECT_FALSE(ok) << c.in;
        // The first line is printed to help with a mismatch; the empty check avoids indexing a
        // list without lines.
        EXPECT_TRUE(diag.has(c.line)) << c.in << " -> " << (diag.lines().empty() ? "" : diag.lines()[0]);
    }
}

/* The end position bounds the escape even where the buffer goes on. */
TEST_F(textsegtest, escapestopsatend)
{
    diaglines diag;
    std::string text = "ab\\'41";
    text.push_back('\0');
    freetbl(&segmentlist);
    // The end lies right after the apostrophe, with both digits still in the buffer behind it. The
    // message must therefore show "\'" without digits, although reading on would have found a
    // valid 41.
    EXPECT_EQ(NULL, splitsegments(&text[0], &text[0] + 4, NULL));
    EXPECT_TRUE(diag.has("Invalid RTF escape <\\'>, two hexadecimal digits needed"));
    // Seven bytes are compared, the added zero among them, so a change past the given end would
    // show too.
    EXPECT_EQ(std::string("ab\\'41\0", 7), text) << "nothing past the end was decoded";
}

/* Nesting is bounded: a frame text of thousands of open groups fails with
   a message instead of exhausting the stack; a deep but sane one splits. */
TEST_F(textsegtest, groupnestingisbounded)
{
    // Counts on both sides of the limit. The braces always balance, so depth is the one thing that
    // can make a case fail; 100000 levels is where recursion without a bound would use the most
    // stack.
    for (int groups : {50, RTFGROUPDEPTH - 2, RTFGROUPDEPTH + 5, 100000}) {
        diaglines diag;
        std::string text = std::string(groups, '{') + "x" + std::string(groups, '}');
        freetbl(&segmentlist);
        char *end = &text[0] + text.size();
        if (groups < RTFGROUPDEPTH) {
            // Success returns the position where the split stopped, which is the given end once
            // all closing braces are consumed.
            EXPECT_EQ(end, splitsegments(&text[0], end, NULL)) << groups;
        } else {
            EXPECT_EQ(NULL, splitsegments(&text[0], end, NULL)) << groups;
            EXPECT_TRUE(diag.has("RTF groups nested deeper than 1000 levels")) << groups;
        }
    }
    // The segments of the last successful pass point into a string local to the loop, which no
    // longer exists.
    freetbl(&segmentlist);
}

/* Numbers beyond the int range saturate instead of wrapping. */
TEST_F(textsegtest, parameterssaturate)
{
    struct {
        const char *in;
        // \fs stores its parameter as given, which makes the size a direct view of the parsed
        // number. 2147483647 and -2147483648 are the last values that fit; the others lie beyond
        // them and must stop at the nearer end.
        int size;
    } cases[] = {
        {"\\fs2147483647 x", INT_MAX},
        {"\\fs2147483648 x", INT_MAX},
        {"\\fs99999999999999999999 x", INT_MAX},
        {"\\fs-2147483648 x", INT_MIN},
        {"\\fs-99999999999999999999 x", INT_MIN},
        {"\\fs4294967316 x", INT_MAX},   /* would wrap to 20 */
    };
    for (auto &c : cases) {
        std::vector<seen> got = split(c.in);
        ASSERT_EQ(1u, got.size()) << c.in;
        EXPECT_EQ("x", got[0].run) << c.in;
        EXPECT_EQ(c.size, got[0].size) << c.in;
    }
}

TEST_F(textsegtest, symbolfield)
{
    // In the RTF itself the doubled backslash is an escaped one, so the instruction reads SYMBOL
    // 97 \f "Symbol". Character 97 is "a". Its font 3 and size 28 come from the \fldrslt group,
    // not from the switch in the instruction.
    std::vector<seen> got =
        split("x{\\field{\\fldinst SYMBOL 97 \\\\f \"Symbol\"}{\\fldrslt\\f3\\fs28 }}y");
    ASSERT_EQ(3u, got.size()) << describe(got);
    EXPECT_EQ("x", got[0].run);
    EXPECT_EQ("a", got[1].run);
    EXPECT_EQ(3, got[1].font);
    EXPECT_EQ(28, got[1].size);
    EXPECT_EQ("y", got[2].run);
    /* Word's symbol numbers above 255 keep their low byte. */
    got = split("{\\field{\\fldinst SYMBOL 61623 }{\\fldrslt\\f2 }}");
    // 61623 is 0xF0B7, which leaves 0xB7.
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("\xb7", got[0].run);
    unicodemode = 1;
    // In UTF-16 mode the symbol must fill a whole two-byte unit, so 65 becomes 41 00.
    got = split("{\\field{\\fldinst SYMBOL 65}{\\fldrslt\\f2 }}");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(std::string("A\0", 2), got[0].run);
}

TEST_F(textsegtest, symbolfieldfailures)
{
    struct {
        // The number has to follow the word: "5 SYMBOL" is recognised as a SYMBOL instruction but
        // still lacks its number, while "DATE 5" is rejected for its name. The last case has a
        // valid instruction and fails only for want of the result group.
        const char *in, *line;
    } cases[] = {
        {"{\\field x}", "RTF \\field is missing \\fldinst"},
        {"{\\field{\\fldinst}{\\fldrslt x}}", "RTF \\fldinst is missing text"},
        {"{\\field{\\fldinst DATE 5}{\\fldrslt x}}", "RTF \\fldinst \"DATE 5\" unknown"},
        {"{\\field{\\fldinst SYMBOL x}{\\fldrslt x}}", "RTF \\fldinst SYMBOL is missing number"},
        {"{\\field{\\fldinst 5 SYMBOL}{\\fldrslt x}}", "RTF \\fldinst SYMBOL is missing number"},
        {"{\\field{\\fldinst SYMBOL 65}}", "RTF \\field is missing \\fldrslt"},
    };
    for (auto &c : cases) {
        diaglines diag;
        bool ok;
        split(c.in, &ok);
        EXPECT_FALSE(ok) << c.in;
        EXPECT_TRUE(diag.has(c.line)) << c.in;
    }
}

// Has the signature of the allocator hook and fails on each call, which makes the first segment
// the splitter asks for the point of failure.
static void *failingalloc(size_t, size_t)
{
    return NULL;
}

TEST_F(textsegtest, segmentallocationfailure)
{
    boxrecorder boxes;
    // Reporting a failed allocation may change the job's state, so the fields are saved first to
    // keep later tests independent of this one.
    int aborted = job.jobaborted, item = job.itemnumber, bell = bellpending;
    LONG status = job.jobstatus;
    void *(*previous)(size_t, size_t) = buildtblalloc;
    buildtblalloc = failingalloc;
    char text[] = "abc";
    char *stop = splitsegments(text, NULL, NULL);
    // Everything is put back before the first check, because a failing ASSERT leaves the function
    // at once and would otherwise leave the failing allocator installed.
    buildtblalloc = previous;
    job.jobaborted = aborted;
    job.itemnumber = item;
    job.jobstatus = status;
    bellpending = bell;
    EXPECT_EQ(NULL, stop);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_NE(std::string::npos, utf8of(boxes.boxes[0].text).find("Error building text segment"));
}

TEST_F(textsegtest, newsegmentinherits)
{
    // Without a parent the new segment takes the document defaults, which SetUp made 7 and 24.
    textsegment *root = newtextsegment(NULL);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(7, root->font);
    EXPECT_EQ(24, root->size);
    // The fields get values other than those a fresh segment has, so that below a copied field can
    // be told from a reset one.
    root->font = 3;
    root->size = 40;
    root->bold = root->italic = root->underline = root->strike = root->caps = 1;
    root->colour = 5;
    root->script = ss_sub;
    root->fieldflags = sf_field | sf_fontset;
    root->righttoleft = 1;
    root->charset = sc_hich;
    root->highfont = root->lowfont = root->dbcsfont = root->assocsize = 9;
    root->width = 100;
    char text[] = "x";
    root->text = text;
    root->length = 1;
    textsegment *child = newtextsegment(root);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(child, root->next) << "appended to the list";
    EXPECT_EQ(3, child->font);
    EXPECT_EQ(40, child->size);
    // Five flags of 1 add up to 5, less 4 is 1; if one of them were not inherited the result would
    // be 0.
    EXPECT_EQ(1, child->bold + child->italic + child->underline + child->strike + child->caps - 4);
    EXPECT_EQ(5, child->colour);
    EXPECT_EQ(ss_sub, child->script);
    // The font is inherited but the mark that it was set explicitly is not. The split table shows
    // the same: after "\f3\b\sub x\pard y" the run "y" has font 3 and flags 0.
    EXPECT_EQ(0, child->fieldflags);
    EXPECT_EQ(0, child->righttoleft);
    EXPECT_EQ(sc_none, child->charset);
    // The parent holds 9 and 100 in these fields, so one carried over would make the sum positive.
    EXPECT_EQ(0, child->highfont + child->lowfont + child->dbcsfont + child->assocsize + child->width);
    EXPECT_EQ(nullptr, child->text);
    EXPECT_EQ(0, child->length);
}

/* ---- plain text ---- */

TEST_F(textsegtest, striprtf)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"plain text, no codes", "plain text, no codes"},
        {"", ""},
        {"{\\b A}B", "AB"},
        {"caf\\'e9", "caf\xe9"},
        {"\\{x\\}", "{x}"},
        {"\\f2 name.bmp", "name.bmp"},
        {"x{\\super 2}y", "x2y"},
        {"\\caps abc", "ABC"},
        {"{\\field{\\fldinst SYMBOL 66}{\\fldrslt\\f2 }}!", "B!"},
        /* A failure keeps the runs made before it. */
        {"one\\par two", "one"},
        {"ab\\'", "ab"},
    };
    for (auto &c : cases) {
        // The function works in place and needs a writable copy. For "" the address is that of the
        // string's own terminating zero.
        std::string text = c.in;
        striprtf(&text[0]);
        // Compared as a C string, since the function shortens the characters but cannot change the
        // size the std::string keeps.
        EXPECT_STREQ(c.out, text.c_str()) << c.in;
        EXPECT_EQ(nullptr, segmentlist) << "no segment outlives the copy it points into";
    }
    // Null is accepted; the test passes if the call returns.
    striprtf(NULL);
}

TEST_F(textsegtest, striprtfunicodeendsintwozeros)
{
    unicodemode = 1;
    char text[] = "{\\b A\\'00}B\\'00";
    striprtf(text);
    // Two characters of two bytes, then two zeros: a single zero byte would not end UTF-16 text.
    EXPECT_EQ(0, memcmp(text, "A\0B\0\0\0", 6));
    char plain[] = "no codes";
    // Text without codes is left as it is even in this mode, with one byte per character.
    striprtf(plain);
    EXPECT_STREQ("no codes", plain);
}

/* ---- fonts, measuring and width estimates ---- */

namespace {

/* A memory context with a known font, a font table with entries 0 and 1
   and a 768-row screen. */
struct widthtest : textsegtest {
    void SetUp() override
    {
        // The base goes first, because it saves the defaults and sets 7 and 24, which the next two
        // lines replace.
        textsegtest::SetUp();
        defaultfont = 0;
        defaultfontsize = 20;
        savedtable = fonttable;
        // The tests build a table of their own; the pointer saved above keeps the existing one
        // from being extended or freed.
        fonttable = NULL;
        addfont(0, "Tahoma");
        addfont(1, "Courier New");
        savedmode = displaymode;
        displaymode.height = 768;
        savedmethod = job.methodofdisplay;
        job.methodofdisplay = 0;
        dc = CreateCompatibleDC(NULL);
        ownfont = (HFONT)GetStockObject(SYSTEM_FONT);
        SelectObject(dc, ownfont);
    }
    void TearDown() override
    {
        DeleteDC(dc);
        // Frees the table built here while the global still points to it. After the next line it
        // would be the saved table that was freed.
        freetbl(&fonttable);
        fonttable = savedtable;
        displaymode = savedmode;
        job.methodofdisplay = savedmethod;
        textsegtest::TearDown();
    }
    void addfont(int number, const char *face)
    {
        // New nodes go to the end, so font 0 is the head of the table and font 1 the node after
        // it, which fontentryiscached relies on.
        fontnode *f = (fontnode *)buildtbl(&fonttable, sizeof(fontnode));
        f->number = number;
        strcpy(f->face, face);
    }
    /* The extent of text drawn in a font built here from first principles:
       20 half-points on 768 rows are 27 pixels. */
    int reference(const char *text, int weight, const char *face = "Tahoma")
    {
        // A negative height asks GDI for the height of the characters rather than of the cell.
        HFONT f = CreateFontA(-27, 0, 0, 0, weight, 0, 0, 0, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DRAFT_QUALITY, 0, face);
        HGDIOBJ old = SelectObject(dc, f);
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
        // The font must be out of the context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(f);
        return size.cx;
    }
    frameelem *frame(const char *text, UINT32 flags2, frameelem *next = nullptr)
    {
        // Each frame has its own allocation, so the pointers handed out stay valid when the vector
        // grows.
        frames.emplace_back(new frameelem());
        frameelem *f = frames.back().get();
        // The literal is not copied, so code that gets this frame must not write to its text.
        f->text = (char *)text;
        f->textlength = (int)strlen(text);
        f->flags2 = flags2;
        // Multiplier 0 for the width leaves the width to GDI, 1 for the height leaves the size
        // unscaled.
        f->fontmultipliers[0] = 0.0f;
        f->fontmultipliers[1] = 1.0f;
        f->next = next;
        return f;
    }
    HDC dc;
    HFONT ownfont;
    fontnode *savedtable;
    videomode savedmode;
    int savedmethod;
    std::vector<std::unique_ptr<frameelem>> frames;
};

LOGFONTA logfontof(HFONT f)
{
    LOGFONTA lf = {};
    GetObjectA(f, sizeof lf, &lf);
    return lf;
}

}  // namespace

TEST_F(widthtest, segmentfontsize)
{
    struct {
        const char *text;
        float widthmul, heightmul;
        // Size 20 gives 27 rows, rounded from about 26.7, and raised or lowered text half of that,
        // 13. Size 40 with a height multiplier of 2 is four times as much, 107 and not 4 * 27 =
        // 108, so the rounding comes after the scaling.
        LONG height, width, weight;
    } cases[] = {
        {"a", 0.0f, 1.0f, -27, 0, FW_NORMAL},
        {"{\\super a}", 0.0f, 1.0f, -13, 0, FW_NORMAL},
        {"{\\sub a}", 0.0f, 1.0f, -13, 0, FW_NORMAL},
        {"\\b a", 0.5f, 1.0f, -27, 13, FW_BOLD},
        {"\\fs40 a", 0.0f, 2.0f, -107, 0, FW_NORMAL},
        {"a", 1.0f, 0.0f, 0, 0, FW_NORMAL},
    };
    for (auto &c : cases) {
        split(c.text);
        textsegment *seg = segmentlist;
        while (!seg->text)
            seg = seg->next;
        frameelem *f = frame("", 0);
        f->fontmultipliers[0] = c.widthmul;
        f->fontmultipliers[1] = c.heightmul;
        fontnode *entry = segmentfontentry(seg);
        ASSERT_NE(nullptr, entry);
        HFONT made = makesegmentfont(seg, entry, f, 768, 0);
        ASSERT_NE(nullptr, made) << c.text;
        EXPECT_EQ(made, seg->gdifont);
        LOGFONTA lf = logfontof(made);
        EXPECT_EQ(c.height, lf.lfHeight) << c.text;
        EXPECT_EQ(c.width, lf.lfWidth) << c.text;
        EXPECT_EQ(c.weight, lf.lfWeight) << c.text;
        EXPECT_STREQ("Tahoma", lf.lfFaceName);
        // The font belongs to the caller, although the segment keeps its handle too.
        DeleteObject(made);
    }
}

TEST_F(widthtest, fontentryiscached)
{
    split("\\f1 x");
    textsegment *seg = segmentlist;
    EXPECT_EQ(fonttable->next, segmentfontentry(seg));
    EXPECT_EQ(fonttable->next, seg->fontentry);
    split("\\f9 x");
    EXPECT_EQ(nullptr, segmentfontentry(segmentlist));
}

TEST_F(widthtest, estimatesumsnowrapframes)
{
    frameelem *third = frame("ef", 0);
    // The frames are made from last to first, as each needs its successor. The order in the list
    // is "ab", bold "cd", the cursor, then "ef", which has no no-wrap bit and adds nothing to the
    // expected sum.
    frameelem *cursor = frame("|||", if_nowrap | if_prosecursor, third);
    frameelem *second = frame("{\\b cd}", if_nowrap, cursor);
    frameelem *first = frame("ab", if_nowrap, second);
    int expected = reference("ab", FW_NORMAL) + reference("cd", FW_BOLD);
    // Were the reference itself 0, an estimate that measured nothing would pass.
    ASSERT_GT(expected, 0);

    // Stands for segments a caller has in the global list when it asks for an estimate, which
    // splits text into that same list.
    textsegment *before = newtextsegment(NULL);
    EXPECT_EQ(expected, widthestimate(dc, first, ownfont));
    EXPECT_EQ(before, segmentlist) << "the caller's segments come back";
    EXPECT_EQ(nullptr, before->next);
    EXPECT_EQ((HGDIOBJ)ownfont, GetCurrentObject(dc, OBJ_FONT)) << "the context's font is selected back";
    EXPECT_EQ(std::string("ab"), first->text) << "the frame's text is not touched";

    EXPECT_EQ(0, widthestimate(dc, third, ownfont)) << "no no-wrap bit";
    EXPECT_EQ(0, widthestimate(dc, NULL, ownfont));
    EXPECT_EQ(0, widthestimate(dc, cursor, ownfont)) << "a cursor frame adds nothing";
}

/* Equal formatting is measured as one run. */
TEST_F(widthtest, estimatemergesequalruns)
{
    frameelem *f = frame("ab\\b0 cd{\\f1 ef}", if_nowrap);
    // "abcd" is measured in one call because \b0 changes nothing; only the font change starts a
    // second run.
    int expected = reference("abcd", FW_NORMAL) + reference("ef", FW_NORMAL, "Courier New");
    EXPECT_EQ(expected, widthestimate(dc, f, ownfont));
}

TEST_F(widthtest, estimatefailuresgivezero)
{
    diaglines diag;
    frameelem *bad = frame("\\f9 x", if_nowrap);
    frameelem *first = frame("ab", if_nowrap, bad);
    EXPECT_EQ(reference("ab", FW_NORMAL), widthestimate(dc, first, ownfont))
        << "a frame that fails counts 0";
    EXPECT_TRUE(diag.has("Font number 9 not found in font table!"));
    frameelem *unsupported = frame("a\\par b", if_nowrap);
    // The "a" before the unsupported word does not count, unlike in striprtf, which keeps the runs
    // made before a failure.
    EXPECT_EQ(0, widthestimate(dc, unsupported, ownfont));
    EXPECT_TRUE(diag.has("RTF control word <\\par> used, not supported"));
    EXPECT_EQ(nullptr, segmentlist);
}

TEST_F(widthtest, measuresunicodeoverwidecopy)
{
    unicodemode = 1;
    split("a\\'00b\\'00");
    textsegment *seg = segmentlist;
    HFONT made = makesegmentfont(seg, segmentfontentry(seg), frame("", 0), 768, 0);
    // The measurement uses the font selected in the context, so the segment's font has to be
    // selected first.
    SelectObject(dc, made);
    ASSERT_EQ(1, measuresegment(dc, seg));
    ASSERT_NE(nullptr, seg->widecopy);
    // Two UTF-16 units, four bytes.
    EXPECT_EQ(0, memcmp(seg->widecopy, L"ab", 4));
    SelectObject(dc, ownfont);
    DeleteObject(made);
    // The copy made by the measurement is the caller's to free.
    free(seg->widecopy);
    EXPECT_EQ(reference("ab", FW_NORMAL), seg->width);
}
