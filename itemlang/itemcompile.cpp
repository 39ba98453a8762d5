/*
 * itemcompile.cpp: job state 4.  Walks the item text in item_buf (left by
 * the next-item step with the cursor on the item number's last digit),
 * builds one pooled frame per frame of the item, applies the switch
 * characters and hands keywords to the item keywords, times the frames,
 * checks the item as a whole, and either renders and queues the frames or,
 * in a syntax check or a skip-display item, returns them to the pool.
 *
 * Main thread only.  The frames belong to the main thread until the whole
 * item is appended to displayqueue under queuelock; the pool is taken
 * under queuelock.  jobstatus, framesoutstanding, clockonkind, expireifkey
 * and itemrestartpos (read by the display window) are published by
 * interlocked operations.  The single-use warning switches and
 * previtemzero outlive the job; everything else lives for one call.
 */
#include "itemlang/itemcompile.h"
#include "itemlang/argtext.h"
#include "itemlang/counters.h"
#include "itemlang/itemkeywords.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramkeyword.h"
#include "itemlang/paramline.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/output.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/retraceclock.h"
#include "present/textseg.h"
#include "common/strutil.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The two ends of the range of pending operation codes that checkcounterops accepts. The test
// relies on the codes between them being consecutive; 0 means that nothing is pending and is let
// through before the range is looked at.
#define FIRSTCOUNTEROP kw_decrementifcorrect   /* 137 */
#define LASTCOUNTEROP kw_incrementifwrong      /* 142 */

// Cleared by the first explicit duration met in EZ or auto mode, so the hint appears once and not
// for each frame or job.
int explicitdurationwarning = 1;
// Cleared when checkerror returns 0 for the last-frame message; from then on lastframe no longer
// raises it.
int lastframedurationwarning = 1;
int sendwarning = 1;
// Whether the item queued last in delay mode 2 had number 0. queueitem reads it for the item at
// hand before storing the new value.
int previtemzero;
// When set, called for each frame after its due tick has become absolute and before the item joins
// displayqueue, while the main thread still owns the frames.
void (*compiledframehook)(const frameelem *frame);

// The media lookup goes through this pointer. A replacement must accept two kinds of call:
// startitem passes two nulls once per item, and bindmedia passes a request with a cleared binding
// and reads 0 as "not found".
int (*framemedia)(const mediarequest *request, mediabinding *found) = findframemedia;

/* The text of a frame that has no quoted text. */
static char emptytext[1];

// Asked again after a joberror, since a report may either end the job or let it go on. Callers
// that return !stopped() thus skip just the faulty switch when the job continues.
static int stopped(void)
{
    return job.jobstatus == js_finished;
}

/* ---- numbers of the switch characters ---- */

static void displayextent(int *width, int *height)
{
    const videomode *mode = modeinuse();
    *width = mode->width;
    *height = mode->height;
}

/* The number after a text-form switch, the cursor left on its last digit
   (on the switch itself when there is none: 0).  0 after an overflow. */
static int textnumber(int *value)
{
    // The cursor must end on the last digit because framebody steps forward before it reads: in
    // "%30/" it rests on the 0, and the next step finds the slash.
    char *start = ++job.itemcursor;
    int v = readnumber();
    /* Only an overflow leaves the cursor where the number began: a real
       -1 ends one character later. */
    if (v == -1 && job.itemcursor == start)
        return 0;
    *value = v;
    return 1;
}

/* ",n" after a text-form number: n, else fallback. */
static int commanumber(int fallback, int *value)
{
    // Only a comma directly after the last digit belongs to the number. "A5,3" gives 3 here, while
    // in "A5 ,3" the comma is left for framebody, which takes it as the frame separator. A comma
    // with no number behind it gives 0, not the fallback.
    if (job.itemcursor[1] != ',') {
        *value = fallback;
        return 1;
    }
    job.itemcursor++;
    return textnumber(value);
}

/* A keyword's whole number, or for an argument such as .35 that fraction
   of extent; 0 when it has neither. */
static int keywordposition(const switchkeyword *kw, int extent, int *value)
{
    // A valid whole number wins. Otherwise the argument must begin with a dot and a digit after
    // blanks: ".25" of an extent of 640 gives 160. The value is left untouched on failure.
    if (kw->numbervalid) {
        *value = kw->number;
        return 1;
    }
    const char *a = kw->argument ? kw->argument : "";
    a = skipblanks(a, blanks_line);
    if (a[0] == '.' && isdigit((unsigned char)a[1])) {
        *value = (int)(atof(a) * extent);
        return 1;
    }
    return 0;
}

