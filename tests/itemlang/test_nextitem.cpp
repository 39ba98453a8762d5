/*
 * The next-item step over small item texts: prefixes and item numbers, the
 * branch types taken and not taken, multiway branches, forward and
 * backward searches, calls with and without a call stack, the end of the
 * text, syntax checks; and the small routines (readnumber, truncateutf8).
 *
 * The item text lies at the very end of committed memory, with a page that
 * cannot be read after it, as a mapped view has no terminator: any read
 * past the text's end faults the test.
 */
#include "itemlang/macros.h"
#include "itemlang/nextitem.h"
#include "itemlang/branchstate.h"
#include "itemlang/counters.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <climits>
#include <set>
#include <string.h>

// Drives nextitem over small texts and checks which items are accepted, where the job ends and
// what it reports. load places a text before an unreadable page and points the global job at it;
// run then alternates nextitem with a callback that plays the compiler and sets the branch,
// response time or button for the next step. Since the job and several flags are global, tables
// call fresh before a row, then create recorders, then load. The assertion matters because a
// multiway kind is either a small condition code or a button's address in the same field.
static_assert(sizeof(((multiwaynode *)0)->kind) == sizeof(void *),
              "a multiway kind holds a button pointer");

/* The text read-only, its last byte just before an inaccessible page. */
struct guardedtext {
    explicit guardedtext(const std::string &text)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        size_t page = si.dwPageSize;
        // One page more than the whole pages of text, so even an empty text has a data page. With
        // pages of 4096 bytes, 10 bytes of text take 1 data page and start at base + 4086.
        size_t datapages = text.size() / page + 1;
        base = (char *)VirtualAlloc(NULL, (datapages + 1) * page, MEM_RESERVE | MEM_COMMIT,
                                    PAGE_READWRITE);
        start = base + datapages * page - text.size();
        // The copy has to come before the page is made read-only.
        memcpy(start, text.data(), text.size());
        DWORD old;
        // Read-only, so a write into the item text faults as well as a read past its end.
        VirtualProtect(base, datapages * page, PAGE_READONLY, &old);
        VirtualProtect(base + datapages * page, page, PAGE_NOACCESS, &old);
        // Exclusive end, which is also the first byte of the inaccessible page.
        end = start + text.size();
    }
    // MEM_RELEASE needs the address VirtualAlloc returned and a size of 0, which is why base is
    // kept besides start.
    ~guardedtext() { VirtualFree(base, 0, MEM_RELEASE); }
    char *base, *start, *end;
};

/* One accepted item as the job step would hand it to the compiler. */
struct accepted {
    int number;
    // 0 without a prefix, then 1 to 5 for + - ^ = and ~ or their keyword forms.
    int expected;       /* expectedresponse */
    long offset;        /* of the item's read start in the text */
};

// Holds the job for one text and the helpers that step it. What a test allocates through the job,
// such as counters, multiway cases or a call stack, is released by TearDown and needs no cleanup
// in the test.
class nextitemtest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedunicode = unicodemode;
        unicodemode = 0;
        // Clears the whole job record, so it has to come before the buffer is allocated and the
        // settings are made.
        zerojobrecord();
        setjobstatus(js_nextitem);
        InitializeCriticalSection(&macrolock);
        job.methodofdisplay = md_minimumsleep;
        // Response times in the tables are measured against this: -2000 counts as no response,
        // -1999 as a wrong one.
        job.timelimit = 2000;
        job.item_buf = (char *)malloc(ITEMBUFINITIAL);
        job.itembufsize = ITEMBUFINITIAL;
        job.itemcursor = job.item_buf;
        syntaxcheck = 0;
        // This flag and the ones below live outside the job record, so zerojobrecord does not
        // reset them.
        lastwascomment = 0;
        commentquotewarning = 1;
        preparationtimes[0] = preparationtimes[1] = 0;
        freeitemnumbers();
    }
    void TearDown() override
    {
        freetbl(&job.itemloctable);
        // Needs macrolock, so it runs before the lock is deleted.
        freemacros();
        DeleteCriticalSection(&macrolock);
        freetbl(&job.multiwaylist);
        freetbl(&job.counterlist);
        free(job.callstack);
        job.callstack = NULL;
        free(job.item_buf);
        job.item_buf = job.itemcursor = NULL;
        job.itemtext = job.itemtextend = job.itemreadpos = NULL;
        freeitemnumbers();
        syntaxcheck = 0;
        unicodemode = savedunicode;
        // Unmaps the text last, after the job's pointers into it have been cleared.
        text.reset();
    }

    void load(const std::string &t)
    {
        // A searchable copy for offsetin; its offsets equal those from job.itemtext because both
        // hold the same bytes.
        source = t;
        text.reset(new guardedtext(t));
        job.itemtext = text->start;
        job.itemtextend = text->end;
        job.itemreadpos = text->start;
    }

    long offsetin(const char *item) const
    {
        // Finds the first match, so callers pass the item with its body: "2 d;" is told apart from
        // "2 b;", while "2" alone would not be.
        size_t at = source.find(item);
        return at == std::string::npos ? -1 : (long)at;
    }

    /* A fresh job for the next row of a table. */
    void fresh()
    {
        TearDown();
        SetUp();
    }

    bool onlyblanksleft() const
    {
        // Control characters count as blank, and the cast keeps UTF-8 bytes above 127 from looking
        // negative. A closing comment is not blank, so an item before one is not marked the last
        // and the end of the text is met by nextitem itself.
        for (const char *p = job.itemreadpos; p < job.itemtextend; p++)
            if ((unsigned char)*p > ' ')
                return false;
        return true;
    }

    /* Steps the job as the job step does: nextitem while in state 2; each
       accepted item goes to compile, which plays the item compiler (sets
       the next branch, the RT, the button); an item with only white space
       after it is marked the last, as the compiler marks it. */
    std::vector<accepted> run(std::function<void(int)> compile = nullptr, size_t limit = 40)
    {
        std::vector<accepted> seen;
        // The bound turns a job that stays in js_nextitem for good into a failed comparison
        // instead of a hang.
        for (int calls = 0; calls < 5000; calls++) {
            LONG state = job.jobstatus;
            if (state == js_nextitem) {
                nextitem();
                continue;
            }
            // An accepted item leaves the job waiting for a request or, in diagnostic runs, ready
            // to prepare. Another state means that the job has ended.
            if (state != js_waitrequest && state != js_prepareitem)
                break;
            seen.push_back({job.itemnumber, job.expectedresponse,
                            (long)(itemstartpos - job.itemtext)});
            // Stops before the callback, so the last item counted is not compiled and the job
            // keeps the state, cursor and request fields that nextitem left. Tests that look at
            // those pass a limit.
            if (seen.size() >= limit)
                break;
            // Cleared before the callback, or an item without a call would inherit the call of the
            // item before.
            job.callflag = 0;
            job.skipdisplay = job.expectedresponse == 5;
            if (compile)
                compile(job.itemnumber);
            if (onlyblanksleft())
                job.lastitemseen = 1;
            // Read again because the callback can end the job, as a failed returnfromcall does; a
            // finished job must not be set back to js_nextitem.
            state = job.jobstatus;
            if (state == js_waitrequest || state == js_prepareitem)
                setjobstatus(js_nextitem);
        }
        return seen;
    }

    static std::vector<int> numbers(const std::vector<accepted> &seen)
    {
        std::vector<int> out;
        for (const accepted &a : seen)
            out.push_back(a.number);
        return out;
    }

    // A negative destination asks for a backward search, parameter is the percentage of the error
    // rate types, and call makes the branch a call.
    static void setbranch(int type, int destination, int parameter = 0, int call = 0)
    {
        job.branch.type = type;
        job.branch.destination = destination;
        job.branch.parameter = parameter;
        job.callflag = call;
    }

    /* What CALLSTACK in the parameter line sets up. */
    static void givecallstack(int depth)
    {
        // Frees an earlier stack first, so the helper can be used repeatedly within one test.
        free(job.callstack);
        job.callstack = (char **)calloc((size_t)depth, sizeof(char *));
        job.callcapacity = depth;
        job.calldepth = 0;
    }

    static void addcase(uintptr_t kind, int destination)
    {
        // New cases go to the end of the list, and the list is tried in that order.
        multiwaynode *m = (multiwaynode *)buildtbl(&job.multiwaylist, sizeof(multiwaynode));
        ASSERT_NE(nullptr, m);
        m->kind = kind;
        m->destination = destination;
    }

    static std::string boxtext(const boxrecorder &rec, size_t i = 0)
    {
        // The first character of the recorded text is left out of the comparison. A missing box
        // gives an empty string, which the tables use for no box.
        return i < rec.boxes.size() ? utf8of(rec.boxes[i].text.substr(1)) : std::string();
    }

    std::unique_ptr<guardedtext> text;
    std::string source;
    int savedunicode;
};

