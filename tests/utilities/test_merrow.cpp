/*
 * test_merrow.cpp: convertmrw on small zillion files, byte for byte: the
 * join of an item's responses, lines that end a join, long lines, missing
 * line ends; the output names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/command/merrow/merrow.h"

namespace {

// One conversion: in holds the whole input file and out the exact bytes expected, line ends
// included; what only labels a failed check.
struct mrwcase {
    const char *what;
    std::string in, out;
};

std::vector<mrwcase> mrwcases()
{
    std::string longitem = "Item 7, (" + std::string(4990, 'x') + ")";
    std::string longresp = " " + std::string(4995, '9') + ",+K";
    const std::string head = "Subject 1, 12/17/2026 10:00:00 on LAB1\r\n";
    // A joined item gets its CR LF only when another line follows, which is why rows ending in a
    // response expect no final line end. Responses join only a line with a digit after "Item ", so
    // the one after "Items 1" keeps its own line and its leading blank.
    return {
        {"responses join their item; No Responses is copied", head +
             "Item 3, (hi)\r\n 812.00,+H\r\n 905.50,-H\r\n 1480.00,-Enter\r\n"
             "Item 4, No Responses.\r\nItem 5\r\n 10.00,+A\r\n",
         head + "Item 3, (hi) 812.00,+H 905.50,-H 1480.00,-Enter\r\nItem 4, No Responses.\r\n"
                "Item 5 10.00,+A"},
        {"a comment after a joined item keeps its own line",
         "Item 1\r\n 5.00,+A\r\n!  Display error at msec 3.00 in item 2\r\nItem 2\r\n 6.00,+B\r\n"
         "********\r\n",
         "Item 1 5.00,+A\r\n!  Display error at msec 3.00 in item 2\r\nItem 2 6.00,+B\r\n"
         "********\r\n"},
        {"a No Responses item after a joined one", "Item 1\r\n 5.00,+A\r\nItem 2, No Responses.\r\n",
         "Item 1 5.00,+A\r\nItem 2, No Responses.\r\n"},
        {"an empty line ends the join", "Item 1\r\n 5.00,+A\r\n\r\n 7.00,+C\r\n",
         "Item 1 5.00,+A\r\n\r\n 7.00,+C\r\n"},
        {"lines of 5,000 characters stay whole", longitem + "\r\n" + longresp + "\r\n" + longresp +
                                                     "\r\n",
         longitem + longresp + longresp},
        {"a last response without a line end keeps its last character", "Item 1\r\n 5.00,+A",
         "Item 1 5.00,+A"},
        {"a last plain line without a line end gets none", "Item 1, No Responses.\r\n!  end",
         "Item 1, No Responses.\r\n!  end"},
        {"LF line ends become CR LF", "Subject 2\nItem 1\n 5.00,+A\nItem 2\n 6.00,+B\n",
         "Subject 2\r\nItem 1 5.00,+A\r\nItem 2 6.00,+B"},
        {"Items need a digit; blanks alone do not join", "Items 1\r\n 5.00,+A\r\n",
         "Items 1\r\n 5.00,+A\r\n"},
        {"an empty file", "", ""},
    };
}

TEST(Merrow, ConvertsByteForByte)
{
    for (const mrwcase &c : mrwcases()) {
        // A new folder for each row keeps one row's output from being taken for the next one's.
        // The empty-file row expects an empty string, not the missing mark, so an output must be
        // created even for empty input.
        tempfolder dir;
        std::string in = dir.write("Run.ZIL", c.in);
        std::string out = dir.name("run.mrw");
        std::wstring win(in.begin(), in.end());
        EXPECT_TRUE(convertmrw(win.c_str())) << c.what;
        EXPECT_EQ(c.out, readfile(out)) << c.what;
    }
}

TEST(Merrow, MissingInputFails)
{
    tempfolder dir;
    std::string in = dir.name("none.zil");
    std::wstring win(in.begin(), in.end());
    EXPECT_FALSE(convertmrw(win.c_str()));
    EXPECT_EQ("<missing>", readfile(dir.name("none.mrw")));
}

// The name is lowered and cut at .zil, whatever follows it; without .zil the ending is added to
// the full name. A .zil in a folder name does not count.
TEST(Merrow, OutputNames)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\Lab\\Exp1.ZIL", "c:\\lab\\exp1.mrw"},
        {"exp1.zil.bak", "exp1.mrw"},
        {"data.dat", "data.dat.mrw"},
        {"C:\\run.zil\\data", "c:\\run.zil\\data.mrw"},
    };
    for (const auto &c : cases) {
        char out[MRWNAMELEN];
        EXPECT_TRUE(mrwoutputname(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(c.out, out) << c.in;
    }
    // With .mrw added the name has exactly MRWNAMELEN characters, which leaves no room for the
    // closing NUL: one byte too long.
    std::string tolong(MRWNAMELEN - 4, 'a');
    char out[MRWNAMELEN];
    EXPECT_FALSE(mrwoutputname(tolong.c_str(), out, sizeof out));
}

TEST(Merrow, StopsAtTheFirstFailure)
{
    tempfolder dir;
    std::string good = dir.write("a.zil", "Item 1\r\n 5.00,+A\r\n");
    dir.name("a.mrw");
    std::string bad = dir.name("none.zil");
    std::wstring wgood(good.begin(), good.end()), wbad(bad.begin(), bad.end());
    wchar_t *args[] = {&wgood[0], &wbad[0], &wgood[0]};
    // One missing file turns the result into -1 instead of a count, although a good file came
    // before it. The next call shows that the failure does not carry over.
    EXPECT_EQ(-1, runmerrow(3, args));
    wchar_t *oneok[] = {&wgood[0]};
    EXPECT_EQ(1, runmerrow(1, oneok));
}

} // namespace
