/*
 * nextitem.cpp: job state 2.  Reads the next item of the mapped item text
 * into item_buf, takes its prefix and number, keeps the item location
 * table, and evaluates the branch, call or multiway branch the previous
 * item set up; also the call stack with RETURN, and the small routines the
 * item compiler shares (readnumber, truncateutf8).
 *
 * Main thread only.  The job step calls nextitem inside the job's
 * itemreadlock, which the display window also takes to rewind the read
 * position; returnfromcall moves the read position too, so its caller holds
 * that lock as well.  requestflag and requesttick get plain stores here
 * (the retrace and input threads write them by interlocked exchange);
 * jobstatus and abortitemfired are written by interlocked exchange.
 * Each character's macro expansion runs inside macrolock.  Everything else
 * here belongs to the main thread.
 */
#include "itemlang/nextitem.h"
#include "present/render.h"
#include "itemlang/branchstate.h"
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/mediascan.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/output.h"
#include "shell/diag.h"
#include "shell/unimarkup.h"
#include "shell/vorn.h"
#include "present/media.h"
#include "present/textseg.h"
#include "present/video.h"
#include "present/timingdiag.h"
#include "common/strutil.h"
#include "common/tables.h"

#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define NUMBERLIMIT 2147483647
#define COPYCUT 514             /* where a full item copy is cut before "...;" */
#define STACKPEEK 12            /* characters of text shown per call-stack entry */

double preparationtimes[2];
char *itemstartpos;
int lastwascomment;
int lastprogressivex;
int commentquotewarning = 1;
itemnumbernode *defineditems;
itemnumbernode *branchdestinations;

/* The previous item's results are written and its progressive x kept: a
   forward search or a comment makes several calls per accepted item, and
   those must not write the same result line again. */
static int previousitemdone;

/* Result of following a taken branch. */
enum { follow_error = -1, follow_search, follow_accept, follow_jumped };

static int branchdiagnostics(void)
{
    return (job.methodofdisplay & md_branchdiagnostics) != 0;
}

/* A diagnostics line (and result-file comment) only under BRANCHDIAGNOSTICS. */
static void PRINTFLIKE(1, 2) branchnote(const char *fmt, ...)
{
    if (!branchdiagnostics())
        return;
    char text[DIAGLINELEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, sizeof text, fmt, ap);
    va_end(ap);
    diagprintf("%s", text);
}

/* The item number a destination names; wraps rather than overflows for
   INT_MIN, which then matches no item. */
static int magnitude(int destination)
{
    return destination < 0 ? (int)(0u - (unsigned)destination) : destination;
}

static int isdigitchar(char c)
{
    return c >= '0' && c <= '9';
}

/* ---- the small shared routines ---- */

int readnumber(void)
{
    char *p = job.itemcursor;
    int negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    int value = 0;
    for (; isdigitchar(*p); p++) {
        int digit = *p - '0';
        /* Checked before each step, so no value ever wraps. */
        if (value > (NUMBERLIMIT - digit) / 10) {
            joberror("Number too large, limit is %d", NUMBERLIMIT);
            return -1;
        }
        value = value * 10 + digit;
    }
    job.itemcursor = p - 1;
    return negative ? -value : value;
}

static int leadbyte(unsigned char c)
{
    return (c & 0xC0) != 0x80;
}

void truncateutf8(int bytemode, int n, char *text)
{
    if (!text || n < 0)
        return;
    size_t len = strlen(text);
    size_t cut;
    if (bytemode) {
        cut = (size_t)n;
    } else {
        int count = -1;
        size_t i = 0;
        for (; i < len; i++)
            if (leadbyte((unsigned char)text[i]) && ++count == n)
                break;
        cut = i + 1;        /* past the terminator when the text is shorter */
    }
    if (cut >= len)
        return;
    if ((unsigned char)text[cut] < 0x80) {
        text[cut + 1] = 0;
        return;
    }
    while (cut > 0 && !leadbyte((unsigned char)text[cut]))
        cut--;
    text[cut] = 0;
}

int additemnumber(itemnumbernode **list, int number)
{
    for (itemnumbernode *n = *list; n; n = n->next)
        if (n->number == number)
            return 1;
    itemnumbernode *n = (itemnumbernode *)buildtbl(list, sizeof *n);
    if (!n) {
        joberror("%s", "Error building item number list");
        return 0;
    }
    n->number = number;
    return 1;
}