/* A decimal number as atoi reads it, held to the range of an int. */
static int clampedint(const char *text)
{
    // Reading into 64 bits first makes an int overflow visible: "3000000000" becomes 2147483647
    // instead of wrapping to a negative number.
    long long v = strtoll(text, NULL, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

/* The next digit run after the argument's leading number; 0 when none. */
static int seconddigits(const char *argument, int *value)
{
    // For "12, 30" this passes the 12, then the comma and blank, and reads 30. A sign before the
    // second number is passed over like any other separator, so "5 -3" gives 3. Without a second
    // number *value keeps what the caller put there, which is how callers supply a default.
    const char *a = argument;
    a = skipblanks(a, blanks_line);
    if (*a == '+' || *a == '-')
        a++;
    while (isdigit((unsigned char)*a))
        a++;
    while (*a && !isdigit((unsigned char)*a))
        a++;
    if (!*a)
        return 0;
    *value = clampedint(a);
    return 1;
}

/* The number of the switch in either form; a keyword without one reports
   its message.  0 when there is none. */
static int switchnumber(const switchkeyword *kw, const char *message, int *value)
{
    // With no keyword the number is read at the cursor, and 0 means an overflow. With a keyword
    // the cursor is not touched, because framebody has already placed it at the keyword's end.
    if (!kw)
        return textnumber(value);
    if (kw->numbervalid) {
        *value = kw->number;
        return 1;
    }
    joberror(message, keywordname(kw->code), kw->argument ? kw->argument : "");
    return 0;
}

static int octalword(const switchkeyword *kw, const char *message, int *word)
{
    // A keyword brings its own argument; the text form reads ahead from the character after the
    // switch. The word is replaced only after a successful read: "17" stores 15.
    const char *text = kw ? (kw->argument ? kw->argument : "") : job.itemcursor + 1;
    unsigned int v;
    if (sscanf(text, "%o", &v) != 1) {
        joberror(message, text);
        return 0;
    }
    *word = (int)v;
    // sscanf does not move the item cursor, so it is walked over the number by hand. The walk ends
    // at the first character that is no octal digit: in "&178" the 8 is left to be read as the
    // next switch.
    if (!kw) {
        while (job.itemcursor[1] == ' ')
            job.itemcursor++;
        if (job.itemcursor[1] == '+' || job.itemcursor[1] == '-')
            job.itemcursor++;
        while (job.itemcursor[1] >= '0' && job.itemcursor[1] <= '7')
            job.itemcursor++;
    }
    return 1;
}

/* ---- the switch characters ---- */

static void quotedtext(itemstate *s)
{
    // The text is not copied: the frame points into the item buffer. It is not terminated here
    // either; endframe writes the terminator over the closing quote when the frame's switches have
    // all been read.
    char *start = job.itemcursor + 1;
    char *p = start;
    while (*p && *p != '"')
        p++;
    /* Each quoted text replaces an earlier one of the frame, counted from
       its own opening quote. */
    s->values.text = start;
    // An empty pair of quotes gives length 0 with a non-null text, so endframe still treats the
    // frame as one that has quoted text.
    s->values.textlength = (int)(p - start);
    /* Without a closing quote the cursor stays before the terminator, which
       then reports the incomplete item. */
    job.itemcursor = *p ? p : p - 1;
}

static int duration(itemstate *s, const switchkeyword *kw)
{
    int n;
    if (!switchnumber(kw, "Invalid frame duration in <%s %s> in item", &n))
        return !stopped();
    if ((ezmode || automode) && explicitdurationwarning) {
        explicitdurationwarning = 0;
        diagprintf("%s", "WARNING: Explicit frame duration (% or <fd>) used in EZ or auto mode, "
                         "use <msfd> instead");
    }
    // A duration of 0 is a real value and distinct from NODURATION, which makes timing fall back
    // to the job's default frame duration.
    s->values.duration = convertduration(0, n);
    if (s->values.duration == 0)
        s->frame->flags |= ff_zeroduration;
    // A frame with an explicit duration does not wait for a response, so a slash after it
    // continues the item instead of ending a response-contingent segment in separator.
    s->rcsegment = 0;
    return 1;
}

static void clockon(itemstate *s)
{
    s->frame->flags |= ff_clockon;
    // The count feeds the item-wide checks: more than one is reported by checkclockons, and
    // checkresponse compares it with the expected response.
    s->clockons++;
    job.lastbutton = NULL;
    // The kind is stored only while it is still 0, so a kind set earlier in the item stays.
    // startitem puts it back to 0 for each compile.
    InterlockedCompareExchange((volatile LONG *)&job.clockonkind, kw_clockon, 0);
}

static int branchnumbers(const switchkeyword *kw)
{
    // "?2,14" gives type 2 and destination 14; without a second number the destination is 0. A
    // keyword without a valid number leaves the branch as it was and is not reported.
    int type, dest = 0;
    if (kw) {
        if (!kw->numbervalid)
            return 1;
        type = kw->number;
        seconddigits(kw->argument, &dest);
    } else if (!textnumber(&type) || !commanumber(0, &dest)) {
        return 0;
    }
    job.branchingused = 1;
    job.branch.type = type;
    job.branch.destination = dest;
    return 1;
}

static int repeat(itemstate *s, const switchkeyword *kw)
{
    const char *message = "Invalid animation command in <%s %s> in item";
    // The period is preset to the job's default frame duration because seconddigits leaves it
    // alone when the keyword has one number. "A5,3" stores a count of 5 and a period of 3, plain
    // "A5" the default period.
    int count, period = job.defaultframeduration;
    if (!switchnumber(kw, message, &count))
        return !stopped();
    if (kw)
        seconddigits(kw->argument, &period);
    else if (!commanumber(job.defaultframeduration, &period))
        return 0;
    s->frame->repeatcount = count;
    s->frame->repeatperiod = period;
    job.displaydirty |= dd_repeating;
    return 1;
}

static int setdelay(itemstate *s, const switchkeyword *kw)
{
    int n;
    if (!switchnumber(kw, "Invalid delay in <%s %s> in item", &n))
        return !stopped();
    // Replaces the running offset rather than adding to it. The durations of the frames before
    // this one no longer count, and this frame and those after it are placed from the new value.
    s->itemdelay = convertduration(0, n);
    return 1;
}

static int feedback(const switchkeyword *kw)
{
    if (kw) {
        // A null return ends the job outright, unlike the switches that report and may go on. For
        // a keyword the returned position is used only for this test; the text form needs it to
        // move the cursor.
        if (!parsefeedback(NULL, kw->argument ? kw->argument : "")) {
            setjobstatus(js_finished);
            return 0;
        }
        return 1;
    }
    const char *stop = parsefeedback(NULL, job.itemcursor + 1);
    if (!stop) {
        setjobstatus(js_finished);
        return 0;
    }
    /* The main loop steps onto the character after where reading stopped;
       a terminator must be seen, not stepped over. */
    job.itemcursor = (char *)(*stop ? stop : stop - 1);
    return 1;
}

/* Every destination a branch may go to is an item already seen. */
static int destinationsdefined(void)
{
    // The search goes through the list of defined items once per destination. With no destinations
    // the answer is 1.
    for (itemnumbernode *d = branchdestinations; d; d = d->next) {
        itemnumbernode *i = defineditems;
        while (i && i->number != d->number)
            i = i->next;
        if (!i)
            return 0;
    }
    return 1;
}

static void lastitem(itemstate *s)
{
    // In a syntax check with a destination still undefined the switch has no effect, so the check
    // goes on to later items, which may define it.
    if (syntaxcheck && !destinationsdefined())
        return;
    s->frame->flags |= ff_lastitem;
    job.lastitemseen = 1;
}

static int macro(void)
{
    int count = definemacro(job.itemcursor, 0);
    // A count of 0 or less stops the item. Otherwise it is the number of characters to move from
    // the M, held so that the cursor never lands on the terminator itself.
    if (count <= 0)
        return 0;
    /* A plain value runs to the end of the text: the cursor stops on its
       last character, so that the terminator is seen next. */
    size_t rest = strlen(job.itemcursor);
    job.itemcursor += (size_t)count < rest ? (size_t)count : rest - 1;
    return 1;
}

static int output(itemstate *s, const switchkeyword *kw)
{
    if (!job.piooutput) {
        joberror("%s", "Output specified with no <InputDevice PIO12> parameter");
        return !stopped();
    }
    int n;
    if (!switchnumber(kw, "Invalid output value in <%s %s> in item", &n))
        return !stopped();
    s->frame->flags |= ff_output;
    // Inversion flips every bit of the int, so 5 is stored as -6.
    s->frame->outputvalue = job.invertoutput ? ~n : n;
    return 1;
}

static int containsnocase(const char *text, const char *word)
{
    size_t n = strlen(word);
    for (; *text; text++)
        if (_strnicmp(text, word, n) == 0)
            return 1;
    return 0;
}

static int progressive(itemstate *s, const switchkeyword *kw)
{
    int x, step = 0;
    if (kw) {
        int width, height;
        displayextent(&width, &height);
        // The direction is set anew by each keyword, so one without the word turns it off again.
        // The text form leaves it as it was.
        job.progressiverl = containsnocase(kw->argument ? kw->argument : "", "right2left");
        if (!keywordposition(kw, width, &x)) {
            joberror("Invalid progrssive x coordinate <%s %s> in item", keywordname(kw->code),
                     kw->argument ? kw->argument : "");
            return !stopped();
        }
        /* The step: the next number, a fraction of the width when it
           reads as 0. */
        const char *a = kw->argument;
        a = skipblanks(a, blanks_line);
        // The first call passes the x number, the second everything up to the next one. The
        // numbers need some other character between them, since "10-5" is a single run with no
        // step. For "100, .25" on a width of 640, clampedint gives 0 for the step and the fraction
        // then gives 160.
        a += strspn(a, "+-0123456789.");
        a += strcspn(a, "+-0123456789.");
        if (*a) {
            step = clampedint(a);
            if (step == 0)
                step = (int)(atof(a) * width);
        }
    } else if (!textnumber(&x) || !commanumber(0, &step)) {
        return 0;
    }
    job.progressivex = x;
    s->frame->xorigin = x;
    job.progressivestep = step;
    return 1;
}

static int rtcorrection(const switchkeyword *kw)
{
    int n;
    if (kw) {
        double d;
        if (sscanf(kw->argument ? kw->argument : "", " %lf", &d) != 1) {
            joberror("Invalid rt correction factor <%s %s> in item", keywordname(kw->code),
                     kw->argument ? kw->argument : "");
            return !stopped();
        }
        // The keyword form accepts decimals and cuts them toward zero: 12.7 becomes 12 and -12.7
        // becomes -12.
        n = (int)d;
    } else if (!textnumber(&n)) {
        return 0;
    }
    // The mode in force at this moment selects the correction, so an octal mode switch earlier in
    // the item matters. startitem clears acrtcorrection for each compile but leaves rtcorrection
    // as it is.
    if (job.methodofdisplay & md_acousticcontrol)
        job.acrtcorrection = n;
    else
        job.rtcorrection = n;
    return 1;
}

static int writingcolor(itemstate *s, const switchkeyword *kw)
{
    COLORREF color;
    if (kw) {
        // The argument is tried as a colour first; the keyword's plain number is used only when
        // that gives NOCOLOR, so an argument readable both ways is taken as the colour.
        color = parsergb(kw->argument ? kw->argument : "");
        if (color == NOCOLOR) {
            if (!kw->numbervalid) {
                joberror("Invalid writing color in <%s %s> in item", keywordname(kw->code),
                         kw->argument ? kw->argument : "");
                return !stopped();
            }
            color = rgbdecimal(kw->number);
        }
    } else {
        int n;
        if (!textnumber(&n))
            return 0;
        color = rgbdecimal(n);
    }
    s->frame->writingcolor = color;
    // The bit is set in the job's mode, not in the frame, so it outlasts this item.
    job.methodofdisplay |= md_rtfcoloroverride;
    return 1;
}

static int position(itemstate *s, int axis, const switchkeyword *kw)
{
    int n;
    if (kw) {
        int width, height;
        displayextent(&width, &height);
        // A fraction is taken of the width for X and of the height for Y: ".5" on 640 by 480 gives
        // 320 or 240. After a report that lets the job go on, the coordinate keeps its earlier
        // value.
        if (!keywordposition(kw, axis == 'X' ? width : height, &n)) {
            joberror(axis == 'X' ? "Invalid x coordinate in <%s %s> in item"
                                 : "Invalid y coordinate in <%s %s> in item",
                     keywordname(kw->code), kw->argument ? kw->argument : "");
            return !stopped();
        }
    } else if (!textnumber(&n)) {
        return 0;
    }
    if (axis == 'X')
        s->frame->x = n;
    else
        s->frame->y = n;
    return 1;
}

static int unsupported(const char *message)
{
    // When the job goes on after the report, the switch is passed over and framebody reads on
    // behind it.
    joberror("%s", message);
    return !stopped();
}

// Applies one switch to the current frame, to the item state or to the job. A null kw means that
// the switch stands in the text at job.itemcursor, and its number is read from there; otherwise
// number and argument come from kw. 1 lets framebody go on, 0 stops the compile. c must be in the
// range of an unsigned char for toupper.
int switchcharacter(itemstate *s, int c, const switchkeyword *kw)
{
    frameelem *f = s->frame;
    int n;
    switch (toupper(c)) {
    case ' ':
    // A stray '>' has no effect. The one that closes a keyword does not come here, since framebody
    // leaves the cursor on it and steps past it.
    case '>':
        return 1;
    case '!':
    case '|':
        f->flags |= ff_noerase;
        return 1;
    case '"':
        quotedtext(s);
        return 1;
    case '#':
        f->flags |= ff_timecritical;
        job.timecriticalonly = 1;
        return 1;
    case '%':
        return duration(s, kw);
    case '&':
        // The octal number replaces the whole mode word. Bits set earlier, such as
        // md_rtfcoloroverride from a writing colour, are lost unless the number contains them.
        return octalword(kw, "Invalid octal method of display %s", &job.methodofdisplay)
               || !stopped();
    case '*':
        clockon(s);
        return 1;
    case '+':
    case '-':
    case '^':
    case '=':
        // There is one expected response, so the last of these characters wins. checkresponse
        // looks at it when the item is complete.
        job.expectedresponse = expectedofprefix(c);
        return 1;
    case '?':
        return branchnumbers(kw);
    case '@':
        if (!switchnumber(kw, "Invalid line number in <%s %s> in item", &n))
            return !stopped();
        f->textrow = n;
        return 1;
    case 'A':
        return repeat(s, kw);
    case 'B':
        f->flags |= ff_bell;
        return 1;
    case 'C':
        f->flags |= ff_continue;
        return 1;
    case 'D':
        return setdelay(s, kw);
    case 'E':
        f->flags |= ff_eraseall;
        return 1;
    case 'F':
        return feedback(kw);
    case 'G':
        f->flags |= ff_picture;
        return 1;
    case 'I':
        return unsupported("I switch not supported in VORN");
    case 'K':
        return octalword(kw, "Invalid octal method of input %s", &job.methodofinput) || !stopped();
    case 'L':
        lastitem(s);
        return 1;
    case 'M':
        return macro();
    case 'O':
        return output(s, kw);
    case 'P':
        return progressive(s, kw);
    case 'Q':
        return unsupported("Q switch not supported in VORN");
    case 'R':
        return rtcorrection(kw);
    case 'V':
        // The look-ahead only selects the message. It is made in the text form alone, because with
        // a keyword the cursor does not stand on a V.
        if (!kw && (job.itemcursor[1] == 'V' || job.itemcursor[1] == 'v'))
            return unsupported("VV switch not supported in VORN");
        return unsupported("V switch not supported in VORN");
    case 'W':
        return writingcolor(s, kw);
    case 'X':
    case 'Y':
        return position(s, toupper(c), kw);
    case '{':
        return unsupported("{} VM commands found, mismatched quotes maybe?");
    case 0:
        // Returns 0 even when the job goes on: reading further would step over the terminator and
        // past the end of the item text.
        joberror("%s", "INCOMPLETE ITEM");
        return 0;
    }
    joberror("UNRECOGNIZED SWITCH CHARACTER '%c' (%.20s)", c, kw ? "" : job.itemcursor);
    return !stopped();
}

/* ---- one frame ---- */

static void resetvalues(framevalues *v)
{
    // The values that mean "not given" must differ from real ones: a duration of 0 is a request,
    // and so is a position of 0, hence NODURATION and -1.
    v->duration = NODURATION;
    v->rect.left = v->rect.top = v->rect.right = v->rect.bottom = -1;
    v->dvplayfrom = v->dvplayto = v->dvframeduration = v->dvclockon = -1;
    v->pan = job.defaultpanning;
    v->volume = 0;
    v->visualprobe[0] = v->startcue[0] = v->endcue[0] = 0;
    v->sprintfcount = 0;
    v->appendcounter = 0;
    v->appendcounteron = 0;
    v->text = NULL;
    v->textlength = 0;
}

static int beginframe(itemstate *s)
{
    if (stopped())
        return 0;
    // Read once into a local so that entering and leaving the lock stay paired even if
    // queuelockalive changes in between.
    int locked = queuelockalive;
    if (locked)
        EnterCriticalSection(&queuelock);
    releasequeue(0);
    frameelem *f = newframe();
    if (locked)
        LeaveCriticalSection(&queuelock);
    if (!f)
        return 0;
    s->frame = f;
    // Flags handed on by the frame before, such as ff_noerase after a comma. They are cleared at
    // once so that they reach just one frame.
    f->flags = s->carriedflags;
    s->carriedflags = 0;
    f->textrow = 0;
    f->text = NULL;
    // The frame before ended in a colon and waits as the left eye. This one becomes its right eye,
    // and the link is dropped so that a third frame does not join the pair.
    if (s->partner) {
        f->stereorole = sr_righteye;
        f->partner = s->partner;
        s->partner = NULL;
    }
    resetvalues(&s->values);
    f->justification = job.defaultjustification;
    int rc = (job.methodofdisplay & md_responsecontingent) != 0;
    // In response-contingent mode each frame starts out as one that ends a segment, except in item
    // 0; an explicit duration takes that back. The expected response is cleared as well, so each
    // frame has to state its own.
    s->rcsegment = rc && job.itemnumber != 0;
    if (rc)
        job.expectedresponse = er_none;
    return 1;
}

/* The switches and keywords of a frame up to its separator; 0 when the
   compilation stops. */
static int framebody(itemstate *s)
{
    for (;;) {
        if (stopped())
            return 0;
        // The cursor starts on the last character already dealt with, the end of the item number
        // or the previous separator, hence the step before reading. The separator is returned with
        // the cursor still on it, where startitem and skipitem later look for a slash or
        // semicolon.
        char c = *++job.itemcursor;
        if (c == ',' || c == ':' || c == '/' || c == ';')
            return c;
        if (c != '<') {
            if (!switchcharacter(s, (unsigned char)c, NULL))
                return 0;
            continue;
        }
        const char *cursor = job.itemcursor;
        char *argument = NULL;
        int number = 0, valid = 0;
        // Works on a copy of the cursor, so the item's own cursor moves only after the keyword has
        // been recognised. A negative code ends the job.
        int code = parsekeyword(0, &cursor, s->end, &argument, &number, &valid);
        if (code < 0) {
            setjobstatus(js_finished);
            return 0;
        }
        /* On the closing '>'; a keyword closed by the terminator leaves
           the cursor before it, so that the terminator is seen. */
        job.itemcursor = (char *)cursor - 1;
        if (!*job.itemcursor)
            job.itemcursor--;
        if (!itemkeyword(s, code, argument, number, valid))
            return 0;
    }
}

static const char commasoundmessage[] =
    "Comma or Colon Frame Separator cannot be used with Sound Frames.\nYou probably need to put "
    "the sound frame after the display frame.\n\nFor example \"oldtext\" / <wav> , \"text\" / "
    "will leave oldtext on the screen";

/* A comma or colon frame takes no time of its own. */
static int dropduration(itemstate *s)
{
    if (s->values.duration != NODURATION) {
        if (syntaxcheck)
            joberror("%s", "Duration used with Comma or Colon Frame Separator.\n\nThe duration "
                           "of a comma or colon delimited set of frames must occur in the last "
                           "frame in the series as a comma frame delimiter is exactly equivalent "
                           "to %0 / ! and will override any display duration except that in the "
                           "last frame of the series.");
        else
            diaglog("%s", "Duration used with Comma or Colon Frame Separator");
    }
    // The duration is set to 0 whether or not one was given, so the next frame is due at the same
    // tick.
    s->values.duration = 0;
    return !stopped();
}

static int commaframe(itemstate *s)
{
    frameelem *f = s->frame;
    if (f->flags & ff_sound) {
        joberror("%s", commasoundmessage);
        if (stopped())
            return 0;
    }
    f->flags |= ff_zeroduration;
    // The left-eye frame ended in a colon, which sets its duration to 0 but not this flag. Only
    // the separator after the right eye shows that the whole pair takes no time.
    if (f->stereorole == sr_righteye && f->partner)
        f->partner->flags |= ff_zeroduration;
    // The next frame must not erase this one, or frames joined by commas would not stay on the
    // screen together.
    s->carriedflags |= ff_noerase;
    s->rcsegment = 0;
    return dropduration(s);
}

static int colonframe(itemstate *s)
{
    frameelem *f = s->frame;
    if (!job.stereo)
        joberror("%s", "Colon frame separator only allowed in NVIDIA3D jobs (see <videomode> "
                       "documentation).");
    else if (f->stereorole == sr_righteye)
        joberror("%s", "Colon separated Stereo frame pairs must end in comma, semicolon or "
                       "slash.");
    else if (f->flags & ff_sound)
        joberror("%s", commasoundmessage);
    if (stopped())
        return 0;
    // The frame is kept as the partner until beginframe links the next frame to it. Unlike a
    // comma, a colon hands on ff_noerase only when this frame has it.
    f->stereorole = sr_lefteye;
    s->partner = f;
    if (f->flags & ff_noerase)
        s->carriedflags |= ff_noerase;
    return dropduration(s);
}

static int lastframe(itemstate *s)
{
    s->morefollow = 0;
    s->endedatsemicolon = 1;
    // checkerror stands last so that it runs only when the other conditions hold. The duration
    // itself is kept and still counts in timing.
    if (syntaxcheck && s->values.duration != NODURATION && lastframedurationwarning
        && !checkerror("%s", "Duration used in last frame of item.\n\nPutting a frame duration "
                             "in the last frame of an item doesn't make that item stay on the "
                             "screen, it is instead a command to VORN to delay the next frame by "
                             "that much.  However there is no next frame so your frame duration "
                             "has no effect.  To remedy that you probably need a blank frame at "
                             "the end of your item and you might need to use <ExpireIf> or "
                             "<AbortItemExpression> and <adqp> (see the help on those keywords "
                             "for details)."))
        lastframedurationwarning = 0;
    return !stopped();
}

static int separator(itemstate *s, int c)
{
    switch (c) {
    case ',':
        return commaframe(s);
    case ':':
        return colonframe(s);
    case '/':
        // In a response-contingent segment the slash ends this compile, not just the frame. The
        // cursor stays on the slash, and the rest of the item is compiled later as the next
        // segment.
        if (s->rcsegment)
            s->morefollow = 0;
        return 1;
    }
    return lastframe(s);
}

// The order of the tests decides when several flags are set: a picture comes before video, and
// video before streaming audio. A frame with none of the three is taken as a plain sound.
static int mediakind(LONG flags)
{
    if (flags & ff_picture)
        return 1;
    if (flags & ff_digitalvideo)
        return 3;
    if (flags & ff_streamingaudio)
        return 4;
    return 2;
}

/* Binds a media frame to its loaded medium.  0 when the compilation
   stops. */
static int bindmedia(itemstate *s, mediabinding *b)
{
    frameelem *f = s->frame;
    framevalues *v = &s->values;
    // For a media frame the text is the name of the medium. It is changed in place, so the length
    // has to be measured again.
    striprtf(f->text);
    if (!narrowname(f->text))
        return 0;
    f->textlength = (INT32)strlen(f->text);
    mediarequest rq;
    rq.kind = mediakind(f->flags);
    rq.name = f->text;
    rq.rect = v->rect;
    rq.x = f->x;
    rq.y = f->y;
    rq.playfrom = v->dvplayfrom;
    rq.playto = v->dvplayto;
    rq.dvframeduration = v->dvframeduration;
    rq.bmpmultipliers[0] = f->bmpmultipliers[0];
    rq.bmpmultipliers[1] = f->bmpmultipliers[1];
    rq.pan = v->pan;
    rq.volume = v->volume;
    rq.visualprobe = v->visualprobe;
    rq.startcue = v->startcue;
    rq.endcue = v->endcue;
    // Fields that the lookup does not fill then read as 0 or null.
    memset(b, 0, sizeof *b);
    if (!framemedia(&rq, b)) {
        // With the media flags gone the frame is no longer handled as media, and endframe, which
        // tests ff_sound after this call, leaves out the sound timing.
        f->flags &= ~(ff_picture | ff_sound | ff_streamingaudio | ff_digitalvideo);
        joberror("Lost Graphic/Sound Data File \"%s\"", f->text);
        return !stopped();
    }
    f->image = b->handle;
    if (rq.kind == 1) {
        f->variant1.value = v->rect.left;
        f->variant2.value = v->rect.top;
        f->variant3 = v->rect.right;
        f->variant4 = v->rect.bottom;
    } else if (rq.kind == 3) {
        // A video without a duration of its own lasts as long as it plays. This has to be settled
        // before timing would fall back to the default.
        if (v->duration == NODURATION)
            v->duration = convertduration(1, (int)b->playtimems);
        f->variant2.pointer = b->node;
        if (used3d)
            f->textures.texturelist = b->texturelist;
        f->variant3 = v->dvclockon;
    }
    return 1;
}

/* A sound must start its lead time before its frame's retrace: when the
   item's delay leaves too little room, the whole item moves later. */
static void soundtiming(itemstate *s, const mediabinding *b)
{
    frameelem *f = s->frame;
    int lead;
    // Without a duration the frame lasts for the probe offset, so just the onset delay remains as
    // lead. With one, the probe offset is added to the lead, except for streaming audio.
    if (s->values.duration == NODURATION) {
        s->values.duration = convertduration(1, (int)b->probeoffsetms);
        lead = 0;
    } else {
        lead = (f->flags & ff_streamingaudio) ? 0 : (int)b->probeoffsetms;
    }
    lead += (int)b->onsetdelayms;
    double ticklength = freesyncticks() ? 1.0 : frameperiodms();
    // The ticks that are lacking: with a lead of 50 ms, ticks of 10 ms and 3 ticks already between
    // the item's start and this frame, 5 + 1 - 3 gives 3. The extra 1 covers the part of a tick
    // that the cast cuts off.
    int t = (int)(lead / ticklength + 1 - (s->itemdelay - job.delay));
    if (t > 0) {
        diaglog("DQ adjusted by %d ticks to allow for sound", t);
        // Only the frames before this one are moved here. This frame and the later ones get the
        // shift through itemdelay, so the distances between frames stay the same.
        for (frameelem *e = itemframes; e && e != f; e = e->next)
            e->duetick += t;
        s->itemdelay += t;
    }
    f->variant1.value = lead;
    f->variant2.pointer = b->node;
}

static void timing(itemstate *s)
{
    frameelem *f = s->frame;
    int d = s->values.duration == NODURATION ? job.defaultframeduration : s->values.duration;
    // The offset is applied before this frame's own duration is added to it. With a delay of 100
    // and durations of 30 and 20, the frames are due at 100 and 130, and a third one at 150.
    f->duetick += s->itemdelay;
    s->itemdelay += d;
    if (freesyncticks() && !syntaxcheck && s->morefollow && d > 0 && d <= frameperiodms())
        diagprintf("WARNING: freesync frame duration %d ms in frame \"%.20s\" is less than the "
                   "minimum refresh interval %.2f ms",
                   d, f->text, frameperiodms());
    // A frame that takes no time, or a sound, is not where the timing shows, so the request is
    // handed on to the next frame as well.
    if ((f->flags & ff_timecritical) && (d == 0 || (f->flags & ff_sound)))
        s->carriedflags |= ff_timecritical;
}

/* 0 when the compilation stops. */
static int endframe(itemstate *s)
{
    frameelem *f = s->frame;
    if ((f->flags & ff_digitalvideo) && (f->flags & ff_noerase) && !used3d) {
        joberror("%s", "Use of digital video and no erase in the same frame with DirectDraw "
                       "renderer is currently not allowed");
        return 0;
    }
    if (f->repeatcount > 0 && f->sendtext) {
        joberror("Use of AgainWhen and tcpip send (<send %s>) used in the same frame is "
                 "currently not allowed",
                 f->sendtext);
        return 0;
    }
    if (s->values.text) {
        // Overwrites the closing quote. The cursor already stands on the separator behind it, so
        // nothing still to be read is lost.
        s->values.text[s->values.textlength] = 0;
        f->text = s->values.text;
        f->textlength = s->values.textlength;
    } else {
        // Frames without text share this one byte. It is cleared each time because the frame text
        // can be changed in place.
        emptytext[0] = 0;
        f->text = emptytext;
        f->textlength = 0;
    }
    if (!rebuildframetext(s))
        return 0;
    mediabinding b;
    if (f->flags & (ff_picture | ff_sound | ff_digitalvideo)) {
        if (!bindmedia(s, &b))
            return 0;
        if (f->flags & ff_sound)
            soundtiming(s, &b);
    }
    // Must come last: bindmedia and soundtiming may still fill in the duration or move itemdelay,
    // and both are used here.
    timing(s);
    return 1;
}

/* ---- the item ---- */

static void startitem(itemstate *s)
{
    /* The next-item step wrote the previous item's results before the
       first segment; a later segment, continuing after the '/' where the
       previous one stopped, writes that segment's own. */
    if ((job.methodofdisplay & md_responsecontingent) && *job.itemcursor == '/')
        writeitemresults();
    InterlockedExchangePointer((PVOID volatile *)&job.itemrestartpos, itemstartpos);
    job.acrtcorrection = 0;
    job.signalexperimenter = 0;
    InterlockedExchange((volatile LONG *)&job.clockonkind, 0);
    job.proseactive = 0;
    InterlockedExchangePointer((PVOID volatile *)&job.expireifkey, NULL);
    job.callflag = 0;
    // A skip request is used up by one item. The expected response returns to none, so the item is
    // checked by its own indicator.
    if (job.expectedresponse == er_skipdisplay) {
        job.expectedresponse = er_none;
        job.skipdisplay = 1;
    } else {
        job.skipdisplay = 0;
    }
    framemedia(NULL, NULL);
    // Due ticks are relative while the item is compiled, starting at the job's delay; queueitem
    // adds the absolute base.
    s->itemdelay = job.delay;
    s->morefollow = 1;
    s->end = job.itemcursor + strlen(job.itemcursor);
}

/* The frames of a stopped or unqueued item go back to the pool. */
static void discarditemframes(void)
{
    // Moves the frames one by one to the front of the pool and leaves itemframes null, so a call
    // with no frames does nothing.
    while (itemframes) {
        frameelem *e = itemframes;
        itemframes = e->next;
        e->next = freeframes;
        freeframes = e;
    }
}

static int onlywhitespaceleft(void)
{
    // A zero byte counts as blank, and a null read position as nothing left.
    for (const char *p = job.itemreadpos; p && p < job.itemtextend; p++)
        if (!isblankin(*p, blanks_line) && *p)
            return 0;
    return 1;
}

static int checkjustification(itemstate *s)
{
    if (job.methodofdisplay & md_framebyframe)
        return 1;
    // Frames begun before a change of the job's default hold the old value. Outside frame-by-frame
    // mode the whole item gets the value that is in force at its end.
    for (frameelem *e = itemframes; e; e = e->next)
        e->justification = job.defaultjustification;
    if (s->justifications <= 1)
        return 1;
    const char *name = keywordname(kw_xyjustification);
    if (syntaxcheck) {
        joberror("Multiple <%s> keywords in item\n\nOnly one justificatin request per item has "
                 "meaning unless <%s %s> has been turned on.",
                 name, name, "FRAMEBYFRAME");
        return 0;
    }
    diaglog("Multiple <%s> keywords in item.", name);
    return 1;
}

static int checkclockons(itemstate *s)
{
    if (s->clockons <= 1)
        return 1;
    if (syntaxcheck) {
        joberror("Multiple Clockons in item\n\nOnly one clock on per item has meaning (be it * "
                 "or <%s> or <%s> or <%s> or <%s>).  If you need multiple responses either use "
                 "multiple items or one of the multiple response options (such as <%s>)",
                 keywordname(kw_clockon), keywordname(kw_dvclockon),
                 keywordname(kw_continueclockon), keywordname(kw_prose),
                 keywordname(kw_zillionresponses));
        return 0;
    }
    diaglog("%s", "Multiple Clockons in item");
    return 1;
}

static int checkresponse(itemstate *s)
{
    // rcsegment is the state of the last frame. A response-contingent segment needs only an
    // expected response; any other item needs both that and a clock-on, or neither.
    if (s->rcsegment) {
        if (job.expectedresponse != er_none)
            return 1;
        joberror("%s", "Response Contingent frame without Correct Response indicator");
        return 0;
    }
    if (job.expectedresponse == er_none && s->clockons) {
        joberror("%s", "Missing Correct Response indicator in item with Clockon");
        return 0;
    }
    if (job.expectedresponse != er_none && !s->clockons) {
        joberror("%s", "Missing Clockon in item");
        return 0;
    }
    return 1;
}

/* 'C' belongs to the item: wherever it stands (say in the clock-on frame
   that a comma joins to a prompt after it), the item's end raises the
   request, and the end is seen only at the last frame. */
static void carrycontinue(frameelem *last)
{
    for (frameelem *e = itemframes; e; e = e->next)
        if (e->flags & ff_continue) {
            last->flags |= ff_continue;
            return;
        }
}

/* The item-wide checks and the last frame's marks; 0 stops before the
   frames are queued. */
static int finishitem(itemstate *s)
{
    // The status is tested first so that a job already ended raises no further reports.
    // checkresponse must run before the clock-on flag is added below, which is not counted in
    // clockons.
    if (stopped() || !checkjustification(s) || !checkclockons(s) || !checkresponse(s))
        return 0;
    frameelem *last = queuetail(itemframes);
    if (last->repeatcount > 0) {
        joberror("%s", "LAST FRAME CANNOT USE 'A' SWITCH (it should be a blank frame)");
        return 0;
    }
    last->flags |= ff_lastframe;
    carrycontinue(last);
    job.lastitemframe = last;
    if (onlywhitespaceleft()) {
        last->flags |= ff_lastitem;
        job.lastitemseen = 1;
    }
    // A segment that ended at a slash waits for a response, so its last frame starts the clock
    // even without a clock-on switch.
    if ((job.methodofdisplay & md_responsecontingent) && job.itemnumber != 0
        && !s->endedatsemicolon)
        last->flags |= ff_clockon;
    return 1;
}

/* The due ticks become absolute, and the item joins the display queue. */
static int queueitem(void)
{
    double started = mstime();
    // Rendering comes before retracecount is read, so the time it takes does not use up the item's
    // delay.
    if (!renderframes(itemframes)) {
        setjobstatus(js_finished);
        return 0;
    }
    preparationtimes[1] = mstime() - started;
    int now = (int)retracecount;
    // Mode 2 counts the delay from the first frame of the item before, not from now. Example after
    // an item 0: first frame at tick 1000, now 1300, delay 200. As 1100 is later than 1000, the
    // base becomes 1102 and the first frame is due at 1302, two ticks ahead, instead of at 1200,
    // which has passed.
    if (job.delaymode == 2) {
        int base = job.firstframetick;
        if (now - job.delay > base && previtemzero)
            base = now - job.delay + 2;
        job.requesttick = base;
        previtemzero = job.itemnumber == 0;
    }
    int base = (job.methodofdisplay & md_requestscheduled) || job.delaymode == 2
                   ? job.requesttick
                   : now;
    // The earliest tick is searched for, since a delay switch inside the item can place a later
    // frame before an earlier one.
    int first = INT_MAX;
    for (frameelem *e = itemframes; e; e = e->next) {
        e->duetick += base;
        if (e->duetick < first)
            first = e->duetick;
    }
    job.firstframetick = first;
    if (compiledframehook)
        for (frameelem *e = itemframes; e; e = e->next)
            compiledframehook(e);
    int locked = queuelockalive;
    if (locked)
        EnterCriticalSection(&queuelock);
    // The whole chain is added in one step, so a thread that takes queuelock sees either all of
    // the item or none of it.
    if (displayqueue)
        appendframe(itemframes, displayqueue);
    else
        displayqueue = itemframes;
    // The queue owns the frames from here on. Left set, this pointer would let a later discard put
    // queued frames into the pool.
    itemframes = NULL;
    // State and count change under the same lock as the queue, so whoever holds the lock finds the
    // three in agreement.
    setjobstatus(js_itemrunning);
    InterlockedIncrement(&job.framesoutstanding);
    if (locked)
        LeaveCriticalSection(&queuelock);
    return 1;
}

static void checkcounterops(void)
{
    // The operations of an item that is not shown are checked and cleared but not applied, so none
    // is left over for the next item.
    for (counternode *c = job.counterlist; c; c = c->next) {
        int op = c->pendingop;
        if (op && (op < FIRSTCOUNTEROP || op > LASTCOUNTEROP))
            joberror("Unknown counter operation %d <%s>", op, keywordname(op));
        c->pendingop = 0;
    }
}

/* A syntax check or a skip-display item: nothing is shown. */
static void skipitem(itemstate *s)
{
    preparationtimes[1] = 0;
    // Must be read before the frames go back to the pool; for the same reason lastitemframe is
    // cleared after it.
    int lastofjob = (queuetail(itemframes)->flags & ff_lastitem) != 0;
    discarditemframes();
    job.lastitemframe = NULL;
    if (lastofjob) {
        if (s->clockons) {
            if (syntaxcheck)
                joberror("%s", "Last item contains a clock on.\nData cannot be gathered in the "
                               "last item, use an instruction or comment for the last item "
                               "instead.");
            else
                diaglog("%s", "Last item contains a clock on.");
        }
        // The end of a syntax check finishes the job directly, while a real run goes through the
        // end-of-job state.
        setjobstatus(syntaxcheck ? js_finished : js_endofjob);
    } else if ((job.methodofdisplay & md_responsecontingent) && *job.itemcursor != ';') {
        // The cursor stopped at a slash, so the same item has another segment: this state is
        // entered again instead of reading the next item.
        setjobstatus(js_prepareitem);
        if (!job.skipdisplay)
            job.requesttick = (int)retracecount;
    } else {
        setjobstatus(js_nextitem);
    }
    checkcounterops();
}

/* A stopped compile: its frames return to the pool, and a syntax check
   the user continues goes on with the next item. */
static void abandonitem(void)
{
    discarditemframes();
    // The status is changed only if nobody else has changed it; a job ended by a report or a
    // failed render stays ended.
    if (job.jobstatus == js_prepareitem)
        setjobstatus(js_nextitem);
}

void itemcompile(void)
{
    itemstate s;
    // The zeros are starting values the code counts on: no partner, no carried flags, no clock-ons
    // and no semicolon seen.
    memset(&s, 0, sizeof s);
    startitem(&s);
    // No frame has been taken yet, so there is nothing to give back.
    if (stopped())
        return;
    while (s.morefollow) {
        if (!beginframe(&s)) {
            abandonitem();
            return;
        }
        int c = framebody(&s);
        // The separator comes before endframe because it still changes the frame: it may set the
        // duration to 0, add flags and clear morefollow, and endframe works out the timing from
        // these.
        if (!c || !separator(&s, c) || !endframe(&s)) {
            abandonitem();
            return;
        }
    }
    if (!finishitem(&s)) {
        abandonitem();
        return;
    }
    if (!syntaxcheck && !job.skipdisplay) {
        // A failed render leaves the frames with the item, so they are returned to the pool here.
        // After success they belong to the display queue.
        if (!queueitem())
            abandonitem();
        return;
    }
    skipitem(&s);
}
