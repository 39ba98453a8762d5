/*
 * itemkeywords.cpp: what each keyword does inside an item.  Many keywords
 * are the long form of a switch character and go through the compiler's
 * switchcharacter; the branch and call keywords set up job.branch (and the
 * call flag and multiway list) for the next-item step, except BRANCHIF,
 * CALLIF and the random-number branches, which decide here; RETURN moves
 * the read position at once (nextitem's returnfromcall).  Also the counter
 * keywords, the frame's own properties, OUTPUT's button form, the multiway
 * list and the rebuilding of a frame's text by SPRINTF and APPENDCOUNTER.
 *
 * PROSE binds its four text macros, which typed-text entry
 * (input/prose.cpp) keeps up to date; SEND needs an input device named
 * tcpip.
 *
 * Main thread only.  The output-button table and the 2D button rectangles
 * are written under buttonlock (the input threads read them);
 * expireifkey and clockonkind are published by interlocked exchange.
 * No state of its own.
 */
#include "itemlang/itemkeywords.h"
#include "itemlang/argtext.h"
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/itemcompile.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/mediascan.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramkeyword.h"
#include "itemlang/paramline.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/prose.h"
#include "input/rtscore.h"
#include "input/signals.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/retraceclock.h"
#include "present/sound.h"
#include "present/textseg.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "common/strutil.h"

#include <ctype.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define COUNTERNAMEMAX 38                       /* characters of a counter's name */
#define COUNTERNAMEBUF (COUNTERNAMEMAX + 3)     /* findnamedcounter adds two dots */
#define MACRONAMEBUF 41                         /* STORECOORDS and PROSE names */
#define RANDOMRANGE 1000
#define SPRINTFROOM 301                         /* bytes beyond the text's length */
#define PROSEMARKED 0x4         /* second flag word of the prose cursor frame */

/* ---- small helpers ---- */

static const char *nonnull(const char *text)
{
    return text ? text : "";
}

static int stopped(void)
{
    return job.jobstatus == js_finished;
}

static int branchdiagnostics(void)
{
    return (job.methodofdisplay & md_branchdiagnostics) != 0;
}

/* The keyword's message with its name and argument; whether to go on (a
   syntax check the user continues). */
static int badargument(const char *message, int code, const char *argument)
{
    joberror(message, keywordname(code), nonnull(argument));
    return !stopped();
}

/* The argument to change in place; an empty one when there is none. */
static char *modifiable(char *argument)
{
    static char empty[1];
    if (argument)
        return argument;
    empty[0] = 0;
    return empty;
}

static int containsnocase(const char *text, const char *word)
{
    size_t n = strlen(word);
    for (; *text; text++)
        if (_strnicmp(text, word, n) == 0)
            return 1;
    return 0;
}

/* ---- counter references ---- */

/* One of the five forms: a bare number, c or counter and a number, c. or
   counter. and a name closed by a point. */
struct counterref {
    int prefixed;               /* c or counter in front */
    int named;
    int number;
    char name[COUNTERNAMEBUF];
};

/* Reads a signed decimal number as " %d" does; null when there is none.
   A value beyond an int is held at its limit. */
static const char *readint(const char *p, int *value)
{
    p = skipblanks(p, blanks_line);
    const char *digits = p + (*p == '+' || *p == '-');
    if (!isdigit((unsigned char)*digits))
        return NULL;
    char *end;
    long long v = strtoll(p, &end, 10);
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    return end;
}

/* Reads a reference at text; a name ends at a point or a blank, or at one
   of extrastops.  Returns where reading stopped, or null when no form
   fits. */
static const char *readcounterref(const char *text, const char *extrastops, counterref *ref)
{
    memset(ref, 0, sizeof *ref);
    const char *p = skipblanks(text, blanks_line);
    if (strncmp(p, "counter", 7) == 0) {
        p += 7;
        ref->prefixed = 1;
    } else if (*p == 'c') {
        p++;
        ref->prefixed = 1;
    }
    if (ref->prefixed && *p == '.') {
        size_t n = 0;
        for (p++; *p && *p != '.' && *p != ' ' && !strchr(extrastops, *p); p++) {
            if (n >= COUNTERNAMEMAX)
                return NULL;
            ref->name[n++] = *p;
        }
        if (n == 0 || *p != '.')
            return NULL;
        ref->name[n] = 0;
        ref->named = 1;
        return p + 1;
    }
    return readint(p, &ref->number);
}

/* The counter a reference names; null after findcounter's report. */
static counternode *refcounter(counterref *ref)
{
    return ref->named ? findnamedcounter(ref->name) : findcounter(ref->number);
}

/* The counter's number for a branch or a frame to look up later; 0 after
   a report (a named counter must exist now). */
static int refnumber(counterref *ref, int *number)
{
    if (!ref->named) {
        *number = ref->number;
        return 1;
    }
    counternode *c = findnamedcounter(ref->name);
    if (!c)
        return 0;
    *number = c->number;
    return 1;
}

/* A whole argument that is one reference (trailing blanks allowed). */
static int wholecounterref(const char *argument, counterref *ref)
{
    const char *end = readcounterref(nonnull(argument), "", ref);
    return end && !*skipblanks(end, blanks_line);
}

/* TIMEOUT and OUTPUT: a c or counter reference gives the counter's value.
   1 a value, 0 not that form, -1 after a report. */
static int prefixedcountervalue(const char *argument, int *value)
{
    counterref ref;
    const char *end = readcounterref(nonnull(argument), "", &ref);
    if (!end || !ref.prefixed || (*end && *end != ' '))
        return 0;
    counternode *c = refcounter(&ref);
    if (!c)
        return -1;
    *value = c->value;
    return 1;
}

static void notecounter(const counternode *c)
{
    if (branchdiagnostics())
        diagprintf("Counter %s has value %d", c->name, c->value);
}

/* ---- the switch characters' long forms ---- */

struct longform {
    int code;
    char switchchar;
};

static const longform longforms[] = {
    {kw_writingcolor, 'W'},    {kw_methodofdisplay, '&'}, {kw_delay, 'D'},
    {kw_frameduration, '%'},   {kw_xposition, 'X'},       {kw_yposition, 'Y'},
    {kw_rtcorrection, 'R'},    {kw_noerase, '!'},         {kw_textrow, '@'},
    {kw_progressivex, 'P'},    {kw_againwhen, 'A'},       {kw_crpositive, '+'},
    {kw_crnegative, '-'},      {kw_crnoresponse, '^'},    {kw_cranyresponse, '='},
    {kw_bell, 'B'},            {kw_continue, 'C'},        {kw_eraseall, 'E'},
    {kw_clockon, '*'},         {kw_lastframe, 'L'},       {kw_feedback, 'F'},
    {kw_timecriticalframe, '#'},
};

static int asswitch(itemstate *s, int c, int code, char *argument, int number, int valid)
{
    switchkeyword kw = {code, argument, number, valid};
    return switchcharacter(s, c, &kw);
}

/* Keywords only the parameter line may hold. */
static const int parameteronly[] = {
    kw_scramble, kw_grouping, kw_scrambleseed, kw_qebiiresponses, kw_zillionresponses,
    kw_videomode, kw_numberofitems, kw_extendedparameters, kw_endofparameters, kw_clockunits,
    kw_inputdevice, kw_zillionenterkeyname, kw_binaryresponses, kw_multiscrambleg,
    kw_multiscrambles, kw_multiscramblei, kw_multiscrambledollars, kw_multiscramblebackslash,
    kw_variablegrouping, kw_multiscramblevariablegroup, kw_invertoutput, kw_revertoutputhex,
    kw_revertoutput, kw_2dinputdevice, kw_callstack,
};