void freeitemnumbers(void)
{
    freetbl(&defineditems);
    freetbl(&branchdestinations);
}

/* The first characters of the item text at pos after its white space,
   never reading past the mapped view (which has no terminator). */
static void peektext(const char *pos, char *out, size_t outsize)
{
    const char *end = job.itemtextend;
    size_t n = 0;
    while (pos < end && *pos && (unsigned char)*pos <= ' ')
        pos++;
    while (pos < end && *pos && n + 1 < outsize)
        out[n++] = *pos++;
    out[n] = 0;
}

/* The first run of digits at or after pos, as RETURN's note names it. */
static int numberat(const char *pos)
{
    const char *end = job.itemtextend;
    while (pos < end && !isdigitchar(*pos))
        pos++;
    int value = 0;
    for (; pos < end && isdigitchar(*pos); pos++) {
        int digit = *pos - '0';
        if (value > (NUMBERLIMIT - digit) / 10)
            break;
        value = value * 10 + digit;
    }
    return value;
}

void printcallstack(void)
{
    if (!job.callstack || !branchdiagnostics())
        return;
    for (int i = 0; i < job.calldepth; i++) {
        char peek[STACKPEEK + 1];
        peektext(job.callstack[i], peek, sizeof peek);
        diagprintf("Call stack element %d [%s]", i, peek);
    }
}

int returnfromcall(void)
{
    if (syntaxcheck)
        return 1;
    char *pos;
    if (job.callstack) {
        printcallstack();
        if (job.calldepth <= 0) {
            joberror("Call stack underflow (too many returns or call without return) in item %d",
                     job.itemnumber);
            return 0;
        }
        pos = job.callstack[--job.calldepth];
    } else {
        if (!job.callslot) {
            joberror("Return without Call in item %d", job.itemnumber);
            return 0;
        }
        pos = job.callslot;
    }
    job.itemreadpos = pos;
    branchnote("Return to %d", numberat(pos));
    job.callslot = NULL;
    return 1;
}

/* Pushes the start of the item just read, where RETURN resumes. */
static int pushcall(void)
{
    if (job.callstack) {
        printcallstack();
        if (job.calldepth >= job.callcapacity) {
            joberror("Call stack overflow, use a larger parameter to <CallStack> if you actually "
                     "want more than %d nested calls.",
                     job.callcapacity);
            return 0;
        }
        job.callstack[job.calldepth++] = itemstartpos;
    } else {
        if (job.callslot) {
            joberror("%s", "Nested call keywords not currently allowed, use <CallStack> if you "
                           "actually want nested calls.");
            return 0;
        }
        job.callslot = itemstartpos;
    }
    job.callflag = 0;
    return 1;
}

/* ---- the item location table ---- */

static itemlocnode *findlocation(int number)
{
    for (itemlocnode *n = job.itemloctable; n; n = n->next)
        if (n->number == number)
            return n;
    return NULL;
}

static int recordlocation(int number)
{
    for (itemlocnode *n = job.itemloctable; n; n = n->next)
        if (n->heldback) {
            n->position = n->heldback;
            n->heldback = NULL;
        }
    itemlocnode *node = findlocation(number);
    if (node) {
        /* Under BB2MR a branch back to this very number must still reach
           the earlier occurrence, so the new position waits one item. */
        if ((job.methodofdisplay & md_bb2mr) && job.branch.type != bt_none
            && job.branch.destination < 0 && job.branch.destination == -number)
            node->heldback = itemstartpos;
        else
            node->position = itemstartpos;
        return 1;
    }
    node = (itemlocnode *)buildtbl(&job.itemloctable, sizeof *node);
    if (!node) {
        joberror("%s", "Error building item location table");
        return 0;
    }
    node->number = number;
    node->position = itemstartpos;
    return 1;
}

/* ---- evaluating the pending branch ---- */

static void cancelbranch(void)
{
    job.branch.type = bt_none;
    job.callflag = 0;
}

/* Every destination the pending branch could go to, for the syntax
   check's comparison. */
static int collectdestinations(void)
{
    int type = job.branch.type;
    if (type == bt_none)
        return 1;
    if (type == bt_multiway) {
        for (multiwaynode *m = job.multiwaylist; m; m = m->next)
            if (!additemnumber(&branchdestinations, magnitude(m->destination)))
                return 0;
        return 1;
    }
    if (type < bt_none || type > bt_ifcounterle) {
        joberror("INVALID BRANCH TYPE %d", type);
        return 0;
    }
    return additemnumber(&branchdestinations, magnitude(job.branch.destination));
}

