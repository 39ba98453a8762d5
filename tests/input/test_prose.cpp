/*
 * Typed text entry: insertion and its filter, the editing keys at the
 * text's edges, the end of the wait, the regenerated plain texts, the
 * display markup as golden strings, and the line geometry (Home, End, Up,
 * Down) over synthetic position macros laid out as the renderer would
 * store them, left to right and mirrored right to left.
 *
 * Test thread only; the texts are read back from the four macros.
 */
#include "input/prose.h"
#include "itemlang/macros.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

/* The escapes of an ASCII or 16-bit text. */
static std::string escaped(const std::wstring &text)
{
    std::string out;
    for (wchar_t c : text) {
        char e[9];
        snprintf(e, sizeof e, "\\'%02x\\'%02x", c & 0xFF, (c >> 8) & 0xFF);
        out += e;
    }
    return out;
}

/* A word rectangle for the position macros: prefix ".$a" or ".$b". */
struct wordrect {
    const char *prefix;
    int k;
    double l, t, r, b;
};

class prosetest : public ::testing::Test {
protected:
    int savedunicode;
    void SetUp() override
    {
        InitializeCriticalSection(&macrolock);
        savedunicode = unicodemode;
        unicodemode = 0;
        job.macrolist = NULL;
        job.methodofdisplay = 0;
        job.flowflags = 0;
        job.proseutf8 = 0;
        job.prosemarked = 0;
        job.proseediting = 0;
        runningjob();
        for (const char *d : {".pb. ", ".pa. ", ".pdb. ", ".pda. "})
            ASSERT_GT(definemacro(d, 1), 0);
        const char *names[4] = {".pb.", ".pa.", ".pdb.", ".pda."};
        for (int i = 0; i < 4; i++)
            prosemacros[i] = findmacro(names[i]);
        job.proseactive = 1;
        setjobstatus(js_awaitresponse);
    }
    void TearDown() override
    {
        freemacros();
        unicodemode = savedunicode;
        job.flowflags = 0;
        job.proseactive = 0;
        job.jobaborted = 0;
        setjobstatus(js_stopped);
        DeleteCriticalSection(&macrolock);
    }
    static void settexts(const std::wstring &before, const std::wstring &after)
    {
        for (int i = 0; i < 2; i++) {
            free(prosemacros[i]->unicodevalue);
            prosemacros[i]->unicodevalue = _strdup(escaped(i ? after : before).c_str());
        }
    }
    static std::string escapes(int which)
    {
        const char *t = prosemacros[which]->unicodevalue;
        return t ? t : "";
    }
    static std::string value(int which)
    {
        const char *t = prosemacros[which]->value;
        return t ? t : "";
    }
    /* The rectangles as drawn: every earlier one emptied first, as the
       cursor frame does at each showing. */
    static void place(const std::vector<wordrect> &words, double cl, double ct, double cr,
                      double cb)
    {
        emptyrectmacros();
        char d[80];
        for (const wordrect &w : words) {
            const double v[4] = {w.l, w.t, w.r, w.b};
            for (int i = 0; i < 4; i++) {
                snprintf(d, sizeof d, "%s%d%c. %.4f", w.prefix, w.k, "ltrb"[i], v[i]);
                ASSERT_GT(definemacro(d, 1), 0) << d;
            }
        }
        const double c[4] = {cl, ct, cr, cb};
        for (int i = 0; i < 4; i++) {
            snprintf(d, sizeof d, ".$c%c. %.4f", "ltrb"[i], c[i]);
            ASSERT_GT(definemacro(d, 1), 0) << d;
        }
    }
};