/* ---- prefixes and item numbers ---- */

struct prefixcase {
    const char *text;
    int number;         /* the accepted item */
    int expected;       /* its expectedresponse */
};

TEST_F(nextitemtest, prefixes_and_numbers)
{
    // A sign and its keyword give the same code, and keywords are matched in either case. Comments
    // before the item are passed over in both their forms. The last row is the largest number
    // accepted.
    static const prefixcase cases[] = {
        {"12 a;", 12, 0},
        {" \t\r\n 12 a;", 12, 0},
        {"+12 a;", 12, 1},
        {"-12 a;", 12, 2},
        {"^7 a;", 7, 3},
        {"=7 a;", 7, 4},
        {"~7 a;", 7, 5},
        {"<CRPOSITIVE>12 a;", 12, 1},
        {"<crn>12 a;", 12, 2},
        {"<CRNR>3;", 3, 3},
        {"<cranyresponse>3;", 3, 4},
        {"<SD>3;", 3, 5},
        {"!a comment;5 a;", 5, 0},
        {"<REM a comment>;+5 a;", 5, 1},
        {"007 a;", 7, 0},
        {"0;", 0, 0},
        {"2147483647 a;", 2147483647, 0},
    };
    for (const prefixcase &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        boxrecorder rec;
        load(c.text);
        // The limit of 1 leaves itemcursor where nextitem put it, which the checks below depend
        // on.
        std::vector<accepted> seen = run(nullptr, 1);
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(c.number, seen[0].number);
        EXPECT_EQ(c.expected, seen[0].expected);
        EXPECT_EQ(0, lastwascomment);
        EXPECT_TRUE(rec.boxes.empty());
        /* The compiler starts on the number's last digit. */
        EXPECT_EQ(std::to_string(c.number).back(), *job.itemcursor);
        // Nothing but the number's last digit may be under the cursor: for 12 it stands on the 2,
        // with a non-digit after it.
        EXPECT_FALSE(job.itemcursor[1] >= '0' && job.itemcursor[1] <= '9');
    }
}

struct refusedcase {
    const char *text;
    const char *box;        /* "" when the job ends without a box */
    // Null means that the row does not check the line.
    const char *line;       /* the diagnostics line before it, or null */
};

TEST_F(nextitemtest, refused_item_starts)
{
    // One prefix is allowed, so "+-12" is refused although each sign alone is fine. A '$' or '\'
    // in front adds the hint about scrambling. The row of twenty nines is too large for 64 bits as
    // well, so a wider accumulator would not be enough to catch it.
    static const refusedcase cases[] = {
        {"+-12 a;", "Missing Item Number", "+-12 a;"},
        {"a12;", "Missing Item Number", "a12;"},
        {"  $12 a;",
         "Missing Item Number\n If you are not using scrambling you must remove scramble "
         "delimiters.",
         "$12 a;"},
        {"\\12 a;",
         "Missing Item Number\n If you are not using scrambling you must remove scramble "
         "delimiters.",
         nullptr},
        {"2147483648 a;", "Number too large, limit is 2147483647", nullptr},
        /* 2^32 + 1: wraps to 1 when accumulated in 32 bits */
        {"4294967297 a;", "Number too large, limit is 2147483647", nullptr},
        {"99999999999999999999;", "Number too large, limit is 2147483647", nullptr},
        {"<TIMEOUT 5>1;", "Misplaced keyword <TIMEOUT> at beginning of item.", "<TIMEOUT 5>1;"},
        {"<EXTENDEDPARAMETERS>1;",
         "Misplaced keyword <EXTENDEDPARAMETERS> at beginning of item. \nVORN requires "
         "parameters to begin on the very first line of an item file, perhaps you have blank "
         "lines before your parameters?",
         nullptr},
        {"<NOSUCHKEYWORD>1;", "", nullptr},
    };
    for (const refusedcase &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        diaglines diag;
        boxrecorder rec;
        load(c.text);
        // No item may be accepted: a wrapped number such as 4294967297 would otherwise show up
        // here as item 1.
        EXPECT_TRUE(run().empty());
        EXPECT_EQ(js_finished, job.jobstatus);
        if (*c.box) {
            ASSERT_EQ(1u, rec.boxes.size());
            EXPECT_EQ(c.box, boxtext(rec));
        } else {
            EXPECT_TRUE(rec.boxes.empty());
        }
        if (c.line) {
            EXPECT_TRUE(diag.has(c.line));
        }
    }
}

