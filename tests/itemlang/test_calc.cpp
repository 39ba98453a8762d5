/*
 * CALC expressions: a table of expressions against their value and the
 * exact message (or none); assignments, the comma list, the folded prefix
 * operators and the run-time values; the limits that keep the evaluator
 * from trapping (INT_MIN / -1, shifts, 33-bit literals, deep nesting, long
 * expressions); and the random function against the generator's sequence.
 *
 * The differential test against the Python oracle (calcoracle.py) reads
 * the cases the oracle wrote from the file named by VORN_CALC_CASES; run
 * alone it is skipped.
 */
#include "itemlang/calc.h"
#include "present/displayrecords.h"
#include "itemlang/counters.h"
#include "itemlang/macros.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <climits>
#include <fstream>
#include <string>
#include <vector>
#include <stdlib.h>

#define PREVIOUS 77     /* the result word each case starts from */

class calctest : public ::testing::Test {
protected:
    void SetUp() override
    {
        job.counterlist = NULL;
        job.methodofdisplay = 0;
        job.lastrt = -2500.7;
        job.errorcount = 1;
        job.correctcount = 19;
        job.requestedmode.width = 800;
        job.requestedmode.height = 600;
        d3dcontext.mode = NULL;
        job.zillionnumber = 42;
        syntaxcheck = 0;
        makecounter(1)->value = 10;
        makecounter(2)->value = 3;
        char name[41] = "score";
        makenamedcounter(name)->value = 5;
        fresh();
    }
    void TearDown() override
    {
        freetbl(&job.counterlist);
        job.jobaborted = 0;
        setjobstatus(js_stopped);
    }

    /* A running job whose latest result is PREVIOUS. */
    static void fresh()
    {
        runningjob();
        calc("77");
    }

    static int value(int number)
    {
        counternode *c = findcounter(number);
        return c ? c->value : INT_MIN;
    }
};

struct calccase {
    const char *expression;
    int value;
    const char *message;    /* "" when none */
};

