/*
 * itemlang_fuzz.cpp: a mutation fuzzer for the item language's readers of
 * outside text, one Wine process for thousands of inputs:
 *   rtf       the RTF converter (plain and Unicode mode, with and without
 *             Ignore unknown RTF)
 *   items     a syntax check of item text behind a fixed parameter line:
 *             the next-item step with its macro expansion, the item
 *             compiler and its keywords, CALC and SPRINTF
 *   calc      CALC alone, over three numbered counters and one named one
 *   scramble  the scrambler, outside and inside a syntax check
 *   counters  the counters reader; what it restored is saved, read back
 *             into a fresh job and saved again, and the two saves must be
 *             the same bytes
 *
 *   itemlang_fuzz TARGET SECONDS SEEDDIR OUTDIR WORKDIR [RANDOMSEED]
 *
 * Seeds are the files of SEEDDIR.  Each input is a seed or an input kept
 * before, mutated (bytes flipped, inserted, removed, copied; a token of the
 * target's language or a number at an int's edge put in; two inputs
 * spliced).  An input is kept when it brings a message (a box or a
 * diagnostics line) not seen before, by its words up to the first number,
 * quote or bracket: a cheap stand-in for coverage.  Item errors are the parsers' ordinary answers; a finding is
 * an exception that would end the process, an abort, an input that runs
 * longer than HANGSECONDS, or a counters file that does not save the same
 * twice: its input goes to OUTDIR as crash-, hang- or roundtrip-TARGET-N
 * and the run ends with status 1, 2 or 3.  Status 0: nothing found.
 *
 * Works in WORKDIR, a scratch folder that the caller makes the root of a
 * drive of its own, so that names from a root stay in it; item texts
 * naming another drive, a network path or ".." are not run (the item
 * keywords write and read files by name).
 *
 * Threads: the main thread runs the inputs; the watchdog thread reads the
 * start of the input in progress (interlocked) and ends the process on a
 * hang.  The exception filter and the abort handler run on the thread
 * that failed.  No locks.
 */
#include "itemlang/counters.h"
#include "itemlang/calc.h"
#include "itemlang/macros.h"
#include "itemlang/rtfconvert.h"
#include "itemlang/scramble.h"
#include "input/devsetup.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"

#include <windows.h>
#include <ddraw.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>

#define HANGSECONDS 20          /* one input's time before it counts as a hang */
#define MAXINPUT 8192           /* bytes of a mutated input */
#define POOLMAX 4000            /* inputs kept */
#define STEPMAX 20000           /* job steps of one syntax check */
#define MESSAGEKEY 40           /* characters of a message that tell kinds apart */

/* ---- findings ---- */

static const char *targetname = "";
static std::string outdir;
static const std::string *current;      /* the input in progress */
static volatile LONG inputstart;        /* GetTickCount at its start, 0 between */
static int findings;

/* Writes the input in progress as OUTDIR\kind-TARGET-N; only calls that
   are safe on a thread whose stack ran out. */
static void saveinput(const char *kind, const std::string *input)
{
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%s\\%s-%s-%d", outdir.c_str(), kind, targetname, ++findings);
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        if (input)
            WriteFile(file, input->data(), (DWORD)input->size(), &written, NULL);
        CloseHandle(file);
    }
    char line[MAX_PATH + 64];
    int n = snprintf(line, sizeof line, "itemlang_fuzz: %s, input in %s\n", kind, name);
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)n, &written, NULL);
}

static LONG WINAPI crashed(EXCEPTION_POINTERS *e)
{
    char kind[32];
    snprintf(kind, sizeof kind, "crash-%08lx", (unsigned long)e->ExceptionRecord->ExceptionCode);
    saveinput(kind, current);
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

static void aborted(int)
{
    saveinput("crash-abort", current);
    TerminateProcess(GetCurrentProcess(), 1);
}

static DWORD WINAPI watchdog(void *)
{
    for (;;) {
        Sleep(500);
        LONG start = InterlockedCompareExchange(&inputstart, 0, 0);
        /* Signed: a tick read on this thread may trail the main thread's. */
        if (start && (LONG)(GetTickCount() - (DWORD)start) > HANGSECONDS * 1000) {
            saveinput("hang", current);
            TerminateProcess(GetCurrentProcess(), 2);
        }
    }
}

/* ---- messages seen ---- */

static std::set<std::string> kinds;
static int newkind;

static HWND diaglist;            /* collects the diagnostics lines of one input */

/* A message of a box or a diagnostics line, by its kind. */
static void seen(LPCWSTR text)
{
    char narrow[512];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, NULL, NULL);
    narrow[n > 0 ? n - 1 : 0] = 0;
    const char *s = narrow;
    if ((unsigned char)s[0] == 0xEF)
        s += 3;         /* the mark of a Unicode box */
    /* The words before the first number, quote, bracket, name or quoted
       expression: "CALC: bad syntax" of "CALC: bad syntax: 3 +". */
    std::string key;
    for (; *s && key.size() < MESSAGEKEY && !strchr("0123456789\"<(.'\n", *s); s++) {
        if (*s == ':' && s[1] == ' ' && key.size() > 5)
            break;
        key += *s;
    }
    if (kinds.insert(key).second)
        newkind = 1;
}