/* ---- readnumber and truncateutf8 ---- */

struct numbercase {
    const char *text;
    int start;          /* cursor offset at the call */
    int value;
    // The offset of the last character used, not one past it. "+5x" ends at 1, on the 5; a sign
    // without digits ends on the sign; text without a number ends at -1, one before the start, so
    // that stepping on by one arrives at the unread character.
    int end;            /* cursor offset after it */
};

TEST_F(nextitemtest, readnumber_reads_signed_numbers)
{
    static const numbercase cases[] = {
        {"+5x", 0, 5, 1},   {"-0012;", 0, -12, 4}, {"x", 0, 0, -1}, {"a42b", 1, 42, 2},
        {"+;", 0, 0, 0},    {"-", 0, 0, 0},        {"2147483647;", 0, 2147483647, 9},
        {"-2147483647", 0, -2147483647, 10},
    };
    boxrecorder rec;
    for (const numbercase &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at item_buf + 1 keeps the -1 result inside the buffer.
        strcpy(job.item_buf + 1, c.text);   /* room for the cursor one before */
        job.itemcursor = job.item_buf + 1 + c.start;
        EXPECT_EQ(c.value, readnumber());
        EXPECT_EQ(c.end, (int)(job.itemcursor - (job.item_buf + 1)));
    }
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(nextitemtest, readnumber_refuses_overflow_as_it_accumulates)
{
    // The limit applies to the digits without their sign, so -2147483648 is refused although an
    // int can hold it. The last text is 2^64 + 1, which would wrap to 1 in 64 bits; 4294967296
    // would wrap to 0 in 32.
    static const char *const texts[] = {"2147483648", "-2147483648", "4294967296",
                                        "42949672960", "18446744073709551617"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        boxrecorder rec;
        // The row before has finished the job, so the state is set again to show that this row
        // finishes it too.
        setjobstatus(js_prepareitem);
        strcpy(job.item_buf, t);
        job.itemcursor = job.item_buf;
        // -1 is also what the text "-1" would give, so the failure has to be recognized by the box
        // and the job's state.
        EXPECT_EQ(-1, readnumber());
        EXPECT_EQ(job.item_buf, job.itemcursor);
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ("Number too large, limit is 2147483647", boxtext(rec));
        EXPECT_EQ(js_finished, job.jobstatus);
    }
}

struct cutcase {
    int bytemode;
    int n;
    // Some literals are split after an escape because the next letter is a hex digit: "\xa9bc"
    // would be read as one escape.
    const char *text;
    const char *kept;
};

// With bytemode 1, n is the index of the last byte to keep: n = 2 turns "abcdef" into "abc". If
// that byte belongs to a multi-byte character, even as its last byte, the whole character goes:
// index 2 in "a\xc3\xa9 b" leaves "a", and index 3, the blank, keeps it. A text that ends earlier
// is left alone.
TEST(truncateutf8, never_splits_a_sequence)
{
    /* \xc3\xa9 is a two-byte character, \xe2\x82\xac a three-byte one. */
    static const cutcase cases[] = {
        {1, 2, "abcdef", "abc"},
        {1, 5, "ab", "ab"},
        {1, 2, "ab", "ab"},
        {1, 1, "ab", "ab"},
        {1, 1, "a\xc3\xa9 b", "a"},
        {1, 2, "a\xc3\xa9 b", "a"},
        {1, 3, "a\xc3\xa9 b", "a\xc3\xa9 "},
        {1, 2, "x\xe2\x82\xacy", "x"},
        {1, 3, "x\xe2\x82\xacy", "x"},
        {1, 4, "x\xe2\x82\xacy", "x\xe2\x82\xacy"},
        {0, 2, "abcdef", "abcd"},
        {0, 0, "a\xc3\xa9" "bc", "a"},
        {0, 1, "a\xc3\xa9" "bc", "a"},
        {0, 2, "a\xc3\xa9" "bc", "a\xc3\xa9" "bc"},
        {0, 5, "abc", "abc"},
        {0, 1, "ab", "ab"},
        {0, 1, "a\xe2\x82\xac\xe2\x82\xac", "a"},
        {0, 0, "ab\xe2\x82\xac", "ab"},
        {0, 1, "ab\xe2\x82\xac", "ab"},
        {0, 2, "ab\xe2\x82\xac" "cd", "ab"},
        {0, 3, "ab\xe2\x82\xac" "cd", "ab\xe2\x82\xac" "cd"},
    };
    for (const cutcase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytemode << " " << c.n << " " << c.text);
        // The cut is made in place, so the literal is copied to writable memory.
        char buf[32];
        strcpy(buf, c.text);
        truncateutf8(c.bytemode, c.n, buf);
        EXPECT_STREQ(c.kept, buf);
    }
}

/* ---- the item buffer and the item's copy in messages ---- */

