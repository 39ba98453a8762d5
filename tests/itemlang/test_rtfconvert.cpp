/*
 * The RTF converter over small documents written the way a word processor
 * saves them: the exact bytes of "rtfparsed.itm" outside and inside quoted
 * text, smart quotes, Unicode mode with code pages and double-byte
 * characters, unknown control words with and without Ignore unknown RTF,
 * the font and colour tables and document defaults, the failures with
 * their messages (also on truncated input that ends at a guard page), the
 * temp-folder fallback, the plain-text pass-through and the
 * lexical-decision example, which also goes through a syntax check (the
 * built-in introduction has its own tests).  Windows' own RichEdit control is the reference for the
 * characters of plain body text in Unicode mode.
 */
#include "itemlang/rtfconvert.h"
#include "itemlang/itemcompile.h"
#include "present/textseg.h"
#include "input/devsetup.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/vorn.h"
#include "common/utf8file.h"
#include "common/strutil.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <ddraw.h>
#include <richedit.h>
#include <algorithm>
#include <string>
#include <vector>

/* Options of a conversion. */
enum { uni = 1, nosmart = 2, ignore = 4 };

/* A document as WordPad saves it: its header with the given tables, the
   body as one paragraph (the body holds its own \par between lines), the
   closing brace and the null byte that follows it. */
static std::string wordpad(const std::string &body,
                           const std::string &tables = "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}")
{
    std::string doc = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033" + tables +
                      "\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
                      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 " +
                      body + "\\par\r\n}\r\n";
    doc.push_back('\0');
    return doc;
}

static const char *const twofonts =
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fswiss\\fcharset0 Arial;}}";
static const char *const redtable =
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}";
static const char *const gothic = "{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}";
static const char *const cyrillic = "{\\fonttbl{\\f0\\fnil\\fcharset204 Times New Roman Cyr;}}";

/* A file beside this source, reached through Wine's Z: drive when the
   build ran on Unix. */
static std::string besidesource(const char *relative)
{
    std::string src = __FILE__;
    if (!src.empty() && src[0] == '/')
        src = "Z:" + src;
    for (char &c : src)
        if (c == '/')
            c = '\\';
    std::string rel = relative;
    for (char &c : rel)
        if (c == '/')
            c = '\\';
    return src.substr(0, src.find_last_of('\\') + 1) + rel;
}

struct textcase {
    const char *what;
    int options;
    std::string rtf, expected;
};

class rtfconvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedunicode = unicodemode;
        savedsmart = nosmartquotes;
        savedignore = ignorertf;
        options(0);
    }
    void TearDown() override
    {
        unicodemode = savedunicode;
        nosmartquotes = savedsmart;
        ignorertf = savedignore;
    }
    void options(int o)
    {
        unicodemode = (o & uni) != 0;
        nosmartquotes = (o & nosmart) != 0;
        ignorertf = (o & ignore) != 0;
    }
    /* The conversion's result and the file it wrote. */
    const char *convert(const std::string &rtf, std::string *out)
    {
        remove("rtfparsed.itm");
        const char *result = rtfparse(rtf.data(), rtf.size());
        *out = readfile("rtfparsed.itm");
        return result;
    }
    /* Each case converts to its text, and nothing is reported. */
    void expecttexts(const textcase *cases, size_t count)
    {
        for (size_t i = 0; i < count; i++) {
            const textcase &c = cases[i];
            SCOPED_TRACE(c.what);
            options(c.options);
            std::string out;
            EXPECT_STREQ("rtfparsed.itm", convert(c.rtf, &out));
            EXPECT_EQ(c.expected, out);
        }
        EXPECT_TRUE(diag.lines().empty());
    }
    jobfolder folder{"rtfconvert"};
    diaglines diag;
    int savedunicode, savedsmart, savedignore;
};

