/*
 * test_strutil.cpp: nullstr, nextword and lasterrortext.
 *
 * Single-threaded, no shared state.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include <windows.h>

#include "common/strutil.h"

namespace {

TEST(nullstr, NullGivesNULLElseTheTextItself)
{
    EXPECT_STREQ(nullstr(NULL), "NULL");
    const char *name = "picture.bmp";
    EXPECT_EQ(nullstr(name), name);
    const char *empty = "";
    EXPECT_EQ(nullstr(empty), empty);
}

TEST(nextword, StepsOverWordAndWhiteSpace)
{
    struct row {
        const char *text;
        size_t at;   /* expected offset of the returned cursor */
    } rows[] = {
        {"", 0},
        {"abc", 3},                    /* no white space: the end */
        {"-display   2", 11},          /* option, blanks, number */
        {"-subjid\tjo", 8},
        {"-a \t\n\v\f\rx y", 8},       /* every white-space character */
        {"word   ", 7},                /* trailing white space: the end */
        {" lead", 1},                  /* no word first: only the white space */
        {"\xC3\xA9t\xC3\xA9 x", 6},    /* UTF-8 bytes are part of the word */
        {"a\xA0" "b c", 4},            /* 0xA0 is not a blank */
        {"a\x85" "b c", 4},            /* nor is 0x85 */
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(nextword(r.text), r.text + r.at);
    }
}

TEST(nextword, KeepsConstnessOfTheCursor)
{
    char line[] = "-buffer 4";
    char *after = nextword(line);   /* a modifiable line gives a modifiable cursor */
    EXPECT_EQ(after, line + 8);
    EXPECT_EQ(nextword((const char *)NULL), nullptr);
}

/* The reference text comes from the wide message call, converted to the
   ANSI code page, so it does not repeat lasterrortext's own call. */
std::string widereference(DWORD code)
{
    wchar_t wide[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), wide,
                             sizeof(wide) / sizeof(wide[0]), NULL);
    if (n == 0)
        return std::string();
    char narrow[2048];
    int len = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof(narrow), NULL, NULL);
    return len > 0 ? std::string(narrow) : std::string();
}

TEST(lasterrortext, TextOfTheThreadsLastError)
{
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE};
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        std::string expected = widereference(code);
        ASSERT_FALSE(expected.empty());
        SetLastError(code);
        char *text = lasterrortext();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), expected);
        EXPECT_EQ(LocalFree(text), nullptr);
    }
}

TEST(lasterrortext, UnknownCodeGivesNull)
{
    SetLastError(0x2000FFFF);   /* a customer-bit code the system has no text for */
    char *text = lasterrortext();
    EXPECT_EQ(text, nullptr);
    if (text != NULL)
        LocalFree(text);
}

}  // namespace
