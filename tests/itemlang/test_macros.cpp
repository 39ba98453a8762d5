/*
 * Macros: definitions in their keyword and switch forms against the value
 * kept or the exact message; expansion of item texts (plain, quoted with
 * RTF coding, Unicode) against the text that reaches item_buf; direct,
 * indirect and exponential self-reference stopped with a message; the
 * same-item warning; push and pop of counter values.
 */
#include "itemlang/macros.h"
#include "itemlang/counters.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <process.h>
#include <string>
#include <vector>
#include <stdlib.h>
#include <string.h>

// Checks macro definition, expansion and counter stacks against the one global job record, so
// tests share state unless the fixture resets it. SetUp gives the job an empty macro list, an item
// buffer and macrolock; tables whose rows must not see one another's macros repeat TearDown and
// SetUp. Definitions go into job.macrolist, expand then passes an item text through expandmacro
// into item_buf, and value reads the list back. Recorders for boxes and diagnostics lines have to
// exist before the call they watch. The last test adds two threads to check the locking of the
// list.
class macrotest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created here and deleted in TearDown, so a TearDown and SetUp pair inside a table leaves
        // exactly one live lock.
        InitializeCriticalSection(&macrolock);
        savedunicode = unicodemode;
        unicodemode = 0;
        syntaxcheck = 0;
        job.macrolist = NULL;
        job.macrowarningoff = 0;
        job.counterlist = NULL;
        job.methodofdisplay = 0;
        strcpy(job.subjectid, "S17");
        job.item_buf = (char *)malloc(ITEMBUFINITIAL);
        // Has to match the allocation above, as expansion compares against it when deciding to
        // grow item_buf.
        job.itembufsize = ITEMBUFINITIAL;
        job.itemcursor = job.item_buf;
        runningjob();
    }
    void TearDown() override
    {
        // Must come before DeleteCriticalSection, because freemacros enters macrolock.
        freemacros();
        freetbl(&job.counterlist);
        // Freed through the job and not through a saved pointer, since a long expansion can have
        // replaced the buffer.
        free(job.item_buf);
        job.item_buf = job.itemcursor = NULL;
        job.itemtext = job.itemtextend = job.itemreadpos = NULL;
        // Restoring here and saving again in SetUp carries the original mode through repeated
        // resets.
        unicodemode = savedunicode;
        syntaxcheck = 0;
        job.jobaborted = 0;
        setjobstatus(js_stopped);
        DeleteCriticalSection(&macrolock);
    }


    /* The item text as the next-item step copies it into item_buf: each
       character under macrolock, up to the text's first ';'.  "ERROR"
       after a failed expansion. */
    std::string expand(const std::string &text)
    {
        // The job's text pointers stay set after expand returns, so the bytes are kept in a member
        // and not in the caller's temporary string.
        source = text;
        job.itemtext = (char *)source.data();
        job.itemtextend = job.itemtext + source.size();
        job.itemreadpos = job.itemtext;
        job.itemcursor = job.item_buf;
        // Has to run before the first character: it clears the marks of used macros and the count
        // of macro text read, both of which are kept per item.
        startitemmacros();
        while (job.itemreadpos < job.itemtextend) {
            char c = *job.itemreadpos++;
            EnterCriticalSection(&macrolock);
            // Called for plain characters too, since it does the copying and drops tabs and line
            // ends. On a '~' it also moves itemreadpos past the macro's name, so the loop does not
            // see the name again.
            int n = expandmacro(c, 0, NULL);
            LeaveCriticalSection(&macrolock);
            if (n < 0)
                return "ERROR";
            // Tests the character read from the item text, not what was copied. A ';' inside a
            // value, as in q"a;b", therefore does not end the item.
            if (c == ';')
                break;
        }
        *job.itemcursor = 0;
        return std::string(job.item_buf, (size_t)(job.itemcursor - job.item_buf));
    }

    static std::string value(const char *name)
    {
        macronode *m = findmacro(name);
        // Tells a missing macro from one that exists with a null value; an empty value comes back
        // as an empty string.
        return !m ? "(none)" : m->value ? m->value : "(null)";
    }

    std::string source;
    int savedunicode;
};