/* What conversion writes, outside and inside quoted text. */
TEST_F(rtfconvert, ItemText)
{
    const textcase cases[] = {
        {"plain lines", 0, wordpad("<fd 18>\\par\r\n1 \"one\" / * \"\" ;\\par\r\n2 \"two\" ;"),
         "<fd 18>\r\n1 \"{one\" / * \"{\" ;\r\n2 \"{two\" ;\r\n"},
        {"bold in force when the quote opens", 0, wordpad("\\b 1 \"word\" ;\\b0"),
         "1 \"{\\b word\" ;\r\n"},
        {"formatting inside quoted text is copied", 0, wordpad("1 \"a \\b b\\b0 c\" ;"),
         "1 \"{a \\b b\\b0 c\" ;\r\n"},
        {"an undelimited word gets its blank", 0, wordpad("1 \"\\b\\i x\\i0\\b0\" ;"),
         "1 \"{\\b \\i x\\i0 \\b0 \" ;\r\n"},
        {"font and size other than the defaults", 0, wordpad("\\f1\\fs28 1 \"x\" ;", twofonts),
         "1 \"{\\f1 \\fs28 x\" ;\r\n"},
        {"colour", 0, wordpad("\\cf1 1 \"x\" ;\\cf0", redtable), "1 \"{\\cf1 x\" ;\r\n"},
        {"every remembered word in its order", 0,
         wordpad("\\caps\\strike\\ul\\super\\i 1 \"x\" ;"),
         "1 \"{\\i \\super \\ul \\strike \\caps x\" ;\r\n"},
        {"a group's formatting ends with it", 0, wordpad("{\\b 1 \"x\"} \"y\" ;"),
         "1 \"{\\b x\" \"{y\" ;\r\n"},
        {"pard keeps font and size", 0, wordpad("\\f1\\b\\pard 1 \"x\" ;", twofonts),
         "1 \"{\\f1 x\" ;\r\n"},
        {"plain drops them too", 0, wordpad("\\f1\\b\\plain 1 \"x\" ;", twofonts),
         "1 \"{x\" ;\r\n"},
        {"smart quotes", 0, wordpad("1 \\'93word\\'94 ;"), "1 \"{word\" ;\r\n"},
        {"no smart quotes", nosmart, wordpad("1 \\'93word\\'94 ;"), "1 word ;\r\n"},
        {"93 and 94 lead double-byte characters", 0, wordpad("1 \\'93word\\'94 ;", gothic),
         "1 word ;\r\n"},
        {"curly quote words", 0, wordpad("1 \\ldblquote word\\rdblquote  ;"),
         "1 \"{word\" ;\r\n"},
        {"Unicode curly quotes skip their fallback", 0, wordpad("1 \\u8220?word\\u8221? ;"),
         "1 \"{word\" ;\r\n"},
        {"other Unicode: the fallback is the text", 0, wordpad("1 \\u1234?x ;"), "1 ?x ;\r\n"},
        {"replaced words", 0, wordpad("it\\rquote s a\\endash b\\tab c\\~d \\lquote e"),
         "it's a-b c d 'e\r\n"},
        {"escaped characters outside quoted text", 0, wordpad("a\\\\b\\{c\\}"), "a\\b{c}\r\n"},
        {"escaped characters inside quoted text", 0, wordpad("1 \"a\\\\b\\{c\\}\" ;"),
         "1 \"{a\\\\b\\{c\\}\" ;\r\n"},
        {"a byte inside quoted text is kept", 0, wordpad("1 \"caf\\'e9\" caf\\'e9 ;"),
         "1 \"{caf\\'e9\" caf ;\r\n"},
        {"unknown words outside quoted text", 0, wordpad("\\sa0\\sb0\\kerning1 1 \"x\" ;"),
         "1 \"{x\" ;\r\n"},
        {"unknown words in quoted text dropped", ignore,
         wordpad("1 \"a\\super b\\nosupersub c\" ;"), "1 \"{abc\" ;\r\n"},
        {"a semicolon closes the quote", 0, wordpad("1 \"a; 2 \\sa200 x ;"),
         "1 \"{a; 2 x ;\r\n"},
        {"line breaks", 0, wordpad("1 \"a\\line b\" ;\\par\r\nc\\\r\nd\r\ne"),
         "1 \"{a\r\nb\" ;\r\nc\r\nde\r\n"},
        {"a field outside quoted text", 0,
         wordpad("{\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{link}}}"), "link\r\n"},
        {"a field inside quoted text", 0,
         wordpad("1 \"a{\\field{\\*\\fldinst{PAGE}}{\\fldrslt{1}}}b\" ;"),
         "1 \"{a{\\field {\\fldinst {PAGE}}{\\fldrslt {1}}}b\" ;\r\n"},
        {"text after the last brace", 0, "{\\rtf1 a}b", "a"},
        {"a 31-letter word", 0, "{\\rtf1 \\" + std::string(31, 'a') + " x}", "x"},
        {"Unicode: a letter in quoted text", uni, wordpad("1 \"A\" ;"),
         "1 \"{A\\'00\" ;\r\n"},
        {"Unicode: \\u in and out of quoted text", uni, wordpad("1 \"\\u4660?\" \\u4660? ;"),
         "1 \"{\\'34\\'12\" \xE1\x88\xB4 ;\r\n"},
        {"Unicode: a negative \\u", uni, wordpad("\\u-3913?"), "\xEF\x82\xB7\r\n"},
        {"Unicode: a surrogate pair in body text is one character", uni,
         wordpad("a\\u-10179?\\u-8704?b \"\\u-10179?\\u-8704?\""),
         "a\xF0\x9F\x98\x80" "b \"{\\'3d\\'d8\\'00\\'de\"\r\n"},
        {"Unicode: code page 1252", uni, wordpad("1 \"caf\\'e9\" caf\\'e9 ;"),
         "1 \"{c\\'00a\\'00f\\'00\\'e9\\'00\" caf\xC3\xA9 ;\r\n"},
        {"Unicode: two single bytes", uni, wordpad("\\'e9\\'e8!"), "\xC3\xA9\xC3\xA8!\r\n"},
        {"Unicode: Shift-JIS", uni, wordpad("1 \"\\'82\\'a0\" \\'82\\'a0 ;", gothic),
         "1 \"{\\'42\\'30\" \xE3\x81\x82 ;\r\n"},
        {"Unicode: two half-width katakana", uni, wordpad("\\'b1\\'b2", gothic),
         "\xEF\xBD\xB1\xEF\xBD\xB2\r\n"},
        {"Unicode: character set 204", uni, wordpad("\\'c0", cyrillic), "\xD0\x90\r\n"},
        {"Unicode: a face name gives the code page", uni,
         wordpad("\\'c0", "{\\fonttbl{\\f0\\fnil\\fcharset77 Arial Cyrillic;}}"), "\xD0\x90\r\n"},
        {"Unicode: a font not in the table takes ansicpg", uni,
         "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\\f3 \\'c0}",
         "\xD0\x90"},
        {"Unicode: replaced words in quoted text", uni, wordpad("1 \"it\\rquote s\" ;"),
         "1 \"{i\\'00t\\'00'\\'00s\\'00\" ;\r\n"},
        {"Unicode: escaped characters in quoted text", uni, wordpad("1 \"\\{\" ;"),
         "1 \"{\\{\\'00\" ;\r\n"},
        {"Unicode: smart quotes", uni, wordpad("1 \\'93x\\'94 ;"), "1 \"{x\\'00\" ;\r\n"},
        {"Unicode: no fallback with uc0", uni, wordpad("\\uc0 \\u233 x"), "\xC3\xA9x\r\n"},
        {"Unicode: two fallback characters", uni, wordpad("\\uc2\\u233 ab c"),
         "\xC3\xA9 c\r\n"},
    };
    expecttexts(cases, sizeof cases / sizeof cases[0]);
}

