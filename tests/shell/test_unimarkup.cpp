/*
 * Unicode-mode clean-up of quoted segments.
 */
#include "shell/unimarkup.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <string>

TEST(unimarkup, segments)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"1 \"{\\b A}B\" 2", "1 \"AB\" 2"},
        {"\"x\" \"{\\i y}\"", "\"x\" \"y\""},                 /* one-byte segment kept */
        {"\"\" rest", "\"\" rest"},                           /* empty pair unchanged */
        {"\"{\\b}\" after", "\"\" after"},                    /* nothing left: quotes meet */
        {"\"\\u8364?5\" and \"{\\b x}", "\"\xe2\x82\xac" "5\" and \"{\\b x}"}, /* unterminated rest stays */
        {"\"plain text\" \"{\\f1 \\'e4}\"", "\"plain text\" \"\xc3\xa4\""},
        {"no quotes {\\b here}", "no quotes {\\b here}"},
        /* Quoted text as the RTF converter writes it in Unicode mode: each
           character two bytes, a UTF-16 unit. */
        {"0 \"{\\f1 H\\'00i\\'00 \\'00\\'b1\\'03\\\\\\'00}\" ;", "0 \"Hi \xce\xb1\\\" ;"},
        {"1 \"{\\b a\\'00}{b\\'00\\'e9\\'00}\" <md .x.'\"{+\\'00\"'>",
         "1 \"ab\xc3\xa9\" <md .x.'\"+\"'>"},
    };
    unicodemode = 1;
    for (auto &c : cases) {
        std::string buf = c.in;
        stripunicodemarkup(&buf[0]);
        EXPECT_STREQ(c.out, buf.c_str()) << c.in;
    }
    unicodemode = 0;
    std::string untouched = "\"{\\b A}\"";
    stripunicodemarkup(&untouched[0]);
    EXPECT_EQ("\"{\\b A}\"", untouched) << "does nothing outside Unicode mode";
    stripunicodemarkup(NULL);
}

/* 2026-12-17: the work buffer was sized in bytes of the segment but held
   its UTF-16 text; a long segment wrote past it.  A segment far longer
   than any earlier one must convert whole. */
TEST(unimarkup, longsegmentfitsitswidetext)
{
    unicodemode = 1;
    std::string seg(5000, 'k');
    std::string buf = "\"ab\" \"" + seg + "\"";
    stripunicodemarkup(&buf[0]);
    EXPECT_TRUE("\"ab\" \"" + seg + "\"" == std::string(buf.c_str()));
    std::string wide = "\"{\\b " + std::string(3000, 'z') + "}\"";
    stripunicodemarkup(&wide[0]);
    EXPECT_TRUE("\"" + std::string(3000, 'z') + "\"" == std::string(wide.c_str()));
    stripunicodemarkup(NULL);
    unicodemode = 0;
}
