/*
 * itemlang_bench.cpp: what the item language costs per item and per job
 * step, without a display.
 *   - nextitem + itemcompile of three typical items: a plain four-frame
 *     item; the same item written with ten macro references (one of them
 *     nested); a frame whose text SPRINTF builds from six counters.  Beside each: the copy of the
 *     same item text into a buffer (the least any reading can cost), and
 *     the budget of one 60 Hz retrace.
 *   - calc of a typical Abort Item expression (evaluated at every job
 *     step) beside the same condition written in C.
 *   - typed text: one typed character's rebuild of the four PROSE macros
 *     (prosekey) and the next showing's nextitem + itemcompile of the
 *     PROSE item, for before texts of 50 and 500 characters (words of
 *     five letters and a blank); the frames' rendering with their
 *     position macros is render_bench's "typed text" line.
 * The frames are compiled but not rendered (rendering has its own
 * benchmark, render_bench); the compiled frames go back to the pool after
 * each item, as the display would return them.
 *
 *   itemlang_bench [repeats]          (default 2000)
 *
 * Times are the mean over the repeats, in microseconds.  Nothing is
 * asserted.  Single-threaded; the job's locks are made here.
 */
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/itemcompile.h"
#include "itemlang/macros.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramline.h"
#include "input/prose.h"
#include "present/framequeue.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#define RETRACEUS (1000000.0 / 60)

static double nowus(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1e6 * (double)count.QuadPart / (double)frequency.QuadPart;
}

static int norender(frameelem *first)
{
    (void)first;
    return 1;
}

/* A report would wait for a box no one answers: print it instead. */
static int WINAPI printbox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    (void)owner;
    (void)style;
    char utf8[2048];
    WideCharToMultiByte(CP_UTF8, 0, text[0] == 0xFEFF ? text + 1 : text, -1, utf8, sizeof utf8,
                        NULL, NULL);
    printf("box %ls: %s\n", caption, utf8);
    return IDOK;
}

static double period(void)
{
    return 1000.0 / 60;
}

/* A running job with the counters and macros the items use. */
static void openbenchjob(void)
{
    msgboxshow = printbox;
    job.methodofdisplay = md_minimumsleep;
    job.timelimit = 2000;
    job.defaultframeduration = 30;
    job.defaultpanning = -10000;
    job.requestedmode.width = 1024;
    job.requestedmode.height = 768;
    job.item_buf = (char *)malloc(ITEMBUFINITIAL);
    job.itembufsize = ITEMBUFINITIAL;
    job.itemcursor = job.item_buf;
    InitializeCriticalSection(&queuelock);
    InitializeCriticalSection(&buttonlock);
    InitializeCriticalSection(&macrolock);
    queuelockalive = 1;
    resetframelists();
    renderframes = norender;
    frameperiodms = period;
    for (int i = 1; i <= 6; i++)
        makecounter(i)->value = i * 111;
    static const char *const macros[] = {
        "a'HOUSE'", "b'TABLE'", "c'<bgc 200200200>'", "d'/'", "e'\"+\"'",
        "f'*'", "g'\"~a\"'", ".fix.'\"+\" /'", ".target.'\"~b\"'",
    };
    for (const char *m : macros)
        definemacro(m, 1);
}

static const char *const items[][2] = {
    {"plain", "+1 <bgc 200200200> \"+\" / <bgc 200200200> \"+\" / <bgc 200200200> * \"HOUSE\" / "
              "\"TABLE\" ;"},
    {"ten macros", "+1 ~c ~.fix. ~c ~e ~d ~c ~f ~g ~d ~.target. ;"},
    {"SPRINTF of six counters",
     "+1 \"+\" / * <sprintf c1, c2, c3, c4, c5, c6> \"%d %d %d %d %d %d\" ;"},
};

/* One item read and compiled, its frames handed back. */
static int oneitem(void)
{
    job.framesoutstanding = 0;
    job.lastitemseen = 0;
    job.itemreadpos = job.itemtext;
    job.branch.type = bt_none;
    setjobstatus(js_nextitem);
    nextitem();
    if (job.jobstatus != js_waitrequest)
        return 0;
    setjobstatus(js_prepareitem);
    itemcompile();
    if (job.jobstatus != js_itemrunning)
        return 0;
    EnterCriticalSection(&queuelock);
    for (frameelem *e = displayqueue; e; e = e->next)
        e->flags |= ff_done;
    releasequeue(0);
    LeaveCriticalSection(&queuelock);
    return 1;
}