struct definitioncase {
    const char *definition;
    // 0 when the text starts with the letter M, as in Mx"blue"; 1 when it starts at the name or at
    // SET or FXPSET.
    int command;
    // Lower case, whatever case the definition used; empty when the row has no name worth looking
    // up.
    const char *name;
    const char *value;      /* "(none)" when no macro is made */
    // The returned count is name length + value length + 2, or 0 on failure. x"red" gives 1 + 3 +
    // 2 = 6. It is not the length of the input: "set c = 3*4" has 11 characters but gives 1 + 2 +
    // 2 = 5.
    int count;
    const char *message;
};

TEST_F(macrotest, Definitions)
{
    // 39 letters between the periods is the longest name that can be defined; the 40 letters of
    // the next name are refused.
    static const char longname[] = ".abcdefghijklmnopqrstuvwxyzabcdefghijklm.";    /* 39 */
    static const char toolong[] = ".abcdefghijklmnopqrstuvwxyzabcdefghijklmn. v";  /* 40 */
    std::string longdef = std::string(longname) + " v";
    static const definitioncase cases[] = {
        {"x\"red\"", 1, "x", "red", 6, ""},
        {"x \"red\"", 1, "x", "\"red\"", 8, ""},
        {"X/up/", 1, "x", "up", 5, ""},
        {".greeting. Hello there", 1, ".greeting.", "Hello there", 23, ""},
        {".Mixed.|Case|", 1, ".mixed.", "Case", 13, ""},
        {"set c = 3*4", 1, "c", "12", 5, ""},
        {"SET c = c1", 1, "c", "7", 4, ""},
        {"fxpset 2 .p. = 1234", 1, ".p.", "12.34", 10, ""},
        {"fxpset 3 .t. = 5", 1, ".t.", "0.005", 10, ""},
        {"fxpset 0 .t. = 5", 1, ".t.", "5.0", 8, ""},
        {"FXPSET 2 .n. = -1234", 1, ".n.", "-12.34", 11, ""},
        {"set fxpset 2 .n. = -5", 1, ".n.", "-0.05", 10, ""},
        {"fxpset 9 .n. = -2147483648", 1, ".n.", "-2.147483648", 17, ""},
        {"x a\tb\rc", 1, "x", "abc", 6, ""},
        {"x", 1, "x", "", 3, ""},
        {"Mx\"blue\"", 0, "x", "blue", 7, ""},
        {"M.ab.'v'", 0, ".ab.", "v", 7, ""},
        /* The RTF escapes of quoted text do not close an apostrophe-delimited
           value (in Unicode mode every quoted character has one). */
        {".cue.'\"{+\\'00\"'", 1, ".cue.", "\"{+\\'00\"", 15, ""},
        {"x'\"caf\\'e9\"'", 1, "x", "\"caf\\'e9\"", 12, ""},
        {"Mx'\"a\\'00\\'e9\\'00\"'", 0, "x", "\"a\\'00\\'e9\\'00\"", 18, ""},
        {"x'a\\\\'", 1, "x", "a\\\\", 6, ""},
        {"x'C:\\'", 1, "x", "C:\\", 6, ""},
        {"fxpset 10 .n. = 5", 1, ".n.", "(none)", 0,
         "Invalid number of places in Macro FXPSET <fxpset 10 .n. = 5>, limit is 9"},
        {"fxpset -1 .n. = 5", 1, ".n.", "(none)", 0,
         "Invalid number of places in Macro FXPSET <fxpset -1 .n. = 5>, limit is 9"},
        {"set c 3", 1, "c", "(none)", 0, "Missing assignment operator in Macro SET <set c 3>"},
        {"x\"red", 1, "x", "(none)", 0, "MACRO DEFINITION ERROR"},
        {"", 1, "", "(none)", 0, "MACRO DEFINITION ERROR"},
        {".abc", 1, ".abc", "(none)", 0, "Macro name too long <.abc>, limit is 40"},
        {toolong, 1, "", "(none)", 0,
         "Macro name too long <.abcdefghijklmnopqrstuvwxyzabcdefghijklmn. v>, limit is 40"},
        {"set c = 1 +", 1, "c", "1", 4, "CALC: missing an operand"},
    };
    for (const definitioncase &c : cases) {
        SCOPED_TRACE(c.definition);
        // The fixture has already run SetUp, so the teardown comes first; otherwise the lock would
        // be initialized twice and the buffer lost.
        TearDown();
        SetUp();
        // Gives "SET c = c1" its 7. It has to follow SetUp, which empties the counter list.
        makecounter(1)->value = 7;
        boxrecorder r;
        // FXPSET takes a whole number and places the point: 1234 with 2 places is 12.34, 5 with 3
        // places is padded to 0.005, and 0 places still gives 5.0. The row with -2147483648 covers
        // a value whose negation does not fit an int. A CALC message does not prevent the
        // definition: "set c = 1 +" reports the operand and keeps 1.
        EXPECT_EQ(c.count, parsemacro(c.definition, c.command, 1, NULL));
        EXPECT_EQ(c.message, recordedtexts(r));
        if (*c.name) {
            EXPECT_EQ(c.value, value(c.name));
        }
    }
    boxrecorder r;
    // 39 letters and 2 periods of name, 1 character of value, and the 2 that are added to each
    // successful count.
    EXPECT_EQ(39 + 2 + 1 + 2, definemacro(longdef.c_str(), 1));
    EXPECT_EQ("v", value(longname));
    EXPECT_EQ("", recordedtexts(r));
}