/* Diagnostic runs take no branches (but a diagnostic run with branching);
   a syntax check notes where they would have gone. */
static int diagnosticbranch(void)
{
    if (!job.diagnosticmode)
        return 1;
    if (syntaxcheck) {
        if (!collectdestinations())
            return 0;
        cancelbranch();
    } else if (job.diagnosticmode != 2) {
        cancelbranch();
    }
    return 1;
}

static int noresponse(double rt)
{
    return rt == -(double)job.timelimit;
}

/* Turns a multiway branch into a decided one (bt_taken) or none; 0 after a job
   error. */
static int resolvemultiway(void)
{
    double rt = job.lastrt;
    for (multiwaynode *m = job.multiwaylist; m; m = m->next) {
        if (m->kind >= mw_firstbutton) {
            if ((const char *)m->kind != job.lastbutton)
                continue;
            job.branch.type = bt_taken;
            job.branch.destination = m->destination;
            branchnote("Multi-way branch on key name %s to item %d", (const char *)m->kind,
                       m->destination);
            return 1;
        }
        int met;
        switch (m->kind) {
        case mw_always:
            met = 1;
            break;
        case mw_correct:
            met = rt > 0;
            break;
        case mw_wrong:
            met = rt <= 0;
            break;
        case mw_noresponse:
            met = noresponse(rt);
            break;
        default:
            joberror("INVALID MULTIWAYBRANCH TYPE %d", (int)m->kind);
            return 0;
        }
        if (!met)
            continue;
        job.branch.type = bt_taken;
        job.branch.destination = m->destination;
        if (m->kind == mw_always)
            branchnote("Unconditional multi-way branch to item %d", m->destination);
        else if (m->kind == mw_correct)
            branchnote("Response correct, multi-way branch to item %d", m->destination);
        else if (m->kind == mw_wrong)
            branchnote("Response incorrect, multi-way branch to item %d", m->destination);
        else
            branchnote("No response, multi-way branch to item %d", m->destination);
        return 1;
    }
    cancelbranch();
    branchnote("No conditions met in multi-way branch (%s)", nullstr(job.lastbutton));
    return 1;
}

/* The error-rate types look at the items scored since the previous one. */
static int errorratebranch(int type)
{
    long long scored = (long long)job.correctcount + job.errorcount;
    int limit = job.branch.parameter, dest = job.branch.destination;
    int rate, taken;
    if (scored <= 0) {
        rate = type == bt_iferrorrategt ? 100 : 0;
        taken = 1;
    } else {
        rate = (int)((long long)job.errorcount * 100 / scored);
        taken = type == bt_iferrorrategt   ? rate > limit
                : type == bt_iferrorratelt ? rate < limit
                                           : rate <= limit;
    }
    job.correctcount = 0;
    job.errorcount = 0;
    const char *word = type == bt_iferrorrategt   ? "GT"
                       : type == bt_iferrorratelt ? "LT"
                                                  : "LE";
    if (taken)
        branchnote("Error rate %d%% %s %d%%, branch to item %d", rate, word, limit, dest);
    else
        branchnote("Error rate %d%% not %s %d%%, no branching", rate, word, limit);
    return taken;
}

static int counterbranch(int type)
{
    counternode *c = findcounter(job.branchcounter);
    if (!c)
        return -1;
    int dest = job.branch.destination;
    const char *word = type == bt_ifcountergt ? "GT" : "LE";
    int taken = type == bt_ifcountergt ? c->value > job.comparevalue : c->value <= job.comparevalue;
    if (taken)
        branchnote("Counter %s value %d %s %d, branch to item %d", c->name, c->value, word,
                   job.comparevalue, dest);
    else
        branchnote("Counter %s value %d not %s %d, no branching", c->name, c->value, word,
                   job.comparevalue);
    return taken;
}