/* 2026-12-18: a picture that LibreOffice and Word write beside its
   starred form (\nonshppict{\pict <hex>}) put its hex data into the item
   text, where the data read as an item number that was too large.  The
   contents of pictures, objects and \bin data never reach the item text;
   \bin's bytes are skipped unread, braces, quotes and backslashes among
   them included. */
TEST_F(rtfconvert, PicturesAndObjectsAreSkipped)
{
    std::string binary("{\\\"}\x00;", 6);
    const textcase cases[] = {
        {"a picture beside its starred form", 0,
         wordpad("1 \"a\" ;{\\*\\shppict{\\pict\\pngblip 89504e47}}"
                 "{\\nonshppict{\\pict\\wmetafile8 0100090000036e}}\\par 2 \"b\" ;"),
         "1 \"{a\" ;\r\n2 \"{b\" ;\r\n"},
        {"a picture inside quoted text keeps its braces paired", uni,
         wordpad("1 \"a{\\b b{\\pict 4142}c}d\" ;"),
         "1 \"{a\\'00{\\b b\\'00{}c\\'00}d\\'00\" ;\r\n"},
        {"an object with its result", 0,
         wordpad("1 {\\object\\objemb{\\*\\objdata 0105}{\\result 99}}x ;"), "1 x ;\r\n"},
        {"binary data in a picture", 0,
         wordpad("1 {\\pict\\bin6 " + binary + "}x ;"), "1 x ;\r\n"},
        {"binary data in the body", 0, wordpad("1 \\bin6 " + binary + "x ;"), "1 x ;\r\n"},
        {"binary data right after its count", 0, wordpad("1 \\bin2}}x ;"), "1 x ;\r\n"},
        {"no count: no data", 0, wordpad("1 \\bin x ;"), "1 x ;\r\n"},
        /* A negative count is no data: taken as other words' numbers
           are (plus 65536), it swallowed the rest of the file. */
        {"a negative count: no data", 0, wordpad("{\\pict\\bin-1 }1 \"A\" ;"),
         "1 \"{A\" ;\r\n"},
        {"the most negative count", 0, wordpad("{\\pict\\bin-99999999999 }1 x ;"), "1 x ;\r\n"},
    };
    expecttexts(cases, sizeof cases / sizeof cases[0]);
    /* Data that runs past the end of the text leaves the group open. */
    diaglines lines;
    std::string out;
    EXPECT_EQ(NULL, convert("{\\rtf1 {\\pict\\bin100 }}}", &out));
    EXPECT_EQ(std::vector<std::string>{"Missing } in RTF file"}, lines.lines());
}