static int WINAPI boxseen(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    seen(text);
    return IDYES;
}

/* The diagnostics lines of the input just run (the converter and the
   scrambler report only there), then an empty list for the next.  A
   syntax check's lines echo every item, which tells nothing: items count
   their boxes only. */
static void diagseen(int count)
{
    int n = count ? (int)SendMessageW(diaglist, LB_GETCOUNT, 0, 0) : 0;
    for (int i = 0; i < n; i++) {
        WCHAR line[1100];
        if (SendMessageW(diaglist, LB_GETTEXTLEN, (WPARAM)i, 0) < (LRESULT)(sizeof line / 2)) {
            SendMessageW(diaglist, LB_GETTEXT, (WPARAM)i, (LPARAM)line);
            seen(line[0] == 0xFEFF ? line + 1 : line);
        }
    }
    SendMessageW(diaglist, LB_RESETCONTENT, 0, 0);
}

/* ---- targets ---- */

/* A job record that calc, the macros and the counters can work in. */
static void freshjob(void)
{
    freemacros();
    freetbl(&job.counterlist);
    job.macrolist = NULL;
    job.macrowarningoff = 0;
    job.methodofdisplay = 0;
    job.jobaborted = 0;
    strcpy(job.subjectid, "17");
    strcpy(job.itemfilename, "list.rtf");
    job.itemfolder[0] = 0;
    setjobstatus(js_nextitem);
}

static void runrtf(const std::string &input, unsigned variant)
{
    unicodemode = variant & 1;
    ignorertf = (variant >> 1) & 1;
    rtfparse(input.data(), input.size());
    unicodemode = ignorertf = 0;
}

static void runcalc(const std::string &input, unsigned)
{
    freshjob();
    makecounter(1)->value = 7;
    makecounter(2)->value = -3;
    makecounter(3)->value = 2147483647;
    char name[41] = "score";
    makenamedcounter(name)->value = 12;
    calc(input.c_str());
}

static void runscramble(const std::string &input, unsigned variant)
{
    writefile("items.itm", input);
    syntaxcheck = variant & 1;
    scramble("items.itm");
    mreadclose();
    syntaxcheck = 0;
}

static void runitems(const std::string &input, unsigned)
{
    writefile("items.itm",
              "<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 100><TIMEOUT 500>\r\n" + input);
    syntaxcheck = 1;
    if (openjob("items.itm", 1, "s", "items.rtf")) {
        for (int steps = 0; job.jobstatus != js_stopped && steps < STEPMAX; steps++)
            jobstep();
        if (job.jobstatus != js_stopped)
            abortjob();
        releasejob();
    }
    closeinputdevices();
    syntaxcheck = 0;
}

/* Whatever was restored must save as it reads back. */
static void runcounters(const std::string &input, unsigned)
{
    freshjob();
    writefile("list_17.txt", input);
    loadcounters(NULL);
    setjobstatus(js_nextitem);
    savecounters(" macrostoo");
    std::string first = readfile("list_17.txt");
    freshjob();
    loadcounters(NULL);
    setjobstatus(js_nextitem);
    savecounters(" macrostoo");
    if (readfile("list_17.txt") != first)
        saveinput("roundtrip", &input);
    freshjob();
}

struct target {
    const char *name;
    void (*run)(const std::string &input, unsigned variant);
    const char *const *tokens;
};

static const char *const rtftokens[] = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0", "{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}",
    "{\\colortbl ;\\red255\\green0\\blue0;}", "\\'93", "\\'94", "\\'82\\'a0", "\\u8220?",
    "\\u-10179?\\u-8704?", "\\uc2", "\\bin5 ", "{\\pict\\pngblip 8950}", "{\\*\\shppict",
    "{\\nonshppict", "{\\object", "{\\field{\\*\\fldinst{PAGE}}{\\fldrslt{1}}}", "\\par\r\n",
    "\\ldblquote ", "\\rdblquote ", "\\f1", "\\fs24", "\\b ", "\\super ", "\\plain", "\\pard",
    "\"", ";", "{", "}", "\\\\", "\\{", "\\", "\\'", "\\~", "\\*", NULL};