/* Keywords the shared keyword handler applies, with the current frame. */
static const int sharedkeywords[] = {
    kw_methodofinput, kw_nofeedback, kw_correctfeedbackonly, kw_wrongfeedbackonly,
    kw_continuousrun, kw_responsecontingent, kw_acousticcontrol, kw_requestscheduled,
    kw_nofeedbacktime, kw_doubletapepulse, kw_notimelimit, kw_namingtasknegation,
    kw_zillionenterkey, kw_zilliononeresponse, kw_rtfcoloroverride, kw_proofqualityfonts,
    kw_request, kw_negativeresponse, kw_positiveresponse, kw_tapepulse, kw_voicekey, kw_rem,
    kw_defaultbackgroundcolor, kw_defaultfontmultipliers, kw_defaultfont, kw_defaultfontsize,
    kw_maprequest, kw_mapnegativeresponse, kw_mappositiveresponse, kw_maptapepulse,
    kw_mapvoicekey, kw_unmaprequest, kw_unmapnegativeresponse, kw_unmappositiveresponse,
    kw_unmaptapepulse, kw_unmapvoicekey, kw_unmapbutton, kw_validatezillionkey,
    kw_invalidatezillionkey, kw_feedbackduration, kw_feedbackline, kw_testmode, kw_safemode,
    kw_defaultbmpmultipliers, kw_nontnprompt, kw_clearfeedback, kw_oversize, kw_fbonlyclearbehind,
    kw_recordclockontime, kw_branchdiagnostics, kw_defaultpanning, kw_feedbackprecision,
    kw_outputfileprecision, kw_minimumsleep, kw_xyjustification, kw_abortitemkeyname,
    kw_lookingtime, kw_chain, kw_randomize, kw_merrow, kw_bb2mr, kw_abortitemexpression,
    kw_suppressaudiocapture, kw_abortdqpurge,
};

static int incodes(const int *codes, size_t count, int code)
{
    for (size_t i = 0; i < count; i++)
        if (codes[i] == code)
            return 1;
    return 0;
}

static int sharedkeyword(itemstate *s, int code, char *argument, int number, int valid)
{
    if (!paramkeyword(code, argument, number, valid, s->frame)) {
        setjobstatus(js_finished);
        return 0;
    }
    if (code == kw_xyjustification) {
        s->frame->justification = job.defaultjustification;
        s->justifications++;
    }
    return 1;
}

/* ---- branches and calls ---- */

/* An item holds one branch; 1 when this one is refused (reported). */
static int branchrefused(void)
{
    if (job.branch.type == bt_none)
        return 0;
    joberror("Multiple branches per item not allowed in item %d, use <mwb> instead",
             job.itemnumber);
    return 1;
}

static int setbranch(int type, int destination)
{
    job.branch.type = type;
    job.branch.destination = destination;
    job.branchingused = 1;
    return 1;
}

static int iscall(int code)
{
    switch (code) {
    case kw_call:
    case kw_callifcorrect:
    case kw_callifwrong:
    case kw_callifnoresponse:
    case kw_calliferrorrategt:
    case kw_calliferrorratele:
    case kw_indexedcall:
    case kw_callifcountergt:
    case kw_callifcounterle:
    case kw_callif:
    case kw_callifrandomnumberle:
    case kw_multiwaycall:
        return 1;
    }
    return 0;
}

/* The branch type of the keywords whose argument is just a destination
   or an error rate and a destination; bt_none for the others. */
static int simplebranchtype(int code)
{
    switch (code) {
    case kw_branch:
    case kw_call:
        return bt_always;
    case kw_branchifcorrect:
    case kw_callifcorrect:
        return bt_ifcorrect;
    case kw_branchifwrong:
    case kw_callifwrong:
        return bt_ifwrong;
    case kw_branchifnoresponse:
    case kw_callifnoresponse:
        return bt_ifnoresponse;
    case kw_branchiferrorrategt:
    case kw_calliferrorrategt:
        return bt_iferrorrategt;
    case kw_branchiferrorratelt:
        return bt_iferrorratelt;
    case kw_branchiferrorratele:
    case kw_calliferrorratele:
        return bt_iferrorratele;
    }
    return bt_none;
}

static int destinationbranch(int code, const char *argument, int number, int valid)
{
    int type = simplebranchtype(code);
    if (type <= bt_ifnoresponse) {
        if (!valid)
            return badargument("Invalid branch destination in <%s %s> in item", code, argument);
        return setbranch(type, number);
    }
    int rate, destination;
    if (sscanf(nonnull(argument), " %d , %d", &rate, &destination) != 2)
        return badargument("Invalid error rate and/or branch destination in <%s %s> in item",
                           code, argument);
    job.branch.parameter = rate;
    return setbranch(type, destination);
}

static int indexedbranch(int code, const char *argument)
{
    counterref ref;
    if (!wholecounterref(argument, &ref))
        return badargument("Invalid counter specification in <%s %s> in item", code, argument);
    /* A syntax check reads every item in order, so it never follows an
       index it cannot know. */
    if (syntaxcheck)
        return 1;
    int counter;
    if (!refnumber(&ref, &counter))
        return !stopped();
    return setbranch(bt_indexed, counter);
}

static int counterbranch(int code, const char *argument)
{
    const char *message =
        "Invalid counter specification and/or value and/or destination in <%s %s> in item";
    counterref ref;
    int compare, destination;
    const char *rest = readcounterref(nonnull(argument), "", &ref);
    if (!rest || sscanf(rest, " , %d , %d", &compare, &destination) != 2)
        return badargument(message, code, argument);
    int counter;
    if (!refnumber(&ref, &counter))
        return !stopped();
    job.branchcounter = counter;
    job.comparevalue = compare;
    int gt = code == kw_branchifcountergt || code == kw_callifcountergt;
    return setbranch(gt ? bt_ifcountergt : bt_ifcounterle, destination);
}

/* BRANCHIF and CALLIF decide now, on a CALC expression. */
static int branchif(const char *argument)
{
    const char *a = nonnull(argument);
    int destination;
    if (sscanf(a, " %d", &destination) != 1) {
        joberror("Invalid branch destination in <bi %s> in item", a);
        return !stopped();
    }
    const char *comma = strchr(a, ',');
    if (!comma) {
        joberror("Missing comma separator in <bi %s> in item", a);
        return !stopped();
    }
    int value = calc(comma + 1);
    if (stopped())
        return 0;
    if (branchdiagnostics())
        diagprintf("BranchIf exp (%d) to item %d %staken", value, destination,
                   value ? "" : "not ");
    if (value)
        setbranch(bt_taken, destination);
    return 1;
}

/* The random-number branches decide now too. */
static int randombranch(int code, const char *argument)
{
    int le = code != kw_branchifrandomnumberlt;
    int threshold, destination;
    if (sscanf(nonnull(argument), " %d , %d", &threshold, &destination) != 2) {
        joberror(le ? "Invalid random number threshold and/or branch destination in <birnLE %s> "
                      "in item"
                    : "Invalid random number threshold and/or branch destination in <birnLT %s> "
                      "in item",
                 nonnull(argument));
        return !stopped();
    }
    int r = rand() % RANDOMRANGE;
    int taken = le ? r <= threshold : r < threshold;
    if (le && branchdiagnostics())
        diagprintf("BranchIfRandomNumberLE (%d <= %d) to item %d %staken", r, threshold,
                   destination, taken ? "" : "not ");
    if (taken)
        setbranch(bt_taken, destination);
    return 1;
}