/* Unicode text sets the flag that a syntax check warns about, also when
   Unicode mode is off. */
TEST_F(rtfconvert, UnicodeIsNoted)
{
    std::string out;
    rtfhasunicode = 1;
    convert(wordpad("x"), &out);
    EXPECT_EQ(0, rtfhasunicode);
    convert(wordpad("\\u1234?"), &out);
    EXPECT_EQ(1, rtfhasunicode);
}

struct failcase {
    const char *what;
    int options;
    std::string rtf;
    std::vector<std::string> lines;
};

TEST_F(rtfconvert, FailuresSayWhy)
{
    std::string face64(64, 'F');
    const failcase cases[] = {
        {"no closing brace", 0, "{\\rtf1 abc", {"Missing } in RTF file"}},
        {"a backslash at the end", 0, "{\\rtf1 abc\\", {"Invalid RTF control word at end of file"}},
        {"a 32-letter word", 0, "{\\rtf1 \\" + std::string(32, 'a') + " x}",
         {"Invalid RTF control word <\\" + std::string(31, 'a') + "> longer than 32 chars"}},
        {"a 65-character face name", 0,
         wordpad("x", "{\\fonttbl{\\f0\\fnil " + face64 + "G;}}"),
         {"Font face name too long <" + face64 + ">"}},
        {"a 65-byte face name", 0, wordpad("x", "{\\fonttbl{\\f0\\fnil " + face64 + "\\'e9;}}"),
         {"Font face name too long <" + face64 + ">"}},
        {"an unknown word in quoted text", 0, wordpad("1 \"a\\super b\" ;"),
         {"RTF control word <\\super> used in quoted text, not supported",
          "Try checking the Ignore unknown RTF check box"}},
        {"an unknown symbol in quoted text", 0, wordpad("1 \"a\\-b\" ;"),
         {"RTF control word <\\-> used in quoted text, not supported",
          "Try checking the Ignore unknown RTF check box"}},
        {"too deep", 0, std::string(1001, '{') + std::string(1001, '}'),
         {"RTF groups nested deeper than 1000 levels"}},
    };
    for (const failcase &c : cases) {
        SCOPED_TRACE(c.what);
        diaglines lines;
        options(c.options);
        std::string out;
        EXPECT_EQ(NULL, convert(c.rtf, &out));
        EXPECT_EQ(c.lines, lines.lines());
    }
    /* A 64-character face and 1000 nested groups pass. */
    std::string out;
    EXPECT_STREQ("rtfparsed.itm", convert(wordpad("x", "{\\fonttbl{\\f0\\fnil " + face64 + ";}}"),
                                          &out));
    EXPECT_EQ(face64, std::string(fonttable->face));
    EXPECT_STREQ("rtfparsed.itm",
                 convert(std::string(1000, '{') + "x" + std::string(1000, '}'), &out));
    EXPECT_EQ("x", out);
}

/* The text ends right before an inaccessible page, so any read past its
   end faults. */
struct guardedtext {
    explicit guardedtext(const std::string &text)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page = si.dwPageSize;
        base = (char *)VirtualAlloc(NULL, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
        at = base + page - text.size();
        memcpy(at, text.data(), text.size());
        size = text.size();
    }
    ~guardedtext() { VirtualFree(base, 0, MEM_RELEASE); }
    char *base, *at;
    size_t page, size;
};

TEST_F(rtfconvert, TruncatedInputIsNeverReadPastItsEnd)
{
    const failcase cases[] = {
        {"in a \\' symbol", 0, "{\\rtf1 \\'9", {"Missing } in RTF file"}},
        {"after a \\'", 0, "{\\rtf1 \\'", {"Missing } in RTF file"}},
        {"in a word", 0, "{\\rtf1 \\bold", {"Missing } in RTF file"}},
        {"in a number", 0, "{\\rtf1 \\fs-", {"Missing } in RTF file"}},
        {"at a backslash", 0, "{\\rtf1 x\\", {"Invalid RTF control word at end of file"}},
        {"looking for a second byte", uni, "{\\rtf1 \\'82\\", {"Invalid RTF control word at end of file"}},
        {"in the second byte", uni, "{\\rtf1 \\'82\\'8", {"Missing } in RTF file"}},
        {"in quoted text", uni, "{\\rtf1 \"\\'e9", {"Missing } in RTF file"}},
        {"in a font table", 0, "{\\rtf1{\\fonttbl\\f0 Ari", {"Missing } in RTF file"}},
    };
    for (const failcase &c : cases) {
        SCOPED_TRACE(c.what);
        diaglines lines;
        options(c.options);
        guardedtext g(c.rtf);
        EXPECT_EQ(NULL, rtfparse(g.at, g.size));
        EXPECT_EQ(c.lines, lines.lines());
    }
    EXPECT_EQ(NULL, rtfparse("", 0));
}

