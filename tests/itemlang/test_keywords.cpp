/*
 * The keyword table against the list it was written from, the lexer's
 * cases (names, arguments, quotes, buffer growth, numbers, the end of the
 * text) and the start-up self-check on the table and on broken copies.
 */
#include "itemlang/keywords.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stddef.h>
#include <string.h>
#include <sstream>
#include <string>
#include <vector>

/* Every code's spellings in table order, name first: the reference the
   table is compared with, typed from the keyword list, not from the table. */
static const char *const reference[KEYWORDCODES] = {
    /*   0 */ "SCRAMBLE S",
    /*   1 */ "GROUPING G",
    /*   2 */ "SCRAMBLESEED SS",
    /*   3 */ "QEBIIRESPONSES QEBII A QEB",
    /*   4 */ "ZILLIONRESPONSES ZILLION Z ZIL",
    /*   5 */ "VIDEOMODE VM",
    /*   6 */ "WRITINGCOLOR W WC",
    /*   7 */ "NUMBEROFITEMS N NOI",
    /*   8 */ "METHODOFDISPLAY MDSP MOD",
    /*   9 */ "EXTENDEDPARAMETERS EP",
    /*  10 */ "ENDOFPARAMETERS EOP /EP",
    /*  11 */ "METHODOFINPUT MOI MIP",
    /*  12 */ "DELAY D",
    /*  13 */ "FRAMEDURATION FD %",
    /*  14 */ "TIMEOUT T",
    /*  15 */ "CLOCKUNITS CU",
    /*  16 */ "NOFEEDBACK NFB",
    /*  17 */ "CORRECTFEEDBACKONLY CFBO",
    /*  18 */ "WRONGFEEDBACKONLY WFBO",
    /*  19 */ "CONTINUOUSRUN CR",
    /*  20 */ "RESPONSECONTINGENT RC",
    /*  21 */ "ACOUSTICCONTROL AC",
    /*  22 */ "REQUESTSCHEDULED RS",
    /*  23 */ "NOFEEDBACKTIME NFBT",
    /*  24 */ "DOUBLETAPEPULSE DBTP",
    /*  25 */ "NOTIMELIMIT NTL",
    /*  26 */ "NAMINGTASKNEGATION NTN",
    /*  27 */ "ZILLIONENTERKEY ZEK ZILLIONTYPEDRESPONSES ZTR",
    /*  28 */ "ZILLIONONERESPONSE ZOR",
    /*  29 */ "RTFCOLOROVERRIDE RCO",
    /*  30 */ "PROOFQUALITYFONTS PQF",
    /*  31 */ "REQUEST REQ",
    /*  32 */ "NEGATIVERESPONSE NEG",
    /*  33 */ "POSITIVERESPONSE POS",
    /*  34 */ "TAPEPULSE TAPE",
    /*  35 */ "VOICEKEY VOX",
    /*  36 */ "MACRODEFINITION MD MACRO",
    /*  37 */ "XPOSITION X",
    /*  38 */ "YPOSITION Y",
    /*  39 */ "GRAPHIC GR BMP",
    /*  40 */ "RTCORRECTION RTC",
    /*  41 */ "NOERASE NE",
    /*  42 */ "TEXTROW @ TR LINE LN",
    /*  43 */ "PROGRESSIVEX P PX",
    /*  44 */ "BRANCH BU",
    /*  45 */ "BRANCHIFCORRECT BIC",
    /*  46 */ "BRANCHIFWRONG BIW",
    /*  47 */ "BRANCHIFNORESPONSE BINR",
    /*  48 */ "AGAINWHEN ANIMATE AW AN",
    /*  49 */ "OUTPUT O OP",
    /*  50 */ "CRPOSITIVE CRP",
    /*  51 */ "CRNEGATIVE CRN",
    /*  52 */ "CRNORESPONSE CRNR",
    /*  53 */ "CRANYRESPONSE CRAR",
    /*  54 */ "REM !",
    /*  55 */ "BELL B",
    /*  56 */ "CONTINUE C",
    /*  57 */ "CLOCKON CO *",
    /*  58 */ "LASTFRAME L LF END",
    /*  59 */ "FEEDBACK FB",
    /*  60 */ "CORRECTFEEDBACK CFB",
    /*  61 */ "WRONGFEEDBACK WFB",
    /*  62 */ "TOOLONGFEEDBACK TLFB",
    /*  63 */ "SOUND SF WAV",
    /*  64 */ "BACKGROUNDCOLOR BGC BC",
    /*  65 */ "FONTMULTIPLIERS FM",
    /*  66 */ "ERASEALL E EA",
    /*  67 */ "DEFAULTBACKGROUNDCOLOR DBGC DBC",
    /*  68 */ "DEFAULTWRITINGCOLOR DW DWC",
    /*  69 */ "DEFAULTFONTMULTIPLIERS DFM",
    /*  70 */ "DEFAULTFONT DF",
    /*  71 */ "DEFAULTFONTSIZE DFS",
    /*  72 */ "DEFAULTFRAMEDURATION DFD",
    /*  73 */ "INPUTDEVICE ID",
    /*  74 */ "MAPREQUEST MR",
    /*  75 */ "MAPNEGATIVERESPONSE MNR",
    /*  76 */ "MAPPOSITIVERESPONSE MPR",
    /*  77 */ "MAPTAPEPULSE MTP",
    /*  78 */ "MAPVOICEKEY MVK",
    /*  79 */ "UNMAPREQUEST UMR",
    /*  80 */ "UNMAPNEGATIVERESPONSE UMNR",
    /*  81 */ "UNMAPPOSITIVERESPONSE UMPR",
    /*  82 */ "UNMAPTAPEPULSE UMTP",
    /*  83 */ "UNMAPVOICEKEY UMVK",
    /*  84 */ "UNMAPBUTTON UMB",
    /*  85 */ "VALIDATEZILLIONKEY VZK",
    /*  86 */ "INVALIDATEZILLIONKEY IZK",
    /*  87 */ "ZILLIONENTERKEYNAME ZEKN",
    /*  88 */ "BRANCHIFERRORRATEGT BIERGT",
    /*  89 */ "BRANCHIFERRORRATELT BIERLT",
    /*  90 */ "SETVISUALPROBE SVP",
    /*  91 */ "FEEDBACKDURATION FBD",
    /*  92 */ "FEEDBACKLINE FBL",
    /*  93 */ "COLORKEY CK TRANSPARENTBG TBG",
    /*  94 */ "TESTMODE",
    /*  95 */ "SETSTARTCUE SSC",
    /*  96 */ "SETENDCUE SEC",
    /*  97 */ "SAFEMODE",
    /*  98 */ "ALPHASOURCE AS",
    /*  99 */ "ALPHABLEND AB",
    /* 100 */ "DIGITALVIDEO DV",
    /* 101 */ "PLAYDVFROM PDVF PLAYSAFROM PSAF",
    /* 102 */ "PLAYDVTO PDVT PLAYSATO PSAT",
    /* 103 */ "DVCLOCKON DVCO DV*",
    /* 104 */ "DVFRAMEDURATION DVFD DV%",
    /* 105 */ "MSFRAMEDURATION MSFD MS% %MS",
    /* 106 */ "BINARYRESPONSES DTP",
    /* 107 */ "BMPMULTIPLIERS BM",
    /* 108 */ "DEFAULTBMPMULTIPLIERS DBM",
    /* 109 */ "MULTIWAYBRANCH MWB",
    /* 110 */ "NONTNPROMPT NNTNP",
    /* 111 */ "CLEARFEEDBACK CLFB",
    /* 112 */ "TIMECRITICALFRAME TIMECRITICALFRAMES TCF",
    /* 113 */ "PAN",
    /* 114 */ "VOLUME VOL",
    /* 115 */ "XY",
    /* 116 */ "STREAMINGAUDIO SA",
    /* 117 */ "OVERSIZE OS",
    /* 118 */ "ONLYCLEARBEHIND OCB",
    /* 119 */ "FBONLYCLEARBEHIND FBOCB",
    /* 120 */ "RECORDCLOCKONTIME RCOT",
    /* 121 */ "DVOXBEEPSPEC",
    /* 122 */ "VISUALLYSIGNALEXPERIMENTER VSE",
    /* 123 */ "ACOUSTICALLYSIGNALEXPERIMENTER ASE",
    /* 124 */ "BRANCHIFRANDOMNUMBERLT BIRNLT",
    /* 125 */ "MULTISCRAMBLEG MSG MULTISCRAMBLEGROUP",
    /* 126 */ "MULTISCRAMBLES MSS MULTISCRAMBLESCRAMBLE",
    /* 127 */ "MULTISCRAMBLEI MSI MULTISCRAMBLESCRAMBLESEED MSSS",
    /* 128 */ "MULTISCRAMBLEDOLLARS MS#",
    /* 129 */ "MULTISCRAMBLEBACKSLASH MSB MS\\",
    /* 130 */ "OUTPUTHEX OX",
    /* 131 */ "BRANCHDIAGNOSTICS BRDIAGS",
    /* 132 */ "SETCOUNTER SET",
    /* 133 */ "DECREMENTCOUNTER DEC",
    /* 134 */ "BRANCHIFERRORRATELE BIERLE",
    /* 135 */ "EMITCOUNTER EMIT",
    /* 136 */ "INCREMENTCOUNTER INC",
    /* 137 */ "DECREMENTIFCORRECT DECIC",
    /* 138 */ "DECREMENTIFNORESPONSE DECINR",
    /* 139 */ "DECREMENTIFWRONG DECIW",
    /* 140 */ "INCREMENTIFCORRECT INCIC",
    /* 141 */ "INCREMENTIFNORESPONSE INCINR",
    /* 142 */ "INCREMENTIFWRONG INCIW",
    /* 143 */ "COUNTERFRAMEDURATION CTRFD CTR% %CTR",
    /* 144 */ "INDEXEDBRANCH IB",
    /* 145 */ "BRANCHIFCOUNTERLE BICLE",
    /* 146 */ "BRANCHIFCOUNTERGT BICGT",
    /* 147 */ "BRANCHIFRANDOMNUMBERLE BIRNLE",
    /* 148 */ "DEFAULTPANNING DEFPAN",
    /* 149 */ "RETURN RET",
    /* 150 */ "CALL",
    /* 151 */ "CALLIFCOUNTERLE CICLE",
    /* 152 */ "CALLIFCOUNTERGT CICGT",
    /* 153 */ "CALLIFCORRECT CIC",
    /* 154 */ "CALLIFERRORRATEGT CIERGT",
    /* 155 */ "CALLIFERRORRATELE CIERLE",
    /* 156 */ "CALLIFNORESPONSE CINR",
    /* 157 */ "CALLIFRANDOMNUMBERLE CIRNLE",
    /* 158 */ "CALLIFWRONG CIW",
    /* 159 */ "INDEXEDCALL IC",
    /* 160 */ "MULTIWAYCALL MWC",
    /* 161 */ "JPEG JPG",
    /* 162 */ "FEEDBACKPRECISION FBP",
    /* 163 */ "OUTPUTFILEPRECISION OFP",
    /* 164 */ "CONTINUEPROGRESSIVEX CP CPX",
    /* 165 */ "VARIABLEGROUPING VG",
    /* 166 */ "MULTISCRAMBLEVARIABLEGROUP MULTISCRAMBLEVG MSVG",
    /* 167 */ "MEDIALIFE ML",
    /* 168 */ "SKIPDISPLAY SD",
    /* 169 */ "MINIMUMSLEEP MINSLEEP",
    /* 170 */ "XYJUSTIFICATION",
    /* 171 */ "ABORTITEMKEYNAME AIKN",
    /* 172 */ "INVERTOUTPUT IO",
    /* 173 */ "REVERTOUTPUTHEX ROX",
    /* 174 */ "REVERTOUTPUT RO",
    /* 175 */ "CALLIF CI",
    /* 176 */ "BRANCHIF BI",
    /* 177 */ "LOOKINGTIME LT",
    /* 178 */ "APPENDCOUNTER APC",
    /* 179 */ "CHAIN",
    /* 180 */ "SAVECOUNTERS",
    /* 181 */ "RESTORECOUNTERS LOADCOUNTERS",
    /* 182 */ "RANDOMIZE",
    /* 183 */ "2DINPUTDEVICE 2DID",
    /* 184 */ "BACKGROUNDSOUND BGSOUND",
    /* 185 */ "MERROW MRW",
    /* 186 */ "BB2MR",
    /* 187 */ "SPRINTF",
    /* 188 */ "CONTINUECLOCKON CCO",
    /* 189 */ "ABORTITEMEXPRESSION AIE",
    /* 190 */ "SUPPRESSAUDIOCAPTURE SAC",
    /* 191 */ "ABORTDQPURGE ADQP",
    /* 192 */ "INSTRUCTION INST",
    /* 193 */ "CALLSTACK",
    /* 194 */ "PROSE",
    /* 195 */ "MSDELAY MSD",
    /* 196 */ "MSCOUNTERFRAMEDURATION MSCTRFD",
    /* 197 */ "MSDEFAULTFRAMEDURATION MSDFD",
    /* 198 */ "SETBUTTONRECT SBR",
    /* 199 */ "SEND",
    /* 200 */ "STORECOORDS SC",
    /* 201 */ "EXPIREIF",
};