/* Whether the pending branch is taken: 1, 0, or -1 after a job error. */
static int branchtaken(void)
{
    int type = job.branch.type, dest = job.branch.destination;
    double rt = job.lastrt;
    switch (type) {
    case bt_none:
        return 0;
    case bt_always:
        branchnote("Unconditional branch to item %d", dest);
        return 1;
    case bt_ifcorrect:
        if (rt > 0)
            branchnote("Response correct, branch to item %d", dest);
        else
            branchnote("%s", "Response not correct, no branching");
        return rt > 0;
    case bt_ifwrong:
        if (rt <= 0)
            branchnote("Response incorrect, branch to item %d", dest);
        else
            branchnote("%s", "Response not incorrect, no branching");
        return rt <= 0;
    case bt_ifnoresponse:
        if (noresponse(rt))
            branchnote("No response, branch to item %d", dest);
        else
            branchnote("%s", "Response not no response, no branching");
        return noresponse(rt);
    case bt_iferrorrategt:
    case bt_iferrorratelt:
    case bt_iferrorratele:
        return errorratebranch(type);
    case bt_multiway:
        if (!resolvemultiway())
            return -1;
        return job.branch.type == bt_taken;
    case bt_taken:
        return 1;
    case bt_indexed: {
        counternode *c = findcounter(dest);
        if (!c)
            return -1;
        job.branch.destination = c->value;
        branchnote("Indexed branch on counter %s to item %d", c->name, c->value);
        return 1;
    }
    case bt_ifcountergt:
    case bt_ifcounterle:
        return counterbranch(type);
    }
    joberror("INVALID BRANCH TYPE %d", type);
    return -1;
}

/* A taken branch: pushes a call's return position, then goes back to a
   buffered location or searches forwards.  number is the item just read
   (-1 at the end of the text). */
static int followbranch(int number)
{
    job.branch.type = bt_taken;
    if (job.callflag && !pushcall())
        return follow_error;
    int dest = job.branch.destination;
    if (dest < 0) {
        dest = magnitude(dest);
        /* From here the search looks forwards only. */
        job.branch.destination = dest;
        itemlocnode *node = findlocation(dest);
        if (node) {
            job.itemreadpos = node->position;
            branchnote("Using buffered location for branch to item %d", dest);
            return follow_jumped;
        }
        branchnote("Item %d Not Found beforehand, searching forwards instead", dest);
    }
    return dest == number ? follow_accept : follow_search;
}

/* ---- one call, in order ---- */

/* The previous item's frames are still on their way: wait (and let an
   Abort Item expression fire meanwhile). */
static int previousitembusy(void)
{
    if (job.framesoutstanding <= 0)
        return 0;
    if (job.abortitemexpr && !job.abortitemfired && calc(job.abortitemexpr) > 0) {
        job.abortitemtime = mstime();
        InterlockedExchange(&job.abortitemfired, 1);
    }
    /* A video still playing is served between these waits. */
    videowait(10);
    return 1;
}

static void reportpreparation(int previousskipped)
{
    if (job.branch.type == bt_taken)
        return;
    if ((preparationtimes[0] > 0 || preparationtimes[1] > 0) && !previousskipped)
        diaglog("Preparation A %.2fms, B %.2fms", preparationtimes[0], preparationtimes[1]);
    preparationtimes[0] = 0;
    preparationtimes[1] = 0;
}

/* Under CONTINUOUSRUN, and after a skip-display item, the next item
   starts without the subject's request. */
static void automaticrequest(int previousskipped, int nexttick)
{
    if (previousskipped) {
        job.requestflag = 1;
    } else if (!job.requestflag && (job.methodofdisplay & md_continuousrun)
               && job.itemnumber != 0) {
        job.requestflag = 1;
        job.requesttick = nexttick;
    }
}

static void resetperitem(void)
{
    if (!previousitemdone)
        lastprogressivex = job.progressivex;
    job.progressivex = 0;
    job.expectedresponse = er_none;
    job.flowflags = 0;
    job.cursorwidth = 0;
    InterlockedExchange(&job.abortitemfired, 0);
    itemstartpos = job.itemreadpos;
    startitemmacros();
    job.itemcursor = job.item_buf;
}

/* Copies the item up to and with its ';', expanding macro references
   (under macrolock, which the tcpip thread takes to define a macro).
   Tabs and line ends never reach the compiler.  1 read, 0 the text ended
   first, -1 the expansion failed (reported). */
static int readitem(void)
{
    const char *end = job.itemtextend;
    while (job.itemreadpos < end) {
        char c = *job.itemreadpos++;
        EnterCriticalSection(&macrolock);
        int n = expandmacro(c, 0, NULL);
        LeaveCriticalSection(&macrolock);
        if (n < 0) {
            *job.itemcursor = 0;
            return -1;
        }
        if (c == ';')
            break;
    }
    *job.itemcursor = 0;
    return job.itemcursor > job.item_buf && job.itemcursor[-1] == ';';
}