static const char *const itemtokens[] = {
    "<md .m. ~.m.~.m.>", "~.m.", "~x", "~~", "~s", "<md x'a;b'>", "Mx\"blue\"",
    "<md set c = 3*4>", "<md fxpset 9 .p. = -2147483648>", "<md push .m., c1>",
    "<md pop .m., c2>", "<md yikwid>", "<set c1 = c1 + 1>", "<set c.score. = 5>",
    "<sprintf 1, c2>", "\"%d of %05d%%\"", "\"%300d\"", "\"%.99d\"", "<apc 1>",
    "<bic 3>", "<bu 9999>", "<call 2>", "<return>", "<branchif c1 .GT. 2, 5>",
    "<abortitemexpression c1 = 3>", "<savecounters cnt macrostoo>",
    "<restorecounters cnt silent>", "<randomize 7>", "<xy 100, .25>", "\"", ";",
    "/", "*", "<", ">", "\r\n", "1 \"a\" ;\r\n", "0x7fffffff", "-2147483648", NULL};
static const char *const calctokens[] = {
    "c1", "c2", "c3", "c.score.", "c.nosuch.", "counter1", "0x", "017", "09", "'A'",
    "max(", "min(", "abs(", "random(", ".SHL.", ".SHR.", ".AND.", ".OR.", ".EQ.", ".NE.",
    ".LT.", ".GT.", ".GE.", ".LE.", "lastrt", "errorrate", "millisectime", "videotime",
    "videomodex", "jobstatus", "=", ",", "(", ")", "-", "~", "!", "/", "%", "*",
    "2147483647", "-2147483648", "0x80000000", NULL};
static const char *const scrambletokens[] = {
    "<scramble 1>", "<scramble 2147483647>", "<grouping 2147483647>", "<grouping 2>",
    "<scrambleseed -2147483648>", "<vg 10>", "<vg 2147483647>", "<ep>", "<eop>", "s2 g1",
    "I7", "$", "$$", "\r\n\\", "\\", "{", "}", ";", "\"", "1 a;\r\n", "\r\n", NULL};
static const char *const countertokens[] = {
    "m x| F|\n", "m .long. v\n", "M 62 0a05\n", "M 20 41\n", "m set c = 3\n",
    "m fxpset 2 .p. = 5\n", ".score. 9\n", "5 6\n", "2147483647 -2147483648\n", "m push\n",
    "m ", "M ", " ", "\n", "\r\n", "\x1a", "|", "'", "\"", ".", NULL};

static const target targets[] = {
    {"rtf", runrtf, rtftokens},           {"items", runitems, itemtokens},
    {"calc", runcalc, calctokens},        {"scramble", runscramble, scrambletokens},
    {"counters", runcounters, countertokens},
};

/* ---- mutation ---- */

static unsigned long long rng;

static unsigned rnd(unsigned n)
{
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return n ? (unsigned)(rng % n) : 0;
}

static const char *const edges[] = {"0", "-1", "1", "127", "128", "255", "256", "65535",
                                    "2147483647", "-2147483648", "4294967296",
                                    "99999999999999999999"};

static void mutateonce(std::string &s, const target &t, const std::vector<std::string> &pool)
{
    size_t tokens = 0;
    while (t.tokens[tokens])
        tokens++;
    size_t at = s.empty() ? 0 : rnd((unsigned)s.size() + 1);
    switch (rnd(9)) {
    case 0:
        if (!s.empty())
            s[at % s.size()] ^= (char)(1 << rnd(8));
        break;
    case 1:
        s.insert(at, 1, (char)rnd(256));
        break;
    case 2:
        if (!s.empty())
            s.erase(at % s.size(), 1 + rnd(8));
        break;
    case 3:
    case 4:
        s.insert(at, t.tokens[rnd((unsigned)tokens)]);
        break;
    case 5:
        s.insert(at, edges[rnd(sizeof edges / sizeof edges[0])]);
        break;
    case 6:
        if (!s.empty()) {
            size_t from = rnd((unsigned)s.size()), len = 1 + rnd(32);
            s.insert(at, s.substr(from, len));
        }
        break;
    case 7: {
        const std::string &other = pool[rnd((unsigned)pool.size())];
        if (!other.empty()) {
            size_t from = rnd((unsigned)other.size());
            s = s.substr(0, at) + other.substr(from);
        }
        break;
    }
    default:
        /* A run of digits changed whole: widths, counts and numbers. */
        for (size_t i = at; i < s.size(); i++)
            if (s[i] >= '0' && s[i] <= '9') {
                size_t j = i;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                    j++;
                s.replace(i, j - i, edges[rnd(sizeof edges / sizeof edges[0])]);
                break;
            }
        break;
    }
    if (s.size() > MAXINPUT)
        s.resize(MAXINPUT);
}

