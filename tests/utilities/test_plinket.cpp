/*
 * test_plinket.cpp: the typing times of item lines, the filter on small
 * files byte for byte, the output names and the precision option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/command/plinket/plinket.h"

namespace {

// One item line and what typingtimes makes of it. When ok is false, out is not compared, so
// refused rows leave it empty.
struct timescase {
    const char *what;
    std::string line;
    int precision;
    bool ok;
    std::string out;
};

// The line is copied up to its ')' and followed by two times: the first response that is not 0,
// and the last response before +Enter. In the first row 1400.00 is the Enter, so 1100.25 is the
// second time.
TEST(Plinket, TypingTimes)
{
    std::string longline = "Item 9, (" + std::string(3000, 'a') + ")";
    // Responses run from 1.50 to 300.50 before the Enter at 9999.00, so the expected times come
    // from the two ends of a line several thousand characters long.
    for (int i = 1; i <= 300; i++)
        longline += " " + std::to_string(i) + ".50,+a";
    longline += " 9999.00,+Enter";
    // Halves that binary can hold exactly round to the even digit: with precision 0, 10.50 gives
    // 10 and 21.50 gives 22. 0.125 is exact too, so its 40 decimals end in zeros. With Enter as
    // the first response, its own time stands for both.
    const timescase cases[] = {
        {"the example",
         "Item 3, (hi) 812.00,+H 905.50,-H 1010.00,+I 1100.25,-I 1400.00,+Enter 1480.00,-Enter",
         2, true, "Item 3, (hi) 812.00 1100.25"},
        {"a first time of 0 gives way to the next", "Item 1, (a) 0.00,+A 50.00,-A 70.00,+Enter", 2,
         true, "Item 1, (a) 50.00 50.00"},
        {"Enter first: no typing time", "Item 2, () 640.00,+Enter 700.00,-Enter", 2, true,
         "Item 2, () 640.00 640.00"},
        {"no Enter: the last response", "Item 4, (z) 10.00,+Z 20.50,-Z", 1, true,
         "Item 4, (z) 10.0 20.5"},
        {"precision 0", "Item 5, (q) 10.50,+Q 21.50,-Q", 0, true, "Item 5, (q) 10 22"},
        {"precision 40", "Item 6, (q) 0.125,+Q 0.5,+Enter", 40, true,
         "Item 6, (q) 0.1250000000000000000000000000000000000000 "
         "0.1250000000000000000000000000000000000000"},
        {"a long line", longline, 2, true, "Item 9, (" + std::string(3000, 'a') + ") 1.50 300.50"},
        {"no ')'", "Item 7, No Responses.", 2, false, ""},
        {"no ','", "Item 8, (x) 12.00 +X", 2, false, ""},
        {"')' at the end", "Item 8, (x)", 2, false, ""},
        {"')' and one blank at the end", "Item 8, (x) ", 2, false, ""},
    };
    for (const timescase &c : cases) {
        std::string out;
        EXPECT_EQ(c.ok, typingtimes(c.line.data(), c.line.size(), c.precision, &out) != 0)
            << c.what;
        if (c.ok)
            EXPECT_EQ(c.out, out) << c.what;
    }
}

TEST(Plinket, FiltersByteForByte)
{
    // Unlike the joined output of convertmrw, a last item without a line end still gets CR LF
    // here, and a bare LF becomes CR LF. In the failing row item 1 is already written when item 2
    // stops the run, and item 3 does not appear.
    struct {
        const char *what;
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {"other lines are copied",
         "Subject 1, on LAB1\r\n!  note\r\n" + std::string(70, '*') +
             "\r\nItem 1, (ab) 100.00,+a 200.00,+b 300.00,+Enter\r\n\nItem 2, (c) 5.00,+c",
         true,
         "Subject 1, on LAB1\r\n!  note\r\n" + std::string(70, '*') +
             "\r\nItem 1, (ab) 100.00 200.00\r\n\r\nItem 2, (c) 5.00 5.00\r\n"},
        {"a No Responses item stops the filter, what came before stays",
         "Item 1, (a) 1.00,+a\r\nItem 2, No Responses.\r\nItem 3, (b) 2.00,+b\r\n", false,
         "Item 1, (a) 1.00 1.00\r\n"},
    };
    for (const auto &c : cases) {
        tempfolder dir;
        std::string in = dir.write("Exp1.ZIL", c.in);
        std::string out = dir.name("exp1pkt.txt");
        EXPECT_EQ(c.ok, totaltypingtime(in.c_str()) != 0) << c.what;
        EXPECT_EQ(c.out, readfile(out)) << c.what;
    }
}

// Both .zil, with whatever follows it, and .txt are dropped before pkt.txt is added, in either
// case of letters. Other endings such as .mrw stay in the name.
TEST(Plinket, OutputNames)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"exp1.zil", "exp1pkt.txt"},
        {"C:\\Lab\\Exp1.ZIL.old", "c:\\lab\\exp1pkt.txt"},
        {"typed.TXT", "typedpkt.txt"},
        {"typed.mrw", "typed.mrwpkt.txt"},
        {"C:\\a.zil\\typed", "c:\\a.zil\\typedpkt.txt"},
    };
    for (const auto &c : cases) {
        char out[PKTNAMELEN];
        EXPECT_TRUE(pktoutputname(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(c.out, out) << c.in;
    }
}

TEST(Plinket, PrecisionOption)
{
    tempfolder dir;
    std::string in = dir.write("t.zil", "Item 1, (a) 1.25,+a 2.5,+Enter\r\n");
    std::string out = dir.name("tpkt.txt");
    // The options are writable arrays because runplinket takes char pointers that are not const.
    char p[] = "-p", three[] = "3", big[] = "41", precision[] = "-precision";
    char *args[] = {p, three, &in[0]};
    EXPECT_EQ(1, runplinket(3, args));
    EXPECT_EQ("Item 1, (a) 1.250 1.250\r\n", readfile(out));
    // 41 is one past the largest precision tested above, and the run is refused with -1 before it
    // counts a file.
    char *refused[] = {precision, big, &in[0]};
    EXPECT_EQ(-1, runplinket(3, refused));
    // A -p with no number after it does not fail the run. The three decimals still there show that
    // the 3 from the first call outlasts both the refused 41 and this call.
    char *trailing[] = {&in[0], p};
    EXPECT_EQ(1, runplinket(2, trailing));
    EXPECT_EQ("Item 1, (a) 1.250 1.250\r\n", readfile(out));
    // The precision is a global that runplinket changes, so it is put back for the tests that run
    // later in this process.
    pktprecision = PKTDEFAULTPRECISION;
}

} // namespace