TEST_F(nextitemtest, long_item_grows_the_buffer_and_its_copy_is_cut_whole)
{
    diaglines diag;
    unicodemode = 1;    /* the list keeps UTF-8 lines whole only in Unicode mode */
    std::string body;
    for (int i = 0; i < 800; i++)
        body += "\xc3\xa9";     /* 1600 bytes, more than the buffer's 1000 */
    load("12 \r\n\t" + body + ";");
    std::vector<accepted> seen = run(nullptr, 1);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(12, seen[0].number);
    EXPECT_EQ("12 " + body + ";", std::string(job.item_buf)) << "tabs and line ends dropped";
    // 3 bytes of number and blank, 1600 of body, the ';' and the terminator make 1605.
    EXPECT_GE(job.itembufsize, 1605);

    std::vector<std::string> lines = diag.lines();
    ASSERT_FALSE(lines.empty());
    // The item's copy is the last line written.
    const std::string &line = lines.back();
    ASSERT_GE(line.size(), 4u);
    EXPECT_EQ("...;", line.substr(line.size() - 4));
    EXPECT_LE(line.size(), (size_t)ITEMCOPYLEN - 1);
    std::string kept = line.substr(0, line.size() - 4);
    EXPECT_EQ(0u, ("12 " + body).find(kept)) << "a prefix of the item";
    // The prefix "12 " takes 3 bytes and 255 two-byte characters take 510, together 513. The next
    // character lies at bytes 513 and 514, so it is dropped whole.
    EXPECT_EQ(513u, kept.size()) << "cut before the sequence that byte 514 belongs to";
}

/* ---- branch types ---- */

struct branchcase {
    const char *name;
    int type, parameter;
    // The sign carries the outcome: positive is correct, negative is wrong, and 0 is not correct.
    double rt;
    int correct, errors;
    int counter, compare;   /* types 10-12: counter 7's value, the compare value */
    // Items run from 1 to 5, so 4 means the branch was taken and 2 means the job went on to the
    // following item.
    int next;               /* the item accepted after item 1 */
    const char *note;       /* the diagnostics line, or "" */
};

TEST_F(nextitemtest, branch_types_taken_and_not_taken)
{
    // The error rate is errors * 100 / (correct + errors), truncated: 1 of 4 gives 25, 1 of 3
    // gives 33, which is not GT 33. With nothing scored the branch is taken and the note repeats
    // the limit as the rate. A missed response counts as wrong too, so type 3 is taken at -2000.
    // Type 8 is taken whatever the response and writes no note.
    static const branchcase cases[] = {
        {"none", 0, 0, 500, 0, 0, 0, 0, 2, ""},
        {"unconditional", 1, 0, -500, 0, 0, 0, 0, 4, "Unconditional branch to item 4"},
        {"correct", 2, 0, 500, 0, 0, 0, 0, 4, "Response correct, branch to item 4"},
        {"correct, wrong", 2, 0, -500, 0, 0, 0, 0, 2, "Response not correct, no branching"},
        {"correct, RT 0", 2, 0, 0, 0, 0, 0, 0, 2, "Response not correct, no branching"},
        {"wrong", 3, 0, -500, 0, 0, 0, 0, 4, "Response incorrect, branch to item 4"},
        {"wrong, missed", 3, 0, -2000, 0, 0, 0, 0, 4, "Response incorrect, branch to item 4"},
        {"wrong, correct", 3, 0, 500, 0, 0, 0, 0, 2, "Response not incorrect, no branching"},
        {"no response", 4, 0, -2000, 0, 0, 0, 0, 4, "No response, branch to item 4"},
        {"no response, late", 4, 0, -1999, 0, 0, 0, 0, 2,
         "Response not no response, no branching"},
        {"no response, right", 4, 0, 2000, 0, 0, 0, 0, 2,
         "Response not no response, no branching"},
        {"rate GT", 5, 20, 0, 3, 1, 0, 0, 4, "Error rate 25% GT 20%, branch to item 4"},
        {"rate not GT", 5, 25, 0, 3, 1, 0, 0, 2, "Error rate 25% not GT 25%, no branching"},
        {"rate GT, truncated", 5, 33, 0, 2, 1, 0, 0, 2, "Error rate 33% not GT 33%, no branching"},
        {"rate GT, none scored", 5, 100, 0, 0, 0, 0, 0, 4,
         "Error rate 100% GT 100%, branch to item 4"},
        {"rate LT", 6, 30, 0, 3, 1, 0, 0, 4, "Error rate 25% LT 30%, branch to item 4"},
        {"rate not LT", 6, 25, 0, 3, 1, 0, 0, 2, "Error rate 25% not LT 25%, no branching"},
        {"rate LT, none scored", 6, 0, 0, 0, 0, 0, 0, 4, "Error rate 0% LT 0%, branch to item 4"},
        {"rate LE", 9, 25, 0, 3, 1, 0, 0, 4, "Error rate 25% LE 25%, branch to item 4"},
        {"rate not LE", 9, 24, 0, 3, 1, 0, 0, 2, "Error rate 25% not LE 24%, no branching"},
        {"rate LE, none scored", 9, 0, 0, 0, 0, 0, 0, 4, "Error rate 0% LE 0%, branch to item 4"},
        {"decided at compile time", 8, 0, -500, 0, 0, 0, 0, 4, ""},
        {"indexed", 10, 0, 0, 0, 0, 4, 0, 4, "Indexed branch on counter 7 to item 4"},
        {"counter GT", 11, 0, 0, 0, 0, 5, 4, 4, "Counter 7 value 5 GT 4, branch to item 4"},
        {"counter not GT", 11, 0, 0, 0, 0, 4, 4, 2, "Counter 7 value 4 not GT 4, no branching"},
        {"counter LE", 12, 0, 0, 0, 0, 4, 4, 4, "Counter 7 value 4 LE 4, branch to item 4"},
        {"counter not LE", 12, 0, 0, 0, 0, 5, 4, 2, "Counter 7 value 5 not LE 4, no branching"},
    };
    for (const branchcase &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        diaglines diag;
        boxrecorder rec;
        // Added with |= to keep the display method SetUp chose.
        job.methodofdisplay |= md_branchdiagnostics;
        load("1 a;2 b;3 c;4 d;5 e;");
        std::vector<accepted> seen = run(
            [&](int item) {
                // Only item 1 branches; the second accepted item then shows where the branch led.
                if (item != 1)
                    return;
                /* types 10-12 name counter 7; 10 keeps it in the destination */
                setbranch(c.type, c.type == 10 ? 7 : 4, c.parameter);
                job.branchcounter = 7;
                job.comparevalue = c.compare;
                // Made for the counter types alone, so the other rows show that they do not need
                // counter 7.
                if (c.type >= 10)
                    makecounter(7)->value = c.counter;
                // Set in the callback because nextitem judges the branch on its next call, after
                // item 1 has been run.
                job.lastrt = c.rt;
                job.correctcount = c.correct;
                job.errorcount = c.errors;
            },
            2);
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ(c.next, seen[1].number);
        if (*c.note) {
            EXPECT_TRUE(diag.has(c.note));
        }
        EXPECT_TRUE(rec.boxes.empty());
        // A rate branch zeroes both counts, taken or not; the other types have to leave them as
        // they were.
        if (c.type == 5 || c.type == 6 || c.type == 9) {
            EXPECT_EQ(0, job.correctcount + job.errorcount) << "each rate looks at new items";
        } else {
            EXPECT_EQ(c.correct + c.errors, job.correctcount + job.errorcount);
        }
    }
}