static int multiway(int code, char *argument)
{
    if (code == kw_multiwaycall)
        job.callflag = 1;
    freetbl(&job.multiwaylist);
    if (!multiwaybranch(modifiable(argument)))
        return !stopped();
    return 1;
}

static int branchkeyword(int code, char *argument, int number, int valid)
{
    if (code == kw_return)
        return returnfromcall() || !stopped();
    if (code == kw_multiwaybranch || code == kw_multiwaycall)
        return multiway(code, argument);
    if (branchrefused())
        return !stopped();
    if (iscall(code))
        job.callflag = 1;
    switch (code) {
    case kw_indexedbranch:
    case kw_indexedcall:
        return indexedbranch(code, argument);
    case kw_branchifcountergt:
    case kw_callifcountergt:
    case kw_branchifcounterle:
    case kw_callifcounterle:
        return counterbranch(code, argument);
    case kw_branchif:
    case kw_callif:
        return branchif(argument);
    case kw_branchifrandomnumberle:
    case kw_callifrandomnumberle:
    case kw_branchifrandomnumberlt:
        return randombranch(code, argument);
    }
    return destinationbranch(code, argument, number, valid);
}

static int isbranchkeyword(int code)
{
    switch (code) {
    case kw_return:
    case kw_multiwaybranch:
    case kw_indexedbranch:
    case kw_branchifcountergt:
    case kw_branchifcounterle:
    case kw_branchif:
    case kw_branchifrandomnumberle:
    case kw_branchifrandomnumberlt:
        return 1;
    }
    return iscall(code) || simplebranchtype(code) != 0;
}

/* ---- the multiway list ---- */

/* The kind a keyword name gives a case: 1-4, 0 when the name is no
   keyword, -1 after a report. */
static int keywordcase(const char *name)
{
    for (const keywordrow *row = keywords; row->spelling; row++) {
        if (_stricmp(row->spelling, name) != 0)
            continue;
        switch (row->code) {
        case kw_branch:
        case kw_call:
            return mw_always;
        case kw_branchifcorrect:
        case kw_callifcorrect:
            return mw_correct;
        case kw_branchifwrong:
        case kw_callifwrong:
            return mw_wrong;
        case kw_branchifnoresponse:
        case kw_callifnoresponse:
            return mw_noresponse;
        }
        joberror("Error parsing multiwaybranch, branch keyword %s not allowed", row->spelling);
        return -1;
    }
    return 0;
}

static const char *inlist(const signalnode *list, const char *name)
{
    for (; list; list = list->next)
        if (list->button && _stricmp(list->button, name) == 0)
            return list->button;
    return NULL;
}

/* The button event a button case waits for; null after a report.  Only
   an interned name may be kept, since the case outlives the argument. */
static const char *buttoncase(const char *name)
{
    const char *button = findbutton(name);
    const char *text = button ? button : name;
    const char *kind;
    if (job.outputmode == om_zillion)
        kind = job.zillionkeys ? inlist(job.zillionkeys, text) : button;
    else if (!(kind = inlist(job.negativebuttons, text)))
        kind = inlist(job.positivebuttons, text);
    if (!kind)
        joberror("Error in multiwaybranch, button \"%s\" not found on mapped responses", text);
    return kind;
}