TEST_F(prosetest, TypedCharactersAreEscapedFilteredAndRegenerated)
{
    struct {
        std::wstring typed;
        int utf8;
        std::string escapes, value;
    } cases[] = {
        {L"ab", 0, "\\'61\\'00\\'62\\'00", "ab"},
        {L"a b\r", 0, "\\'61\\'00\\'20\\'00\\'62\\'00\\'0d\\'00", "a b\r"},
        /* never inserted: they would end or change the item text */
        {L"\";~\\{}<>", 0, "", ""},
        {L"x\x1by\x08", 0, "\\'78\\'00\\'79\\'00", "xy"},
        {L"\x00e9\x4e2d", 1, "\\'e9\\'00\\'2d\\'4e", "\xc3\xa9\xe4\xb8\xad"},
        {L"\x00e9", 0, "\\'e9\\'00", "\xe9"},
    };
    for (auto &c : cases) {
        settexts(L"", L"");
        job.proseutf8 = (BYTE)c.utf8;
        for (wchar_t ch : c.typed) {
            setjobstatus(js_awaitresponse);
            prosekey((unsigned short)ch, 0);
            EXPECT_EQ(js_responsedone, job.jobstatus);
        }
        EXPECT_EQ(c.escapes, escapes(pm_before));
        EXPECT_EQ(c.value, value(pm_before));
    }
}

TEST_F(prosetest, EditingKeysAtTheTextEdges)
{
    struct {
        const wchar_t *before, *after;
        unsigned key;
        int rtl;
        const wchar_t *wantbefore, *wantafter;
    } cases[] = {
        {L"", L"ab", VK_BACK, 0, L"", L"ab"},
        {L"ab", L"", VK_BACK, 0, L"a", L""},
        {L"ab", L"", VK_DELETE, 0, L"ab", L""},
        {L"", L"ab", VK_DELETE, 0, L"", L"b"},
        {L"", L"ab", VK_LEFT, 0, L"", L"ab"},
        {L"ab", L"", VK_RIGHT, 0, L"ab", L""},
        {L"ab", L"cd", VK_LEFT, 0, L"a", L"bcd"},
        {L"ab", L"cd", VK_RIGHT, 0, L"abc", L"d"},
        {L"ab", L"cd", VK_LEFT, 1, L"abc", L"d"},
        {L"ab", L"cd", VK_RIGHT, 1, L"a", L"bcd"},
        {L"ab", L"cd", VK_PRIOR, 0, L"", L"abcd"},
        {L"ab", L"cd", VK_NEXT, 0, L"abcd", L""},
        {L"ab", L"cd", VK_SHIFT, 0, L"ab", L"cd"},
    };
    for (auto &c : cases) {
        settexts(c.before, c.after);
        job.flowflags = c.rtl ? 3 : 0;
        setjobstatus(js_awaitresponse);
        prosekey(0, c.key);
        EXPECT_EQ(escaped(c.wantbefore), escapes(pm_before)) << c.key;
        EXPECT_EQ(escaped(c.wantafter), escapes(pm_after)) << c.key;
        /* every key rebuilds and ends the wait */
        EXPECT_EQ(js_responsedone, job.jobstatus) << c.key;
    }
}

TEST_F(prosetest, KeysOutsideTheWaitRaiseProseactiveAndStopEditing)
{
    settexts(L"ab", L"");
    setjobstatus(js_itemrunning);
    prosekey(0, VK_BACK);
    EXPECT_EQ(2, job.proseactive);
    EXPECT_EQ(escaped(L"a"), escapes(pm_before));
    /* editing is ignored now, characters still land */
    prosekey(0, VK_BACK);
    prosekey('z', 0);
    EXPECT_EQ(escaped(L"az"), escapes(pm_before));
    EXPECT_EQ("az", value(pm_before));
    EXPECT_EQ(js_itemrunning, job.jobstatus);
    job.proseactive = 0;
    prosekey('q', 0);
    EXPECT_EQ(escaped(L"az"), escapes(pm_before));
}