TEST_F(calctest, ValuesAndMessages)
{
    static const calccase cases[] = {
        /* literals */
        {"0x1F", 31, ""},
        {"0X1f", 31, ""},
        {"017", 15, ""},
        {"0", 0, ""},
        {"'A'", 65, ""},
        {"'\xE9'", -23, ""},
        {"4294967295", -1, ""},
        {"2147483648", INT_MIN, ""},
        {"09", PREVIOUS, "CALC: missing or bad octal value: 09"},
        {"0x", PREVIOUS, "CALC: missing or bad hexadecimal value: 0x"},
        {"4294967296", PREVIOUS, "CALC: bad syntax: 4294967296"},
        {"0x1FFFFFFFF", PREVIOUS, "CALC: bad syntax: 0x1FFFFFFFF"},
        {"1 + 040000000000", 1, "CALC: bad syntax: 040000000000"},
        /* arithmetic, truncating and wrapping */
        {"7 / 2", 3, ""},
        {"-7 / 2", -3, ""},
        {"-7 % 2", -1, ""},
        {"7 % -2", 1, ""},
        {"1 + 2 * 3", 7, ""},
        {"(1 + 2) * 3", 9, ""},
        {"10 - 4 - 3", 3, ""},
        {"2147483647 + 1", INT_MIN, ""},
        {"65536 * 65536", 0, ""},
        {"-2147483648 / -1", INT_MIN, ""},
        {"-2147483648 % -1", 0, ""},
        {"-(-2147483648)", INT_MIN, ""},
        {"abs(-2147483648)", INT_MIN, ""},
        {"5 / 0", 5, "CALC: divide by zero"},
        {"5 % 0", 5, "CALC: divide by zero"},
        /* shifts: the count taken & 31 */
        {"1 .SHL. 33", 2, ""},
        {"-8 .SHR. 1", -4, ""},
        {"1 .shl. 31", INT_MIN, ""},
        {"1 .SHL. 32", 1, ""},
        {"1 .SHL. -1", INT_MIN, ""},
        {"1 .SHL. 40", 256, ""},
        {"-1 .SHR. 31", -1, ""},
        {"-2147483648 .SHR. 32", INT_MIN, ""},
        {"256 .SHR. 40", 1, ""},
        {"3 .SHL. 30", INT_MIN + (1 << 30), ""},
        /* comparisons and logic, any case */
        {"lastrt .GT. 2000 .AND. errorrate .LT. 10", 1, ""},
        {"lastrt .gt. 2000 .and. errorrate .lt. 5", 0, ""},
        {"2 .EQ. 2 & 3", 1, ""},
        {"1 .OR. 0 .AND. 0", 1, ""},
        {"3 .NE. 4", 1, ""},
        {"3 .GE. 4", 0, ""},
        {"3 .LE. 3", 1, ""},
        {"6 & 3 | 8 ^ 1", 11, ""},
        {"!5", 0, ""},
        {"!0", 1, ""},
        {"~0", -1, ""},
        {"- -5", 5, ""},
        {"3 - -2", 5, ""},
        /* prefix operators and functions take the rest */
        {"-(1)+2", -3, ""},
        {"min(5,9)+1", 5, ""},
        {"(min(5,9))+1", 6, ""},
        {"max(3, c2)", 3, ""},
        {"max(3, c1)", 10, ""},
        {"abs(-5)", 5, ""},
        {"MAX(1, 2)", 2, ""},
        {"random(0)", 0, "CALC: random divide by zero"},
        /* counters and run-time values */
        {"c1 + 2", 12, ""},
        {"counter1 * C2", 30, ""},
        {"-c1", -10, ""},
        {"c.score. + 1", 6, ""},
        {"counter.score.*2", 10, ""},
        {"lastrt", 2500, ""},
        {"lastxt", -2500, ""},
        {"errorrate", 5, ""},
        {"videomodex * 1000 + videomodey", 800600, ""},
        {"atoizilliontext", 42, ""},
        {"jobstatus", 2, ""},
        {"c99", 0, "Use of uninitialized counter 99, <set> must be used first"},
        /* text after a whole expression is ignored */
        {"3 )", 3, ""},
        {"3 4", 3, ""},
        {"c1 4", 10, ""},
        {"", PREVIOUS, ""},
        {"   ", PREVIOUS, ""},
        /* parse errors: nothing runs, the result word comes back */
        {"3 = 4", 3, "CALC: = needs and lvalue"},
        {"c1 + c2 = 3", 2, "CALC: = needs an lvalue"},
        {"1 +", 1, "CALC: missing an operand"},
        {"(1", 1, "CALC: missing ')'"},
        {")", PREVIOUS, "CALC: bad expression"},
        {"#", PREVIOUS, "CALC: bad syntax: #"},
        {"maxi(1)", PREVIOUS, "CALC: bad syntax: maxi(1)"},
        {"c..", PREVIOUS, "CALC: bad syntax: c.."},
        {"c.nosuch. + 1", PREVIOUS,
         "Use of uninitialized counter .nosuch.\n<set> must be used first|"
         "CALC: unknown counter name: .nosuch."},
        {"-c98", 98, "Use of uninitialized counter 98, <set> must be used first"},
    };
    for (const calccase &c : cases) {
        SCOPED_TRACE(c.expression);
        fresh();
        boxrecorder boxes;
        EXPECT_EQ(c.value, calc(c.expression));
        EXPECT_EQ(c.message, recordedtexts(boxes));
        EXPECT_EQ(*c.message ? js_finished : js_nextitem, job.jobstatus);
    }
}