TEST_F(nextitemtest, branch_notes_only_under_branch_diagnostics)
{
    diaglines diag;
    load("1 a;2 b;3 c;4 d;");
    std::vector<accepted> seen = run([](int item) {
        if (item == 1)
            setbranch(1, 4);
    });
    EXPECT_EQ((std::vector<int>{1, 4}), numbers(seen));
    EXPECT_FALSE(diag.has("Unconditional branch to item 4"));
    EXPECT_TRUE(diag.has("4 d;")) << "the accepted item's text";
    EXPECT_FALSE(diag.has("2 b;")) << "items passed over are not shown";
}

TEST_F(nextitemtest, branch_type_outside_0_to_12_is_invalid)
{
    // Both neighbours of the valid range, a distant value, and INT_MIN, whose negation does not
    // fit an int.
    static const int types[] = {13, -1, 100, INT_MIN};
    // A syntax check does not follow branches but still has to refuse a bad type, with the same
    // message as a normal run.
    for (int check = 0; check < 2; check++)
        for (int type : types) {
            SCOPED_TRACE(testing::Message() << "type " << type << " syntax check " << check);
            fresh();
            boxrecorder rec(IDNO);
            syntaxcheck = check;
            job.diagnosticmode = check;
            load("1 a;2 b;3 c;");
            run([&](int item) {
                if (item == 1)
                    setbranch(type, 3);
            });
            EXPECT_EQ(js_finished, job.jobstatus);
            ASSERT_EQ(1u, rec.boxes.size());
            EXPECT_EQ("INVALID BRANCH TYPE " + std::to_string(type), boxtext(rec));
        }
}

TEST_F(nextitemtest, counter_branch_on_missing_counter_ends_the_job)
{
    boxrecorder rec;
    load("1 a;2 b;3 c;");
    std::vector<accepted> seen = run([](int item) {
        if (item == 1) {
            setbranch(11, 3);
            // Counter 9 is not created anywhere in this test. The job ends at the branch, so item
            // 2 is not accepted as if the condition had merely failed.
            job.branchcounter = 9;
        }
    });
    EXPECT_EQ((std::vector<int>{1}), numbers(seen));
    EXPECT_EQ(js_finished, job.jobstatus);
    ASSERT_EQ(1u, rec.boxes.size());
    EXPECT_EQ("Use of uninitialized counter 9, <set> must be used first", boxtext(rec));
}

/* ---- multiway branches ---- */

static const char buttona[] = "+a", buttonb[] = "+b", buttonc[] = "+c";

struct multiwaycase {
    const char *name;
    // Pairs of kind and destination. The kind is one of the mw_ conditions or the address of a
    // button name.
    std::vector<std::pair<uintptr_t, int>> list;
    // The last button pressed, null for none. It is the same array whose address stands in the
    // list, so that the two can match.
    const char *button;
    double rt;
    int next;
    const char *note;
};

TEST_F(nextitemtest, multiway_cases_in_list_order)
{
    const uintptr_t a = (uintptr_t)buttona, b = (uintptr_t)buttonb;
    // The first case that holds wins: with a wrong response and +a pressed, mw_wrong in front
    // leads to 5 although +a to 6 would hold as well. If none holds, the job goes on to item 2.
    const multiwaycase cases[] = {
        {"button", {{b, 5}, {a, 6}}, buttona, 500, 6, "Multi-way branch on key name +a to item 6"},
        {"condition before button", {{mw_wrong, 5}, {a, 6}}, buttona, -300, 5,
         "Response incorrect, multi-way branch to item 5"},
        {"failed condition skipped", {{mw_wrong, 5}, {a, 6}}, buttona, 300, 6,
         "Multi-way branch on key name +a to item 6"},
        {"correct", {{mw_correct, 5}}, buttonb, 300, 5,
         "Response correct, multi-way branch to item 5"},
        {"no response", {{mw_noresponse, 4}}, nullptr, -2000, 4,
         "No response, multi-way branch to item 4"},
        {"always", {{a, 6}, {mw_always, 4}}, buttonb, 1, 4,
         "Unconditional multi-way branch to item 4"},
        {"pressed another button", {{a, 6}}, buttonc, 300, 2,
         "No conditions met in multi-way branch (+c)"},
        {"no button", {{a, 6}}, nullptr, -2000, 2, "No conditions met in multi-way branch (NULL)"},
    };
    for (const multiwaycase &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        diaglines diag;
        boxrecorder rec;
        job.methodofdisplay |= md_branchdiagnostics;
        load("1 a;2 b;3 c;4 d;5 e;6 f;");
        std::vector<accepted> seen = run(
            [&](int item) {
                if (item != 1)
                    return;
                for (auto &node : c.list)
                    addcase(node.first, node.second);
                // The destination 0 plays no part here; the list supplies the items.
                setbranch(7, 0);
                job.lastbutton = c.button;
                job.lastrt = c.rt;
            },
            2);
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ(c.next, seen[1].number);
        EXPECT_TRUE(diag.has(c.note));
        EXPECT_TRUE(rec.boxes.empty());
    }
}

