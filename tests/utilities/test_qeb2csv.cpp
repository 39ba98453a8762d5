/*
 * test_qeb2csv.cpp: convertcsv on small result files, byte for byte, for
 * the usual layouts and for every fault the converter guards against; the
 * output names; the options on the command line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/command/qeb2csv/qeb2csv.h"

namespace {

// This star line stands directly before every "Subject" line in the tables below; cases that leave
// it out are the ones with data before any subject.
const std::string stars(70, '*');

/* A result file as Vorn writes it: the header, then each subject's block
   of lines (CR LF line ends). */
std::string resultfile(const std::vector<std::string> &lines)
{
    // The header says 002 whatever the lines hold, so the tables with one or three subjects also
    // show that the count plays no part in the conversion. The leading CR LF makes the first line
    // of the file empty.
    std::string out = "\r\nSubjects incorporated to date: 002\r\nData file started on machine LAB1\r\n";
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

std::string subject(int n, const char *id = NULL)
{
    std::string s = "Subject " + std::to_string(n) +
                    ", 12/17/2026 10:00:00 on LAB1, VORN 6.3.5.1, Windows 10.0.19041, refresh "
                    "16.67ms";
    // The ID goes in raw, without quotes: "Smith, \"J\"" puts its own comma and quotes into the
    // subject line, and the expected CSV has to quote the field and double the inner quotes.
    if (id != NULL)
        s += std::string(", ID ") + id;
    return s;
}

// One conversion and the exact bytes it must leave. The csv member is compared for failing cases
// as well, so there it holds what had been written before the fault stopped the run.
struct csvcase {
    const char *what;
    const char *file;           /* input file name: its extension picks the layout */
    std::vector<std::string> lines;
    int precision, discard;
    bool ok;
    std::string csv;
};

std::vector<csvcase> csvcases()
{
    // The 120 responses make a line of 1464 characters. The last one is " 219.25,+k119", which is
    // why the expected signal is " +k119": a line cut in two would lose it or give a second row.
    std::string longmrw = "Item 4, 812.50";
    for (int i = 0; i < 120; i++)
        longmrw += " " + std::to_string(100 + i) + ".25,+k" + std::to_string(i);
    // In the tie case 0.125 and 0.375 are exact in binary, so two decimals give 0.12 and 0.38, the
    // even digit each time. With discard 1 the display error names item 7, whose RT becomes 0.00
    // while items 6 and 8 keep theirs. In the .zil and .mrw rows the signal is the last response
    // on the item's own line; item 3 has its responses on the next line and so gets an empty
    // signal.
    return {
        {"a keyed subject without ID", "a.qeb",
         {"", stars, subject(3), "  Item       RT", "", "     1    523.45"}, 2, 0, true,
         "subject,item,rt\r\n3,1,523.45\r\n"},
        {"precision and negative RTs; exact ties round to even", "a.qeb",
         {"", stars, subject(1), "  Item       RT", "", "     1   -2000.00", "     2      0.125",
          "     3      0.375", "     4    7"},
         2, 0, true, "subject,item,rt\r\n1,1,-2000.00\r\n1,2,0.12\r\n1,3,0.38\r\n1,4,7.00\r\n"},
        {"IDs with commas and quotes", "a.qeb",
         {"", stars, subject(1, "Smith, \"J\""), "  Item       RT", "", "     1    500.00"}, 2, 0,
         true, "subject,ID,item,rt\r\n1,\"Smith, \"\"J\"\"\",1,500.00\r\n"},
        {"ID mode starting later restarts the file; a subject without ID has none", "a.qeb",
         {"", stars, subject(1), "  Item       RT", "", "     1    500.00", "", stars,
          subject(2, "p2"), "  Item       RT", "", "     1    600.00", "", stars, subject(3),
          "  Item       RT", "", "     1    700.00"},
         2, 0, true,
         "subject,ID,item,rt\r\n1,\"\",1,500.00\r\n2,\"p2\",1,600.00\r\n3,\"\",1,700.00\r\n"},
        {"a header alone is restarted too", "a.qeb",
         {"", stars, subject(1), "  Item       RT", "", stars, subject(2, "x"), "",
          "     1    600.00"},
         2, 0, true, "subject,ID,item,rt\r\n2,\"x\",1,600.00\r\n"},
        {"a display error before item 7, discarded", "a.qeb",
         {"", stars, subject(2), "  Item       RT", "", "     6    400.00",
          "!  Display error at msec 12.00, tick 3 in item 7, frame \"x\"", "     7    410.00",
          "     8    420.00"},
         2, 1, true, "subject,item,rt\r\n2,6,400.00\r\n2,7,0.00\r\n2,8,420.00\r\n"},
        {"comments join the row before them, quotes doubled", "a.qeb",
         {"", stars, subject(1), "  Item       RT", "!  Job is running in TESTMODE 1", "",
          "     1    500.00", "!  note", "!  say \"hi\"", "     2    510.00",
          "!  Zuzadaduvazd by UnloadQEB 3.1 at 10:00:00 12/17/2026", "", stars, subject(2),
          "  Item       RT", "     1    520.00", "!  Zuzadaduvazd by UnloadQEB4web", "!  gone"},
         2, 0, true,
         "subject,item,rt\r\n1,1,500.00,\"note\",\"say \"\"hi\"\"\"\r\n"
         "1,2,510.00,\"Zuzadaduvazd by UnloadQEB 3.1 at 10:00:00 12/17/2026\"\r\n"
         "2,1,520.00\r\n"},
        {"zillion: responses as signal, no row without RT, empty signal without responses",
         "b.zil",
         {"", stars, subject(1), "", "Item 1, 523.45 12.30,+a 40.00,-a", "",
          "Item 2, No Responses.", "", "Item 3, 300.00", " 100.00,+b 220.00,-b",
          "Item 4, COT 10.00, 250.00"},
         2, 0, true,
         "subject,item,rt,signal\r\n1,1,523.45,\" -a\"\r\n1,3,300.00,\r\n"},
        {"zillion response and 2D log lines make no rows", "b.zil",
         {"", stars, subject(1), "", "Item 1, 523.45", " 523.45,+a 600.00,-a",
          "12.50,0.500000,0.250000", "12,100,200", " 523,+a"},
         2, 0, true, "subject,item,rt,signal\r\n1,1,523.45,\r\n"},
        {"a .mrw line far past 1023 characters is one row", "c.mrw",
         {"", stars, subject(5), "", longmrw, "Item 5, 100.00 50.00,+z"}, 1, 0, true,
         "subject,item,rt,signal\r\n5,4,812.5,\" +k119\"\r\n5,5,100.0,\" +z\"\r\n"},
        {"data before any subject fails, keeping what was written", "a.qeb",
         {"", "     1    500.00", "", stars, subject(1), "     1    600.00"}, 2, 0, false,
         "\r\n"},
        {"item numbers at the limits of an int", "a.qeb",
         {"", stars, subject(1), "2147483647 1.0", "-2147483648 2.0", "Item -2147483648, 3"}, 2,
         0, true, "subject,item,rt\r\n1,2147483647,1.00\r\n1,-2147483648,2.00\r\n1,-2147483648,3.00\r\n"},
        {"an item number past an int fails, keeping what was written", "a.qeb",
         {"", stars, subject(1), "     1    500.00", "99999999999 3", "     2    500.00"}, 2, 0,
         false, "subject,item,rt\r\n1,1,500.00\r\n"},
        {"an item number below an int fails", "a.qeb",
         {"", stars, subject(1), "-2147483649 3"}, 2, 0, false, "subject,item,rt\r\n"},
        {"an RT that is not a number fails", "a.qeb", {"", stars, subject(1), "     6 nan"}, 2, 0,
         false, "subject,item,rt\r\n"},
        {"an infinite RT fails", "b.zil", {"", stars, subject(1), "Item 7, -inf"}, 2, 0, false,
         "subject,item,rt,signal\r\n"},
        {"an RT past a double's range fails", "a.qeb", {"", stars, subject(1), "     8 1e999"}, 2,
         0, false, "subject,item,rt\r\n"},
        {"a display error without its item fails", "a.qeb",
         {"", stars, subject(1), "     1    600.00", "!  Display error somewhere",
          "     2    600.00"},
         2, 0, false, "subject,item,rt\r\n1,1,600.00\r\n"},
    };
}

TEST(convertcsv, ExactBytes)
{
    tempfolder dir;
    // csvopts is shared by the whole program and each case overwrites it. The loop uses EXPECT and
    // not ASSERT, so a failing case still reaches the line that puts the saved options back.
    csvoptions saved = csvopts;
    for (const csvcase &c : csvcases()) {
        std::string in = dir.write(c.file, resultfile(c.lines));
        // Every case writes to the same out.csv, so from the second case on the output also has to
        // replace older and perhaps longer contents.
        std::string out = dir.name("out.csv");
        csvopts.precision = c.precision;
        csvopts.discard = c.discard;
        // The result is reduced to zero or nonzero before the comparison; the table fixes success
        // or failure, not the number returned.
        EXPECT_EQ(convertcsv(in.c_str(), out.c_str()) != 0, c.ok) << c.what;
        EXPECT_EQ(readfile(out), c.csv) << c.what;
    }
    csvopts = saved;
}

TEST(convertcsv, EndOfFileMarkAndMissingInput)
{
    tempfolder dir;
    // The 0x1A byte follows the last CR LF. The expected CSV ends after the one data row, so the
    // mark must produce neither a row nor a fault.
    std::string in = dir.write("a.qeb", resultfile({"", stars, subject(1), "     1    500.00"}) +
                                            "\x1A");
    std::string out = dir.name("a.csv");
    EXPECT_TRUE(convertcsv(in.c_str(), out.c_str()));
    EXPECT_EQ(readfile(out), "subject,item,rt\r\n1,1,500.00\r\n");
    EXPECT_FALSE(convertcsv((dir.path + "\\missing.qeb").c_str(), out.c_str()));

    /* The input named as the output is refused before anything is written. */
    std::string before = readfile(in);
    // Here both arguments are the same string. Opening the output for writing first would empty
    // the input, so the bytes read before the call are compared with those after it.
    EXPECT_FALSE(convertcsv(in.c_str(), in.c_str()));
    EXPECT_EQ(readfile(in), before);
}

TEST(csvnames, OutputNames)
{
    // In this table .qeb and .txt give way to .csv along with anything after them (a.qeb.bak
    // becomes a.csv), while a .zil name keeps its extension and gets .csv added. Names come out in
    // lower case, and an extension inside a folder name is left alone.
    const struct {
        const char *input, *output;
    } cases[] = {
        {"C:\\Data\\Exp1.QEB", "c:\\data\\exp1.csv"},
        {"c:\\x\\a.txt", "c:\\x\\a.csv"},
        {"c:\\x\\a.zil", "c:\\x\\a.zil.csv"},
        {"c:\\x\\a.qeb.bak", "c:\\x\\a.csv"},
        {"c:\\runs.qeb\\exp", "c:\\runs.qeb\\exp.csv"},
        {"c:\\my.txt\\b.qeb", "c:\\my.txt\\b.csv"},
    };
    for (auto c : cases) {
        char out[QEB2CSVNAMELEN];
        ASSERT_TRUE(csvoutputname(c.input, out, sizeof out)) << c.input;
        EXPECT_STREQ(out, c.output);
    }
    // The name is 3 + 252 = 255 characters. With .qeb replaced by .csv the output has 259
    // characters and a NUL, 260 bytes, and fits; with "xx" the .csv is added to 257 characters,
    // giving 261 and a NUL, which does not.
    std::string longname = "c:\\" + std::string(252, 'n');
    char out[QEB2CSVNAMELEN];
    EXPECT_TRUE(csvoutputname((longname + ".qeb").c_str(), out, sizeof out));
    EXPECT_FALSE(csvoutputname((longname + "xx").c_str(), out, sizeof out));
    // The buffer still held the long name from the call before, so this shows that a refusal
    // empties it and does not leave an old name for the caller to use.
    EXPECT_STREQ(out, "");

    // Unlike the names above, these keep their case and lose just the last extension, whatever it
    // is: Exp.v2.ZIL becomes Exp.v2.csv. The dot in the folder a.b does not count as one.
    const struct {
        const char *input, *output;
    } dialog[] = {
        {"c:\\d\\exp.qeb", "c:\\d\\exp.csv"},
        {"c:\\a.b\\exp", "c:\\a.b\\exp.csv"},
        {"C:\\D\\Exp.v2.ZIL", "C:\\D\\Exp.v2.csv"},
    };
    for (auto c : dialog) {
        ASSERT_TRUE(csvdialogname(c.input, out, sizeof out)) << c.input;
        EXPECT_STREQ(out, c.output);
    }
    // The extension is compared without regard to case, .mrw counts as well as .zil, and a .zil in
    // a folder name must not decide the layout.
    EXPECT_TRUE(iszillionname("c:\\d\\EXP.ZIL"));
    EXPECT_TRUE(iszillionname("c:\\d\\exp.mrw"));
    EXPECT_FALSE(iszillionname("c:\\runs.zil\\exp.qeb"));
}

TEST(arguments, OptionsApplyToTheFilesAfterThem)
{
    tempfolder dir;
    std::string file = resultfile({"", stars, subject(1), "     1    523.456"});
    std::string a = dir.write("a.qeb", file);
    std::string b = dir.write("b.qeb", file);
    // The returned names are not needed. The calls put the two outputs, which runarguments creates
    // beside the inputs, on the folder's list of files.
    dir.name("a.csv");
    dir.name("b.csv");
    std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
    const wchar_t *args[] = {L"-p", L"3", wa.c_str(), L"-p", L"1", wb.c_str()};
    csvoptions saved = csvopts;
    // The second -p replaces the first for the file after it: the same RT 523.456 comes out as
    // 523.456 with three decimals and as 523.5 with one. The result equals the two files
    // converted.
    EXPECT_EQ(runarguments(6, (wchar_t **)args), 2);
    EXPECT_EQ(readfile(dir.path + "\\a.csv"), "subject,item,rt\r\n1,1,523.456\r\n");
    EXPECT_EQ(readfile(dir.path + "\\b.csv"), "subject,item,rt\r\n1,1,523.5\r\n");

    /* -d then a missing file: the run stops there and says so. */
    const wchar_t *bad[] = {L"-d", L"c:\\no\\such.qeb", wb.c_str()};
    EXPECT_EQ(runarguments(3, (wchar_t **)bad), -1);
    // The option had already taken effect when the missing file ended the run, so csvopts keeps
    // it; that is one more reason to restore the saved options at the end.
    EXPECT_EQ(csvopts.discard, 1);
    // A precision of 99 is refused with -1, the same result as a missing file, although the file
    // after it exists.
    const wchar_t *range[] = {L"-precision", L"99", wa.c_str()};
    EXPECT_EQ(runarguments(3, (wchar_t **)range), -1);
    csvopts = saved;
}

} // namespace