TEST_F(prosetest, MarkupOfTwoLinesAndThreeWords)
{
    const char *macros = "m.$b0l.++ m.$b0t.++ m.$b0r.++ m.$b0b.++ m.$b1l.++ m.$b1t.++ "
                         "m.$b1r.++ m.$b1b.++ m.$b2l.++ m.$b2t.++ m.$b2r.++ m.$b2b.++ ";
    std::string ltr = std::string("\"\", ") + macros
                      + "\"ab \" <sc .$b0l., .$b0t., .$b0r., .$b0b.>, "
                        "\"cd\" <sc .$b1l., .$b1t., .$b1r., .$b1b.> <inst nl>, "
                        "\"ef\" <sc .$b2l., .$b2t., .$b2r., .$b2b.>";
    char *display = NULL;
    ASSERT_EQ(1, buildprosemarkup("ab cd\ref", &display, 'b'));
    EXPECT_EQ(ltr, display);
    EXPECT_EQ(1, job.prosemarked);
    /* the escaped form splits the same way and keeps its blank escape */
    std::string esc = escaped(L"ab cd\ref");
    ASSERT_EQ(1, buildprosemarkup(esc.c_str(), &display, 'b'));
    std::string escltr = std::string("\"\", ") + macros + "\"\\'61\\'00\\'62\\'00\\'20\\'00\" <sc "
                         ".$b0l., .$b0t., .$b0r., .$b0b.>, \"\\'63\\'00\\'64\\'00\" <sc .$b1l., "
                         ".$b1t., .$b1r., .$b1b.> <inst nl>, \"\\'65\\'00\\'66\\'00\" <sc .$b2l., "
                         ".$b2t., .$b2r., .$b2b.>";
    EXPECT_EQ(escltr, display);

    job.flowflags = 3;
    std::string amacros = macros;
    for (char &c : amacros)
        if (c == 'b' && (&c)[-1] == '$')
            c = 'a';
    std::string rtl = "\"\" <inst nowrap>,  <inst nowrap> " + amacros
                      + "\"\\rtlch ab \" <sc .$a0l., .$a0t., .$a0r., .$a0b.>, "
                        "\"\\rtlch cd\" <sc .$a1l., .$a1t., .$a1r., .$a1b.> <inst nl>, "
                        "\"\\rtlch ef\" <sc .$a2l., .$a2t., .$a2r., .$a2b.>";
    ASSERT_EQ(1, buildprosemarkup("ab cd\ref", &display, 'a'));
    EXPECT_EQ(rtl, display);

    job.flowflags = 0;
    job.prosemarked = 0;
    ASSERT_EQ(1, buildprosemarkup("", &display, 'b'));
    EXPECT_EQ("\"\", m.$b0l.++ m.$b0t.++ m.$b0r.++ m.$b0b.++ \"\" <sc .$b0l., .$b0t., .$b0r., "
              ".$b0b.>",
              std::string(display));
    EXPECT_EQ(0, job.prosemarked);
    free(display);
}

TEST_F(prosetest, TypingRebuildsTheDisplayMacros)
{
    settexts(L"", L"");
    prosekey('a', 0);
    prosekey('b', 0);
    EXPECT_EQ(16u, escapes(pm_before).size());
    EXPECT_EQ("\"\", m.$b0l.++ m.$b0t.++ m.$b0r.++ m.$b0b.++ \"ab\" <sc .$b0l., .$b0t., .$b0r., "
              ".$b0b.>",
              value(pm_displaybefore));
    EXPECT_EQ("\"\", m.$a0l.++ m.$a0t.++ m.$a0r.++ m.$a0b.++ \"\" <sc .$a0l., .$a0t., .$a0r., "
              ".$a0b.>",
              value(pm_displayafter));
    EXPECT_EQ(nullptr, prosemacros[pm_displaybefore]->unicodevalue);
    unicodemode = 1;
    prosekey('c', 0);
    EXPECT_NE(std::string::npos,
              std::string(prosemacros[pm_displaybefore]->unicodevalue)
                  .find("\"\\'61\\'00\\'62\\'00\\'63\\'00\" <sc"));
}

/* Before text "ab cd ef": "ab " and "cd " on the first line, "ef" on the
   second; the cursor after "ef". */
TEST_F(prosetest, HomeAndUpOverTheBeforeWords)
{
    settexts(L"ab cd ef", L"");
    place({{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .2, .05, .3, .1}, {".$b", 2, .1, .1, .2, .2}},
          .2, .1, .21, .2);
    EXPECT_EQ(16u, proselinestart());
    /* x 0.21 falls in "cd " near its left edge */
    EXPECT_EQ(40u, proseup());
    prosekey(0, VK_UP);
    EXPECT_EQ(escaped(L"ab "), escapes(pm_before));
    EXPECT_EQ(escaped(L"cd ef"), escapes(pm_after));
}

