/*
 * The scrambler and multiscramble over small item texts: exact bytes of
 * scrambled.itm under SCRAMBLESEED for the cases the scramble rules name
 * (regions, fixed blocks, groups, variable groups, blocks, legacy letters,
 * extended parameter lines), the seeding rule, the failures with their
 * messages, the temp-folder fallback handing on the path written, large
 * texts beyond one rand() draw, and the passes of multiscramble with their
 * pass files.  scrambleoracle.Cases is driven by scramble_oracle.py, the
 * independent scrambler that this one is held to.
 */
#include "itemlang/multiscramble.h"
#include "itemlang/scramble.h"
#include "shell/job/jobblock.h"
#include "common/utf8file.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

/* The first permutation of a process seeds from the tick count; tests
   start after it, from states they set themselves. */
static void primegenerator(void)
{
    static bool primed;
    if (primed)
        return;
    primed = true;
    writefile("prime.itm", "<scramble 1><scrambleseed 1>\r\n1;\r\n");
    scramble("prime.itm");
}

class scrambler : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedsyntax = syntaxcheck;
        syntaxcheck = 0;
        primegenerator();
    }
    void TearDown() override
    {
        syntaxcheck = savedsyntax;
        mreadclose();
    }
    /* Scrambles text as items.itm: the result ("(null)" for none) and
       scrambled.itm as written. */
    std::string run(const std::string &text, std::string *out)
    {
        writefile("items.itm", text);
        remove("scrambled.itm");
        const char *result = scramble("items.itm");
        *out = readfile("scrambled.itm");
        return result ? result : "(null)";
    }
    bool hasline(const std::string &prefix)
    {
        for (const std::string &line : diag.lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    jobfolder folder{"scramble"};
    diaglines diag;
    int savedsyntax;
};

struct scramblecase {
    const char *what;
    std::string text;
    int syntaxcheck;
    const char *result;         /* "out", "same" or "null" */
    std::string expected;
};

/* Every scramble here is seeded (21), so the bytes are fixed.  Lines end
   in CR, CR, LF: the text's CR is kept and each LF becomes CR LF. */
TEST_F(scrambler, ExactBytes)
{
    const scramblecase cases[] = {
        {"six items, every order possible", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n4 d;\r\r\n3 c;\r\r\n6 f;\r\r\n5 e;\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"legacy letters in either case", "s1 I21\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "s1 I21\r\r\n4 d;\r\r\n3 c;\r\r\n6 f;\r\r\n5 e;\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"S larger than the region: one block", "<scramble 9><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 9><scrambleseed 21>\r\r\n4 d;\r\r\n2 b;\r\r\n6 f;\r\r\n5 e;\r\r\n1 a;\r\r\n3 c;\r\r\n"},
        {"S 2: pairs stay together as blocks", "<scramble 2><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 2><scrambleseed 21>\r\r\n6 f;\r\r\n5 e;\r\r\n4 d;\r\r\n3 c;\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"G 2: pairs move as groups", "<scramble 1><grouping 2><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 1><grouping 2><scrambleseed 21>\r\r\n5 e;\r\r\n6 f;\r\r\n3 c;\r\r\n4 d;\r\r\n1 a;\r\r\n2 b;\r\r\n"},
        {"G 2 with five items: the fifth is excised", "<scramble 1><grouping 2><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n", 0, "out",
         "<scramble 1><grouping 2><scrambleseed 21>\r\r\n3 c;\r\r\n4 d;\r\r\n1 a;\r\r\n2 b;\r\r\n"},
        {"a fixed block after the third item stays after the third group", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n$F1\r\nF2$\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n4 d;\r\r\n3 c;\r\r\n6 f;\r\r\nF1\r\r\nF2\r\r\n5 e;\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"an empty fixed block writes a line end", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n$$\r\n2 b;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n2 b;\r\r\n\r\r\n1 a;\r\r\n"},
        {"two fixed blocks back to back", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n$X$$Y$\r\n2 b;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n2 b;\r\r\nX\r\r\nY\r\r\n1 a;\r\r\n"},
        {"a region line: items never cross it", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n\\ next\r\n4 d;\r\n5 e;\r\n6 f;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n3 c;\r\r\n2 b;\r\r\n1 a;\r\r\n6 f;\r\r\n next4 d;\r\r\n5 e;\r\r\n"},
        {"a semicolon inside quotes ends the item", "<scramble 1><scrambleseed 21>\r\n1 \"a;b\" c;\r\n2 d;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n2 d;\r\r\nb\" c;\r\r\n1 \"a;\r\r\n"},
        {"line breaks inside an item are dropped", "<scramble 1><scrambleseed 21>\r\n1 a\r\nstill 1;\r\n2 b;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n2 b;\r\r\n1 astill 1;\r\r\n"},
        {"variable grouping by tens", "<scramble 1><vg 10><scrambleseed 21>\r\n11 a;\r\n15 b;\r\n19 c;\r\n21 d;\r\n35 e;\r\n36 f;\r\n", 0, "out",
         "<scramble 1><vg 10><scrambleseed 21>\r\r\n35 e;\r\r\n36 f;\r\r\n21 d;\r\r\n11 a;\r\r\n15 b;\r\r\n19 c;\r\r\n"},
        {"odd dollars: the fixed block stays with the parameter line", "<scramble 1><scrambleseed 21> $\r\nintro\r\n$\r\n1 a;\r\n2 b;\r\n", 0, "out",
         "<scramble 1><scrambleseed 21> \r\r\nintro\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"extended parameter line", "<ep>\r\n<scramble 1>\r\n<scrambleseed 21>\r\n<eop> 1 a;\r\n2 b;\r\n3 c;\r\n", 0, "out",
         "<ep>\r\r\n<scramble 1>\r\r\n<scrambleseed 21>\r\r\n<eop>3 c;\r\r\n2 b;\r\r\n 1 a;\r\r\n"},
        {"a stray S later in the line turns scrambling off", "<scramble 3> bits x\r\n1 a;\r\n", 0, "same",
         ""},
        {"braces hide letters", "<scramble 1><ss 21> {see}\r\n1 a;\r\n2 b;\r\n", 0, "out",
         "<scramble 1><ss 21> {see}\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"text without semicolon at the end is left out", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n2 b;\r\nno end\r\n", 0, "out",
         "<scramble 1><scrambleseed 21>\r\r\n2 b;\r\r\n1 a;\r\r\n"},
        {"missing semicolon in a syntax check fails", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n2 b;\r\nno end\r\n", 1, "null",
         ""},
        {"incomplete group in a syntax check fails", "<scramble 1><grouping 2><scrambleseed 21>\r\n1 a;\r\n2 b;\r\n3 c;\r\n", 1, "null",
         ""},
        {"fixed block never closed", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n$open\r\n2 b;\r\n", 0, "null",
         ""},
        {"backslash inside a fixed block", "<scramble 1><scrambleseed 21>\r\n1 a;\r\n$open\r\n\\2 b;$\r\n", 0, "null",
         ""},
        {"negative grouping", "<scramble 1><grouping -2>\r\n1 a;\r\n", 0, "null",
         ""},
        {"invalid scramble argument", "<scramble x>\r\n1 a;\r\n", 0, "null",
         ""},
    };
    for (const scramblecase &c : cases) {
        syntaxcheck = c.syntaxcheck;
        std::string out;
        std::string result = run(c.text, &out);
        std::string kind = result == "(null)" ? "null" : result == "items.itm" ? "same" : "out";
        EXPECT_EQ(c.result, kind) << c.what;
        if (kind == "out") {
            EXPECT_EQ("scrambled.itm", result) << c.what;
        }
        if (kind != "null") {
            EXPECT_EQ(c.expected, out) << c.what;
        }
    }
}

/* The messages of the cases above that report something. */
TEST_F(scrambler, Messages)
{
    struct {
        const char *text;
        int syntaxcheck;
        const char *line;
    } cases[] = {
        {"<scramble 1><grouping 2>\r\n1 a;\r\n2 b;\r\n3 c;\r\n", 0,
         "Incomplete group, only found 1 item (item will be excised) <\r\n3 c;\r\n>"},
        {"<scramble 1><grouping 3>\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n", 0,
         "Incomplete group, only found 2 items (items will be excised) <\r\n4 d;\r\n5 e;\r\n>"},
        {"<scramble 1>\r\n1 a;\r\n2 b\r\n\\\r\n3 c;\r\n", 0, "Missing semi-colon"},
        {"<scramble 1>\r\n1 a;\r\n2 b\r\n\\\r\n3 c;\r\n", 1, "Missing semi-colon <2 b\r\n>"},
        {"<scramble 1>\r\n1 a;\r\n2 b $x$;\r\n", 0, "Missing semi-colon <2 b >"},
        {"<scramble 1>\r\n1 a;\r\n$never\r\n", 0, "MISSING $"},
        {"<scramble 1>\r\n1 a;\r\n$x\r\n\\ y$\r\n", 0,
         "Backslash in fixed block (MISSING $ perhaps?) <\\ y$\r\n>"},
        {"<scramble 1><vg -1>\r\n1 a;\r\n", 0, "NEGATIVE SCRAMBLE PARAMETERS"},
        {"<scramble x>\r\n1 a;\r\n", 0, "Invalid scrmable parameter <SCRAMBLE x>"},
        {"<g>\r\n1 a;\r\n", 0, "Invalid grouping parameter <GROUPING >"},
        {"<ss seed>\r\n1 a;\r\n", 0, "Invalid scrmable seed <SCRAMBLESEED seed>"},
        {"<vg ten>\r\n1 a;\r\n", 0, "Invalid variable grouping <VARIABLEGROUPING ten>"},
        {"<fd 18>\r\n1 a;\r\n", 0, "No scramble"},
    };
    for (const auto &c : cases) {
        SendMessageW(diag.list, LB_RESETCONTENT, 0, 0);
        syntaxcheck = c.syntaxcheck;
        std::string out;
        run(c.text, &out);
        EXPECT_TRUE(diag.has(c.line)) << c.text << "\nwanted: " << c.line;
    }
    /* An empty item text cannot be mapped. */
    SendMessageW(diag.list, LB_RESETCONTENT, 0, 0);
    std::string out;
    EXPECT_EQ("(null)", run("", &out));
    EXPECT_TRUE(diag.has("Cannot create file mapping object"));
}

/* SCRAMBLESEED seeds the generator once per scramble, also when the text
   does not scramble; without it (or with 0) the sequence goes on. */
TEST_F(scrambler, Seeding)
{
    const std::string six = "1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n";
    std::string seeded, out;

    /* No scramble: the path comes back, nothing is written, and the
       job's draws start from the seed. */
    EXPECT_EQ("items.itm", run("<scrambleseed 21>\r\n" + six, &out));
    EXPECT_FALSE(fileexists("scrambled.itm"));
    int after = rand();
    srand(21);
    EXPECT_EQ(rand(), after);

    run("<scramble 1><scrambleseed 77>\r\n" + six, &seeded);
    run("<scramble 1><scrambleseed 77>\r\n" + six, &out);
    EXPECT_EQ(seeded, out) << "the same seed, the same order";

    /* Seed 0 is no seed: the generator goes on from where it is. */
    srand(77);
    run("<scramble 1><scrambleseed 0>\r\n" + six, &out);
    EXPECT_EQ(seeded.substr(seeded.find('\n')), out.substr(out.find('\n')));

    /* Unseeded scrambles continue one sequence: a second one does not
       start again. */
    srand(77);
    std::string first, second, again;
    run("<scramble 1>\r\n" + six, &first);
    run("<scramble 1>\r\n" + six, &second);
    EXPECT_EQ(seeded.substr(seeded.find('\n')), first.substr(first.find('\n')));
    EXPECT_NE(first, second);
    srand(77);
    run("<scramble 1>\r\n" + six, &out);
    run("<scramble 1>\r\n" + six, &again);
    EXPECT_EQ(second, again);
}

/* A region with one group draws twice (block order, group order) and keeps
   it in place. */
TEST_F(scrambler, OneGroupDrawsTwice)
{
    srand(9);
    rand();
    rand();
    int third = rand();
    srand(9);
    std::string out;
    run("<scramble 1>\r\n1 a;\r\n", &out);
    EXPECT_EQ("<scramble 1>\r\r\n1 a;\r\r\n", out);
    EXPECT_EQ(third, rand());
}

/* Output position j shows unit order[j - 1], a permutation of 1..n, also
   beyond the 32768 values of one draw. */
TEST_F(scrambler, Permutations)
{
    for (int n : {1, 2, 7, 100, 32768, 32769, 40000}) {
        std::vector<int> order(n);
        randompermutation(n, order.data());
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; i++)
            ASSERT_EQ(i + 1, sorted[i]) << n;
    }
}

static std::string numbereditems(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; i++)
        text += std::to_string(i) + " item;\r\n";
    return text;
}

/* The items written, one per line, in output order. */
static std::vector<std::string> outputitems(const std::string &out)
{
    std::vector<std::string> items;
    std::istringstream in(out.substr(out.find('\n') + 1));
    std::string line;
    while (std::getline(in, line))
        items.push_back(line.substr(0, line.find('\r')));
    return items;
}

/* 40,000 items (more than one draw reaches) finish, and repeat byte for
   byte under a seed; unseeded, every item comes out once in its region. */
TEST_F(scrambler, LargeTexts)
{
    std::string text = "<scramble 1><scrambleseed 3>\r\n" + numbereditems(1, 40000);
    std::string first, second;
    ASSERT_EQ("scrambled.itm", run(text, &first));
    ASSERT_EQ("scrambled.itm", run(text, &second));
    EXPECT_TRUE(first == second);
    std::vector<std::string> items = outputitems(first);
    ASSERT_EQ(40000u, items.size());
    EXPECT_NE("1 item;", items[0]);
    std::sort(items.begin(), items.end());
    std::vector<std::string> expected = outputitems("\n" + numbereditems(1, 40000));
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(items == expected);

    std::string out;
    run("<scramble 2>\r\n" + numbereditems(1, 300) + "\\\r\n" + numbereditems(301, 500), &out);
    items = outputitems(out);
    ASSERT_EQ(500u, items.size());
    std::vector<std::string> region1(items.begin(), items.begin() + 300);
    std::vector<std::string> region2(items.begin() + 300, items.end());
    std::sort(region1.begin(), region1.end());
    std::sort(region2.begin(), region2.end());
    std::vector<std::string> want1 = outputitems("\n" + numbereditems(1, 300));
    std::vector<std::string> want2 = outputitems("\n" + numbereditems(301, 500));
    std::sort(want1.begin(), want1.end());
    std::sort(want2.begin(), want2.end());
    EXPECT_TRUE(region1 == want1);
    EXPECT_TRUE(region2 == want2);
}

/* 2026-12-18: <scramble 2147483647> wrote no items at all: the count of
   blocks overflowed.  Any S at least the number of groups is one block,
   as S 9 is for six items. */
TEST_F(scrambler, ScrambleCountsUpToTheLargestInt)
{
    const std::string items = "\r\n1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n5 e;\r\n6 f;\r\n";
    std::string want;
    ASSERT_EQ("scrambled.itm", run("<scramble 9><scrambleseed 21>" + items, &want));
    want = want.substr(want.find('>', want.find("scrambleseed")) + 1);
    for (const char *count : {"2147483647", "2147483646", "1073741824"}) {
        SCOPED_TRACE(count);
        std::string out;
        EXPECT_EQ("scrambled.itm",
                  run(std::string("<scramble ") + count + "><scrambleseed 21>" + items, &out));
        EXPECT_EQ(want, out.substr(out.find('>', out.find("scrambleseed")) + 1));
    }
    /* The largest grouping keys every item alike; the extreme seeds seed. */
    std::string out;
    EXPECT_EQ("scrambled.itm", run("<scramble 1><vg 2147483647><ss -2147483648>" + items, &out));
    EXPECT_EQ(6u, outputitems(out).size());
    EXPECT_EQ("scrambled.itm", run("<scramble 1><ss 2147483647>" + items, &out));
    EXPECT_EQ(6u, outputitems(out).size());
}

/* Under variable grouping an item without a number stays with its group
   instead of being lost. */
TEST_F(scrambler, VariableGroupKeepsItemsWithoutNumber)
{
    std::string out;
    run("<scramble 1><vg 10><ss 21>\r\n11 a;\r\nx;\r\n25 b;\r\n", &out);
    std::vector<std::string> items = outputitems(out);
    std::sort(items.begin(), items.end());
    EXPECT_EQ((std::vector<std::string>{"11 a;", "25 b;", "x;"}), items);
}

/* When the item folder refuses scrambled.itm it goes to the temp folder,
   and that path is handed on: a stale file in the item folder is never
   read instead. */
TEST_F(scrambler, TempFolderFallback)
{
    std::string temp = temppath("scrambled.itm");
    remove(temp.c_str());
    writefile("scrambled.itm", "stale");
    /* Readable by all, writable by none while held. */
    HANDLE stale = CreateFileA("scrambled.itm", GENERIC_READ, FILE_SHARE_READ, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, stale);
    writefile("items.itm", "<scramble 1>\r\n1 a;\r\n");
    const char *result = scramble("items.itm");
    ASSERT_TRUE(result != NULL);
    EXPECT_EQ(temp, result);
    EXPECT_TRUE(diag.has("Using temp file <" + temp + ">"));
    size_t size = 0;
    const char *text = mread(result, &size);
    ASSERT_TRUE(text != NULL);
    EXPECT_EQ("<scramble 1>\r\r\n1 a;\r\r\n", std::string(text, size));
    mreadclose();
    CloseHandle(stale);
    remove(temp.c_str());
}

/* One mapping at a time: a second mread closes the first. */
TEST_F(scrambler, MreadClosesAnOpenMapping)
{
    writefile("a.itm", "first");
    writefile("b.itm", "second");
    size_t size = 0;
    ASSERT_TRUE(mread("a.itm", &size) != NULL);
    const char *text = mread("b.itm", &size);
    ASSERT_TRUE(text != NULL);
    EXPECT_EQ("second", std::string(text, size));
    EXPECT_TRUE(diag.has("Previous mread() not completed"));
    mreadclose();
    mreadclose();
    EXPECT_EQ(0, remove("a.itm")) << "the first file is no longer open";
    EXPECT_EQ(NULL, mread("missing.itm", &size));
    EXPECT_TRUE(hasline("Cannot open file <"));
}

/* ---- multiscramble ---- */

class multiscrambler : public scrambler {
protected:
    std::string runall(const std::string &text)
    {
        writefile("items.itm", text);
        for (const char *name : {"scrambled.itm", "multiscramble1.itm", "multiscramble2.itm",
                                 "multiscramble3.itm"})
            remove(name);
        const char *result = multiscramble("items.itm");
        return result ? result : "(null)";
    }
};

TEST_F(multiscrambler, NoKeywordScramblesOnce)
{
    EXPECT_EQ("scrambled.itm", runall("<scramble 1><ss 21>\r\n1 a;\r\n2 b;\r\n"));
    EXPECT_EQ("<scramble 1><ss 21>\r\r\n2 b;\r\r\n1 a;\r\r\n", readfile("scrambled.itm"));
    EXPECT_FALSE(fileexists("multiscramble1.itm"));
    EXPECT_EQ("items.itm", runall("<fd 18>\r\n1 a;\r\n"));
}

/* MSS and MSSS for iterations 1 and 2: the plain scramble (S = 0 here),
   then two passes whose files stay; the last scramble's name comes back.
   Each pass drops the letters an earlier one wrote. */
TEST_F(multiscrambler, TwoPasses)
{
    EXPECT_EQ("scrambled.itm",
              runall("<mss 1, 1><mss 2, 2><msss 1, 21><msss 2, 21>\r\n"
                     "1 a;\r\n2 b;\r\n3 c;\r\n4 d;\r\n"));
    EXPECT_EQ("S1<mss 2, 2>I21<msss 2, 21>\r\r\n1 a;\r\r\n2 b;\r\r\n3 c;\r\r\n4 d;\r\r\n",
              readfile("multiscramble1.itm"));
    EXPECT_EQ("S2I21\r\r\r\r\n2 b;\r\r\r\n3 c;\r\r\r\n4 d;\r\r\r\n1 a;\r\r\r\n",
              readfile("multiscramble2.itm"));
    EXPECT_EQ("S2I21\r\r\r\r\r\n1 a;\r\r\n4 d;\r\r\n3 c;\r\r\n2 b;\r\r\n",
              readfile("scrambled.itm"));
    EXPECT_TRUE(diag.has("Multi-Scrambling iteration 1"));
    EXPECT_TRUE(diag.has("Multi-Scrambling iteration 2"));
}

/* What a pass rewrites and what it leaves. */
TEST_F(multiscrambler, PassFiles)
{
    struct {
        const char *what, *text, *result, *pass1;
        bool pass2;
        const char *pass2has;
    } cases[] = {
        {"iteration 3 without 2 is never reached", "<mss 1, 1><mss 3, 1><ss 21>\r\n1 a;\r\n",
         "scrambled.itm", "S1<mss 3, 1><ss 21>\r\r\n1 a;\r\r\n", false},
        {"body marks of iteration 2 are never applied without its parameters",
         "<mss 1, 1>\r\n1 a;\r\n<ms# 2>x<ms# 2>\r\n2 b;\r\n", "scrambled.itm",
         "S1\r\r\n1 a;\r\r\n<ms# 2>x<ms# 2>\r\r\n2 b;\r\r\n", false},
        {"body marks of this iteration become $ and a region line",
         "<mss 1, 1><ss 21>\r\n1 a;\r\n<ms# 1>F<ms# 1>\r\n2 b;<msb 1> 3 c;\r\n", "scrambled.itm",
         "S1<ss 21>\r\r\n1 a;\r\r\n$F$\r\r\n2 b;\r\n\\ 3 c;\r\r\n", false},
        {"quotes and semicolons in a plain parameter line are dropped",
         "<mss 1, 0> \"x\";\r\n1 a;\r\n", "multiscramble1.itm", "S0 x\r\r\n1 a;\r\r\n", false},
        {"a pass that does not scramble hands on its own file", "<msg 1, 2>\r\n1 a;\r\n",
         "multiscramble1.itm", "G2\r\r\n1 a;\r\r\n", false},
        {"a variable grouping written by pass 1 stays for pass 2",
         "<msvg 1, 10><mss 1, 1><mss 2, 1>\r\n11 a;\r\n", "scrambled.itm",
         "<vg 10>S1<mss 2, 1>\r\r\n11 a;\r\r\n", true, "<vg 10>S1"},
        {"an extended parameter line refuses a quote", "<ep><mss 1, 1> \"x\"<eop>\r\n1 a;\r\n",
         "(null)", NULL, false},
        {"an iteration without a value", "<mss 1>\r\n1 a;\r\n", "(null)", NULL, false},
        {"MS# without an iteration", "<mss 1, 1>\r\n1 a;\r\n<ms# x>\r\n", "(null)", NULL, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result, runall(c.text)) << c.what;
        if (c.pass1) {
            EXPECT_EQ(c.pass1, readfile("multiscramble1.itm")) << c.what;
        }
        EXPECT_EQ(c.pass2, fileexists("multiscramble2.itm")) << c.what;
        if (c.pass2has) {
            EXPECT_EQ(0u, readfile("multiscramble2.itm").find(c.pass2has)) << c.what;
        }
    }
    EXPECT_TRUE(diag.has("Illegal parameter character '\"', missing <eop> maybe?"));
    EXPECT_TRUE(diag.has("Invalid multiscramble keyword <MULTISCRAMBLES 1>"));
    EXPECT_TRUE(diag.has("Invalid multiscramble keyword <MULTISCRAMBLEDOLLARS x>"));
}

/* A pass file the item folder refuses goes to the temp folder, and that
   file, not the stale one left in the item folder, is scrambled. */
TEST_F(multiscrambler, PassFileInTheTempFolder)
{
    std::string temp = temppath("multiscramble1.itm");
    remove(temp.c_str());
    writefile("items.itm", "<mss 1, 1>\r\n1 fresh;\r\n");
    remove("scrambled.itm");
    writefile("multiscramble1.itm", "S0\r\nstale;\r\n");
    HANDLE stale = CreateFileA("multiscramble1.itm", GENERIC_READ, FILE_SHARE_READ, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, stale);
    EXPECT_STREQ("scrambled.itm", multiscramble("items.itm"));
    CloseHandle(stale);
    EXPECT_EQ("S1\r\r\n1 fresh;\r\r\n", readfile(temp));
    EXPECT_EQ("S1\r\r\r\n1 fresh;\r\r\n", readfile("scrambled.itm"));
    remove(temp.c_str());
}

/* Driven by scramble_oracle.py: scrambles every case of the folder it
   names, from the generator state and syntax-check flag of cases.txt, and
   leaves each result beside its case. */
TEST(scrambleoracle, Cases)
{
    driverfolder folder("SCRAMBLE_ORACLE_DIR");
    if (!folder.entered)
        GTEST_SKIP() << "run by scramble_oracle.py";
    primegenerator();
    int savedsyntax = syntaxcheck;
    std::ifstream manifest("cases.txt");
    int index, check;
    unsigned state;
    while (manifest >> index >> state >> check) {
        char name[32], base[32];
        snprintf(base, sizeof base, "case%05d", index);
        snprintf(name, sizeof name, "%s.itm", base);
        remove("scrambled.itm");
        syntaxcheck = check;
        srand(state);
        const char *result = scramble(name);
        const char *kind = !result ? "null" : strcmp(result, name) == 0 ? "same" : "out";
        writefile(std::string(base) + ".result", kind);
        if (result && strcmp(kind, "out") == 0)
            writefile(std::string(base) + ".out", readfile(result));
    }
    syntaxcheck = savedsyntax;
}