// Splits each reference line at white space, so row 6, "WRITINGCOLOR W WC", becomes
// {"WRITINGCOLOR", "W", "WC"}. The index of a row is its code and the first word is the code's
// full name, which the tests below rely on. The array needs an entry for each code: a forgotten
// one at the end would be a null pointer, from which no string can be built.
static std::vector<std::vector<std::string>> referencerows(void)
{
    std::vector<std::vector<std::string>> rows;
    for (const char *line : reference) {
        std::istringstream words(line);
        std::vector<std::string> spellings;
        std::string w;
        while (words >> w)
            spellings.push_back(w);
        rows.push_back(spellings);
    }
    return rows;
}

// Folds ASCII letters by hand, so the result does not depend on the locale. Digits and signs pass
// through unchanged: "/EP" becomes "/ep" and "2DID" becomes "2did". The parameter is a copy, so
// the caller's string keeps its case.
static std::string lowercase(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

/* The diagnostics lines written while it lives, with Unicode mode off. */
struct diagcapture : diaglines {
    // The mode found at construction, put back by the destructor. Because of this a capture can be
    // nested in any test without changing the setting for the tests that run after it.
    int savedunicode;
    diagcapture() : savedunicode(unicodemode) { unicodemode = 0; }
    ~diagcapture() { unicodemode = savedunicode; }
};

/* One call of the lexer over text, bounded by the zero (end one past it)
   or by an offset into the text. */
struct lexresult {
    // Code returned by the lexer, negative when the read failed. The argument is then left empty,
    // and number and valid are not worth looking at.
    int code;
    std::string argument;
    int number, valid;
    // Distance from the start of the text to where the lexer left the cursor. It is recorded for
    // failures too, since the tests also fix where a failed read stops.
    long consumed;
    std::vector<std::string> diag;
};

// Stands for "end one past the terminating zero". It has to be negative because 0 is a real bound,
// used by the case where the cursor already is at the end.
static const long pastzero = -1;

// Runs the lexer once and copies what it produced into a result that stays valid after later
// calls. The argument is copied into a string for that reason: the pointer handed back leads to
// storage the lexer manages itself, and a test may call lex again before it compares.
static lexresult lex(const std::string &text, long endoffset = pastzero, int quiet = 0)
{
    diagcapture capture;
    const char *start = text.c_str();
    const char *cursor = start;
    // The extra 1 puts the terminating zero inside the bounds, so the lexer can read it and treat
    // it as a closing bracket. For "<fd 10" the size is 6 and the end is at offset 7. With an
    // explicit offset the zero usually lies out of reach and the read runs into the end instead.
    const char *end = start + (endoffset == pastzero ? (long)text.size() + 1 : endoffset);
    char *argument = NULL;
    lexresult r;
    // A value that no case expects. Cases without a number expect 0 and 0, so a successful read
    // that forgot to fill these two would show as a mismatch.
    r.number = r.valid = -99;
    r.code = parsekeyword(quiet, &cursor, end, &argument, &r.number, &r.valid);
    // The argument is looked at only after a successful read; on failure nothing here relies on
    // what the pointer holds.
    if (r.code >= 0 && argument)
        r.argument = argument;
    r.consumed = (long)(cursor - start);
    r.diag = capture.lines();
    return r;
}

// Compares table and reference in both directions. The row count catches rows added or lost, and
// grouping the rows by code catches a wrong code, a wrong spelling or a wrong order of spellings
// within one code.
TEST(keywords, tablematchesthelist)
{
    std::vector<std::vector<std::string>> ref = referencerows();
    size_t total = 0;
    for (auto &spellings : ref)
        total += spellings.size();
    EXPECT_EQ((size_t)KEYWORDROWS, total);

    std::vector<std::vector<std::string>> table(KEYWORDCODES);
    int n = 0;
    // Walks up to the row with the null spelling, not to KEYWORDROWS, so that the terminator
    // itself is tested: n must come out equal to the constant, and the row found there must carry
    // kw_none.
    for (; keywords[n].spelling; n++) {
        // These two must be assertions that leave the test, because the code is used as an index
        // into the vector just below.
        ASSERT_GE(keywords[n].code, 0) << "row " << n;
        ASSERT_LT(keywords[n].code, KEYWORDCODES) << "row " << n;
        table[(size_t)keywords[n].code].push_back(keywords[n].spelling);
    }
    EXPECT_EQ(KEYWORDROWS, n);
    EXPECT_EQ(kw_none, keywords[n].code);
    for (int code = 0; code < KEYWORDCODES; code++) {
        // The table lists codes from the highest down, but within a code the spellings keep their
        // order, name first. Appending them in table order therefore gives the same vector as the
        // reference row.
        EXPECT_EQ(ref[(size_t)code], table[(size_t)code]) << "code " << code;
        EXPECT_EQ(ref[(size_t)code][0], keywordname(code)) << "code " << code;
    }
}

// Checks both ends of the order: codes 201, 200, 199 and 198 open the table, each name ahead of
// its alias, and the last row before the terminator is S, the alias of code 0.
TEST(keywords, newestcodescomefirst)
{
    const char *first[] = {"EXPIREIF", "STORECOORDS", "SC", "SEND", "SETBUTTONRECT", "SBR"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(first[i], keywords[i].spelling);
    EXPECT_STREQ("S", keywords[KEYWORDROWS - 1].spelling);
}

/* Every spelling, upper and lower case, reads back as its own code. */
TEST(keywords, everyspellingreadsasitscode)
{
    std::vector<std::vector<std::string>> ref = referencerows();
    diagcapture capture;
    for (int code = 0; code < KEYWORDCODES; code++)
        for (const std::string &spelling : ref[(size_t)code])
            for (const std::string &name : {spelling, lowercase(spelling)}) {
                // The text has to be a named string, since the cursor and the end passed below
                // point into it during the call.
                std::string text = "<" + name + " arg>";
                const char *cursor = text.c_str();
                char *argument = NULL;
                // Number and valid are passed as null, which the lexer accepts. The end is again
                // one past the terminating zero.
                EXPECT_EQ(code, parsekeyword(0, &cursor, cursor + text.size() + 1, &argument,
                                             NULL, NULL)) << name;
                EXPECT_STREQ("arg", argument) << name;
            }
    EXPECT_TRUE(capture.lines().empty());
}

// Code 201 is the last one in the table, so 202 and -1 are the nearest values outside it. The two
// int limits check that the lookup handles far-off codes without using them as an index.
TEST(keywords, names)
{
    struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "SCRAMBLE"}, {54, "REM"},      {57, "CLOCKON"},  {183, "2DINPUTDEVICE"},
        {185, "MERROW"}, {201, "EXPIREIF"}, {-1, "Unknown"}, {202, "Unknown"},
        {INT_MIN, "Unknown"}, {INT_MAX, "Unknown"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(c.name, keywordname(c.code)) << c.code;
}

struct lexcase {
    const char *what;
    const char *text;
    // An offset just past the closing bracket still counts as cut off. In "<fd 10>" the bracket is
    // at offset 6, and with end 7 the read fails with all 7 characters consumed, while end 8,
    // which takes in the zero, succeeds.
    long end;                   /* pastzero, or an offset into text */
    int code;
    // Null in the cases that expect a failure, where it is never compared.
    const char *argument;
    int number, valid;
    long consumed;
    const char *diag;           /* the one diagnostics line, or null */
};

// Unlike the other two messages, this one quotes nothing of the text read so far, so one constant
// serves all the cut-off cases.
static const char endofinput[] = "End of input reached parsing keyword";

// The consumed counts show where the cursor stops. A closing bracket is consumed: 7 for "<fd 10>",
// with "rest" left for the caller. A semicolon is not: "<fd 10; x>" stops at 6, and quotes do not
// protect it as they do a bracket. An unknown name stops after the blanks that follow it: "<nosuch
// 5>" gives 7 + 2 = 9. A zero that closes the keyword is not consumed either, so "<fd 10" gives 6.
// Numbers are read from the front of the argument, so "12abc" yields 12, while a value outside int
// yields 0 and not valid.
static const lexcase lexcases[] = {
    {"number", "<fd 10>", pastzero, 13, "10", 10, 1, 7, NULL},
    {"rest left", "<fd 10>rest", pastzero, 13, "10", 10, 1, 7, NULL},
    {"counter", "<set c333 = 0>", pastzero, 132, "c333 = 0", 0, 0, 14, NULL},
    {"number then text", "<bi 3, lastrt .EQ. 77>", pastzero, 176, "3, lastrt .EQ. 77", 3, 1, 22,
     NULL},
    {"comment", "<! detect diagnostic branching>", pastzero, 54, "detect diagnostic branching", 0,
     0, 31, NULL},
    {"REM prefix", "<REMOVE this one>", pastzero, 54, "this one", 0, 0, 17, NULL},
    {"REM prefix lower", "<remark>", pastzero, 54, "", 0, 0, 8, NULL},
    {"two brackets", "<< clockon>", pastzero, 57, "", 0, 0, 11, NULL},
    {"leading white space", "\r\n\t <ClOcKoN>", pastzero, 57, "", 0, 0, 13, NULL},
    {"trailing blanks kept", "<FrameDuration\t 5 \t>", pastzero, 13, "5 \t", 5, 1, 20, NULL},
    {"name ends at line feed", "<fd\n10>", pastzero, 13, "10", 10, 1, 7, NULL},
    {"name ends at quote", "<send\"x\">", pastzero, 199, "\"x\"", 0, 0, 9, NULL},
    {"argument case kept", "<send AbC>", pastzero, 199, "AbC", 0, 0, 10, NULL},
    {"quoted >", "<send \"a>b\" tail>", pastzero, 199, "\"a>b\" tail", 0, 0, 17, NULL},
    {"quote closes", "<send \"a\">b>", pastzero, 199, "\"a\"", 0, 0, 10, NULL},
    {"quoted ;", "<send \"a;b\">", pastzero, -1, NULL, 0, 0, 8,
     "Keyword missing closing > <\"a>"},
    {"unquoted ;", "<fd 10; x>", pastzero, -1, NULL, 0, 0, 6, "Keyword missing closing > <10>"},
    {"empty name", "<>", pastzero, -1, NULL, 0, 0, 1, "Unknown keyword <>"},
    {"empty name before quote", "<\"x\">", pastzero, -1, NULL, 0, 0, 1, "Unknown keyword <>"},
    {"unknown", "<nosuch  5>", pastzero, -1, NULL, 0, 0, 9, "Unknown keyword <NOSUCH>"},
    {"alias needs whole name", "<fdx 5>", pastzero, -1, NULL, 0, 0, 5, "Unknown keyword <FDX>"},
    {"only brackets", "<<<", pastzero, -1, NULL, 0, 0, 3, "Unknown keyword <>"},
    {"zero closes", "<fd 10", pastzero, 13, "10", 10, 1, 6, NULL},
    {"zero after name", "<clockon", pastzero, 57, "", 0, 0, 8, NULL},
    {"end at the closing bracket", "<fd 10>", 7, -1, NULL, 0, 0, 7, endofinput},
    {"end in the argument", "<fd 10>", 5, -1, NULL, 0, 0, 5, endofinput},
    {"end in the name", "<fd 10>", 3, -1, NULL, 0, 0, 3, endofinput},
    {"end after the name", "<fd   10>", 5, -1, NULL, 0, 0, 5, endofinput},
    {"end in the brackets", "<<<fd>", 2, -1, NULL, 0, 0, 2, endofinput},
    {"cursor at end", "<fd>", 0, -1, NULL, 0, 0, 0, endofinput},
    {"largest int", "<fd 2147483647>", pastzero, 13, "2147483647", INT_MAX, 1, 15, NULL},
    {"just too large", "<fd 2147483648>", pastzero, 13, "2147483648", 0, 0, 15, NULL},
    {"smallest int", "<fd -2147483648>", pastzero, 13, "-2147483648", INT_MIN, 1, 16, NULL},
    {"just too small", "<fd -2147483649>", pastzero, 13, "-2147483649", 0, 0, 16, NULL},
    {"far too large", "<fd 99999999999999999999999>", pastzero, 13, "99999999999999999999999",
     0, 0, 28, NULL},
    {"plus sign", "<fd +7>", pastzero, 13, "+7", 7, 1, 7, NULL},
    {"sign alone", "<fd ->", pastzero, 13, "-", 0, 0, 6, NULL},
    {"sign then blank", "<fd - 4>", pastzero, 13, "- 4", 0, 0, 8, NULL},
    {"letter first", "<fd x5>", pastzero, 13, "x5", 0, 0, 7, NULL},
    {"digits then letters", "<fd 12abc>", pastzero, 13, "12abc", 12, 1, 10, NULL},
    {"quoted number", "<fd \"5\">", pastzero, 13, "\"5\"", 0, 0, 8, NULL},
    {"leading zeros", "<fd 0000000000000000000042>", pastzero, 13,
     "0000000000000000000042", 42, 1, 27, NULL},
};

TEST(keywords, lexer)
{
    for (const lexcase &c : lexcases) {
        lexresult r = lex(c.text, c.end);
        EXPECT_EQ(c.code, r.code) << c.what;
        EXPECT_EQ(c.consumed, r.consumed) << c.what;
        // Failed cases have a null argument, and comparing a string with a null pointer is
        // undefined, so the guard is needed for more than saving time.
        if (c.code >= 0) {
            EXPECT_EQ(c.argument, r.argument) << c.what;
            EXPECT_EQ(c.number, r.number) << c.what;
            EXPECT_EQ(c.valid, r.valid) << c.what;
        }
        if (c.diag) {
            // Has to stop the test on a mismatch, since the next line reads the first entry.
            ASSERT_EQ(1u, r.diag.size()) << c.what;
            EXPECT_EQ(c.diag, r.diag[0]) << c.what;
        } else {
            EXPECT_TRUE(r.diag.empty()) << c.what;
        }
    }
}

/* Quiet reads fail the same way but write nothing. */
TEST(keywords, quietwritesnothing)
{
    for (const lexcase &c : lexcases) {
        // The same cases with the quiet flag set. Code and cursor must match the noisy run, so a
        // caller can probe a text quietly and rely on the same outcome.
        lexresult r = lex(c.text, c.end, 1);
        EXPECT_EQ(c.code, r.code) << c.what;
        EXPECT_EQ(c.consumed, r.consumed) << c.what;
        EXPECT_TRUE(r.diag.empty()) << c.what;
    }
}

/* Names and arguments across the buffer's 64-byte steps. */
TEST(keywords, buffergrows)
{
    // The lengths sit on and around 64 and 128, where a growth step that comes one character late
    // would write past the buffer or lose a character. The two large ones need many steps in a
    // single read.
    for (size_t n : {1, 2, 63, 64, 65, 66, 127, 128, 129, 1000, 20000}) {
        std::string argument(n, 'a');
        lexresult r = lex("<send " + argument + ">");
        EXPECT_EQ(kw_send, r.code) << n;
        EXPECT_EQ(argument, r.argument) << n;
        // The fixed part is "<send " with 6 characters plus the closing bracket, so n = 64
        // consumes 71.
        EXPECT_EQ((long)n + 7, r.consumed) << n;

        // A name that begins with REM is read as REM whatever follows, which makes it the way to
        // test a very long name that still has a known code.
        std::string name = "REM" + std::string(n, 'X');
        r = lex("<" + name + " " + argument + ">");
        EXPECT_EQ(kw_rem, r.code) << n;
        EXPECT_EQ(argument, r.argument) << n;
    }
}

TEST(keywords, longunknownnameshowsitsstart)
{
    std::string name(1000, 'Q');
    lexresult r = lex("<" + name + " x>");
    EXPECT_EQ(-1, r.code);
    // One bracket, 1000 letters and the blank: the cursor stops at the x, before the argument.
    EXPECT_EQ(1002, r.consumed);
    ASSERT_EQ(1u, r.diag.size());
    // The message quotes at most 700 characters of the name, so the line stays bounded however
    // long the input is.
    EXPECT_EQ("Unknown keyword <" + std::string(700, 'Q') + ">", r.diag[0]);
}

/* A SEND text and a multiway list far longer than the first buffer. */
TEST(keywords, longarguments)
{
    // The opening quote has to come first: it keeps the 3000 closing brackets that follow from
    // ending the keyword. The closing quote added after the loop makes the last bracket count
    // again.
    std::string text = "\"";
    for (int i = 0; i < 3000; i++)
        text += "x>y ";
    text += "\" end";
    lexresult r = lex("<send " + text + ">");
    EXPECT_EQ(kw_send, r.code);
    EXPECT_EQ(text, r.argument);

    // The list starts with 17 and goes on with 0, 1, 2 and so on. The lexer must report the
    // leading 17 as the number and still return the whole list as the argument.
    std::string list = "17";
    for (int i = 0; i < 2000; i++)
        list += ", " + std::to_string(i);
    r = lex("<mwb " + list + ">");
    EXPECT_EQ(kw_multiwaybranch, r.code);
    EXPECT_EQ(list, r.argument);
    EXPECT_EQ(17, r.number);
    EXPECT_EQ(1, r.valid);

    // The semicolon ends the read inside the open quote, so the quote and bracket added afterwards
    // are never reached. The 700 characters quoted in the message include the opening quote, which
    // leaves room for 699 letters.
    std::string cut = "\"" + std::string(5000, 'z') + ";";
    r = lex("<send " + cut + "\">");
    EXPECT_EQ(-1, r.code);
    ASSERT_EQ(1u, r.diag.size());
    EXPECT_EQ("Keyword missing closing > <\"" + std::string(699, 'z') + ">", r.diag[0]);
}

// Each of the places for argument, number and valid may be null. A read with all three null must
// still return the code and move the cursor.
TEST(keywords, optionalplaces)
{
    const char text[] = "<fd 10>";
    const char *cursor = text;
    // sizeof counts the terminating zero, so this end is one past it, the same bound that lex uses
    // by default.
    EXPECT_EQ(13, parsekeyword(0, &cursor, text + sizeof text, NULL, NULL, NULL));
    EXPECT_EQ(text + 7, cursor);

    int valid = -5;
    cursor = text;
    char *argument = NULL;
    EXPECT_EQ(13, parsekeyword(0, &cursor, text + sizeof text, &argument, NULL, &valid));
    EXPECT_EQ(-5, valid);       /* only filled along with the number */
    EXPECT_STREQ("10", argument);

    // The other way round from above: number is filled even when there is no place for valid.
    int number = -5;
    cursor = text;
    EXPECT_EQ(13, parsekeyword(0, &cursor, text + sizeof text, NULL, &number, NULL));
    EXPECT_EQ(10, number);
}

// A null cursor is a request to release the lexer's buffer and returns -1. The second call finds
// nothing left to release and must be harmless. The read after it shows that the lexer allocates
// anew instead of using the old pointer.
TEST(keywords, nullcursorfreesthebuffer)
{
    lexresult r = lex("<send " + std::string(500, 'b') + ">");
    EXPECT_EQ(kw_send, r.code);
    EXPECT_EQ(-1, parsekeyword(0, NULL, NULL, NULL, NULL, NULL));
    EXPECT_EQ(-1, parsekeyword(1, NULL, NULL, NULL, NULL, NULL));
    r = lex("<send " + std::string(300, 'c') + ">");
    EXPECT_EQ(kw_send, r.code);
    EXPECT_EQ(std::string(300, 'c'), r.argument);
}

TEST(keywords, growth)
{
    char *buf = NULL;
    int capacity = 0;
    // A null buffer with capacity 0 is the valid starting state; the first step takes it to 64.
    ASSERT_TRUE(growkeywordbuf(&buf, &capacity));
    EXPECT_EQ(64, capacity);
    // The buffer holds two bytes more than the capacity it reports, 66 for 64. Both are written
    // here, and the check of buf[65] after the next step shows that the last of them survives the
    // move.
    memset(buf, 'x', 66);
    ASSERT_TRUE(growkeywordbuf(&buf, &capacity));
    EXPECT_EQ(128, capacity);
    EXPECT_EQ('x', buf[65]);
    // Same rule after the second step: 128 reported, 130 usable.
    memset(buf, 'y', 130);
    free(buf);

    diagcapture capture;
    buf = NULL;
    // Adding another 64 to this capacity would overflow an int. Growth must refuse, return false
    // and leave both buffer and capacity as they were, so the caller still owns what it had.
    capacity = INT_MAX - 10;
    EXPECT_FALSE(growkeywordbuf(&buf, &capacity));
    EXPECT_EQ(INT_MAX - 10, capacity);
    EXPECT_TRUE(buf == NULL);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(1u, lines.size());
    // rfind with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(0u, lines[0].rfind("Keyword realloc fail ", 0));
}

TEST(keywords, selfchecksilentonthetable)
{
    // Has to exist before the check runs, so that a box raised by the check is recorded.
    boxrecorder rec;
    checkkeywordtable();
    EXPECT_TRUE(rec.boxes.empty());
}

// The extra 1 takes the terminator along. The check receives a bare pointer and finds the end by
// the null spelling, so a copy without that row would be read past its end. Rows can be changed in
// the copy without touching the real table.
static std::vector<keywordrow> tablecopy(void)
{
    return std::vector<keywordrow>(keywords, keywords + KEYWORDROWS + 1);
}

// Takes the rows by value and returns the changed copy, so several broken tables can be made from
// the same intact one. The new row ends up at index at, ahead of the row that was there.
static std::vector<keywordrow> withrow(std::vector<keywordrow> rows, size_t at, keywordrow row)
{
    rows.insert(rows.begin() + (std::ptrdiff_t)at, row);
    return rows;
}

// The null test skips the terminator, which strcmp cannot take. When nothing matches, the result
// is rows.size(), which is no valid index, so callers must look up spellings that are in the
// table.
static size_t rowof(const std::vector<keywordrow> &rows, const char *spelling)
{
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].spelling && strcmp(rows[i].spelling, spelling) == 0)
            return i;
    return rows.size();
}