TEST_F(macrotest, DefinitionsAreNamedUnderBranchDiagnostics)
{
    diaglines diag;
    job.methodofdisplay = md_branchdiagnostics;
    definemacro(".p. Hello", 1);
    // The blank after the name is the delimiter, so it does not show up between the angle
    // brackets.
    EXPECT_TRUE(diag.has("Macro .p. <Hello>"));
}

struct expansioncase {
    const char *text;
    // What expand returns; "ERROR" goes with a non-empty message.
    const char *expanded;
    const char *message;
};

TEST_F(macrotest, Expansion)
{
    // y refers to z before z exists, which works because a value is searched for macros when it is
    // used and not when it is defined. The two long names have 38 and 39 letters: both can be
    // defined, but a use can name only the shorter.
    static const char *const defined[] = {
        "x\"red\"",
        ".greeting. Hello there",
        "y/~z/",
        "z\"late\"",
        "q\"a;b\"",
        ".n.'ab'",
        ".abcdefghijklmnopqrstuvwxyzabcdefghijkl.'38'",
        ".abcdefghijklmnopqrstuvwxyzabcdefghijklm.'39'",
        "w'say \"~x\"'",
        "t\"~\"",
    };
    // An unknown single-letter name is put back in lower case, so ~U comes out as ~u. Inside
    // quotes, RTF codes between '~' and the name, or within the name, are dropped: "~.{\i n}."
    // finds .n. and gives "ab". A closing brace after the name stays in the text.
    static const expansioncase cases[] = {
        {"1 ~~;", "1 ~;", ""},
        {"1 ~s ~S;", "1 S17 S17;", ""},
        {"1 ~q ~Q ~u ~U;", "1 a;b a;b ~u ~u;", ""},
        {"1 ~x~.greeting.!;", "1 redHello there!;", ""},
        {"1 ~.GREETING.;", "1 Hello there;", ""},
        {"1 ~y;", "1 late;", ""},
        {"1 ~.nosuch. ;", "1 ~.nosuch. ;", ""},
        {"1\t2\r\n3;4", "123;", ""},
        {"1 ~.abcdefghijklmnopqrstuvwxyzabcdefghijkl.;", "1 38;", ""},
        {"1 ~.abcdefghijklmnopqrstuvwxyzabcdefghijklm.;", "ERROR",
         "Macro name too long limit is 40"},
        {"1 ~w;", "1 say \"red\";", ""},
        {"1 ~t;", "1 ~;", ""},
        {"1 \"~.{\\i n}.\";", "1 \"ab\";", ""},
        {"1 \"~{\\b0 x} ~\\{\";", "1 \"red} ~\\{\";", ""},
        {"1 \"~.a\";", "ERROR", "End of text segment while expanding macro"},
        {"1 ~", "ERROR", "READ ERROR (while expanding macro)"},
        {"1 ~.ab", "ERROR", "READ ERROR (while expanding macro)"},
        {"1 \"~.ab", "ERROR", "READ ERROR (while reading macro name)"},
    };
    for (const char *d : defined)
        ASSERT_GT(definemacro(d, 1), 0) << d;
    for (const expansioncase &c : cases) {
        SCOPED_TRACE(c.text);
        // A row that ends in a message stops the job, so the job is set running again for the next
        // row. The macros stay defined throughout.
        runningjob();
        boxrecorder r;
        EXPECT_EQ(c.expanded, expand(c.text));
        EXPECT_EQ(c.message, recordedtexts(r));
    }
    /* A macro defined as s hides the subject ID. */
    definemacro("s'own'", 1);
    // Comes after the table, whose ~s row expects the subject ID.
    EXPECT_EQ("1 own;", expand("1 ~s;"));
}