TEST_F(prosetest, UpOnTheFirstLineAndBeyondTheLineAbove)
{
    settexts(L"ab cd", L"");
    place({{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .2, .05, .3, .1}}, .3, .05, .31, .1);
    EXPECT_EQ(0u, proseup());
    /* a short line above: the cursor lands at its end, before its break */
    settexts(L"ab cdefgh", L"");
    place({{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .1, .1, .4, .2}}, .4, .1, .41, .2);
    EXPECT_EQ(56u, proseup());
}

/* Before "abcd" on the first line; after "efgh " ending that line, "ij " on
   the second and "kl" on the third. */
static std::vector<wordrect> threelines()
{
    return {{".$b", 0, .1, .05, .3, .1},
            {".$a", 0, .3, .05, .5, .1},
            {".$a", 1, .1, .1, .2, .2},
            {".$a", 2, .1, .2, .2, .3}};
}

TEST_F(prosetest, EndAndDownOverTheAfterWords)
{
    settexts(L"abcd", L"efgh ij kl");
    std::vector<wordrect> words = threelines();
    place(words, .3, .05, .31, .1);
    EXPECT_EQ(32u, proselineend());
    /* past the end of the next line, with a line after it: just after
       its last word */
    EXPECT_EQ(56u, prosedown());
    prosekey(0, VK_DOWN);
    EXPECT_EQ(escaped(L"abcdefgh ij"), escapes(pm_before));
    EXPECT_EQ(escaped(L" kl"), escapes(pm_after));
}

TEST_F(prosetest, DownIntoAWordAndTheRightEdgeRule)
{
    settexts(L"abcd", L"efgh ij kl");
    std::vector<wordrect> words = threelines();
    /* x at the left edge of "ij ": its start */
    place(words, .1, .05, .1, .1);
    EXPECT_EQ(40u, prosedown());
    /* x at its right edge: before its break, not after it */
    place(words, .2, .05, .2, .1);
    EXPECT_EQ(56u, prosedown());
    /* no line below the cursor's: no movement, the whole rest for End */
    settexts(L"abcd", L"ef");
    place({{".$b", 0, .1, .05, .3, .1}, {".$a", 0, .3, .05, .5, .1}}, .3, .05, .31, .1);
    EXPECT_EQ(0u, prosedown());
    EXPECT_EQ(16u, proselineend());
}

TEST_F(prosetest, BrokenTextsAndMissingWordsMoveNothing)
{
    /* a before text that is not whole escapes counts as empty */
    free(prosemacros[pm_before]->unicodevalue);
    prosemacros[pm_before]->unicodevalue = _strdup("abc");
    prosekey(0, VK_BACK);
    EXPECT_EQ("", value(pm_before));
    EXPECT_EQ(0u, proselinestart());
    macronode *right = NULL;
    EXPECT_EQ(nullptr, prosewordatx(.5, ".$a", .2, &right));
    EXPECT_EQ(nullptr, proseendword(true, ".$b", .2));
}

/* One layout and its mirror image: right to left the words run from the
   right edge, so each x becomes 1 - x with left and right swapped, and the
   cursor's leading edge is its left.  Home, End, Up and Down must move
   the same bytes in both. */