/* The font table in the two forms word processors write: one group per
   font, with nested groups and hexadecimal bytes in the face, and a flat
   list; the colour table with its automatic first colour. */
TEST_F(rtfconvert, FontAndColourTables)
{
    std::string out;
    ASSERT_STREQ("rtfparsed.itm",
                 convert(wordpad("x",
                                 "{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Arial;}"
                                 "{\\f1\\froman\\fcharset204{\\*\\panose 02020603050405020304}"
                                 "Times New Roman Cyr;}"
                                 "{\\f13\\fbidi \\fnil\\fcharset134\\fprq2{\\*\\panose 02010600030101010101}"
                                 "\\'cb\\'ce\\'cc\\'e5{\\*\\falt SimSun};}}\r\n"
                                 "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"),
                         &out));
    struct want {
        int number;
        const char *face;
        int family, charset, pitch;
    } fonts[] = {
        {0, "Arial", 32, 0, 2},
        {1, "Times New Roman Cyr", 16, 204, 0},
        {13, "\xcb\xce\xcc\xe5", 0, 134, 2},
    };
    const fontnode *f = fonttable;
    for (const want &w : fonts) {
        ASSERT_NE((const fontnode *)NULL, f);
        EXPECT_EQ(w.number, f->number);
        EXPECT_STREQ(w.face, f->face);
        EXPECT_EQ(w.family, f->family);
        EXPECT_EQ(w.charset, f->charset);
        EXPECT_EQ(w.pitch, f->pitch);
        EXPECT_EQ(0, f->facelength);
        f = f->next;
    }
    int colours[][3] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}};
    const colornode *c = colortable;
    for (const auto &rgb : colours) {
        ASSERT_NE((const colornode *)NULL, c);
        EXPECT_EQ(rgb[0], c->red);
        EXPECT_EQ(rgb[1], c->green);
        EXPECT_EQ(rgb[2], c->blue);
        c = c->next;
    }

    ASSERT_STREQ("rtfparsed.itm",
                 convert("{\\rtf1{\\fonttbl\\f0\\fnil Calibri;\\f1\\fscript\\fcharset2 Symbol;}x}",
                         &out));
    ASSERT_NE((fontnode *)NULL, fonttable);
    ASSERT_NE((fontnode *)NULL, fonttable->next);
    EXPECT_STREQ("Calibri", fonttable->face);
    EXPECT_EQ(1, fonttable->next->number);
    EXPECT_STREQ("Symbol", fonttable->next->face);
    EXPECT_EQ(64, fonttable->next->family);
    EXPECT_EQ(2, fonttable->next->charset);
    EXPECT_EQ(NULL, colortable) << "each conversion builds its own tables";
}

/* The defaults when the document leaves them unset; the feedback font is
   the last font set before the first character. */
TEST_F(rtfconvert, DocumentDefaults)
{
    std::string out;
    convert(wordpad("\\f1\\fs30 x", twofonts), &out);
    EXPECT_EQ(0, defaultfont);
    EXPECT_EQ(22, defaultfontsize);
    EXPECT_EQ(1, feedbackfont);

    convert("{\\rtf1\\deff2\\f3\\f4 x\\f5 y}", &out);
    EXPECT_EQ(2, defaultfont);
    EXPECT_EQ(20, defaultfontsize);
    EXPECT_EQ(4, feedbackfont);

    convert("{\\rtf1 x}", &out);
    EXPECT_EQ(0, defaultfont);
    EXPECT_EQ(20, defaultfontsize);
    EXPECT_EQ(4, feedbackfont) << "the last font seen outlives a conversion";

    convert("{\\rtf1\\f7}", &out);
    EXPECT_EQ(0, feedbackfont) << "no text written";

    /* A failure leaves no default unset either. */
    convert("{\\rtf1\\deff3 x", &out);
    EXPECT_EQ(3, defaultfont);
    EXPECT_EQ(20, defaultfontsize);
}