static void benchitem(const char *name, const char *text, int repeats)
{
    std::string source = std::string(text) + "\r\n9999 ;\r\n";
    job.itemtext = (char *)source.data();
    job.itemtextend = job.itemtext + source.size();
    if (!oneitem()) {
        printf("%-26s failed to compile\n", name);
        return;
    }
    double start = nowus();
    for (int i = 0; i < repeats; i++)
        oneitem();
    double vorn = (nowus() - start) / repeats;

    char copy[4096];
    volatile size_t sink = 0;
    start = nowus();
    for (int i = 0; i < repeats; i++) {
        size_t n = strlen(text);
        memcpy(copy, text, n + 1);
        sink += (size_t)copy[n / 2];
    }
    double reference = (nowus() - start) / repeats;
    printf("%-26s %9.2f us   copy of the text %7.3f us   %5.2f%% of a 60 Hz retrace\n", name,
           vorn, reference, 100.0 * vorn / RETRACEUS);
}

static void benchcalc(int repeats)
{
    static const char expression[] = "lastrt .GT. 2000 .OR. c1 .GE. 10 .AND. millisectime .GT. 0";
    job.lastrt = 1234.5;
    repeats *= 10;
    volatile int sink = 0;
    double start = nowus();
    for (int i = 0; i < repeats; i++)
        sink += calc(expression);
    double vorn = (nowus() - start) / repeats;

    counternode *c1 = findcounter(1);
    start = nowus();
    for (int i = 0; i < repeats; i++) {
        double rt = job.lastrt < 0 ? -job.lastrt : job.lastrt;
        sink += (int)rt > 2000 || (c1->value >= 10 && (int)nowus() > 0);
    }
    double reference = (nowus() - start) / repeats;
    printf("calc of <aie %s>\n%-26s %9.3f us   the same in C %7.3f us\n", expression, "", vorn,
           reference);
}

/* ---- typed text ---- */

static const char proseitem[] = "^1 <inst 100, 100, 900> ~.pdb., \"|\" <prose cursor>, ~.pda. "
                                "<prose .pb., .pa., .pdb., .pda.> ;";

/* The before text: length characters of five-letter words and blanks,
   as escapes. */
static std::string typedtext(int length)
{
    std::string escapes;
    char e[PROSEESCAPELEN + 1];
    for (int i = 0; i < length; i++) {
        snprintf(e, sizeof e, "\\'%02x\\'00", i % 6 == 5 ? ' ' : 'a' + i % 26);
        escapes += e;
    }
    return escapes;
}

static void benchprose(int length, int repeats)
{
    static const char *const names[4] = {".pb.", ".pa.", ".pdb.", ".pda."};
    for (int i = 0; i < 4; i++) {
        char definition[16];
        snprintf(definition, sizeof definition, "%s ", names[i]);
        definemacro(definition, 1);
        prosemacros[i] = findmacro(names[i]);
    }
    std::string text = typedtext(length);
    std::string source = std::string(proseitem) + "\r\n9999 ;\r\n";
    job.itemtext = (char *)source.data();
    job.itemtextend = job.itemtext + source.size();
    std::vector<double> rebuild, showing, total;
    for (int i = 0; i < repeats; i++) {
        free(prosemacros[pm_before]->unicodevalue);
        prosemacros[pm_before]->unicodevalue = _strdup(text.c_str());
        job.proseactive = 1;
        setjobstatus(js_awaitresponse);
        double start = nowus();
        prosekey('x', 0);
        double typed = nowus();
        if (!oneitem()) {
            printf("typed text, %d characters: the item failed to compile\n", length);
            return;
        }
        double done = nowus();
        rebuild.push_back(typed - start);
        showing.push_back(done - typed);
        total.push_back(done - start);
    }
    for (std::vector<double> *v : {&rebuild, &showing, &total})
        std::sort(v->begin(), v->end());
    printf("typed text, %3d characters (median / max of %d, us): rebuild %7.1f / %7.1f, "
           "next showing's compile %7.1f / %7.1f, both %7.1f / %7.1f = %5.2f%% of a 60 Hz "
           "retrace at the max\n",
           length, repeats, rebuild[repeats / 2], rebuild.back(), showing[repeats / 2],
           showing.back(), total[repeats / 2], total.back(), 100.0 * total.back() / RETRACEUS);
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 2000;
    if (repeats < 1)
        repeats = 1;
    openbenchjob();
    printf("nextitem + itemcompile per item (mean of %d; frames not rendered)\n", repeats);
    for (const auto &item : items)
        benchitem(item[0], item[1], repeats);
    benchcalc(repeats);
    for (int length : {50, 500})
        benchprose(length, repeats / 10 > 0 ? repeats / 10 : 1);
    return 0;
}