// Feeds the check tables that each break one rule and compares the boxes it raises. The rules are
// that no spelling occurs twice and that no row after REM or ! begins with that spelling.
TEST(keywords, selfcheckreportsbrokentables)
{
    std::vector<keywordrow> renamed = tablecopy();
    // SC belongs to code 200 and SEND to 199, so this gives one spelling two different codes.
    renamed[rowof(renamed, "SC")].spelling = "SEND";
    std::vector<keywordrow> full = tablecopy();
    // Five rows on, REMARK is not a neighbour of REM, so a check that compared only adjacent rows
    // would miss it. Its position after REM matters too: the lexer reads names that begin with REM
    // as REM.
    std::vector<keywordrow> remlater = withrow(full, rowof(full, "REM") + 5, {"REMARK", 3});
    std::vector<keywordrow> banglater = withrow(full, rowof(full, "!") + 1, {"!X", 7});
    // The copy has the same code as the original row, and it is reported all the same: the check
    // goes by spelling, not by whether the codes conflict.
    std::vector<keywordrow> samecode = withrow(full, 0, {"CLOCKON", kw_clockon});
    // A stands in rows 0, 2 and 3. The pairs are 0 with 2, 0 with 3 and 2 with 3, hence three
    // boxes and not two. The hand-made table needs its own terminator.
    std::vector<keywordrow> small = {{"A", 1}, {"B", 2}, {"A", 3}, {"A", 4}, {NULL, kw_none}};

    struct {
        const char *what;
        // Points to the vectors above, which must outlive the loop.
        const std::vector<keywordrow> *rows;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a spelling used twice", &renamed, {"Multiple use of keyword SEND"}},
        {"a later name beginning with REM", &remlater, {"Multiple use of keyword REM"}},
        {"a later name beginning with !", &banglater, {"Multiple use of keyword !"}},
        {"a spelling twice for one code", &samecode, {"Multiple use of keyword CLOCKON"}},
        {"every pair reported", &small,
         {"Multiple use of keyword A", "Multiple use of keyword A", "Multiple use of keyword A"}},
    };
    for (auto &c : cases) {
        // A new recorder for each case, so boxes from an earlier table are not counted again.
        boxrecorder rec;
        // The return value is the number of reports, one for each box.
        EXPECT_EQ((int)c.boxes.size(), checkkeywordrows(c.rows->data())) << c.what;
        ASSERT_EQ(c.boxes.size(), rec.boxes.size()) << c.what;
        for (size_t i = 0; i < c.boxes.size(); i++) {
            // The first character of the box text is left out of the comparison. substr(1) throws
            // on an empty text, so a box must carry at least one character.
            EXPECT_EQ(c.boxes[i], utf8of(rec.boxes[i].text.substr(1))) << c.what;
            EXPECT_EQ(L"Error", rec.boxes[i].caption) << c.what;
            EXPECT_EQ((UINT)(MB_ICONERROR | MB_SYSTEMMODAL), rec.boxes[i].style) << c.what;
        }
    }
}