TEST_F(nextitemtest, multiway_kind_that_is_no_condition_is_invalid)
{
    // Small numbers that are none of the mw_ conditions must not be taken for button addresses. 0
    // would equal a null button, and no button is set in this test, yet it is refused as well.
    static const uintptr_t kinds[] = {5, 99, 0};
    for (uintptr_t kind : kinds) {
        SCOPED_TRACE(kind);
        fresh();
        boxrecorder rec;
        load("1 a;2 b;3 c;");
        run([&](int item) {
            if (item == 1) {
                addcase(kind, 3);
                setbranch(7, 0);
            }
        });
        EXPECT_EQ(js_finished, job.jobstatus);
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ("INVALID MULTIWAYBRANCH TYPE " + std::to_string((int)kind), boxtext(rec));
    }
}

/* ---- searches ---- */

TEST_F(nextitemtest, forward_branch_goes_to_the_next_occurrence)
{
    load("1 a;2 b;3 c;2 d;4 e;");
    int branched = 0;
    std::vector<accepted> seen = run([&](int item) {
        // Item 2 occurs before and after item 3. A positive destination searches onward from item
        // 3, so the offset check expects the later one.
        if (item == 3 && !branched++)
            setbranch(1, 2);
    });
    EXPECT_EQ((std::vector<int>{1, 2, 3, 2, 4}), numbers(seen));
    EXPECT_EQ(offsetin("2 d;"), seen[3].offset);
    EXPECT_EQ(js_endofjob, job.jobstatus);
}

TEST_F(nextitemtest, backward_branch_goes_to_the_latest_occurrence_read)
{
    diaglines diag;
    job.methodofdisplay |= md_branchdiagnostics;
    load("1 a;2 b;3 c;4 d;6 x;2 e;5 f;");
    int branched = 0;
    std::vector<accepted> seen = run([&](int item) {
        // Item 4 is reached twice, and without the counter it would branch back without end.
        if (item == 4 && !branched++)
            setbranch(1, -2);
    });
    // At the branch "2 e" has not been read, so "2 b" is the latest occurrence known. The second
    // pass through item 4 does not branch and runs on to 6 and "2 e".
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 2, 3, 4, 6, 2, 5}), numbers(seen));
    ASSERT_EQ(10u, seen.size());
    EXPECT_EQ(offsetin("2 b;"), seen[4].offset);
    EXPECT_EQ(offsetin("2 e;"), seen[8].offset);
    EXPECT_TRUE(diag.has("Using buffered location for branch to item 2"));
}

TEST_F(nextitemtest, backward_branch_to_the_very_next_item_and_bb2mr)
{
    /* Item 1 branches back to 2, which is also the next item in the text:
       plainly that next item is the latest occurrence; BB2MR goes back to
       the earlier one. */
    for (int bb2mr = 0; bb2mr < 2; bb2mr++) {
        SCOPED_TRACE(bb2mr);
        fresh();
        if (bb2mr)
            job.methodofdisplay |= md_bb2mr;
        // Item 2 stands on both sides of item 1, so the order of numbers and the offset together
        // show which one was chosen.
        load("2 a;1 b;2 c;3 d;");
        int branched = 0;
        std::vector<accepted> seen = run(
            [&](int item) {
                if (item == 1 && !branched++)
                    setbranch(1, -2);
            },
            4);
        // The limit of 4 shows the step after the branch: from "2 a" the job comes to 1 again,
        // from "2 c" it goes on to 3.
        EXPECT_EQ((bb2mr ? std::vector<int>{2, 1, 2, 1} : std::vector<int>{2, 1, 2, 3}),
                  numbers(seen));
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(bb2mr ? 0 : offsetin("2 c;"), seen[2].offset);
    }
}

TEST_F(nextitemtest, backward_branch_not_read_yet_searches_forwards)
{
    diaglines diag;
    job.methodofdisplay |= md_branchdiagnostics;
    load("1 a;2 b;4 c;");
    std::vector<accepted> seen = run([](int item) {
        // A backward search knows only the items read so far, here item 1. Finding nothing there
        // is not an error by itself.
        if (item == 1)
            setbranch(1, -4);
    });
    EXPECT_EQ((std::vector<int>{1, 4}), numbers(seen));
    EXPECT_TRUE(diag.has("Item 4 Not Found beforehand, searching forwards instead"));
}

TEST_F(nextitemtest, forward_search_past_the_end_uses_the_buffered_location)
{
    diaglines diag;
    job.methodofdisplay |= md_branchdiagnostics;
    // The closing comment keeps run from marking item 3 as the last, so the forward search really
    // runs into the end of the text before it falls back on the recorded place.
    load("1 a;2 b;3 c;!the end;");
    int branched = 0;
    std::vector<accepted> seen = run(
        [&](int item) {
            if (item == 3 && !branched++)
                setbranch(1, 1);
        },
        4);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1}), numbers(seen));
    EXPECT_EQ(0, seen[3].offset);
    EXPECT_TRUE(
        diag.has("Using buffered location for branch to item 1 after not finding it forwards"));
}

TEST_F(nextitemtest, branch_to_an_item_that_is_nowhere_fails_at_the_end)
{
    boxrecorder rec;
    load("1 a;2 b;3 c;");
    std::vector<accepted> seen = run([](int item) {
        if (item == 1)
            setbranch(1, 9);
    });
    EXPECT_EQ((std::vector<int>{1}), numbers(seen));
    ASSERT_EQ(1u, rec.boxes.size());
    EXPECT_EQ("ERROR BRANCHING TO ITEM 9, Item Not Found", boxtext(rec));
    // The error may be given only after the remaining text has been searched.
    EXPECT_EQ(job.itemtextend, job.itemreadpos) << "the whole rest was read first";
    std::set<int> located;
    // Items passed over in a search are recorded too, which is what lets a later backward branch
    // find them.
    for (itemlocnode *n = job.itemloctable; n; n = n->next)
        located.insert(n->number);
    EXPECT_EQ((std::set<int>{1, 2, 3}), located);
}

/* ---- calls ---- */

