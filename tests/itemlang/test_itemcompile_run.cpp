/*
 * Whole plain-text item files through a syntax check, step by step as the
 * run loop drives it: every item is read and compiled, frames of several
 * kinds pass, the duration-in-last-frame question is asked, and a bad
 * switch character stops the check with its message after the item's
 * text.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "itemlang/itemcompile.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

/* A box's text without the mark that Unicode boxes begin with. */
static std::string boxtext(const boxseen &box)
{
    std::string text = utf8of(box.text);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

struct compilerun : ::testing::Test {
    void SetUp() override { syntaxcheck = 1; }
    void TearDown() override
    {
        syntaxcheck = 0;
        lastframedurationwarning = 1;
    }

    /* The states the job step visits until the job stops. */
    std::vector<LONG> steps()
    {
        std::vector<LONG> seen;
        for (int i = 0; i < 100 && job.jobstatus != js_stopped; i++) {
            seen.push_back((LONG)job.jobstatus);
            jobstep();
        }
        seen.push_back((LONG)job.jobstatus);
        return seen;
    }
};

TEST_F(compilerun, EveryItemOfAFileIsCompiled)
{
    diaglines diag;
    jobfolder f("compileall");
    writefile(f.path("items.itm"),
              "<fd 18>\r\n"
              "1 \"one\" / \"two\" , \"three\" / ;\r\n"
              "+2 \"look\" %10 / * \"\" ;\r\n"
              "3 W255000000 X10 Y20 \"red\" / \"a\" %0 / \"b\" ! ;\r\n"
              "4 \"x\" %5 ;\r\n"
              "5 \"last\" ;\r\n");
    boxrecorder boxes(IDYES);
    ASSERT_EQ(1, openjob("items.itm", 1, "s", f.path("items.rtf").c_str()));
    std::vector<LONG> want = {2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 11, 1};
    EXPECT_EQ(want, steps());
    ASSERT_EQ(1u, boxes.boxes.size()) << "only the last-frame duration question";
    EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find("Duration used in last frame of item."));
    EXPECT_EQ(0, lastframedurationwarning) << "continued: not asked again";
    for (const char *item : {"1 \"one\" / \"two\" , \"three\" / ;", "+2 \"look\" %10 / * \"\" ;",
                             "3 W255000000 X10 Y20 \"red\" / \"a\" %0 / \"b\" ! ;",
                             "4 \"x\" %5 ;", "5 \"last\" ;"})
        EXPECT_TRUE(diag.has(item)) << item;
    EXPECT_EQ(1, job.lastitemseen);
}

TEST_F(compilerun, ABadSwitchCharacterStopsTheCheck)
{
    diaglines diag;
    jobfolder f("compilebad");
    writefile(f.path("items.itm"), "<fd 18>\r\n1 \"one\";\r\n2 \"two\" j;\r\n3 \"three\";\r\n");
    boxrecorder boxes(IDNO);
    ASSERT_EQ(1, openjob("items.itm", 1, "s", f.path("items.rtf").c_str()));
    steps();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("UNRECOGNIZED SWITCH CHARACTER 'j' (j;)", boxtext(boxes.boxes[0]));
    std::vector<std::string> lines = diag.lines();
    auto at = [&](const std::string &line) {
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == line)
                return (int)i;
        return -1;
    };
    int item = at("2 \"two\" j;"), message = at("UNRECOGNIZED SWITCH CHARACTER 'j' (j;)");
    EXPECT_GE(item, 0);
    EXPECT_GT(message, item) << "the item's text comes before the report";
    EXPECT_EQ(-1, at("3 \"three\";"));
    EXPECT_EQ(1, job.jobaborted);
}