TEST_F(calctest, AssignmentsAndCommaLists)
{
    boxrecorder boxes;
    EXPECT_EQ(3, calc("c1 = c2 = 3"));
    EXPECT_EQ(3, value(1));
    EXPECT_EQ(3, value(2));
    /* The comma list yields its first value; -c1 was folded from the value
       c1 had when the expression was read. */
    EXPECT_EQ(5, calc("c1 = 5, c2 = -c1"));
    EXPECT_EQ(5, value(1));
    EXPECT_EQ(-3, value(2));
    EXPECT_EQ(1, calc("c1 = 1, c2 = 2"));
    EXPECT_EQ(1, value(1));
    EXPECT_EQ(2, value(2));
    EXPECT_EQ(6, calc("c.score. = c.score. + 1"));
    EXPECT_EQ(6, value(-1));
    EXPECT_EQ(12, calc("(c1 = 12)"));
    EXPECT_EQ(12, value(1));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(calctest, CountersAreNamedUnderBranchDiagnostics)
{
    diaglines diag;
    job.methodofdisplay = md_branchdiagnostics;
    boxrecorder boxes;
    EXPECT_EQ(13, calc("c1 + c.score. - c2 + 1"));
    EXPECT_EQ((std::vector<std::string>{"Counter 1 referenced, has value 10",
                                        "Counter .score. referenced, has value 5",
                                        "Counter 2 referenced, has value 3"}),
              diag.lines());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(calctest, LimitsOfSizeAndNesting)
{
    struct limitcase {
        std::string expression;
        int value;
        const char *message;
    };
    std::string deep = std::string(500, '(') + "1" + std::string(500, ')');
    std::string nested = std::string(100, '(') + "7" + std::string(100, ')');
    std::string many = "1", fits = "1";
    for (int i = 1; i < 129; i++)
        many += "+1";
    for (int i = 1; i < 64; i++)
        fits += "+1";
    std::string longword(80, 'a'), longnumber = std::string(127, '0') + "1";
    std::string longname = "c." + std::string(39, 'n') + ". + 1";
    const limitcase cases[] = {
        {deep, PREVIOUS, "CALC: expression too complex"},
        {nested, 7, ""},
        {many, 1, "CALC: expression too complex"},
        {fits, 64, ""},
        {longword, PREVIOUS, "CALC: bad syntax: "},
        {std::string(126, '0') + "7", 7, ""},
        {longnumber, PREVIOUS, "CALC: bad syntax: "},
        {longname, PREVIOUS, "CALC: bad syntax: "},
        {"c4294967295", PREVIOUS, "CALC: bad syntax: c4294967295"},
    };
    for (const limitcase &c : cases) {
        SCOPED_TRACE(c.expression.substr(0, 40));
        fresh();
        boxrecorder boxes;
        EXPECT_EQ(c.value, calc(c.expression.c_str()));
        if (!*c.message) {
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(0u, recordedtext(boxes.boxes[0]).find(c.message)) << recordedtext(boxes.boxes[0]);
    }
}

/* The generator from seed 7, as the language defines it (state * 214013 +
   2531011, bits 16-30), computed in Python: the first eight numbers. */
static const int seven[8] = {61, 17422, 15215, 7040, 15521, 6516, 30152, 11794};

TEST_F(calctest, RandomDrawsFromTheSharedGenerator)
{
    boxrecorder boxes;
    srand(7);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(seven[i] % 6, calc("random(6)")) << i;
    /* The first call takes the rest of the text as its argument, so the
       second draws first. */
    srand(7);
    EXPECT_EQ(seven[1] % (1000 + seven[0] % 10), calc("random(1000) + random(10)"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(calctest, AFinishedJobRunsNothing)
{
    boxrecorder boxes;
    calc("5");
    setjobstatus(js_finished);
    EXPECT_EQ(9, calc("c1 = 9"));       /* the token read last */
    EXPECT_EQ(10, value(1));
    EXPECT_TRUE(boxes.boxes.empty());
}

/* Cases written by tests/itemlang/calcoracle.py: one per line, the value
   in decimal, a tab, the expression; counters c1-c5 as the oracle gives
   them on its first line ("counters v1 v2 v3 v4 v5"). */
TEST_F(calctest, AgreesWithTheOracle)
{
    const char *path = getenv("VORN_CALC_CASES");
    if (!path || !*path)
        GTEST_SKIP() << "VORN_CALC_CASES names no case file (run through calcoracle.py)";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string line;
    ASSERT_TRUE((bool)std::getline(in, line));
    int values[5];
    ASSERT_EQ(5, sscanf(line.c_str(), "counters %d %d %d %d %d", &values[0], &values[1],
                        &values[2], &values[3], &values[4]));
    for (int i = 0; i < 5; i++)
        makecounter(i + 1)->value = values[i];
    boxrecorder boxes;
    int count = 0, wrong = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << line;
        int expected = (int)strtoll(line.substr(0, tab).c_str(), NULL, 10);
        std::string expression = line.substr(tab + 1);
        fresh();
        int got = calc(expression.c_str());
        count++;
        if (got != expected || job.jobstatus != js_nextitem) {
            if (++wrong <= 10)
                ADD_FAILURE() << expression << "\n  oracle " << expected << ", calc " << got;
        }
    }
    EXPECT_EQ(0, wrong) << "of " << count;
    EXPECT_GE(count, 1000);
    EXPECT_TRUE(boxes.boxes.empty());
}