TEST_F(prosetest, GeometryLeftToRightAndMirrored)
{
    enum { home, end, up, down };
    struct {
        const char *what;
        const wchar_t *before, *after;
        std::vector<wordrect> words;
        double cursor[4];
        int op;
        size_t want;
    } cases[] = {
        {"Home on the second line", L"ab cd ef gh", L"",
         {{".$b", 0, .1, .05, .2, .1},
          {".$b", 1, .2, .05, .3, .1},
          {".$b", 2, .1, .1, .2, .2},
          {".$b", 3, .2, .1, .3, .2}},
         {.3, .1, .31, .2}, home, 40},
        {"Up near a word's start", L"ab cd ef", L"",
         {{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .2, .05, .3, .1}, {".$b", 2, .1, .1, .2, .2}},
         {.2, .1, .21, .2}, up, 40},
        {"Up on the first line", L"ab cd", L"",
         {{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .2, .05, .3, .1}}, {.3, .05, .31, .1}, up, 0},
        {"Up beyond the shorter line above", L"ab cdefgh", L"",
         {{".$b", 0, .1, .05, .2, .1}, {".$b", 1, .1, .1, .4, .2}}, {.4, .1, .41, .2}, up, 56},
        {"End before the next line of two words", L"abcd", L"efgh ij kl mn",
         {{".$b", 0, .1, .05, .3, .1},
          {".$a", 0, .3, .05, .5, .1},
          {".$a", 1, .1, .1, .2, .2},
          {".$a", 2, .2, .1, .3, .2},
          {".$a", 3, .1, .2, .2, .3}},
         {.3, .05, .31, .1}, end, 32},
        {"Down beyond the next line's end", L"abcd", L"efgh ij kl", threelines(),
         {.3, .05, .31, .1}, down, 56},
        {"Down onto a word's start", L"abcd", L"efgh ij kl", threelines(), {.1, .05, .1, .1},
         down, 40},
        {"Down onto a word's end (the 0.998 rule)", L"abcd", L"efgh ij kl", threelines(),
         {.2, .05, .2, .1}, down, 56},
        {"Down on the last line", L"abcd", L"ef",
         {{".$b", 0, .1, .05, .3, .1}, {".$a", 0, .3, .05, .5, .1}}, {.3, .05, .31, .1}, down, 0},
        {"End on the last line", L"abcd", L"ef",
         {{".$b", 0, .1, .05, .3, .1}, {".$a", 0, .3, .05, .5, .1}}, {.3, .05, .31, .1}, end, 16},
    };
    for (auto &c : cases) {
        for (int rtl = 0; rtl < 2; rtl++) {
            std::vector<wordrect> words = c.words;
            double cl = c.cursor[0], cr = c.cursor[2];
            if (rtl) {
                for (wordrect &w : words) {
                    double l = w.l;
                    w.l = 1 - w.r;
                    w.r = 1 - l;
                }
                cl = 1 - c.cursor[2];
                cr = 1 - c.cursor[0];
            }
            job.flowflags = rtl ? 3 : 0;
            settexts(c.before, c.after);
            place(words, cl, c.cursor[1], cr, c.cursor[3]);
            size_t got = c.op == home ? proselinestart()
                         : c.op == end ? proselineend()
                         : c.op == up  ? proseup()
                                       : prosedown();
            EXPECT_EQ(c.want, got) << c.what << (rtl ? ", right to left" : ", left to right");
        }
    }
}

TEST_F(prosetest, HomeAndEndKeysRightToLeft)
{
    /* "ab cd " and "ef gh" right to left on two lines, the cursor after
       them, "ij " ending the second line and "kl mn" on the third */
    job.flowflags = 3;
    std::vector<wordrect> words = {{".$b", 0, .8, .05, .9, .1}, {".$b", 1, .7, .05, .8, .1},
                                   {".$b", 2, .8, .1, .9, .2},  {".$b", 3, .7, .1, .8, .2},
                                   {".$a", 0, .59, .1, .69, .2}, {".$a", 1, .8, .2, .9, .3},
                                   {".$a", 2, .7, .2, .8, .3}};
    settexts(L"ab cd ef gh", L"ij kl mn");
    place(words, .69, .1, .7, .2);
    prosekey(0, VK_HOME);
    EXPECT_EQ(escaped(L"ab cd "), escapes(pm_before));
    EXPECT_EQ(escaped(L"ef ghij kl mn"), escapes(pm_after));
    settexts(L"ab cd ef gh", L"ij kl mn");
    place(words, .69, .1, .7, .2);
    setjobstatus(js_awaitresponse);
    prosekey(0, VK_END);
    EXPECT_EQ(escaped(L"ab cd ef ghij"), escapes(pm_before));
    EXPECT_EQ(escaped(L" kl mn"), escapes(pm_after));
}