TEST_F(macrotest, UnicodeQuotedTexts)
{
    // Set before the definitions and undone by TearDown. A plain value gets \'00 after each
    // character when used inside quotes, a value that is RTF-coded already goes in unchanged, and
    // outside quotes ab stays ab.
    unicodemode = 1;
    definemacro(".n.'ab'", 1);
    definemacro("r|\\'e9t\\'e9|", 1);     /* RTF-coded already */
    static const expansioncase cases[] = {
        {"1 \"x\\'00~\\'00.\\'00n\\'00.\\'00y\\'00\";",
         "1 \"x\\'00a\\'00b\\'00y\\'00\";", ""},
        {"1 \"~\\'00~\\'00\";", "1 \"~\\'00\";", ""},
        {"1 \"~\\'00q\\'00\";", "1 \"~\\'00q\\'00\";", ""},
        {"1 \"~\\'00r\\'00\";", "1 \"\\'e9t\\'e9\";", ""},
        {"1 ~.n.;", "1 ab;", ""},
        {"1 \"~\\'00s\\'00\";", "1 \"S\\'001\\'007\\'00\";", ""},
    };
    for (const expansioncase &c : cases) {
        SCOPED_TRACE(c.text);
        runningjob();
        boxrecorder r;
        EXPECT_EQ(c.expanded, expand(c.text));
        EXPECT_EQ(c.message, recordedtexts(r));
    }
}

TEST_F(macrotest, SelfReferenceStops)
{
    struct loopcase {
        std::vector<std::string> definitions;
        std::string message;
    };
    /* (long values: what reaches item_buf is nearly all the macro text
       read, so item_buf's limit comes before the limit of text read) */
    std::vector<std::string> exponential;
    // 1024 bytes doubled 24 times would be 2^34 bytes, far past the limit of 2^24, while the
    // nesting of 25 levels stays under 64.
    exponential.push_back(".m0.'" + std::string(1024, 'x') + "'");
    for (int i = 1; i <= 24; i++)
        exponential.push_back(".m" + std::to_string(i) + ".'~.m" + std::to_string(i - 1) +
                              ".~.m" + std::to_string(i - 1) + ".'");
    std::vector<std::string> chain;
    // Used from .m0., the macros .m0. to .m63. fill 64 levels, so .m64. is the one named in the
    // message.
    for (int i = 0; i < 70; i++)
        chain.push_back(".m" + std::to_string(i) + ".'~.m" + std::to_string(i + 1) + ".'");
    // In the second case x is level 1, a takes the even levels and b the odd ones from 3 on, so
    // level 65 is b.
    std::vector<loopcase> cases = {
        {{"x'a~xb'"}, "Macro x nested more than 64 levels deep (a macro that uses itself?)"},
        {{"a'~b'", "b'~a'", "x'~a'"},
         "Macro b nested more than 64 levels deep (a macro that uses itself?)"},
        {chain, "Macro .m64. nested more than 64 levels deep (a macro that uses itself?)"},
        {exponential, "Item longer than 16777216 bytes after macro expansion"},
    };
    // Runs parallel to cases: the item that starts each loop.
    const char *uses[] = {"~x", "~x", "~.m0.", "~.m24."};
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].message);
        TearDown();
        SetUp();
        for (const std::string &d : cases[i].definitions)
            ASSERT_GT(definemacro(d.c_str(), 1), 0) << d;
        boxrecorder r;
        EXPECT_EQ("ERROR", expand(std::string("1 ") + uses[i] + ";"));
        EXPECT_EQ(cases[i].message, recordedtexts(r));
        EXPECT_LE(job.itembufsize, ITEMBUFLIMIT);
    }
    /* 64 levels still expand. */
    TearDown();
    SetUp();
    std::vector<std::string> fits;
    // .m0. to .m62. each use the next and .m63. holds the text: exactly 64 levels.
    for (int i = 0; i < 63; i++)
        ASSERT_GT(definemacro((".m" + std::to_string(i) + ".'~.m" + std::to_string(i + 1) + ".'")
                                  .c_str(),
                              1),
                  0);
    definemacro(".m63.'end'", 1);
    EXPECT_EQ("1 end;", expand("1 ~.m0.;"));
}

