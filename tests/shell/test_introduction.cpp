/*
 * The built-in introduction's five item files, as Vorn.exe holds them:
 * each converts from its resource, scrambles and syntax-checks clean in
 * Unicode mode (a syntax check does not follow CHAIN, so each is checked
 * on its own), and every file it chains to is one of them.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/vornmodule.h"
#include "itemlang/multiscramble.h"
#include "itemlang/nextitem.h"
#include "itemlang/branchstate.h"
#include "itemlang/rtfconvert.h"
#include "resources/resource.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/rundlg.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <ddraw.h>
#include <algorithm>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

/* A box's text without the mark that Unicode boxes begin with. */
static std::string boxtext(const boxseen &box)
{
    std::string text = utf8of(box.text);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

static bool numberin(itemnumbernode *list, int number)
{
    for (; list; list = list->next)
        if (list->number == number)
            return true;
    return false;
}

/* A diagnostics line that echoes an item: its prefix and number, then a
   blank.  Its text may name keywords such as BRANCHIFERRORRATEGT. */
static bool isitemline(const std::string &line)
{
    size_t at = !line.empty() && strchr("+-^=!~", line[0]) ? 1 : 0;
    size_t digits = at;
    while (digits < line.size() && isdigit((unsigned char)line[digits]))
        digits++;
    return digits > at && digits < line.size() && line[digits] == ' ';
}

/* The names after CHAIN PRESERVEVM in a converted item text. */
static std::vector<std::string> chaintargets(const std::string &text)
{
    std::vector<std::string> names;
    const std::string key = "<CHAIN PRESERVEVM ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from = at + key.size();
        names.push_back(text.substr(from, text.find('>', from) - from));
    }
    return names;
}

struct introduction : ::testing::Test {
    void SetUp() override
    {
        vorn = loadvornmodule();
        ASSERT_NE((HMODULE)NULL, vorn);
        saved = vorninstance;
        vorninstance = (HINSTANCE)vorn;
        savedunicode = unicodemode;
        unicodemode = 1;
        ASSERT_EQ(DD_OK, DirectDrawCreate(NULL, &directdraw, NULL));
    }
    void TearDown() override
    {
        if (directdraw)
            directdraw->Release();
        directdraw = NULL;
        syntaxcheck = 0;
        unicodemode = savedunicode;
        vorninstance = saved;
        if (vorn)
            FreeLibrary(vorn);
        freeitemnumbers();
    }
    HMODULE vorn = NULL;
    HINSTANCE saved = NULL;
    int savedunicode = 0;
    jobfolder folder{"introduction"};
};

/* Converted, scrambled and checked as the Run dialog's Syntax Check would:
   no box, no complaint in the diagnostics, every branch destination an
   item of the file, the check read to the last item; and each chain names
   an introduction file that Vorn holds. */