/* The item as messages show it, at most ITEMCOPYLEN - 1 bytes. */
int growitembuf(void)
{
    int step = job.itembufsize / 2 < 500 ? 500 : job.itembufsize / 2;
    int size = job.itembufsize >= ITEMBUFLIMIT - step ? ITEMBUFLIMIT : job.itembufsize + step;
    if (size <= job.itembufsize) {
        diaglog("Error reallocing item_buf to %d bytes", job.itembufsize + step);
        return 0;
    }
    size_t offset = job.itemcursor && job.item_buf ? (size_t)(job.itemcursor - job.item_buf) : 0;
    char *grown = (char *)realloc(job.item_buf, (size_t)size);
    if (!grown) {
        diaglog("Error reallocing item_buf to %d bytes", size);
        return 0;
    }
    job.item_buf = grown;
    job.itemcursor = grown + offset;
    job.itembufsize = size;
    return 1;
}

static void buildcopy(char *copy)
{
    int strip = !(job.safemode & 2);
    char *work = (char *)malloc((size_t)job.itembufsize);
    if (work) {
        strcpy(work, job.itemcursor);
        if (strip && unicodemode)
            stripunicodemarkup(work);
        else if (strip)
            striprtf(work);
        strncpy(copy, work, ITEMCOPYLEN - 1);
        free(work);
    } else {
        diaglog("Error allocing temp. parse buffer of %d bytes", job.itembufsize);
        strncpy(copy, job.itemcursor, ITEMCOPYLEN - 1);
        copy[ITEMCOPYLEN - 1] = 0;
        if (strip && !unicodemode)
            striprtf(copy);
    }
    copy[ITEMCOPYLEN - 1] = 0;
    if (strlen(copy) >= ITEMCOPYLEN - 1) {
        truncateutf8(1, COPYCUT, copy);
        strcat(copy, "...;");
    }
}

int expectedofprefix(int prefix)
{
    for (int code = er_none + 1; code < er_count; code++)
        if (responseprefixes[code] == prefix)
            return code;
    return -1;
}

static int prefixofkeyword(int code)
{
    switch (code) {
    case kw_crpositive:
        return '+';
    case kw_crnegative:
        return '-';
    case kw_crnoresponse:
        return '^';
    case kw_cranyresponse:
        return '=';
    case kw_rem:
        return '!';
    case kw_skipdisplay:
        return '~';
    }
    return 0;
}

/* The prefix, as a character or a keyword.  1 go on to the
   number, 0 a comment (done), -1 a failure (reported). */
static int takeprefix(const char *copy)
{
    int prefix = (unsigned char)*job.itemcursor;
    if (prefix == '<') {
        const char *cursor = job.itemcursor;
        int code = parsekeyword(0, &cursor, job.item_buf + strlen(job.item_buf), NULL, NULL, NULL);
        if (code < 0) {
            setjobstatus(js_finished);
            return -1;
        }
        prefix = prefixofkeyword(code);
        if (!prefix) {
            diaglog("%s", copy);
            joberror("Misplaced keyword <%s> at beginning of item.%s", keywordname(code),
                     code == kw_extendedparameters
                         ? " \nVORN requires parameters to begin on the very first line of an "
                           "item file, perhaps you have blank lines before your parameters?"
                         : "");
            return -1;
        }
        job.itemcursor = (char *)cursor;
    } else if (expectedofprefix(prefix) > er_none) {
        job.itemcursor++;
    } else if (prefix == '!') {
        /* nothing to step over: the item is done */
    } else {
        return 1;
    }
    if (prefix != '!') {
        job.expectedresponse = expectedofprefix(prefix);
        return 1;
    }
    lastwascomment = 1;
    if (syntaxcheck && commentquotewarning && strchr(job.item_buf, '"')
        && !checkerror("Quoted text segment in comment, perhaps there's a missing "
                       "semi-colon?\n\n%s",
                       copy))
        commentquotewarning = 0;
    return 0;
}

/* The item number at the cursor; -1 after a report. */
static int takenumber(const char *copy)
{
    lastwascomment = 0;
    char c = *job.itemcursor;
    if (!isdigitchar(c)) {
        diaglog("%s", copy);
        joberror("%s", c == '$' || c == '\\'
                           ? "Missing Item Number\n If you are not using scrambling you must "
                             "remove scramble delimiters."
                           : "Missing Item Number");
        return -1;
    }
    return readnumber();
}