/* 2026-12-18: 36 macros, each two uses of the next and the last empty,
   kept the expander busy for 2^36 references while item_buf stayed
   empty.  The macro text read for one item is bounded. */
TEST_F(macrotest, TheMacroTextReadForAnItemIsBounded)
{
    // The chain is 36 levels deep and yields no text, so neither the nesting limit nor the limit
    // on item_buf can stop it; only the count of macro text read does.
    for (int i = 1; i <= 35; i++) {
        std::string next = "~.m" + std::to_string(i + 1) + ".";
        ASSERT_GT(definemacro((".m" + std::to_string(i) + ". " + next + next).c_str(), 1), 0);
    }
    ASSERT_GT(definemacro(".m36.", 1), 0);
    boxrecorder r;
    EXPECT_EQ("ERROR", expand("2 ~.m1. \"b\";"));
    EXPECT_EQ("Macro expansion of the item reads more than 20971520 bytes (macros that use "
              "each other many times?)",
              recordedtexts(r));
    /* The count starts again with each item: the next one that reads
       little expands. */
    runningjob();
    boxrecorder again;
    // .m35. reads two uses of the empty .m36., 12 bytes, and adds nothing to the item.
    EXPECT_EQ("3 \"c\";", expand("3 ~.m35.\"c\";"));
    EXPECT_EQ("", recordedtexts(again));
}

TEST_F(macrotest, TheSameItemWarning)
{
    definemacro("x'a'", 1);
    {
        diaglines diag;
        // The use has to come before the definition, since expanding is what marks x as used.
        expand("1 ~x;");
        EXPECT_GT(definemacro("x'b'", 1), 0);
        EXPECT_TRUE(diag.has("Warning, use of macro x and manipulation of it in the same item"));
        EXPECT_EQ("b", value("x"));
    }
    /* A new item starts unused: no warning. */
    {
        diaglines diag;
        expand("2 ;");
        definemacro("x'c'", 1);
        EXPECT_TRUE(diag.lines().empty());
    }
    /* Without the check (the program's own macros) nothing is said. */
    {
        diaglines diag;
        expand("3 ~x;");
        // The last argument 0 turns the check off; definemacro leaves it on.
        EXPECT_GT(setmacro("x'd'", 1, 0), 0);
        EXPECT_TRUE(diag.lines().empty());
    }
    /* A syntax check asks: stopping keeps the value and ends the check;
       going on changes it and asks no more. */
    syntaxcheck = 1;
    const std::string question =
        "Use of macro x and manipulation of it in the same item.\n\nThis is a really bad idea as "
        "the use will be expanded before it's manipulation will change it -- which is OK if you "
        "intended it but that's not the case a lot of the time.\n\nIf you really know what "
        "you're doing use <macro yikwid>\n\nContinue the syntax check?";
    {
        // Answering No makes the definition return 0, keeps the d stored by setmacro and finishes
        // the job.
        boxrecorder r(IDNO);
        expand("4 ~x;");
        EXPECT_EQ(0, definemacro("x'e'", 1));
        EXPECT_EQ(question, recordedtexts(r));
        EXPECT_EQ("d", value("x"));
        EXPECT_EQ(js_finished, job.jobstatus);
    }
    runningjob();
    {
        boxrecorder r(IDYES);
        expand("5 ~x;");
        EXPECT_GT(definemacro("x'f'", 1), 0);
        EXPECT_GT(definemacro("x'g'", 1), 0);
        // Two definitions but one question: the first Yes sets macrowarningoff.
        EXPECT_EQ(question, recordedtexts(r));
        EXPECT_EQ("g", value("x"));
        EXPECT_EQ(1, job.macrowarningoff);
    }
}

