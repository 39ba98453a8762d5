/*
 * test_linereader.cpp: the result-file line reader on line ends, long
 * lines, end-of-file marks and NUL bytes, with blocks small enough that
 * lines cross them and with the normal block size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/common/utilcommon.h"

namespace {

std::vector<std::string> readall(const std::string &path, size_t blocksize)
{
    size_t saved = lineblocksize;
    lineblocksize = blocksize;
    std::vector<std::string> lines;
    linereader r;
    bool opened = lineopen(&r, path.c_str()) != 0;
    lineblocksize = saved;
    EXPECT_TRUE(opened);
    if (!opened)
        return lines;
    const char *line;
    size_t len;
    int got;
    while ((got = linenext(&r, &line, &len)) == 1) {
        EXPECT_EQ(line[len], '\0');
        lines.push_back(std::string(line, len));
    }
    EXPECT_EQ(got, 0);
    lineclose(&r);
    return lines;
}

struct readercase {
    const char *name;
    std::string bytes;
    std::vector<std::string> lines;
};

std::vector<readercase> readercases()
{
    std::string l1023(1023, 'a'), l1024(1024, 'b'), l100k(100000, 'c');
    return {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
        {"lone CR is data", "a\rb\n", {"a\rb"}},
        {"empty lines", "\r\n\n\r\nx\n", {"", "", "", "x"}},
        {"no final line end", "one\r\ntwo", {"one", "two"}},
        {"0x1A at the end", "one\r\ntwo\r\n\x1A", {"one", "two"}},
        {"0x1A ends the last line", "one\r\ntwo\x1A", {"one", "two"}},
        {"0x1A in the middle", "on\x1A" "e\r\n\x1Atwo\r\n", {"on\x1A" "e", "\x1Atwo"}},
        {"only 0x1A", "\x1A", {}},
        {"two 0x1A at the end", "x\n\x1A\x1A", {"x", "\x1A"}},
        {"NUL bytes", std::string("a\0b\r\n\0\n", 7), {std::string("a\0b", 3), std::string("\0", 1)}},
        {"empty file", "", {}},
        {"lines of 0, 1023, 1024 and 100000", "\r\n" + l1023 + "\r\n" + l1024 + "\n" + l100k + "\r\n",
         {"", l1023, l1024, l100k}},
        {"a long last line without end", "x\n" + l100k, {"x", l100k}},
    };
}

TEST(linereader, LinesAsWritten)
{
    tempfolder dir;
    for (const readercase &c : readercases()) {
        std::string path = dir.write("in.qeb", c.bytes);
        for (size_t block : {(size_t)16, (size_t)1023, (size_t)LINEBLOCKSIZE})
            EXPECT_EQ(readall(path, block), c.lines) << c.name << ", blocks of " << block;
    }
}

TEST(linereader, RewindReadsTheFileAgain)
{
    tempfolder dir;
    std::string path = dir.write("in.qeb", "one\r\n" + std::string(3000, 'z') + "\r\nthree");
    size_t saved = lineblocksize;
    lineblocksize = 64;
    linereader r;
    ASSERT_TRUE(lineopen(&r, path.c_str()));
    lineblocksize = saved;
    const char *line;
    size_t len;
    ASSERT_EQ(linenext(&r, &line, &len), 1);
    ASSERT_EQ(linenext(&r, &line, &len), 1);
    ASSERT_TRUE(linerewind(&r));
    std::vector<std::string> again;
    while (linenext(&r, &line, &len) == 1)
        again.push_back(std::string(line, len));
    lineclose(&r);
    EXPECT_EQ(again, (std::vector<std::string>{"one", std::string(3000, 'z'), "three"}));
}

/* The first lines of a file read in blocks of block bytes with lines of
   at most 50 bytes: each line, then "fail" or "end". */
std::vector<std::string> readlimited(const std::string &path, size_t block, int count)
{
    size_t saved = lineblocksize;
    lineblocksize = block;
    linereader r;
    bool opened = lineopen(&r, path.c_str()) != 0;
    lineblocksize = saved;
    std::vector<std::string> out;
    if (!opened)
        return out;
    r.maxline = 50;
    const char *line;
    size_t len;
    for (int i = 0; i < count; i++) {
        int got = linenext(&r, &line, &len);
        if (got != 1) {
            out.push_back(got < 0 ? "fail" : "end");
            if (got < 0) {
                EXPECT_TRUE(r.toolong);
                EXPECT_STREQ(linefailure(&r), "line 3 longer than 50 bytes, not a result-file line");
                EXPECT_LE(r.linecap, (size_t)256);     /* nothing gathered past the limit */
            }
            break;
        }
        out.push_back(std::string(line, len));
    }
    lineclose(&r);
    return out;
}

/* 2026-12-18: a subject header of 40 MB without a line end was read
   whole and taken as a header, and the converters wrote an empty output
   without a word.  With maxline set, a longer line fails, whether it
   lies in one block or crosses many, ends with a line end or with the
   file; a line of exactly maxline bytes is read. */
TEST(linereader, LinesPastTheLimitFail)
{
    tempfolder dir;
    std::string fits(50, 'f');
    static const struct {
        const char *what;
        bool last;      /* the long line ends the file, without a line end */
        size_t size;
    } cases[] = {{"ended", false, 51}, {"at the end", true, 51}, {"far past", false, 5000},
                 {"far past at the end", true, 5000}};
    for (const auto &c : cases) {
        std::string path = dir.write("in.qeb", "one\r\n" + fits + "\r\n" + std::string(c.size, 'x')
                                                   + (c.last ? "" : "\r\nafter\r\n"));
        for (size_t block : {(size_t)16, (size_t)1023, (size_t)LINEBLOCKSIZE})
            EXPECT_EQ(readlimited(path, block, 4),
                      (std::vector<std::string>{"one", fits, "fail"}))
                << c.what << ", blocks of " << block;
    }
    /* Lines of exactly the limit, with LF, CR LF or the file's end after
       them. */
    std::string path = dir.write("in.qeb", fits + "\n" + fits + "\r\n" + fits + "\x1A");
    for (size_t block : {(size_t)16, (size_t)51, (size_t)LINEBLOCKSIZE})
        EXPECT_EQ(readlimited(path, block, 4), (std::vector<std::string>{fits, fits, fits, "end"}))
            << "blocks of " << block;
}

TEST(linereader, MissingFileFails)
{
    tempfolder dir;
    linereader r;
    EXPECT_FALSE(lineopen(&r, (dir.path + "\\missing.qeb").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

} // namespace