/* The output file goes to the temp folder when the item folder refuses
   it, and the path written comes back, so nothing in the item folder is
   read in its place. */
TEST_F(rtfconvert, OutputFallsBackToTheTempFolder)
{
    ASSERT_TRUE(CreateDirectoryA("rtfparsed.itm", NULL));
    std::string temp = temppath("rtfparsed.itm");
    remove(temp.c_str());
    EXPECT_EQ(temp, nullstr(rtfparse("{\\rtf1 x}", 9)));
    EXPECT_EQ("x", readfile(temp));

    /* Neither place: the temp path is named. */
    remove(temp.c_str());
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), NULL));
    EXPECT_EQ(NULL, rtfparse("{\\rtf1 x}", 9));
    RemoveDirectoryA(temp.c_str());
    EXPECT_EQ(std::vector<std::string>{"cannot open <" + temp + "> rtf parsed output file"},
              diag.lines());
    RemoveDirectoryA("rtfparsed.itm");
}

TEST_F(rtfconvert, ItemFiles)
{
    /* Rich text is converted. */
    writefile("items.rtf", wordpad("1 \"x\" ;", twofonts));
    EXPECT_STREQ("rtfparsed.itm", rtfparsefile("items.rtf"));
    EXPECT_EQ("1 \"{x\" ;\r\n", readfile("rtfparsed.itm"));

    /* Plain text is used as it is; the earlier file's tables and
       defaults do not stay in force for it: it gets those of a document
       that sets none. */
    ASSERT_NE(nullptr, fonttable);
    defaultfontsize = 31;
    char name[] = "items.itm";
    EXPECT_EQ((const char *)name, rtfparsefile(name));
    EXPECT_EQ(nullptr, fonttable);
    EXPECT_EQ(nullptr, colortable);
    EXPECT_EQ(0, defaultfont);
    EXPECT_EQ(0, feedbackfont);
    EXPECT_EQ(20, defaultfontsize);
    writefile("short.itm", "{\\rt");
    EXPECT_STREQ("short.itm", rtfparsefile("short.itm"));

    EXPECT_EQ(NULL, rtfparsefile("missing.rtf"));
    writefile("empty.rtf", "");
    EXPECT_EQ(NULL, rtfparsefile("empty.rtf"));
    std::vector<std::string> want = {
        "<items.itm> is not an RTF file, first chars are not \"{\\rtf\"",
        "<short.itm> is not an RTF file, first chars are not \"{\\rtf\"",
        "Cannot open file <missing.rtf>",
        "Cannot create file mapping object",
    };
    EXPECT_EQ(want, diag.lines());
}

/* ---- RichEdit as the reference for plain body text ---- */

struct richstream {
    const std::string *in;
    size_t at;
    std::string out;
};

static DWORD CALLBACK richin(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG *got)
{
    richstream *s = (richstream *)cookie;
    size_t n = s->in->size() - s->at;
    if (n > (size_t)cb)
        n = (size_t)cb;
    memcpy(buf, s->in->data() + s->at, n);
    s->at += n;
    *got = (LONG)n;
    return 0;
}

static DWORD CALLBACK richout(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG *done)
{
    ((richstream *)cookie)->out.append((const char *)buf, (size_t)cb);
    *done = cb;
    return 0;
}

/* The plain text that RichEdit reads from rtf, in UTF-8; "(no RichEdit)"
   when the control cannot be made. */
static std::string richtext(const std::string &rtf)
{
    HMODULE lib = LoadLibraryW(L"msftedit.dll");
    const WCHAR *cls = L"RICHEDIT50W";
    if (!lib) {
        lib = LoadLibraryW(L"riched20.dll");
        cls = L"RichEdit20W";
    }
    HWND edit = lib ? CreateWindowExW(0, cls, L"", ES_MULTILINE, 0, 0, 200, 200, NULL, NULL,
                                      GetModuleHandleW(NULL), NULL)
                    : NULL;
    if (!edit)
        return "(no RichEdit)";
    richstream s = {&rtf, 0, std::string()};
    EDITSTREAM es = {(DWORD_PTR)&s, 0, richin};
    SendMessageW(edit, EM_STREAMIN, SF_RTF, (LPARAM)&es);
    es.pfnCallback = richout;
    SendMessageW(edit, EM_STREAMOUT, SF_TEXT | SF_UNICODE, (LPARAM)&es);
    DestroyWindow(edit);
    std::wstring wide((const WCHAR *)s.out.data(), s.out.size() / sizeof(WCHAR));
    return utf8of(wide);
}

/* Body text without quotes, in Unicode mode, reads as RichEdit reads it
   (RichEdit leaves out the document's last paragraph mark). */
