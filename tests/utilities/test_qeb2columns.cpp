/*
 * test_qeb2columns.cpp: convertcolumns on small result files, byte for
 * byte, in both layouts; the output names; the options on the command
 * line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/command/qeb2columns/qeb2columns.h"

namespace {

// The line that stands before each subject header in a result file.
const std::string stars(70, '*');

// The opening lines are part of the test: "Subjects incorporated" also starts with "Subject" but
// must not count as a subject, or the row without subjects would not give an empty file.
std::string resultfile(const std::vector<std::string> &lines)
{
    std::string out = "\r\nSubjects incorporated to date: 002\r\nData file started on machine LAB1\r\n";
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

std::string subject(int n)
{
    return "Subject " + std::to_string(n) + ", 12/17/2026 10:00:00 on LAB1, VORN 6.3.5.1, ID p";
}

// One conversion: the lines put after the file opening, the two layout arguments, the number
// format, and the result. Failing rows expect an empty txt.
struct colcase {
    const char *what;
    std::vector<std::string> lines;
    bool keeporder, discard;
    int width, precision;
    bool ok;
    std::string txt;
};

std::vector<colcase> colcases()
{
    // Subject two lacks item 1. In run order its column is one item short and is filled with item
    // 0 and 0.00; sorted, each item has one row and the gap becomes 0.00 in the row of item 1.
    std::vector<std::string> two = {"", stars, subject(1), "  Item       RT", "     1    501.00",
                                    "     2    502.50", "     3   -503.00", "", stars, subject(2),
                                    "  Item       RT", "     2    602.00", "     3    603.00"};
    // 14 characters and 150 responses of 10 make a line of 1514. Only the 812.50 after the item
    // number is wanted from it.
    std::string longitem = "Item 9, 812.50";
    for (int i = 0; i < 150; i++)
        longitem += " " + std::to_string(100 + i) + ".25,+k";
    // Sorted rows give the item 6 places, then two blanks before the first time and one before
    // each later time. With width 4 and precision 1, 2.25 is printed as "2.2" after three blanks,
    // since the exact half rounds to the even digit. Numbers wider than their place are printed in
    // full. A discarded item keeps its row with 0.00 even though its own line, 700.00, comes
    // later.
    return {
        {"run order: the second column ends in a dummy item", two, true, false, 7, 2, true,
         "     1  501.00      2  602.00\r\n"
         "     2  502.50      3  603.00\r\n"
         "     3 -503.00      0    0.00\r\n"},
        {"sorted: subject two's item 1 is 0", two, false, false, 7, 2, true,
         "     1   501.00    0.00\r\n"
         "     2   502.50  602.00\r\n"
         "     3  -503.00  603.00\r\n"},
        {"sorted by item number, width and precision", {"", stars, subject(1), "    10    1.5",
          "     2    2.25", "", stars, subject(1), "     2    3", "    10    4.125"},
         false, false, 4, 1, true,
         "     2   2.2  3.0\r\n"
         "    10   1.5  4.1\r\n"},
        {"a repeated item keeps its first line; equal subject numbers give two columns",
         {"", stars, subject(1), "     4    400.00", "     4    999.00", "", stars, subject(1),
          "     4    410.00"},
         true, false, 7, 2, true, "     4  400.00      4  410.00\r\n"},
        {"a display error before item 7, discarded",
         {"", stars, subject(1), "     6    600.00",
          "!  Display error at msec 12.00, tick 3 in item 7, frame \"x\"", "!  other comment",
          "     7    700.00", "     8    800.00"},
         true, true, 7, 2, true,
         "     6  600.00\r\n     7    0.00\r\n     8  800.00\r\n"},
        {"zillion lines, a line past 1023 characters, response lines ignored",
         {"", stars, subject(3), "", longitem, " 523.45,+a 600.00,-a", "Item 2, No Responses.",
          "Item 4, 300.00"},
         true, false, 7, 2, true, "     9  812.50\r\n     4  300.00\r\n"},
        {"no subjects: an empty file", {"", "nothing here"}, true, false, 7, 2, true, ""},
        {"data before any subject fails", {"", "     1    500.00", stars, subject(1)}, true, false,
         7, 2, false, ""},
        {"a display error without its item fails",
         {"", stars, subject(1), "!  Display error somewhere"}, true, false, 7, 2, false, ""},
        {"item numbers at the limits of an int",
         {"", stars, subject(1), "2147483647 1.0", "-2147483648 2.0"}, false, false, 7, 2, true,
         "-2147483648     2.00\r\n2147483647     1.00\r\n"},
        {"an item number past an int fails",
         {"", stars, subject(1), "     1    500.00", "99999999999 3"}, true, false, 7, 2, false,
         ""},
        {"an RT that is not a finite number fails",
         {"", stars, subject(1), "     1    500.00", "Item 6, nan"}, true, false, 7, 2, false, ""},
    };
}

}  // namespace

TEST(convertcolumns, ExactBytes)
{
    // All rows write the same a.txt, so a failing row after a successful one also shows that the
    // earlier output does not stay behind.
    tempfolder dir;
    // Width and precision are global options; they are saved here and put back after the last row
    // for the other tests.
    columnoptions saved = colopts;
    for (const colcase &c : colcases()) {
        std::string in = dir.write("a.qeb", resultfile(c.lines));
        dir.name("a.txt");
        colopts.width = c.width;
        colopts.precision = c.precision;
        EXPECT_EQ(convertcolumns(in.c_str(), c.keeporder, c.discard) != 0, c.ok) << c.what;
        EXPECT_EQ(readfile(dir.path + "\\a.txt"), c.txt) << c.what;
    }
    colopts = saved;
}

TEST(convertcolumns, OutputNames)
{
    // Only .qeb is cut, with whatever follows it; .zil and .mrw stay in front of .txt. A .qeb in a
    // folder name does not count.
    struct {
        const char *input, *output;
    } cases[] = {
        {"C:\\Lab\\Exp1.QEB", "c:\\lab\\exp1.txt"},
        {"C:\\lab\\x.zil", "c:\\lab\\x.zil.txt"},
        {"C:\\lab\\x.qeb.old", "c:\\lab\\x.txt"},
        {"C:\\lab.qeb\\x.mrw", "c:\\lab.qeb\\x.mrw.txt"},
    };
    for (const auto &c : cases) {
        char out[COLUMNSNAMELEN];
        ASSERT_TRUE(columnsoutputname(c.input, out, sizeof out)) << c.input;
        EXPECT_STREQ(out, c.output) << c.input;
    }
    // The result c:\lab\x.zil.txt has 16 characters and needs 17 bytes with its NUL, so 12 must be
    // refused.
    char small[12];
    EXPECT_FALSE(columnsoutputname("C:\\lab\\x.zil", small, sizeof small));

    tempfolder dir;
    std::string in = dir.write("b.zil", resultfile({"", stars, subject(1), "Item 1, 5.00"}));
    dir.name("b.zil.txt");
    EXPECT_TRUE(convertcolumns(in.c_str(), 1, 0));
    EXPECT_EQ(readfile(dir.path + "\\b.zil.txt"), "     1    5.00\r\n");
}

TEST(convertcolumns, OptionsApplyToTheFilesAfterThem)
{
    tempfolder dir;
    columnoptions saved = colopts;
    std::string lines = resultfile({"", stars, subject(1), "     1    1.25"});
    std::string a = dir.write("a.qeb", lines), b = dir.write("b.qeb", lines);
    dir.name("a.txt");
    dir.name("b.txt");
    std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
    // There is no program name in front: the first element is already an option. -s and -w 3 stay
    // in force for the second file, and -p 0 changes that file alone.
    std::vector<std::wstring> args = {L"-s", L"-w", L"3", wa, L"-p", L"0", wb};
    std::vector<wchar_t *> argv;
    for (std::wstring &s : args)
        argv.push_back(&s[0]);
    // The result counts converted files, not arguments. In a.txt the 4 characters of 1.25 overrun
    // width 3 and follow the two blanks directly; in b.txt precision 0 leaves "1", padded to 3.
    EXPECT_EQ(columnarguments((int)argv.size(), argv.data()), 2);
    EXPECT_EQ(readfile(dir.path + "\\a.txt"), "     1  1.25\r\n");
    EXPECT_EQ(readfile(dir.path + "\\b.txt"), "     1    1\r\n");
    colopts = saved;
    /* A missing file stops the run. */
    std::wstring missing = L"C:\\no\\such.qeb";
    wchar_t *one[] = {&missing[0]};
    EXPECT_EQ(columnarguments(1, one), -1);
}