TEST_F(nextitemtest, call_returns_to_the_item_after_the_caller)
{
    // Once with the single return slot and once with a call stack; the order of items has to be
    // the same.
    for (int stack = 0; stack < 2; stack++) {
        SCOPED_TRACE(stack);
        fresh();
        diaglines diag;
        boxrecorder rec;
        job.methodofdisplay |= md_branchdiagnostics;
        if (stack) {
            givecallstack(3);
        }
        load("1 a;\r\n 2 b;8 sub;9 end;\r\n");
        // Item 1 calls 8, the return goes to 2, and 2 branches over the subroutine to 9. Without
        // that branch item 8 would be entered again, this time without a call to return from.
        std::vector<accepted> seen = run([](int item) {
            if (item == 1)
                setbranch(1, 8, 0, 1);
            else if (item == 8)
                EXPECT_EQ(1, returnfromcall());
            else if (item == 2)
                setbranch(1, 9);
        });
        EXPECT_EQ((std::vector<int>{1, 8, 2, 9}), numbers(seen));
        EXPECT_EQ(js_endofjob, job.jobstatus);
        EXPECT_TRUE(rec.boxes.empty());
        EXPECT_TRUE(diag.has("Return to 2"));
        // The note about a stack element shows the text at the place of return and is written only
        // when there is a stack.
        EXPECT_EQ(stack != 0, diag.has("Call stack element 0 [2 b;8 sub;9 ]"));
        // The return has to leave both forms empty, or a later call would be taken for a nested
        // one.
        EXPECT_EQ(nullptr, job.callslot);
        EXPECT_EQ(0, job.calldepth);
    }
}

TEST_F(nextitemtest, nested_calls_with_a_call_stack)
{
    // Two calls are open at the deepest point, so this capacity is filled but not exceeded.
    givecallstack(2);
    boxrecorder rec;
    load("1 a;2 b;7 s1;3 s1b;8 s2;9 end;");
    std::vector<accepted> seen = run([](int item) {
        switch (item) {
        case 1:
            setbranch(1, 7, 0, 1);
            break;
        case 7:
            setbranch(1, 8, 0, 1);
            break;
        case 8:
        case 3:
            returnfromcall();
            break;
        case 2:
            setbranch(1, 9);
            break;
        }
    });
    // Returns undo the calls in reverse: item 8 goes back to 3, the item after 7, and item 3 goes
    // back to 2, the item after 1.
    EXPECT_EQ((std::vector<int>{1, 7, 8, 3, 2, 9}), numbers(seen));
    EXPECT_TRUE(rec.boxes.empty());
}

struct nestedcase {
    int stack;          /* call-stack capacity, 0 for the single slot */
    const char *box;
};

TEST_F(nextitemtest, too_deeply_nested_calls_fail)
{
    // With the single slot the second open call fails; with a stack of 2 the third one does, and
    // the message repeats the capacity.
    static const nestedcase cases[] = {
        {0, "Nested call keywords not currently allowed, use <CallStack> if you actually want "
            "nested calls."},
        {2, "Call stack overflow, use a larger parameter to <CallStack> if you actually want "
            "more than 2 nested calls."},
    };
    for (const nestedcase &c : cases) {
        SCOPED_TRACE(c.stack);
        fresh();
        boxrecorder rec;
        if (c.stack) {
            givecallstack(c.stack);
        }
        load("1 a;2 b;6 s0;7 s1;8 s2;9 s3;");
        run([](int item) {
            // Item 1 calls 6, 6 calls 7, 7 calls 8 and 8 would call 9, with no returns, so either
            // limit is passed before the items run out.
            if (item < 9)
                setbranch(1, item == 1 ? 6 : item + 1, 0, 1);
        });
        EXPECT_EQ(js_finished, job.jobstatus);
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ(c.box, boxtext(rec));
    }
}

TEST_F(nextitemtest, return_without_call_fails)
{
    for (int stack = 0; stack < 2; stack++) {
        SCOPED_TRACE(stack);
        boxrecorder rec;
        // The first pass has finished the job; the state is set again for the pass with a stack.
        setjobstatus(js_prepareitem);
        if (stack) {
            givecallstack(2);
        }
        // Set by hand because no text is loaded; the messages name this item.
        job.itemnumber = 5;
        EXPECT_EQ(0, returnfromcall());
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ(stack ? "Call stack underflow (too many returns or call without return) in "
                          "item 5"
                        : "Return without Call in item 5",
                  boxtext(rec));
    }
}

TEST_F(nextitemtest, return_in_a_syntax_check_does_nothing)
{
    boxrecorder rec;
    syntaxcheck = 1;
    load("1 a;");
    char *before = job.itemreadpos;
    // A syntax check makes no calls, so a return finds nothing to go back to. It reports success
    // and leaves the reading position alone.
    EXPECT_EQ(1, returnfromcall());
    EXPECT_EQ(before, job.itemreadpos);
    EXPECT_TRUE(rec.boxes.empty());
}

/* ---- the end of the text ---- */

struct endcase {
    int check;          /* a syntax check */
    const char *text;
    std::vector<int> items;
    LONG state;
    const char *box;
};

TEST_F(nextitemtest, end_of_the_text)
{
    // Blanks after the last item end the job normally, but an item without its ';' is a read error
    // and is not accepted. After a closing comment a normal run ends with js_endofjob and a syntax
    // check with js_finished. A text without items is no error.
    static const endcase cases[] = {
        {0, "1 a;\r\n\r\n", {1}, js_endofjob, ""},
        {0, "1 a;2 b", {1}, js_finished, "READ ERROR (possible missing semi-colon at end of file?)"},
        {0, "1 a;!the end;\r\n", {1}, js_endofjob, ""},
        {1, "1 a;!the end;", {1}, js_finished, ""},
        {0, "!only a comment;", {}, js_endofjob, ""},
    };
    for (const endcase &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        boxrecorder rec;
        syntaxcheck = c.check;
        job.diagnosticmode = c.check;
        load(c.text);
        EXPECT_EQ(c.items, numbers(run()));
        EXPECT_EQ(c.state, job.jobstatus);
        EXPECT_EQ(*c.box ? 1u : 0u, rec.boxes.size());
        EXPECT_EQ(c.box, boxtext(rec));
    }
}