/* Another drive, a network path or a name from a root: not run. */
static int leavesfolder(const std::string &s)
{
    for (size_t i = 0; i + 1 < s.size(); i++) {
        char c = s[i];
        if (s[i + 1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return 1;
        if ((c == '\\' || c == '/') && (s[i + 1] == '\\' || s[i + 1] == '/'))
            return 1;
        if (c == '.' && s[i + 1] == '.')
            return 1;
    }
    return 0;
}

static std::vector<std::string> loadseeds(const std::string &dir)
{
    std::vector<std::string> seeds;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                seeds.push_back(readfile(dir + "\\" + found.cFileName));
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    if (seeds.empty())
        seeds.push_back("");
    return seeds;
}

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: itemlang_fuzz rtf|items|calc|scramble|counters SECONDS SEEDDIR "
                        "OUTDIR WORKDIR [RANDOMSEED]\n");
        return 4;
    }
    const target *t = NULL;
    for (const target &candidate : targets)
        if (strcmp(candidate.name, argv[1]) == 0)
            t = &candidate;
    if (!t) {
        fprintf(stderr, "itemlang_fuzz: no target %s\n", argv[1]);
        return 4;
    }
    targetname = t->name;
    int seconds = atoi(argv[2]);
    outdir = argv[4];
    rng = argc > 6 ? strtoull(argv[6], NULL, 10) : GetTickCount();
    rng = rng * 2654435761ULL + 1;

    ULONG guarantee = 65536;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(crashed);
    signal(SIGABRT, aborted);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    msgboxshow = boxseen;
    HWND top = CreateWindowExW(0, L"STATIC", L"itemlang_fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               NULL, NULL, GetModuleHandleW(NULL), NULL);
    diaglist = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | LBS_HASSTRINGS, 0, 0, 100, 100, top,
                               NULL, GetModuleHandleW(NULL), NULL);
    diaglistbox = diaglist;
    setdiagthread(GetCurrentThreadId());
    CreateThread(NULL, 0, watchdog, NULL, 0, NULL);
    if (!SetCurrentDirectoryA(argv[5])) {
        fprintf(stderr, "itemlang_fuzz: cannot work in %s\n", argv[5]);
        return 4;
    }
    /* A job's open makes its own macro lock, and its release deletes it. */
    if (t->run != runitems)
        InitializeCriticalSection(&macrolock);
    else if (DirectDrawCreate(NULL, &directdraw, NULL) != DD_OK) {
        fprintf(stderr, "itemlang_fuzz: no DirectDraw\n");
        return 4;
    }

    std::vector<std::string> pool = loadseeds(argv[3]);
    size_t seeds = pool.size();
    DWORD begin = GetTickCount(), report = begin;
    unsigned long long inputs = 0;
    std::string input;
    for (size_t i = 0;; i++) {
        if (i < seeds) {
            input = pool[i];    /* each seed once as it is */
        } else {
            input = pool[rnd((unsigned)pool.size())];
            for (unsigned k = 1 + rnd(4); k > 0; k--)
                mutateonce(input, *t, pool);
        }
        if (t->run == runitems && leavesfolder(input))
            continue;
        current = &input;
        newkind = 0;
        InterlockedExchange(&inputstart, (LONG)(GetTickCount() | 1));
        t->run(input, (unsigned)inputs);
        InterlockedExchange(&inputstart, 0);
        diagseen(t->run != runitems);
        inputs++;
        if (findings)
            break;
        if (newkind && pool.size() < POOLMAX && i >= seeds)
            pool.push_back(input);
        DWORD now = GetTickCount();
        if (now - report >= 60000) {
            printf("itemlang_fuzz %s: %llu inputs, %u kept, %u messages\n", t->name, inputs,
                   (unsigned)pool.size(), (unsigned)kinds.size());
            fflush(stdout);
            report = now;
        }
        if (now - begin >= (DWORD)seconds * 1000)
            break;
    }
    current = NULL;
    printf("itemlang_fuzz %s: %llu inputs in %lu s, %u kept, %u messages, %s\n", t->name, inputs,
           (unsigned long)((GetTickCount() - begin) / 1000), (unsigned)pool.size(),
           (unsigned)kinds.size(), findings ? "FOUND (see above)" : "nothing found");
    for (const std::string &k : kinds)
        printf("  message: %s\n", k.c_str());
    return findings ? 3 : 0;
}