TEST_F(macrotest, PushAndPop)
{
    makecounter(1)->value = 5;
    makecounter(2)->value = 0;
    char name[41] = "depth";
    makenamedcounter(name)->value = 200;
    definemacro(".stack.''", 1);
    boxrecorder r;
    // The first argument is 0 to push and 1 to pop. The macro's value is the stack, one byte per
    // entry with the newest in front.
    macropushpop(0, ".stack., c1");
    macropushpop(0, ".STACK. , counter.depth.");
    macropushpop(1, ".stack., 2");
    // The last pushed comes off first, and 200 - 256 = -56.
    EXPECT_EQ(-56, findcounter(2)->value);       /* 200's low byte, signed */
    macropushpop(1, ".stack., counter2");
    EXPECT_EQ(5, findcounter(2)->value);
    macropushpop(1, ".stack., c2");
    EXPECT_EQ(0, findcounter(2)->value);         /* empty */
    EXPECT_EQ("", recordedtexts(r));

    /* A pushed 0 ends the text: what lies under it is lost. */
    makecounter(3)->value = 256;
    macropushpop(0, ".stack., c1");
    macropushpop(0, ".stack., c3");
    macropushpop(1, ".stack., c2");
    EXPECT_EQ(0, findcounter(2)->value);
    macropushpop(1, ".stack., c2");
    EXPECT_EQ(0, findcounter(2)->value);

    struct failcase {
        int pop;
        const char *text, *message;
    };
    static const failcase fails[] = {
        {0, ".stack.", "Invalid macro push parameters <macro push .stack.>"},
        {1, ".nosuch., c1", "Undefined macro .nosuch. in macro pop operation <macro pop .nosuch., c1>"},
        {1, ".stack., c9", "Use of uninitialized counter 9, <set> must be used first"},
        {0, ".stack., c.none.", "Use of uninitialized counter .none.\n<set> must be used first"},
    };
    for (const failcase &f : fails) {
        SCOPED_TRACE(f.text);
        runningjob();
        boxrecorder fr;
        macropushpop(f.pop, f.text);
        EXPECT_EQ(f.message, recordedtexts(fr));
    }
}

TEST_F(macrotest, PushAndPopUnderBranchDiagnostics)
{
    diaglines diag;
    job.methodofdisplay = md_branchdiagnostics;
    makecounter(1)->value = 65;
    definemacro("k'B'", 1);
    macropushpop(0, "k, c1");
    // 65 is the letter A, placed in front of the B already there.
    EXPECT_TRUE(diag.has("Macro k <AB>, counter 1 is 65"));
}

/* 2026-12-18: freemacros emptied the list without macrolock while the
   tcpip thread could be storing a reply into it. */
static HANDLE lockheld, lockrelease;

static unsigned __stdcall holdmacrolock(void *)
{
    EnterCriticalSection(&macrolock);
    SetEvent(lockheld);
    // The wait is bounded, so this thread ends and frees the lock even if the test stops before
    // setting lockrelease.
    WaitForSingleObject(lockrelease, 10000);
    LeaveCriticalSection(&macrolock);
    return 0;
}

static unsigned __stdcall callfreemacros(void *)
{
    // Runs on its own thread because the test thread has to time how long the call stays blocked.
    freemacros();
    return 0;
}

TEST_F(macrotest, FreeingTakesTheLock)
{
    ASSERT_GT(definemacro("x red", 1), 0);
    lockheld = CreateEventA(NULL, TRUE, FALSE, NULL);
    lockrelease = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE holder = (HANDLE)_beginthreadex(NULL, 0, holdmacrolock, NULL, 0, NULL);
    // Makes sure the lock is really held before the freeing thread starts; otherwise freemacros
    // could get in first.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lockheld, 5000));
    HANDLE freer = (HANDLE)_beginthreadex(NULL, 0, callfreemacros, NULL, 0, NULL);
    // The timeout is the expected result: after 200 ms the call is still waiting for macrolock.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(freer, 200))
        << "the list was freed while another thread held macrolock";
    EXPECT_TRUE(job.macrolist != NULL);
    SetEvent(lockrelease);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(freer, 5000));
    // Both threads have to be finished before TearDown deletes macrolock.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder, 5000));
    EXPECT_TRUE(job.macrolist == NULL);
    CloseHandle(freer);
    CloseHandle(holder);
    CloseHandle(lockheld);
    CloseHandle(lockrelease);
}