TEST_F(introduction, EachFileChecksCleanAndChainsToAnother)
{
    for (int n = 0; n < INTRODUCTION_FILES; n++) {
        std::string name = n ? "introduction" + std::to_string(n + 1) : "introduction";
        SCOPED_TRACE(name);
        ASSERT_EQ(IDR_INTRODUCTION + n, introresource(name.c_str()));
        diaglines diag;
        const char *parsed = rtfparseresource(introresource(name.c_str()));
        ASSERT_STREQ("rtfparsed.itm", parsed);
        std::string text = readfile(parsed);
        const char *scrambled = multiscramble(parsed);
        ASSERT_NE((const char *)NULL, scrambled);
        std::string itemfile = scrambled;
        /* The unit tests have no DirectInput root, so no keyboard whose
           buttons are named by scan code; the typed-answers file is checked
           with the keyboard of named keys instead, whose typed keys repeat
           (the keypad's digits fall back to the main row's). */
        std::string checked = readfile(itemfile);
        bool numbered = checked.find("<INPUTDEVICE #KEYBOARD>") != std::string::npos;
        if (numbered) {
            checked.replace(checked.find("#KEYBOARD"), 9, "KEYBOARD");
            itemfile = "checked.itm";
            writefile(itemfile, checked);
        }

        freeitemnumbers();
        syntaxcheck = 1;
        boxrecorder boxes;
        ASSERT_EQ(1, openjob(itemfile.c_str(), 1, "", name.c_str()));
        for (int steps = 0; job.jobstatus != js_stopped && steps < 2000; steps++)
            jobstep();
        syntaxcheck = 0;
        EXPECT_EQ(js_stopped, job.jobstatus);
        for (const boxseen &b : boxes.boxes)
            ADD_FAILURE() << "box: " << boxtext(b);
        EXPECT_EQ(1, job.lastitemseen);
        for (itemnumbernode *d = branchdestinations; d; d = d->next)
            EXPECT_TRUE(numberin(defineditems, d->number)) << "destination " << d->number;
        for (const std::string &line : diag.lines()) {
            if (isitemline(line))
                continue;
            bool complaint = line.find("rror") != std::string::npos ||
                             line.find("nvalid") != std::string::npos ||
                             line.find("not found") != std::string::npos ||
                             line.find("issing") != std::string::npos ||
                             line.find("not supported") != std::string::npos ||
                             line.find("Warning") != std::string::npos ||
                             line.find("already mapped") != std::string::npos ||
                             line.find("Unable to map") != std::string::npos;
            EXPECT_FALSE(complaint) << line;
        }
        EXPECT_TRUE(diag.has("EXPERIMENT READY"));
        EXPECT_TRUE(diag.has("JOB ABORTED")) << "a syntax check ends as an aborted job";

        std::vector<std::string> targets = chaintargets(text);
        if (n == 0) {
            std::vector<std::string> want = {"introduction2", "introduction3", "introduction4",
                                             "introduction5"};
            EXPECT_EQ(want, targets);
        } else {
            EXPECT_EQ(std::vector<std::string>{"introduction"}, targets);
        }
        for (const std::string &target : targets) {
            int id = introresource(target.c_str());
            EXPECT_NE((HRSRC)NULL, FindResourceW(vorn, MAKEINTRESOURCEW(id), (LPCWSTR)RT_RCDATA))
                << target;
        }
    }
}

/* The item numbers of an item text in the order it holds them. */
static std::vector<int> itemorder(const std::string &text)
{
    std::vector<int> numbers;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, 13, "<SKIPDISPLAY>") == 0)
            line = line.substr(13);
        size_t p = line.find_first_not_of(" \t\r+-=^");
        if (p != std::string::npos && p < line.size() && isdigit((unsigned char)line[p]))
            numbers.push_back(atoi(line.c_str() + p));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return numbers;
}

/* The scrambled section's seeds give every tour the same order: words
   shuffled within their category, the categories moved as wholes, the
   instructions in place. */
TEST_F(introduction, TheScrambledSectionKeepsItsOrder)
{
    diaglines diag;
    std::vector<int> orders[2];
    for (int run = 0; run < 2; run++) {
        ASSERT_STREQ("rtfparsed.itm", rtfparseresource(IDR_INTRODUCTION5));
        const char *scrambled = multiscramble("rtfparsed.itm");
        ASSERT_STREQ("scrambled.itm", scrambled);
        orders[run] = itemorder(readfile(scrambled));
    }
    EXPECT_EQ(orders[0], orders[1]);
    const std::vector<int> &order = orders[0];
    ASSERT_EQ(13u, order.size());
    EXPECT_EQ(0, order[0]);             /* the two instruction screens */
    EXPECT_EQ(0, order[1]);
    EXPECT_EQ(40, order.back());
    EXPECT_EQ(0, order[11]);
    std::vector<int> words(order.begin() + 2, order.begin() + 11);
    EXPECT_NE((std::vector<int>{11, 12, 13, 21, 22, 23, 31, 32, 33}), words);
    for (int group = 0; group < 3; group++) {
        int category = words[group * 3] / 10;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(category, words[group * 3 + i] / 10) << "word " << words[group * 3 + i];
    }
    std::vector<int> sorted = words;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<int>{11, 12, 13, 21, 22, 23, 31, 32, 33}), sorted);
}