static char *skipseparators(char *p)
{
    while (*p == ',' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    return p;
}

/* One case's name, terminated in place; where reading goes on, or null
   after a report. */
static char *casename(char *p, char **name)
{
    if (*p == '"') {
        char *close = strchr(p + 1, '"');
        if (!close) {
            joberror("%s", "MultiWayBranch missing closing \"");
            return NULL;
        }
        *close = 0;
        *name = p + 1;
        return close + 1;
    }
    *name = p;
    while (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        p++;
    if (*p)
        *p++ = 0;
    return p;
}

static int addcase(uintptr_t kind, int destination)
{
    multiwaynode *m = (multiwaynode *)buildtbl(&job.multiwaylist, sizeof *m);
    if (!m) {
        joberror("%s", "Error building multiwaybranch list");
        return 0;
    }
    m->kind = kind;
    m->destination = destination;
    return 1;
}

int multiwaybranch(char *argument)
{
    striprtf(argument);
    char *p = skipseparators(argument);
    while (*p) {
        char *name;
        if (!(p = casename(p, &name)))
            return 0;
        p = skipseparators(p);
        int destination;
        const char *after = readint(p, &destination);
        if (!after) {
            joberror("%s", "MultiWayBranch missing branch item number");
            return 0;
        }
        p = skipseparators((char *)after);
        int kind = keywordcase(name);
        if (kind < 0)
            return 0;
        uintptr_t value = (uintptr_t)kind;
        if (kind == 0) {
            const char *button = buttoncase(name);
            if (!button)
                return 0;
            value = (uintptr_t)button;
        }
        if (!addcase(value, destination))
            return 0;
    }
    job.branch.type = bt_multiway;
    return 1;
}

/* ---- counters ---- */

/* SETCOUNTER's special values: CALC's run-time values, errorrate for any
   word CALC does not know. */
static int specialvalue(const char *word, int *value)
{
    if (!calcnamedvalue(word, value))
        calcnamedvalue("errorrate", value);
    return 1;
}

static const char *const specialwords[] = {
    "lastrt", "lastxt", "clockontime", "millisectime", "videotime",
    "videomodex", "videomodey", "atoizilliontext", "jobstatus", "errorrate",
};

/* The equals form's reference: " counter%d", " c%d", or a name ending at
   a point, blank or equals sign.  0 when it does not fit. */
static int equalsreference(char *argument, char *equals, counterref *ref)
{
    *equals = 0;
    const char *end = readcounterref(argument, "=", ref);
    int fits = end && ref->prefixed && !*skipblanks(end, blanks_line);
    *equals = '=';
    return fits;
}

static int setcounter(char *argument)
{
    const char *message = "Invalid counter number and/or value in <set %s> in item";
    for (char *p = argument; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    counterref ref;
    memset(&ref, 0, sizeof ref);
    int value = 0, second, found = 0;
    const char *after;
    if (sscanf(argument, " %d , %d", &ref.number, &value) == 2) {
        found = 1;
    } else if ((after = readint(argument, &ref.number)) != NULL) {
        for (const char *word : specialwords)
            if (strstr(argument, word)) {
                found = specialvalue(word, &value);
                break;
            }
        if (!found && (sscanf(after, " , counter%d", &second) == 1
                       || sscanf(after, " , c%d", &second) == 1)) {
            counternode *c = findcounter(second);
            if (!c)
                return !stopped();
            value = c->value;
            found = 1;
        }
    }
    if (!found) {
        char *equals = strchr(argument, '=');
        if (!equals || !equalsreference(argument, equals, &ref)) {
            joberror(message, argument);
            return !stopped();
        }
        value = calc(equals + 1);
        if (stopped())
            return 0;
    }
    counternode *c = ref.named ? makenamedcounter(ref.name) : makecounter(ref.number);
    if (!c)
        return !stopped();
    c->value = value;
    notecounter(c);
    return 1;
}

/* The counter that the whole argument names; null after a report (the
   keyword then returns !stopped()), message naming a malformed one. */
static counternode *argumentcounter(int code, const char *argument, const char *message)
{
    counterref ref;
    if (!wholecounterref(argument, &ref)) {
        badargument(message, code, argument);
        return NULL;
    }
    return refcounter(&ref);
}

static int stepcounter(int code, const char *argument)
{
    counternode *c = argumentcounter(code, argument,
                                     "Invalid counter specification in <%s %s> in item");
    if (!c)
        return !stopped();
    unsigned step = code == kw_incrementcounter ? 1u : (unsigned)-1;
    c->value = (int)((unsigned)c->value + step);
    notecounter(c);
    return 1;
}

/* Finds a counter without reporting a missing one. */
static counternode *quietcounter(const counterref *ref)
{
    char name[COUNTERNAMEBUF];
    snprintf(name, sizeof name, ".%s.", ref->name);
    for (counternode *c = job.counterlist; c; c = c->next)
        if (ref->named ? strcmp(c->name, name) == 0 : c->number == ref->number)
            return c;
    return NULL;
}

static int emitcounter(const char *argument)
{
    counterref ref;
    counternode *c = wholecounterref(argument, &ref) ? quietcounter(&ref) : NULL;
    if (c)
        diagprintf("Counter %s has value %d", c->name, c->value);
    else
        diagprintf("%.500s", nonnull(argument));
    return 1;
}

static int pendingoperation(int code, const char *argument)
{
    counternode *c = argumentcounter(code, argument, "Invalid counter number in <%s %s> in item");
    if (!c)
        return !stopped();
    if (c->pendingop) {
        joberror("Multiple pending operations per counter not allowed\n  %s and %s are both used "
                 "for counter %d",
                 keywordname(code), keywordname(c->pendingop), c->number);
        return !stopped();
    }
    c->pendingop = code;
    return 1;
}

static int appendcounter(itemstate *s, const char *argument)
{
    counterref ref;
    if (!wholecounterref(argument, &ref))
        return badargument("Invalid counter specification in <%s %s> in item", kw_appendcounter,
                           argument);
    int number;
    if (!refnumber(&ref, &number))
        return !stopped();
    s->values.appendcounter = number;
    s->values.appendcounteron = 1;
    return 1;
}

static int sprintfvalues(itemstate *s, const char *argument)
{
    const char *message = "Invalid counter reference in <%s %s> in item";
    const char *p = nonnull(argument);
    counterref refs[SPRINTFVALUES];
    int count = 0;
    for (;;) {
        const char *end = count < SPRINTFVALUES ? readcounterref(p, ",", &refs[count]) : NULL;
        if (!end)
            return badargument(message, kw_sprintf, argument);
        count++;
        p = skipblanks(end, blanks_line);
        if (!*p)
            break;
        if (*p != ',')
            return badargument(message, kw_sprintf, argument);
        p++;
    }
    int values[SPRINTFVALUES] = {0};
    for (int i = 0; i < count; i++) {
        /* A missing counter ends the item's compilation. */
        counternode *c = refcounter(&refs[i]);
        if (!c)
            return 0;
        values[i] = c->value;
    }
    memcpy(s->values.sprintfvalues, values, sizeof values);
    s->values.sprintfcount = count;
    return 1;
}

static int counterduration(itemstate *s, int code, const char *argument)
{
    counternode *c = argumentcounter(code, argument,
                                     "Invalid counter specification in <%s %s> in item");
    if (!c)
        return !stopped();
    int d = convertduration(code == kw_mscounterframeduration, c->value);
    s->rcsegment = 0;
    if (d <= 0) {
        /* The duration is not used: it would move the next frame back. */
        checkerror("Counter %s has value %d which is <= 0 and is not usable as a frame duration "
                   "in <%s> %s",
                   c->name, c->value, keywordname(code),
                   syntaxcheck ? "\n\nIn a syntax check this can result from the syntax check "
                                 "not taking and branches and so on."
                               : "");
        return !stopped();
    }
    s->values.duration = d;
    return 1;
}

static int counterkeyword(itemstate *s, int code, char *argument)
{
    switch (code) {
    case kw_setcounter:
        return setcounter(modifiable(argument));
    case kw_incrementcounter:
    case kw_decrementcounter:
        return stepcounter(code, argument);
    case kw_emitcounter:
        return emitcounter(argument);
    case kw_appendcounter:
        return appendcounter(s, argument);
    case kw_sprintf:
        return sprintfvalues(s, argument);
    case kw_counterframeduration:
    case kw_mscounterframeduration:
        return counterduration(s, code, argument);
    case kw_savecounters:
        savecounters(argument);
        return !stopped();
    case kw_restorecounters:
        loadcounters(argument);
        return !stopped();
    }
    return pendingoperation(code, argument);
}

static int iscounterkeyword(int code)
{
    switch (code) {
    case kw_setcounter:
    case kw_incrementcounter:
    case kw_decrementcounter:
    case kw_emitcounter:
    case kw_appendcounter:
    case kw_sprintf:
    case kw_counterframeduration:
    case kw_mscounterframeduration:
    case kw_savecounters:
    case kw_restorecounters:
        return 1;
    }
    return code >= kw_decrementifcorrect && code <= kw_incrementifwrong;
}

/* ---- OUTPUT ---- */

/* 1 stored, 0 not the button form, -1 after a report. */
static int buttonoutput(char *argument, int number)
{
    char *blank = argument ? strchr(argument, ' ') : NULL;
    if (!blank)
        return 0;
    char *name = cleanargument(blank + 1);
    const char *button = findbutton(name);
    if (!button) {
        joberror("Output Button name <%s> not found on input devices", name);
        return -1;
    }
    int value = job.invertoutput ? ~number : number;
    int result = 1;
    EnterCriticalSection(&buttonlock);
    outputbuttonnode *node = (outputbuttonnode *)job.outputbuttonlist;
    while (node && node->button != button)
        node = node->next;
    if (!node) {
        node = (outputbuttonnode *)buildtbl(&job.outputbuttonlist, sizeof *node);
        if (node)
            node->button = button;
    }
    if (node)
        node->value = value;
    else
        result = -1;
    LeaveCriticalSection(&buttonlock);
    if (result < 0)
        joberror("%s", "Error building output button table");
    return result;
}

int outputbutton(char *argument, int number)
{
    return buttonoutput(argument, number) > 0;
}

static int outputkeyword(itemstate *s, int code, char *argument, int number, int valid)
{
    if (code == kw_outputhex) {
        unsigned int hex;
        if (sscanf(nonnull(argument), " %x", &hex) == 1) {
            number = (int)hex;
            valid = 1;
        } else if (!badargument("Invalid hex output code <%s %s> in item", code, argument)) {
            return 0;
        }
        return asswitch(s, 'O', code, argument, number, valid);
    }
    int fromcounter = prefixedcountervalue(argument, &number);
    if (fromcounter < 0)
        return !stopped();
    if (fromcounter)
        valid = 1;
    int stored = buttonoutput(argument, number);
    if (stored < 0)
        return !stopped();
    if (stored)
        return 1;
    return asswitch(s, 'O', code, argument, number, valid);
}

/* ---- the frame's own properties ---- */

/* A colour as three numbers or the decimal RRRGGGBBB form; 0 when the
   argument has neither. */
static int keywordcolor(const char *argument, int number, int valid, COLORREF *color)
{
    COLORREF c = parsergb(nonnull(argument));
    if (c == NOCOLOR) {
        if (!valid)
            return 0;
        c = rgbdecimal(number);
    }
    *color = c;
    return 1;
}

/* The keyword's number into *target, or its message. */
static int numberinto(int *target, const char *message, int code, const char *argument, int number,
                      int valid)
{
    if (!valid)
        return badargument(message, code, argument);
    *target = number;
    return 1;
}

/* SETVISUALPROBE, SETSTARTCUE, SETENDCUE: a name that does not fit is
   refused rather than cut. */
static int cuename(itemstate *s, int code, char *argument)
{
    char *dest = code == kw_setvisualprobe ? s->values.visualprobe
                 : code == kw_setstartcue  ? s->values.startcue
                                           : s->values.endcue;
    const char *name = cleanargument(modifiable(argument));
    size_t len = strlen(name);
    if (len >= CUENAMELEN) {
        joberror("Name too long (limit %d bytes) in <%s %.200s...> in item", CUENAMELEN - 1,
                 keywordname(code), name);
        return !stopped();
    }
    memcpy(dest, name, len + 1);
    return 1;
}

static int soundframe(itemstate *s, LONG flags)
{
    if (s->frame->flags & ff_noerase) {
        joberror("%s", "Comma Frame Separator cannot be used with Sound Frames");
        return !stopped();
    }
    s->frame->flags |= flags;
    return 1;
}

static int msframeduration(itemstate *s, const char *argument, int number, int valid)
{
    if (!valid)
        return badargument("Invalid millisecond frame duration in <%s %s> in item",
                           kw_msframeduration, argument);
    s->values.duration = convertduration(1, number);
    s->rcsegment = 0;
    if (s->values.duration == 0)
        s->frame->flags |= ff_zeroduration;
    if (containsnocase(nonnull(argument), " EMIT"))
        diagprintf("Frame Duration from <%s %s> with retrace of %f is %d",
                   keywordname(kw_msframeduration), nonnull(argument), frameperiodms(),
                   s->values.duration);
    return 1;
}

static int defaultwritingcolor(itemstate *s, char *argument, int number, int valid)
{
    COLORREF color;
    if (!keywordcolor(argument, number, valid, &color))
        return badargument("Invalid default writing color in <%s %s> in item",
                           kw_defaultwritingcolor, argument);
    job.defaultwritingcolor = color;
    if (job.statwritingcolor || containsnocase(nonnull(argument), "STAT"))
        s->frame->writingcolor = color;
    job.methodofdisplay |= md_rtfcoloroverride;
    return 1;
}

/* XY: two numbers, each a pixel position, or a fraction of the display's
   width or height when its whole part is 0. */
static int xy(itemstate *s, const char *argument)
{
    int x, y;
    if (!parsexy(nonnull(argument), &x, &y))
        return !stopped();
    s->frame->x = x;
    s->frame->y = y;
    return 1;
}

static int instruction(itemstate *s, char *argument)
{
    char *a = modifiable(argument);
    job.flowflags |= job.instructionflags | 1;
    for (char *p = a; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    if (strstr(a, "right2left"))
        job.flowflags |= 2;
    if (strstr(a, "hardmargin"))
        job.flowflags |= 4;
    if (strstr(a, "newline") || strstr(a, "nl"))
        s->frame->flags2 |= if_newline;
    else if (strstr(a, "esc"))
        s->frame->flags2 |= if_outsideflow;
    else if (strstr(a, "nowrap"))
        s->frame->flags2 |= if_nowrap;
    else if (parserect(a, &job.instructionrect) != 3 && !(job.flowflags & 2)) {
        joberror("Invalid instruction parameters in <inst %s>", a);
        return !stopped();
    }
    return 1;
}

/* The four macro names of STORECOORDS and PROSE, each an existing macro
   (exact name), into slots; 0 after a report. */
static int coordmacros(int code, const char *argument, macronode *slots[4])
{
    char names[4][MACRONAMEBUF];
    const char *name = keywordname(code);
    if (sscanf(nonnull(argument), " %40[^ ,] , %40[^ ,] , %40[^ ,] , %40[^ ,]", names[0], names[1],
               names[2], names[3])
        != 4) {
        joberror("Missing macros in %s definition <%s %s>", name, name, nonnull(argument));
        return 0;
    }
    macronode *found[4];
    for (int i = 0; i < 4; i++)
        if ((found[i] = findmacro(names[i])) == NULL) {
            joberror("Uninitialized macro in %s definition <%s %s>", name, name, nonnull(argument));
            return 0;
        }
    memcpy(slots, found, sizeof found);
    return 1;
}

/* PROSE cursor: the cursor frame's rectangle goes into the four ".$c"
   macros, made empty. */
static int cursormacros(itemstate *s)
{
    static const char *const definitions[4] = {".$cl.++", ".$ct.++", ".$cr.++", ".$cb.++"};
    emptyrectmacros();
    for (int i = 0; i < 4; i++)
        if (!parsemacro(definitions[i], 1, 0, &s->frame->coordmacros[i]))
            return 0;
    return 1;
}

static int prose(itemstate *s, const char *argument)
{
    if (_stricmp(skipblanks(nonnull(argument), blanks_line), "cursor") == 0) {
        if (job.flowflags)
            job.flowflags |= 4;
        s->frame->flags2 |= if_prosecursor;
        if (!cursormacros(s))
            return !stopped();
        if (job.prosemarked) {
            s->frame->flags2 |= PROSEMARKED;
            job.prosemarked = 0;
        }
        return 1;
    }
    if (!coordmacros(kw_prose, argument, prosemacros))
        return !stopped();
    job.proseactive = 1;
    InterlockedExchange((volatile LONG *)&job.clockonkind, kw_prose);
    return asswitch(s, '*', kw_prose, modifiable(NULL), 0, 0);
}

/* A press or release name of any input device's buttons, any case. */
static buttonrec *namedbutton(const char *name)
{
    for (inputdevice *d = inputdevices; d; d = d->next)
        for (buttonrec *b = d->buttons; b; b = b->next)
            if (_stricmp(b->pressname, name) == 0 || _stricmp(b->releasename, name) == 0)
                return b;
    return NULL;
}

static int setbuttonrect(char *argument)
{
    char *a = cleanargument(modifiable(argument));
    char *comma = strchr(a, ',');
    size_t namelen = comma ? (size_t)(comma - a) : strlen(a);
    char name[BUTTONNAMELEN];
    buttonrec *button = NULL;
    int hassign = a[0] == '+' || a[0] == '-';
    if (namelen + !hassign < sizeof name) {
        snprintf(name, sizeof name, "%s%.*s", hassign ? "" : "+", (int)namelen, a);
        button = namedbutton(name);
    }
    if (!button) {
        joberror("Missing or bad button name in 2D input device button <%s>", a);
        return !stopped();
    }
    const char *region = comma ? comma + 1 : "";
    RECT r;
    if (parserect(region, &r) != 4) {
        joberror("Missing or bad region in 2D input device button <%s>", comma ? region : a);
        return !stopped();
    }
    EnterCriticalSection(&buttonlock);
    button->left = r.left;
    button->top = r.top;
    button->right = r.right;
    button->bottom = r.bottom;
    LeaveCriticalSection(&buttonlock);
    return 1;
}

static int hastcpipdevice(void)
{
    for (inputdevice *d = inputdevices; d; d = d->next)
        if (_stricmp(d->name, "tcpip") == 0)
            return 1;
    return 0;
}

static int sendkeyword(itemstate *s, char *argument)
{
    if (!hastcpipdevice()) {
        if (syntaxcheck && sendwarning) {
            sendwarning = 0;
            checkerror("%s", "<Send> used with nowhere to send data, missing <id tcpip>?");
            return !stopped();
        }
        return 1;
    }
    char *text = cleanargument(modifiable(argument));
    convertescapes(text);
    size_t size = strlen(text) + 3;
    char *copy = (char *)malloc(size);
    if (!copy) {
        joberror("Error mallocing temp. tcpip message buffer of %d bytes", (int)size);
        return !stopped();
    }
    snprintf(copy, size, "%s\r\n", text);
    free(s->frame->sendtext);
    s->frame->sendtext = copy;
    return 1;
}

static int expireif(itemstate *s, char *argument)
{
    char *name = cleanargument(modifiable(argument));
    const char *button = findbutton(name);
    if (!button) {
        joberror("Expire If key name <%s> not found on input devices", name);
        return !stopped();
    }
    InterlockedExchangePointer((PVOID volatile *)&job.expireifkey, (PVOID)button);
    s->frame->flags |= ff_expireif;
    return 1;
}

static int macrodefinition(char *argument)
{
    const char *a = skipblanks(nonnull(argument), blanks_line);
    if (_strnicmp(a, "YIKWID", 6) == 0) {
        job.macrowarningoff = 1;
        return 1;
    }
    if (_strnicmp(a, "POP ", 4) == 0 || _strnicmp(a, "PUSH ", 5) == 0) {
        int pop = _strnicmp(a, "POP ", 4) == 0;
        macropushpop(pop, a + (pop ? 4 : 5));
        return !stopped();
    }
    if (definemacro(nonnull(argument), 1) <= 0)
        return !stopped();
    return 1;
}

static int feedbacktext(int code, const char *argument)
{
    char *dest = code == kw_correctfeedback ? job.correcttext
                 : code == kw_wrongfeedback ? job.wrongtext
                                            : job.noresponsetext;
    if (!parsefeedback(dest, nonnull(argument))) {
        setjobstatus(js_finished);
        return 0;
    }
    return 1;
}

static int multipliers(itemstate *s, int code, char *argument)
{
    frameelem *f = s->frame;
    float *pair = code == kw_fontmultipliers ? f->fontmultipliers : f->bmpmultipliers;
    if (!parsefontmultipliers(nonnull(argument), &pair[0], &pair[1])) {
        setjobstatus(js_finished);
        return 0;
    }
    if (code == kw_bmpmultipliers)
        parsestretchmode(argument, &f->stretchmode);
    return 1;
}

static int timeout(const char *argument, int number, int valid)
{
    int value = number;
    int fromcounter = prefixedcountervalue(argument, &value);
    if (fromcounter < 0)
        return !stopped();
    if (!fromcounter && !valid)
        return badargument("Invalid timeout in <%s %s> in item", kw_timeout, argument);
    job.timelimit = value;
    if (!resetrecordvocal()) {
        setjobstatus(js_finished);
        return 0;
    }
    return 1;
}

/* The keywords that change the current frame or the item directly. */
static int framekeyword(itemstate *s, int code, char *argument, int number, int valid)
{
    frameelem *f = s->frame;
    framevalues *v = &s->values;
    COLORREF color;
    switch (code) {
    case kw_timeout:
        return timeout(argument, number, valid);
    case kw_macrodefinition:
        return macrodefinition(argument);
    case kw_correctfeedback:
    case kw_wrongfeedback:
    case kw_toolongfeedback:
        return feedbacktext(code, argument);
    case kw_sound:
        if (f->flags & ff_noerase)
            return soundframe(s, ff_sound);     /* refused */
        f->flags |= ff_sound;
        panvalue(argument, number, &v->pan);
        return 1;
    case kw_streamingaudio:
        return soundframe(s, ff_sound | ff_streamingaudio);
    case kw_backgroundcolor:
        if (!keywordcolor(argument, number, valid, &color))
            return badargument("Invalid background color in <%s %s> in item", code, argument);
        f->backgroundcolor = color;
        return 1;
    case kw_fontmultipliers:
    case kw_bmpmultipliers:
        return multipliers(s, code, argument);
    case kw_defaultwritingcolor:
        return defaultwritingcolor(s, argument, number, valid);
    case kw_defaultframeduration:
    case kw_msdefaultframeduration:
        if (!valid)
            return badargument(
                code == kw_defaultframeduration
                    ? "Invalid default frame duration in <%s %s> in item"
                    : "Invalid default millisecond frame duration in <%s %s> in item",
                code, argument);
        job.defaultframeduration = convertduration(code == kw_msdefaultframeduration, number);
        return 1;
    case kw_setvisualprobe:
    case kw_setstartcue:
    case kw_setendcue:
        return cuename(s, code, argument);
    case kw_colorkey:
        f->flags |= ff_colorkey;
        return 1;
    case kw_alphasource:
        f->flags |= ff_alphasource;
        return 1;
    case kw_alphablend:
        f->alpha = (float)atof(nonnull(argument));
        return 1;
    case kw_digitalvideo:
        f->flags |= ff_digitalvideo;
        parserect(nonnull(argument), &v->rect);
        return 1;
    case kw_playdvfrom:
        return numberinto(&v->dvplayfrom,
                          "Invalid digital video play from frame number in <%s %s> in item", code,
                          argument, number, valid);
    case kw_playdvto:
        return numberinto(&v->dvplayto,
                          "Invalid digital video play to frame number in <%s %s> in item", code,
                          argument, number, valid);
    case kw_dvclockon:
        if (!numberinto(&v->dvclockon,
                        "Invalid digital video clock on frame number in <%s %s> in item", code,
                        argument, number, valid))
            return 0;
        if (!valid)
            return 1;
        s->clockons++;
        InterlockedExchange((volatile LONG *)&job.clockonkind, kw_dvclockon);
        return 1;
    case kw_dvframeduration:
        return numberinto(&v->dvframeduration,
                          "Invalid digital video frame duration in <%s %s> in item", code,
                          argument, number, valid);
    case kw_msframeduration:
        return msframeduration(s, argument, number, valid);
    case kw_pan:
        return numberinto(&v->pan, "Invalid pan in <%s %s> in item", code, argument, number,
                          valid);
    case kw_volume:
        return numberinto(&v->volume, "Invalid volume in <%s %s> in item", code, argument, number,
                          valid);
    case kw_xy:
        return xy(s, argument);
    case kw_onlyclearbehind:
        f->flags |= ff_onlyclearbehind | ff_noerase;
        return 1;
    case kw_dvoxbeepspec:
    case kw_backgroundsound:
        v->duration = 0;
        f->flags |= ff_soundspec | ff_zeroduration;
        return 1;
    case kw_visuallysignalexperimenter:
    case kw_acousticallysignalexperimenter:
        if (!valid)
            return badargument(code == kw_visuallysignalexperimenter
                                   ? "Invalid visual signal period in <%s %s> in item"
                                   : "Invalid acoustic signal period in <%s %s> in item",
                               code, argument);
        job.signalexperimenter |= code == kw_visuallysignalexperimenter ? 2 : 1;
        job.signalperiod = number;
        return 1;
    case kw_continueprogressivex:
        job.progressivex = lastprogressivex;
        return 1;
    case kw_medialife:
        return 1;
    case kw_skipdisplay:
        job.skipdisplay = 1;
        return 1;
    case kw_instruction:
        return instruction(s, argument);
    case kw_prose:
        return prose(s, argument);
    case kw_storecoords:
        return coordmacros(code, argument, s->frame->coordmacros) || !stopped();
    case kw_msdelay:
        if (!valid)
            return badargument("Invalid millisecond delay in <%s %s> in item", code, argument);
        s->itemdelay = convertduration(1, number);
        return 1;
    case kw_setbuttonrect:
        return setbuttonrect(argument);
    case kw_send:
        return sendkeyword(s, argument);
    case kw_expireif:
        return expireif(s, argument);
    case kw_graphic:
    case kw_jpeg:
        parserect(nonnull(argument), &v->rect);
        return asswitch(s, 'G', code, argument, number, valid);
    case kw_continueclockon:
        InterlockedExchange((volatile LONG *)&job.clockonkind, kw_continueclockon);
        restoreresponsecount();
        return asswitch(s, '*', code, argument, number, valid);
    case kw_output:
    case kw_outputhex:
        return outputkeyword(s, code, argument, number, valid);
    }
    for (const longform &lf : longforms)
        if (lf.code == code)
            return asswitch(s, lf.switchchar, code, argument, number, valid);
    return 1;
}

int itemkeyword(itemstate *state, int code, char *argument, int number, int numbervalid)
{
    if (code < 0) {
        setjobstatus(js_finished);
        return 0;
    }
    if (incodes(parameteronly, sizeof parameteronly / sizeof *parameteronly, code)) {
        joberror("Misplaced parameter keyword <%s> in item", keywordname(code));
        return !stopped();
    }
    if (incodes(sharedkeywords, sizeof sharedkeywords / sizeof *sharedkeywords, code))
        return sharedkeyword(state, code, argument, number, numbervalid);
    if (isbranchkeyword(code))
        return branchkeyword(code, argument, number, numbervalid);
    if (iscounterkeyword(code))
        return counterkeyword(state, code, argument);
    return framekeyword(state, code, argument, number, numbervalid);
}

/* ---- the frame's text rebuilt ---- */

/* Points each frame text that lay in the old item buffer at the same
   offset of the new one. */
static void rebaseframes(itemstate *s, uintptr_t oldbase, size_t oldsize)
{
    uintptr_t newbase = (uintptr_t)job.item_buf;
    for (frameelem *e = itemframes; e; e = e->next) {
        uintptr_t t = (uintptr_t)e->text;
        if (e->text && t >= oldbase && t < oldbase + oldsize)
            e->text = (char *)(newbase + (t - oldbase));
    }
    if (s->values.text)
        s->values.text = (char *)(newbase + ((uintptr_t)s->values.text - oldbase));
    s->end = (char *)(newbase + ((uintptr_t)s->end - oldbase));
}

/* Puts newtext in the place of the frame's text in item_buf (a frame
   without a quoted text gets it just before its separator), moving the
   rest of the item along.  0 when item_buf cannot grow. */
static int replaceframetext(itemstate *s, const char *newtext, size_t newlen)
{
    int quoted = s->values.text != NULL;
    size_t at = (size_t)((quoted ? s->values.text : job.itemcursor) - job.item_buf);
    size_t oldspan = quoted ? (size_t)s->values.textlength : 0;
    size_t newspan = quoted ? newlen : newlen + 1;      /* + its own terminator */
    size_t used = (size_t)(s->end - job.item_buf) + 1;
    size_t needed = used - oldspan + newspan;
    while (needed > (size_t)job.itembufsize) {
        uintptr_t oldbase = (uintptr_t)job.item_buf;
        size_t oldsize = (size_t)job.itembufsize;
        if (!growitembuf()) {
            setjobstatus(js_finished);
            return 0;
        }
        rebaseframes(s, oldbase, oldsize);
    }
    char *buf = job.item_buf;
    memmove(buf + at + newspan, buf + at + oldspan, used - at - oldspan);
    memcpy(buf + at, newtext, newlen);
    if (!quoted)
        buf[at + newlen] = 0;
    ptrdiff_t growth = (ptrdiff_t)newspan - (ptrdiff_t)oldspan;
    job.itemcursor += growth;
    s->end += growth;
    s->values.text = buf + at;
    s->values.textlength = (int)newlen;
    s->frame->text = buf + at;
    s->frame->textlength = (int)newlen;
    return 1;
}

static int appendvalue(itemstate *s)
{
    counternode *c = findcounter(s->values.appendcounter);
    if (!c)
        return !stopped();
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", c->value);
    /* In Unicode mode each character is followed by its high byte, 0. */
    size_t per = unicodemode ? 5 : 1;
    size_t oldlen = (size_t)s->frame->textlength;
    size_t size = oldlen + (size_t)n * per + 1;
    char *text = (char *)malloc(size);
    if (!text) {
        joberror("Error mallocing temp. item_ptr buffer of %d bytes", (int)size);
        return 0;
    }
    memcpy(text, s->frame->text, oldlen);
    size_t w = oldlen;
    for (int i = 0; i < n; i++) {
        text[w++] = digits[i];
        if (unicodemode) {
            memcpy(text + w, "\\'00", 4);
            w += 4;
        }
    }
    int ok = replaceframetext(s, text, w);
    free(text);
    return ok;
}

/* The conversions SPRINTF allows: each formats one int. */
static int isconversion(int c)
{
    return c && c < 128 && strchr("diouxXcC%", c) != NULL;
}

static int isflagchar(int c)
{
    return c && c < 128 && strchr("-+ #0123456789.", c) != NULL;
}

/* The most characters one int conversion writes beyond its width and
   precision: an int in octal with the "0" of '#', or a sign. */
#define INTCONVERSIONMAX 13

/* The longest result a format can give: its other characters one each,
   each conversion the larger of its width and what its precision and the
   int itself take; -1 when the format is not safe: only flags, a width and
   a precision before one of the int conversions, at most SPRINTFVALUES of
   them.  Digits stop counting past limit, which is all a caller compares
   with, so no width overflows.  The same rule for the text and its 16-bit
   form. */
template <typename C> static long long formatlength(const C *format, long long limit)
{
    long long length = 0;
    int conversions = 0;
    for (const C *p = format; *p; p++) {
        if (*p != '%') {
            length++;
            continue;
        }
        long long width = 0, precision = 0, number = 0;
        int afterdot = 0;
        for (p++; isflagchar(*p); p++) {
            if (*p == '.') {
                afterdot = 1;
                number = 0;
            } else if (*p >= '0' && *p <= '9') {
                number = number > limit ? number : number * 10 + (*p - '0');
                long long &field = afterdot ? precision : width;
                field = number > field ? number : field;
            } else {
                number = 0;
            }
        }
        if (!isconversion(*p))
            return -1;
        if (*p != '%' && ++conversions > SPRINTFVALUES)
            return -1;
        long long body = (*p == 'c' || *p == 'C' || *p == '%') ? 1 : precision + INTCONVERSIONMAX;
        length += width > body ? width : body;
    }
    return length;
}

/* Whether the format reads only the values given and its result fits
   room characters, so that the runtime is never asked for a field wider
   than the buffer (a huge width overflows its stack). */
template <typename C> static int formatsafe(const C *format, size_t room)
{
    long long length = formatlength(format, (long long)room);
    return length >= 0 && length <= (long long)room;
}

/* Steps over an RTF control word (backslash, letters, an optional number
   and the blank that ends it); p stands on the backslash. */
static const char *skipcontrolword(const char *p)
{
    for (p++; isalpha((unsigned char)*p) || *p == '-' || isdigit((unsigned char)*p);)
        p++;
    return *p == ' ' ? p + 1 : p;
}

static int isescape(const char *p)
{
    return p[0] == '\\' && p[1] == '\'' && isxdigit((unsigned char)p[2])
           && isxdigit((unsigned char)p[3]);
}

/* The frame's text with the RTF markup inside each % conversion (its
   flags, width and letter) removed (control words and braces; in Unicode mode the
   \'xx escapes of the 16-bit characters stay).  out holds the text's
   length. */
static void cleanformat(const char *text, char *out)
{
    size_t w = 0;
    for (const char *p = text; *p;) {
        if (*p != '%') {
            out[w++] = *p++;
            continue;
        }
        out[w++] = *p++;
        while (*p && !isconversion((unsigned char)*p)) {
            if (*p == '{' || *p == '}') {
                p++;
            } else if (unicodemode && isescape(p)) {
                memcpy(out + w, p, 4);
                w += 4;
                p += 4;
            } else if (*p == '\\' && isalpha((unsigned char)p[1])) {
                p = skipcontrolword(p);
            } else {
                out[w++] = *p++;
            }
        }
        if (*p)
            out[w++] = *p++;
    }
    out[w] = 0;
}

static int hexvalue(char c)
{
    return isdigit((unsigned char)c) ? c - '0' : (tolower((unsigned char)c) - 'a' + 10);
}

/* Unicode-mode frame text as 16-bit characters: each character's low byte
   (itself or an \'xx escape) and the \'xx escape of its high byte; a byte
   without a high-byte escape gets 0.  RTF control words, braces and
   escaped backslashes and braces become characters of their own.  out
   holds the text's length + 1. */
static void widenformat(const char *text, WCHAR *out)
{
    size_t w = 0;
    int low = -1;               /* a low byte waiting for its high byte */
    int copied = 0;             /* the last thing kept was markup */
    for (const char *p = text; *p;) {
        if (isescape(p)) {
            int byte = hexvalue(p[2]) * 16 + hexvalue(p[3]);
            p += 4;
            if (low >= 0) {
                out[w++] = (WCHAR)(low | byte << 8);
                low = -1;
            } else if (!(copied && byte == 0)) {
                /* (after markup, \'00 is the markup's own high byte) */
                low = byte;
            }
            copied = 0;
            continue;
        }
        if (low >= 0) {
            out[w++] = (WCHAR)low;
            low = -1;
        }
        const char *from = p;
        if (*p == '\\' && isalpha((unsigned char)p[1]))
            p = skipcontrolword(p);
        else if (*p == '\\' && (p[1] == '\\' || p[1] == '{' || p[1] == '}'))
            p += 2;
        else if (*p == '{' || *p == '}')
            p++;
        if (p != from) {
            while (from < p)
                out[w++] = (WCHAR)(unsigned char)*from++;
            copied = 1;
            continue;
        }
        low = (unsigned char)*p++;
        copied = 0;
    }
    if (low >= 0)
        out[w++] = (WCHAR)low;
    out[w] = 0;
}

/* The 16-bit result back into frame text; out holds 8 bytes a character
   and the terminator.  Returns the length. */
static size_t narrowresult(const WCHAR *text, char *out)
{
    size_t w = 0;
    for (const WCHAR *p = text; *p;) {
        const WCHAR *from = p;
        if (*p == '\\' && p[1] < 128 && isalpha(p[1])) {
            for (p++; *p < 128 && (isalpha(*p) || *p == '-' || isdigit(*p));)
                p++;
            if (*p == ' ')
                p++;
        } else if (*p == '\\' && (p[1] == '\\' || p[1] == '{' || p[1] == '}')) {
            p += 2;
        } else if (*p == '{' || *p == '}') {
            p++;
        }
        if (p != from) {
            while (from < p)
                out[w++] = (char)*from++;
            continue;
        }
        unsigned low = *p & 0xFF, high = *p >> 8;
        if (low >= 0x20 && low < 0x7F)
            out[w++] = (char)low;
        else
            w += (size_t)snprintf(out + w, 5, "\\'%02x", low);
        w += (size_t)snprintf(out + w, 5, "\\'%02x", high);
        p++;
    }
    out[w] = 0;
    return w;
}

static int badformat(itemstate *s)
{
    joberror("Invalid format in <%s> text \"%.200s\" in item", keywordname(kw_sprintf),
             s->frame->text);
    return !stopped();
}

/* The 16-bit form: formatted into twice the text's length + 122 bytes. */
static int formatwide(itemstate *s, const char *clean, size_t len)
{
    size_t count = (2 * len + 122) / sizeof(WCHAR);
    WCHAR *format = (WCHAR *)malloc((len + 1) * sizeof(WCHAR));
    WCHAR *wide = format ? (WCHAR *)malloc(count * sizeof(WCHAR)) : NULL;
    if (!wide) {
        free(format);
        joberror("Error mallocing temp. wide sprintf buffer of %d bytes",
                 (int)(count * sizeof(WCHAR)));
        return 0;
    }
    widenformat(clean, format);
    int ok;
    if (!formatsafe(format, count - 1)) {
        ok = badformat(s);
    } else {
        const int *v = s->values.sprintfvalues;
        _snwprintf(wide, count, format, v[0], v[1], v[2], v[3], v[4], v[5]);
        wide[count - 1] = 0;
        size_t n = wcslen(wide);
        char *out = (char *)malloc(8 * n + 1);
        if (!out) {
            joberror("Error mallocing temp. sprintf buffer of %d bytes", (int)(8 * n + 1));
            ok = 0;
        } else {
            ok = replaceframetext(s, out, narrowresult(wide, out));
            free(out);
        }
    }
    free(format);
    free(wide);
    return ok;
}

static int formatnarrow(itemstate *s, const char *clean, size_t len)
{
    size_t size = len + SPRINTFROOM;
    if (!formatsafe(clean, size - 1))
        return badformat(s);
    char *out = (char *)malloc(size);
    if (!out) {
        joberror("Error mallocing temp. sprintf buffer of %d bytes", (int)size);
        return 0;
    }
    const int *v = s->values.sprintfvalues;
    int n = snprintf(out, size, clean, v[0], v[1], v[2], v[3], v[4], v[5]);
    size_t outlen = n < 0 ? 0 : (size_t)n >= size ? size - 1 : (size_t)n;
    int ok = replaceframetext(s, out, outlen);
    free(out);
    return ok;
}

static int formatvalues(itemstate *s)
{
    size_t len = (size_t)s->frame->textlength;
    char *clean = (char *)malloc(len + 1);
    if (!clean) {
        joberror("Error mallocing temp. item_ptr buffer of %d bytes", (int)(len + 1));
        return 0;
    }
    cleanformat(s->frame->text, clean);
    int ok = unicodemode ? formatwide(s, clean, len) : formatnarrow(s, clean, len);
    free(clean);
    return ok;
}

int rebuildframetext(itemstate *s)
{
    if (s->values.appendcounteron)
        return appendvalue(s);
    if (s->values.sprintfcount > 0)
        return formatvalues(s);
    return 1;
}