static void flushfiles(void)
{
    if (diagfile != INVALID_HANDLE_VALUE)
        FlushFileBuffers(diagfile);
    if (responsefile)
        FlushFileBuffers(responsefile);
}

/* The item becomes the current one. */
static void acceptitem(int number, int previousskipped, int nexttick, const char *copy)
{
    job.itemnumber = number;
    job.branch.type = bt_none;
    previousitemdone = 0;
    preparationtimes[0] = mstime() - preparationtimes[0];
    int skipping = job.expectedresponse == er_skipdisplay;
    if (!skipping || branchdiagnostics())
        diaglog("%s", copy);
    /* A dirty display (repeating frames, video, an aborted item, lost
       surfaces) is cleared before this item starts. */
    job.surfacescleared = job.displaydirty != 0;
    if (job.displaydirty)
        clearsurfaces(job.displaydirty & dd_restored, 0);
    job.displaydirty = 0;
    loadframemedia(job.itemcursor + 1);
    if (!skipping && !syntaxcheck && flushflag)
        flushfiles();
    preparationtimes[0] = mstime() - preparationtimes[0];
    if (job.jobstatus == js_finished)
        return;
    if (job.diagnosticmode) {
        setjobstatus(js_prepareitem);
        if (!previousskipped)
            job.requesttick = nexttick;
    } else {
        setjobstatus(js_waitrequest);
    }
}

/* The text ended before another item. */
static void endoftext(void)
{
    if (!diagnosticbranch())
        return;
    int type = job.branch.type;
    if (type != bt_none && type != bt_taken) {
        /* The last item's own branch, never evaluated when only comments
           followed it. */
        int taken = branchtaken();
        if (taken < 0)
            return;
        if (!taken) {
            cancelbranch();
        } else {
            int followed = followbranch(-1);
            if (followed == follow_error || followed == follow_jumped)
                return;
        }
    }
    if (job.branch.type == bt_taken) {
        int dest = magnitude(job.branch.destination);
        itemlocnode *node = findlocation(dest);
        if (node) {
            job.itemreadpos = node->position;
            branchnote("Using buffered location for branch to item %d after not finding it "
                       "forwards",
                       dest);
            return;
        }
        joberror("ERROR BRANCHING TO ITEM %d, Item Not Found", dest);
        return;
    }
    if (lastwascomment) {
        job.clockonkind = 0;
        setjobstatus(syntaxcheck ? js_finished : js_endofjob);
        return;
    }
    joberror("%s", "READ ERROR (possible missing semi-colon at end of file?)");
}

void nextitem(void)
{
    if (previousitembusy())
        return;
    if (job.lastitemseen) {
        setjobstatus(js_endofjob);
        return;
    }
    int previousskipped = job.skipdisplay;
    reportdisplayerrors();
    if (!previousskipped && job.branch.type == bt_none)
        Sleep(job.methodofdisplay & md_minimumsleep ? 0 : 10);
    reportpreparation(previousskipped);

    int nexttick = (int)job.itemendtick + 1;
    if (!previousitemdone) {
        preparationtimes[0] = mstime() - preparationtimes[0];
        writeitemresults();
        preparationtimes[0] = mstime() - preparationtimes[0];
    }
    automaticrequest(previousskipped, nexttick);
    resetperitem();
    previousitemdone = 1;

    int read = readitem();
    if (read < 0) {
        setjobstatus(js_finished);
        return;
    }
    if (read == 0) {
        endoftext();
        return;
    }
    job.itemcursor = job.item_buf;
    while (*job.itemcursor && (unsigned char)*job.itemcursor <= ' ')
        job.itemcursor++;
    char copy[ITEMCOPYLEN];
    buildcopy(copy);

    if (takeprefix(copy) <= 0)
        return;
    int number = takenumber(copy);
    if (number < 0 || !recordlocation(number))
        return;
    if (job.diagnosticmode && syntaxcheck && !additemnumber(&defineditems, number))
        return;
    if (!diagnosticbranch())
        return;
    applycounterops(job.lastrt);
    if (job.jobstatus != js_nextitem)
        return;

    int taken = branchtaken();
    if (taken < 0)
        return;
    if (taken) {
        int followed = followbranch(number);
        if (followed != follow_accept)
            return;
    }
    acceptitem(number, previousskipped, nexttick, copy);
}