TEST_F(rtfconvert, BodyTextAgreesWithRichEdit)
{
    const std::string docs[] = {
        wordpad("one two\\par\r\nthree"),
        wordpad("caf\\'e9 \\'e9\\'e8 na\\'efve"),
        wordpad("\\'c0\\'c1\\'c2", cyrillic),
        wordpad("\\'82\\'a0\\'82\\'a2 \\'b1\\'b2", gothic),
        wordpad("\\u1234?\\u-3913?\\uc2\\u233 ab c"),
        wordpad("a\\\\b\\{c\\}"),
        wordpad("1 <fd 18>\r\nsplit line\\par\r\n2"),
        wordpad("{\\b bold} {\\i italic}\\par\r\n{\\*\\bkmkstart x}mark{\\*\\bkmkend x}"),
    };
    options(uni);
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc);
        std::string out;
        ASSERT_STREQ("rtfparsed.itm", convert(doc, &out));
        EXPECT_EQ(richtext(doc) + "\r\n", out);
    }
}

/* ---- the lexical-decision example ---- */

/* A box's text without the mark that Unicode boxes begin with. */
static std::string boxtext(const boxseen &box)
{
    std::string text = utf8of(box.text);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

/* The example converts to the hand-checked item text, and a syntax check
   of it reads and compiles every item without a word of complaint. */
TEST_F(rtfconvert, TheLexicalDecisionExample)
{
    std::string example = besidesource("../../examples/lexical.rtf");
    ASSERT_STREQ("rtfparsed.itm", rtfparsefile(example.c_str()));
    std::string text = readfile("rtfparsed.itm");
    ASSERT_EQ(readfile(besidesource("data/lexical.itm")), text);

    ASSERT_EQ(DD_OK, DirectDrawCreate(NULL, &directdraw, NULL));
    syntaxcheck = 1;
    boxrecorder boxes;
    ASSERT_EQ(1, openjob("rtfparsed.itm", 1, "s", example.c_str()));
    for (int steps = 0; job.jobstatus != js_stopped && steps < 200; steps++)
        jobstep();
    syntaxcheck = 0;
    for (const boxseen &b : boxes.boxes)
        ADD_FAILURE() << boxtext(b);
    EXPECT_EQ(1, job.lastitemseen);
    /* From the job's start on, every item in order, its text without its
       RTF codes, and nothing else but the preparation times (which come
       only when the clock runs): a syntax check ends as an aborted job. */
    std::vector<std::string> want = {
        "EXPERIMENT READY",
        "0 \"LEXICAL DECISION\" @2 , \"Is the letter string an English word?\" @4 , "
        "\"Word: press the L key\" @6 , \"Non-word: press the A key\" @7 , "
        "\"Press the space bar to begin\" @9 ;",
        "+1 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"HOUSE\" ;",
        "-2 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"BLIRT\" ;",
        "-3 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"GORPEN\" ;",
        "+4 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"TABLE\" ;",
        "+5 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"GARDEN\" ;",
        "-6 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"FRELD\" ;",
        "+7 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"WINDOW\" ;",
        "-8 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"NUSKET\" ;",
        "-9 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"CLONDER\" ;",
        "+10 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"BREAD\" ;",
        "+11 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"RIVER\" ;",
        "-12 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"PRASK\" ;",
        "+13 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"CANDLE\" ;",
        "-14 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"VELTOM\" ;",
        "+15 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"PLANET\" ;",
        "-16 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"DRIMBLE\" ;",
        "+17 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"FOREST\" ;",
        "-18 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"TASPEN\" ;",
        "+19 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"MUSIC\" ;",
        "-20 <BGC 24,24,24> \"+\" / <BGC 48,48,48> * \"MORVIT\" ;",
        "0 \"That is the end, thank you\" L ;",
        "JOB ABORTED",
    };
    std::vector<std::string> lines;
    for (const std::string &line : diag.lines())
        if (line.compare(0, 14, "Preparation A ") != 0)
            lines.push_back(line);
    auto ready = std::find(lines.begin(), lines.end(), want[0]);
    EXPECT_EQ(want, std::vector<std::string>(ready, lines.end()));
    releasejob();
    closeinputdevices();
    directdraw->Release();
    directdraw = NULL;
}

/* Driven by rtf_codepages.py: converts case<i>.rtf of the folder it names
   in Unicode mode into case<i>.out, and says in case<i>.valid whether the
   system has the code page of the document's one font. */
TEST(rtfcodepages, Cases)
{
    driverfolder folder("RTF_CODEPAGES_DIR");
    if (!folder.entered)
        GTEST_SKIP() << "run by rtf_codepages.py";
    static const int codepages[] = {1252, 1253, 1251, 932};
    int savedunicode = unicodemode;
    unicodemode = 1;
    for (int i = 0; i < 4; i++) {
        std::string base = "case" + std::to_string(i);
        remove("rtfparsed.itm");
        const char *parsed = rtfparsefile((base + ".rtf").c_str());
        writefile(base + ".out", parsed ? readfile(parsed) : "");
        writefile(base + ".valid", IsValidCodePage(codepages[i]) ? "1" : "0");
    }
    unicodemode = savedunicode;
}

/* The quoted texts of converted item text, as frame drawing gets them. */
static std::vector<std::string> quotedtexts(const std::string &itemtext)
{
    std::vector<std::string> out;
    size_t open = std::string::npos;
    for (size_t i = 0; i < itemtext.size(); i++) {
        char c = itemtext[i];
        if (c == '"' && open == std::string::npos) {
            open = i + 1;
        } else if ((c == '"' || c == ';') && open != std::string::npos) {
            out.push_back(itemtext.substr(open, i - open));
            open = std::string::npos;
        }
    }
    return out;
}

static std::string wideutf8(const WCHAR *text, int units)
{
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, units, buf, sizeof buf, NULL, NULL);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

/* A colour-table entry as "r,g,b"; "auto" for index 0 or one not there. */
static std::string colourtext(int index)
{
    colornode *c = colortable;
    for (int i = 0; c && i < index; i++)
        c = c->next;
    if (!c || index == 0)
        return "auto";
    return std::to_string(c->red) + "," + std::to_string(c->green) + "," + std::to_string(c->blue);
}

/* Driven by the outside-writer end-to-end test: converts every <name>.rtf
   of the folder RTF_SOURCES_DIR names in Unicode mode, first without and,
   when that fails, with Ignore unknown RTF.  Writes <name>.itm (the item
   text with each quoted text replaced by its plain characters after
   striprtf, as UTF-8), <name>.runs (per quoted text, each run of
   characters with its bold flag and colour), <name>.fonts (the font
   table's faces) and <name>.status ("converted", or the lines of the
   failure and "converted with Ignore unknown RTF"). */
TEST(rtfsources, Cases)
{
    driverfolder folder("RTF_SOURCES_DIR");
    if (!folder.entered)
        GTEST_SKIP() << "run by the outside-writer end-to-end test";
    int savedunicode = unicodemode, savedignore = ignorertf;
    unicodemode = 1;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("*.rtf", &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    do {
        std::string base(found.cFileName);
        base.resize(base.size() - 4);
        diaglines diag;
        ignorertf = 0;
        std::string status;
        const char *parsed = rtfparsefile(found.cFileName);
        if (!parsed) {
            for (const std::string &line : diag.lines())
                if (line.find("not supported") != std::string::npos ||
                    line.find("Ignore unknown RTF") != std::string::npos)
                    status += line + "\n";
            ignorertf = 1;
            parsed = rtfparsefile(found.cFileName);
            status += parsed ? "converted with Ignore unknown RTF\n" : "failed\n";
        } else {
            status = "converted\n";
        }
        writefile(base + ".status", status);
        std::string text = parsed ? readfile(parsed) : "";
        std::string plain, runs;
        size_t from = 0;
        for (const std::string &quoted : quotedtexts(text)) {
            size_t at = text.find(quoted, from);
            plain += text.substr(from, at - from);
            std::vector<char> buf(quoted.begin(), quoted.end());
            buf.push_back(0);
            buf.push_back(0);
            std::vector<char> split = buf;
            striprtf(buf.data());
            plain += wideutf8((const WCHAR *)buf.data(), -1).c_str();
            /* The runs as frame drawing gets them, with their formatting. */
            freetbl(&segmentlist);
            splitsegments(split.data(), split.data() + quoted.size(), NULL);
            for (textsegment *s = segmentlist; s; s = s->next)
                if (s->text && s->length > 0)
                    runs += std::string(s->bold ? "bold " : "plain ") + colourtext(s->colour) +
                            " " + wideutf8((const WCHAR *)s->text, s->length / 2) + "\n";
            freetbl(&segmentlist);
            runs += "--\n";
            from = at + quoted.size();
        }
        plain += text.substr(from);
        writefile(base + ".itm", plain);
        writefile(base + ".runs", runs);
        std::string faces;
        for (fontnode *f = fonttable; f; f = f->next)
            if (f->face[0])
                faces += std::string(f->face) + "\n";
        writefile(base + ".fonts", faces);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    unicodemode = savedunicode;
    ignorertf = savedignore;
}