TEST_F(nextitemtest, branch_of_the_last_item_before_a_closing_comment)
{
    /* Item 3's branch is only evaluated when the text has ended. */
    for (int correct = 0; correct < 2; correct++) {
        SCOPED_TRACE(correct);
        fresh();
        load("1 a;2 b;3 c;!closing;");
        int branched = 0;
        std::vector<accepted> seen = run([&](int item) {
            if (item == 3 && !branched++) {
                // Type 2 looks at the sign of the response time: at 400 the job goes back to item
                // 1, where item 3 no longer branches the second time; at -400 it ends.
                setbranch(2, -1);
                job.lastrt = correct ? 400 : -400;
            }
        });
        EXPECT_EQ((correct ? std::vector<int>{1, 2, 3, 1, 2, 3} : std::vector<int>{1, 2, 3}),
                  numbers(seen));
        EXPECT_EQ(js_endofjob, job.jobstatus);
    }
}

/* ---- syntax checks and diagnostic runs ---- */

static std::set<int> listed(itemnumbernode *list)
{
    std::set<int> out;
    for (; list; list = list->next)
        EXPECT_TRUE(out.insert(list->number).second) << "no duplicates";
    return out;
}

TEST_F(nextitemtest, syntax_check_reads_every_item_once_and_collects_numbers)
{
    boxrecorder rec;
    syntaxcheck = 1;
    job.diagnosticmode = 1;
    load("1 a;2 b;3 c;2 d;4 e;");
    std::vector<accepted> seen = run([](int item) {
        if (item == 1) {
            // Taken in a normal run, as the response time is positive; in the check it only adds
            // item 3 to the destinations.
            setbranch(2, -3, 0, 1);
            job.lastrt = 500;
        } else if (item == 2) {
            addcase(mw_always, 7);
            addcase((uintptr_t)buttona, -8);
            setbranch(7, 0);
        } else if (item == 3) {
            setbranch(1, 99);
        }
    });
    EXPECT_EQ((std::vector<int>{1, 2, 3, 2, 4}), numbers(seen));
    EXPECT_EQ(js_endofjob, job.jobstatus);
    EXPECT_EQ((std::set<int>{1, 2, 3, 4}), listed(defineditems));
    // Destinations are stored without their sign, so -3 and -8 appear as 3 and 8. Those of the
    // multiway list are included, and items that are not in the text, such as 99, cause no message
    // at this stage.
    EXPECT_EQ((std::set<int>{3, 7, 8, 99}), listed(branchdestinations));
    EXPECT_EQ(nullptr, job.callslot) << "no call is made";
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(nextitemtest, diagnostic_runs_branch_only_when_asked)
{
    for (int mode = 1; mode <= 2; mode++) {
        SCOPED_TRACE(mode);
        fresh();
        // Mode 1 reads straight through, and mode 2 follows the branch.
        job.diagnosticmode = mode;
        job.itemendtick = 41;
        load("1 a;2 b;3 c;");
        std::vector<accepted> seen = run(
            [](int item) {
                if (item == 1)
                    setbranch(1, 3);
            },
            2);
        EXPECT_EQ((std::vector<int>{1, mode == 2 ? 3 : 2}), numbers(seen));
        EXPECT_EQ(js_prepareitem, job.jobstatus) << "compiled at once";
        // One tick after the end of the item before: 41 + 1.
        EXPECT_EQ(42, job.requesttick);
    }
}

TEST_F(nextitemtest, quoted_text_in_a_comment_is_asked_about_once)
{
    boxrecorder rec(IDYES);
    syntaxcheck = 1;
    job.diagnosticmode = 1;
    // Both comments hold quoted text. Yes to the first question clears commentquotewarning, so the
    // second comment passes without a box.
    load("!say \"hi\";1 a;!\"again\";2 b;");
    EXPECT_EQ((std::vector<int>{1, 2}), numbers(run()));
    ASSERT_EQ(1u, rec.boxes.size());
    EXPECT_EQ("Quoted text segment in comment, perhaps there's a missing semi-colon?\n\n"
              "!say \"hi\";\n\nContinue the syntax check?",
              boxtext(rec));
    EXPECT_EQ(0, commentquotewarning);
}

/* ---- requests between items ---- */

struct requestcase {
    const char *name;
    int continuous;
    int previousnumber;     /* the item before */
    int previousskipped;
    // 1 when the item is requested by the program itself, 0 when the job waits for a request.
    LONG flag;
    int tick;
};

TEST_F(nextitemtest, automatic_requests)
{
    // A continuous run requests the next item one tick after the last one ended, 300 + 1 = 301,
    // except after item 0. An item whose display was skipped is followed by a request with tick 0.
    static const requestcase cases[] = {
        {"plain", 0, 5, 0, 0, 0},
        {"continuous run", 1, 5, 0, 1, 301},
        {"continuous run after item 0", 1, 0, 0, 0, 0},
        {"skipped display", 0, 5, 1, 1, 0},
    };
    for (const requestcase &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.continuous)
            job.methodofdisplay |= md_continuousrun;
        // These describe the item before and have to be set before run, since nextitem judges them
        // when it accepts item 6.
        job.itemnumber = c.previousnumber;
        job.skipdisplay = c.previousskipped;
        job.itemendtick = 300;
        load("6 a;");
        ASSERT_EQ((std::vector<int>{6}), numbers(run(nullptr, 1)));
        EXPECT_EQ(c.flag, job.requestflag);
        EXPECT_EQ(c.tick, job.requesttick);
        EXPECT_EQ(js_waitrequest, job.jobstatus);
    }
}

TEST_F(nextitemtest, waits_while_frames_are_outstanding)
{
    load("1 a;");
    job.framesoutstanding = 1;
    // Called directly and not through run, which would repeat the call up to its bound while the
    // state stays the same.
    nextitem();
    EXPECT_EQ(js_nextitem, job.jobstatus);
    EXPECT_EQ(job.itemtext, job.itemreadpos) << "nothing read yet";
    job.framesoutstanding = 0;
    // The same text is then read normally, so the waiting call lost nothing.
    EXPECT_EQ((std::vector<int>{1}), numbers(run()));
}
