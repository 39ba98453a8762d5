/*
 * paramkeyword.cpp: the one handler of the keywords that stand both in the
 * parameter line and in items (switches, signal mapping, default colours,
 * fonts and multipliers, feedback, test and safe modes, justification, the
 * abort-item key and expression, chaining), and the parsers it shares with
 * the item compiler.
 *
 * Main thread only.  Signal lists are emptied under buttonlock, since the
 * input threads walk them; abortitemkey, abortitemexpr and testmode are
 * replaced by interlocked exchange because the timer, retrace and input
 * threads read them without a lock.
 */
#include "itemlang/paramkeyword.h"
#include "itemlang/argtext.h"
#include "itemlang/paramline.h"
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/itemcompile.h"
#include "itemlang/keywords.h"
#include "itemlang/rtfconvert.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "input/voicekey.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/textseg.h"
#include "present/timingdiag.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "common/strutil.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Turns one keyword code and its argument text into changes to the job block, the default fonts
// and colours, the signal lists or the run-loop flags. paramkeyword is the way in: it looks the
// code up in switchbits first and hands a match to optionswitch, and other codes go through its
// switch statement to a small handler. A handler gives 1 for success and 0 for failure, which it
// usually logs itself. Several handlers edit the argument in place, so it must be writable text.
// Handlers that take a frame store the new default first, then ask statrule whether the frame
// changes too.
const char *testmodetitle = "";

/* The option switches and their bits of methodofdisplay. */
static const struct {
    // A code listed here is handled by optionswitch alone: paramkeyword looks in this table before
    // its switch statement, so a case added there for the same code would never run.
    int code;
    // Must not be 0, because switchbit returns 0 to say that a code is not in the table.
    int bit;
} switchbits[] = {
    {kw_nofeedback, md_nofeedback},
    {kw_correctfeedbackonly, md_correctfeedbackonly},
    {kw_wrongfeedbackonly, md_wrongfeedbackonly},
    {kw_continuousrun, md_continuousrun},
    {kw_responsecontingent, md_responsecontingent},
    {kw_acousticcontrol, md_acousticcontrol},
    {kw_requestscheduled, md_requestscheduled},
    {kw_nofeedbacktime, md_nofeedbacktime},
    {kw_doubletapepulse, md_doubletapepulse},
    {kw_notimelimit, md_notimelimit},
    {kw_namingtasknegation, md_namingtasknegation},
    {kw_zillionenterkey, md_zillionenterkey},
    {kw_zilliononeresponse, md_zilliononeresponse},
    {kw_rtfcoloroverride, md_rtfcoloroverride},
    {kw_proofqualityfonts, md_proofqualityfonts},
    {kw_nontnprompt, md_nontnprompt},
    {kw_fbonlyclearbehind, md_fbonlyclearbehind},
    {kw_recordclockontime, md_recordclockontime},
    {kw_branchdiagnostics, md_branchdiagnostics},
    {kw_minimumsleep, md_minimumsleep},
    {kw_merrow, md_merrow},
    {kw_bb2mr, md_bb2mr},
    {kw_suppressaudiocapture, md_suppressaudiocapture},
    {kw_abortdqpurge, md_abortdqpurge},
};

// Each row is one key: the scan code form is tried first, and the key's name is the fallback when
// no device knows the scan code form.
static const char *const zillionspecialkeys[][2] = {
    {"+#211", "+Delete"}, {"+#14", "+Backspace"}, {"+#83", "+Numpad ."},
    {"+#203", "+Left Arrow"}, {"+#57", "+Space"}, {"+#28", "+Enter"},
};

static const struct {
    // Compared as a prefix without regard to case, so text may follow the name; a new name must
    // not begin with one that stands earlier in the table.
    const char *name;
    int number;             /* -1: FRAMEBYFRAME, an option bit */
} justifications[] = {
    {"LEFTTOP", 0}, {"CENTER", 1}, {"RIGHTBOTTOM", 2}, {"LEFTBOTTOM", 3}, {"RIGHTTOP", 4},
    {"FRAMEBYFRAME", -1},
};

// Tries the word at each position of the text, so it is also found inside a longer word. An empty
// text gives 0.
static int containsnocase(const char *text, const char *word)
{
    // Measured once before the loop, as the comparison needs it at each position.
    size_t len = strlen(word);
    for (; *text; text++)
        if (_strnicmp(text, word, len) == 0)
            return 1;
    return 0;
}

// Works in place. The cast to unsigned char is needed because toupper is undefined for negative
// values, which a signed char gives for bytes above 127.
static void uppercase(char *text)
{
    for (; *text; text++)
        *text = (char)toupper((unsigned char)*text);
}

// Lets voicekey and the sscanf patterns of voxcounter use plain lower-case literals whatever case
// the user typed.
static void lowercase(char *text)
{
    for (; *text; text++)
        *text = (char)tolower((unsigned char)*text);
}

// Reads a colour written as one decimal number, three digits to a component: 255128064 gives red
// 255, green 128 and blue 64. Leading zeros may be missing, so 64 is a pure blue. RGB keeps the
// low byte of a component, so 300 in a group becomes 44.
COLORREF rgbdecimal(int value)
{
    unsigned v = (unsigned)value;
    return RGB((v / 1000000) % 1000, (v / 1000) % 1000, v % 1000);
}

// Takes the form "r,g,b" and returns NOCOLOR when fewer than three numbers are read, which lets
// backgroundcolor fall back on the single-number form. Text after the third number, such as STAT,
// is ignored.
COLORREF parsergb(const char *argument)
{
    int r, g, b;
    if (sscanf(argument, " %d , %d , %d", &r, &g, &b) != 3)
        return NOCOLOR;
    // Keeps the low eight bits of each number, so 256 counts as 0 and -1 as 255.
    return RGB(r & 0xFF, g & 0xFF, b & 0xFF);
}

/* The number of an option after a feedback text's '-' letter: blanks,
   a sign and digits, as atoi reads them, without overflow. */
static int leadinginteger(const char *text)
{
    // strtol gives the nearest long on overflow and the clamp brings that into int range, so
    // 99999999999 becomes INT_MAX. Text without a number gives 0.
    long v = strtol(text, NULL, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// With a null dest the first letter picks the job's text and the next character is the delimiter:
// C"Right" stores Right as the correct text. With a dest given, the text is either quoted or runs
// to the end of the string. The result points at the closing delimiter or the terminating zero,
// and is null after a job error.
const char *parsefeedback(char *dest, const char *text)
{
    char delimiter;
    if (!dest) {
        // Chooses the destination by the letter in either case; job's three feedback texts are the
        // only targets of this form.
        switch (toupper((unsigned char)text[0])) {
        case 'C': dest = job.correcttext; break;
        case 'W': dest = job.wrongtext; break;
        case 'T': dest = job.noresponsetext; break;
        default:
            joberror("INVALID FEEDBACK TYPE <%.20s>", text);
            return NULL;
        }
        delimiter = text[1];
        // Steps over letter and delimiter, but only over the letter when the string ends there, so
        // that text never moves past the terminating zero.
        text += delimiter ? 2 : 1;
    } else if (text[0] == '"') {
        delimiter = '"';
        text++;
    } else
        delimiter = ' ';
    // Nothing follows the delimiter: the destination keeps the text it had.
    if (!*text)
        return text;

    // Collected here first, so an error further on leaves the old feedback text whole. Duration
    // and line options take effect as they are met and are not undone by a later error.
    char copy[FEEDBACKLIMIT];
    int count = 0;
    for (; *text; text++) {
        char c = *text;
        // A blank delimiter does not end the text, so feedback without quotes may contain several
        // words.
        if (c == delimiter && !isblankin(delimiter, blanks_white))
            break;
        // Inside quotes a '-' is ordinary text; elsewhere it must begin a -d (duration) or -l
        // (line) option, which is left out of the stored text. For example, -d500 sets
        // feedbackduration to 500.
        if (delimiter != '"' && c == '-') {
            char option = (char)tolower((unsigned char)text[1]);
            if (option != 'd' && option != 'l') {
                joberror("INVALID FEEDBACK PARAMETER <%.20s>", text + 1);
                return NULL;
            }
            int value = leadinginteger(text + 2);
            if (option == 'd')
                job.feedbackduration = value;
            else
                job.feedbackline = value;
            // Moves past the '-', the letter, one sign and the digits, matching what
            // leadinginteger has just read from the same place.
            text += 2;
            if (*text == '+' || *text == '-')
                text++;
            while (isdigit((unsigned char)*text))
                text++;
            // The loop's own increment follows, so step back to the last character consumed;
            // otherwise the character after the option would be lost.
            text--;
            continue;
        }
        // Leaves room for the terminating zero: at most FEEDBACKLIMIT - 1 characters are accepted,
        // and a destination must hold FEEDBACKLIMIT bytes.
        if (count + 1 >= FEEDBACKLIMIT) {
            joberror("Feedback too long, limit %d", FEEDBACKLIMIT);
            return NULL;
        }
        copy[count++] = c;
    }
    // An argument made up of options only must not wipe out the feedback text already stored.
    if (count) {
        memcpy(dest, copy, (size_t)count);
        dest[count] = 0;
    }
    return text;
}

/* A value whose whole part is 0 or 1 is a fraction of the requested
   screen's side. */
static LONG rectvalue(float value, int side)
{
    // On a side of 1920, 0.5 gives 960, 1 gives 1920 and 2 gives 2 pixels. The missing-value mark
    // -1 passes through as -1, since its whole part is neither 0 nor 1.
    int whole = (int)value;
    return whole == 0 || whole == 1 ? (LONG)(value * side) : whole;
}

// Fills rect whatever was read, so a caller that needs a full rectangle must check that the count
// is 4, as methodofinput does.
int parserect(const char *text, RECT *rect)
{
    float v[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int n = sscanf(text, " %f , %f , %f , %f", &v[0], &v[1], &v[2], &v[3]);
    int w = job.requestedmode.width, h = job.requestedmode.height;
    rect->left = rectvalue(v[0], w);
    rect->top = rectvalue(v[1], h);
    rect->right = rectvalue(v[2], w);
    rect->bottom = rectvalue(v[3], h);
    // Tested after scaling, so that four zeros stand for the whole requested screen instead of an
    // empty rectangle.
    if (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0) {
        rect->right = w;
        rect->bottom = h;
    }
    // sscanf gives EOF, a negative number, for an empty text; callers get 0 numbers read instead.
    return n < 0 ? 0 : n;
}

// A single number is the second multiplier and sets the first to 0: "1.5" gives 0 and 1.5, while
// "2, 1.5" gives 2 and 1.5. On failure neither output is written, so callers may pass the job's
// defaults directly.
int parsefontmultipliers(const char *argument, float *first, float *second)
{
    float x, y;
    int n = sscanf(argument, " %f , %f", &x, &y);
    if (n == 1) {
        *first = 0;
        *second = x;
    } else if (n == 2) {
        *first = x;
        *second = y;
    } else {
        diaglog("Missing or invalid font multipliers <%s>", argument);
        return 0;
    }
    return 1;
}

// Finds the mode's name anywhere in the argument, since it follows the multipliers there. Without
// a known name the mode stays as it was, and the caller gets no error. The argument is left in
// upper case.
void parsestretchmode(char *argument, int *mode)
{
    static const struct {
        const char *name;
        int mode;
    } modes[] = {{"HALFTONE", HALFTONE}, {"COLORONCOLOR", COLORONCOLOR},
                 {"BLACKONWHITE", BLACKONWHITE}, {"WHITEONBLACK", WHITEONBLACK}};
    uppercase(argument);
    for (size_t i = 0; i < sizeof modes / sizeof modes[0]; i++)
        if (strstr(argument, modes[i].name)) {
            *mode = modes[i].mode;
            return;
        }
}

// Sets the feedback font, and the default font as well unless FBONLY follows the name. The name
// must match a face in fonttable apart from case, so the table has to be filled before this is
// called. On failure both fonts stay as they were.
int setdefaultfont(char *argument)
{
    uppercase(argument);
    int fbonly = 0;
    char *cut = strstr(argument, " FBONLY");
    if (cut) {
        fbonly = 1;
        // Drops the blanks before FBONLY too: "Arial   FBONLY" must leave just the face name, as
        // the comparison below takes the whole string.
        while (cut > argument && isblankin(cut[-1], blanks_white))
            cut--;
        *cut = 0;
    }
    for (fontnode *font = fonttable; font; font = font->next)
        if (_stricmp(font->face, argument) == 0) {
            feedbackfont = font->number;
            if (!fbonly)
                defaultfont = font->number;
            return 1;
        }
    diaglog("Unable to find default font \"%s\"", argument);
    diaglog("Available fonts are:");
    for (fontnode *font = fonttable; font; font = font->next)
        diaglog("    \"%s\"", font->face);
    return 0;
}

// Lists the set bits as numbers counted from 1: 0x5 gives "1 and 3". The caller frees the result,
// which is null when no bit is set or memory runs out.
char *safemodetext(void)
{
    unsigned bits = (unsigned)job.safemode;
    if (!bits)
        return NULL;
    /* 32 numbers of at most two digits, each with " and " before it. */
    const size_t size = 32 * 7 + 1;
    char *text = (char *)malloc(size);
    if (!text)
        return NULL;
    size_t len = 0;
    // len doubles as the first-number test: while it is 0 the number is written without " and "
    // before it.
    for (int bit = 0; bit < 32; bit++)
        if (bits & (1u << bit))
            len += (size_t)snprintf(text + len, size - len, len ? " and %d" : "%d", bit + 1);
    return text;
}

/* The STAT rule: in an item the frame takes the new default too when the
   keyword's STAT flag is set or the argument says STAT; in the parameter
   line STAT sets the flag for the rest of the job.  1: change the frame. */
static int statrule(int *flag, const char *argument, frameelem *frame)
{
    int stat = containsnocase(argument, "STAT");
    if (!frame) {
        if (stat)
            *flag = 1;
        return 0;
    }
    return *flag || stat;
}

// Serves both as the lookup of the display bit and as the test of whether a code is an option
// switch at all.
static int switchbit(int code)
{
    for (size_t i = 0; i < sizeof switchbits / sizeof switchbits[0]; i++)
        if (switchbits[i].code == code)
            return switchbits[i].bit;
    return 0;
}

// shortname appears only in the message, which tells the user which keyword needs the ZIL
// parameter.
static int needzillion(const char *shortname)
{
    if (job.outputmode == om_zillion)
        return 1;
    diaglog("Job not in Zillion mode for <%s> (need <ZIL> parameter)", shortname);
    return 0;
}

/* Maps a name into zillionkeys when some device knows it; quiet otherwise. */
static int mapknownzillionkey(const char *name)
{
    // mapbutton is given a writable copy, because name may be a string literal from
    // zillionspecialkeys.
    char copy[BUTTONNAMELEN];
    if (!findbutton(name))
        return 0;
    snprintf(copy, sizeof copy, "%s", name);
    return mapbutton(&job.zillionkeys, copy) != NULL;
}

/* A keyboard of named keys has no keypad digits by scan code: their rows
   fall back onto the main row's digits, which are then zillion keys
   already and need no second mapping (nor its "already mapped" line). */
static int alreadyzillionkey(const char *name)
{
    const char *button = findbutton(name);
    return button && isinbuttonlist(button, job.zillionkeys);
}

// Adds the keys of zillionkeytable and then the editing keys to job.zillionkeys. The first table
// ends at a zero scan code. A failed mapping is logged and ends the work, but the keyword still
// succeeds, since optionswitch gets no result from here.
static void mapzillionkeys(void)
{
    char name[BUTTONNAMELEN];
    for (int i = 0; zillionkeytable[i].scancode; i++) {
        // The scan code form comes first because it tells apart keys that share a character, such
        // as the main row's and the keypad's digits.
        snprintf(name, sizeof name, "+#%d", zillionkeytable[i].scancode);
        if (mapknownzillionkey(name))
            continue;
        snprintf(name, sizeof name, "+%c", zillionkeytable[i].character);
        if (alreadyzillionkey(name))
            continue;
        if (!mapbutton(&job.zillionkeys, name)) {
            diaglog("Unable to map key <%s>, no keyboard device?", name);
            return;
        }
    }
    /* The keyboard is there (its letters and digits are mapped), but not
       every keyboard names every editing key (Wine's has no "Numpad ."):
       one it lacks is left out, and the keys after it are still mapped. */
    for (size_t i = 0; i < sizeof zillionspecialkeys / sizeof zillionspecialkeys[0]; i++) {
        if (mapknownzillionkey(zillionspecialkeys[i][0]))
            continue;
        snprintf(name, sizeof name, "%s", zillionspecialkeys[i][1]);
        if (!findbutton(name))
            continue;
        if (!mapbutton(&job.zillionkeys, name)) {
            diaglog("Unable to map key <%s>, no keyboard device?", name);
            return;
        }
    }
}

// Text after a comma names a Windows event, kept in the job along with the option bit. The event
// resets itself after releasing one waiting thread and starts unsignalled.
static int recordclockontime(char *argument)
{
    const char *comma = strchr(argument, ',');
    if (comma) {
        HANDLE event = CreateEventA(NULL, FALSE, FALSE, comma + 1);
        if (!event) {
            diaglog("RECORDCLOCKONTIME Failed to CreateEvent %s", comma + 1);
            return 0;
        }
        // The old handle is closed only once the new event exists, so a failed CreateEvent leaves
        // the job's earlier event in place.
        if (job.recordclockontimeevent)
            CloseHandle(job.recordclockontimeevent);
        job.recordclockontimeevent = event;
    }
    setoptionbit(argument, md_recordclockontime);
    return 1;
}

// RECORDCLOCKONTIME goes its own way because its argument may also name an event. For other
// switches the Zillion checks run only when setoptionbit returns nonzero; otherwise there is
// nothing more to do.
static int optionswitch(int code, char *argument)
{
    if (code == kw_recordclockontime)
        return recordclockontime(argument);
    if (!setoptionbit(argument, switchbit(code)))
        return 1;
    switch (code) {
    case kw_zillionenterkey:
        if (!needzillion("ZEK"))
            return 0;
        mapzillionkeys();
        return 1;
    case kw_zilliononeresponse:
        return needzillion("ZOR");
    case kw_merrow:
        return needzillion("MRW");
    }
    return 1;
}

/* Moves a clip rectangle onto the monitor of the Direct3D adapter. */
static void offsettomonitor(RECT *rect)
{
    HMONITOR monitor = chosenmonitor();
    MONITORINFO info;
    // GetMonitorInfo requires the structure's size to be filled in before the call.
    info.cbSize = sizeof info;
    // ClipCursor takes desktop coordinates: on a monitor whose left edge is at 1920, a left side
    // of 100 becomes 2020. Without monitor information the rectangle is left as it is.
    if (monitor && GetMonitorInfoA(monitor, &info))
        OffsetRect(rect, info.rcMonitor.left, info.rcMonitor.top);
}

// Accepts a cursor command, a clip region, multisignal or an octal number of bits. The words are
// tried first, and anything else must begin with an octal digit or it is refused.
static int methodofinput(char *argument)
{
    if (!argument) {
        diaglog("Missing method of input or command");
        return 0;
    }
    if (_stricmp(argument, "cursoron") == 0) {
        // Kept in step with ShowCursor, which itself counts calls: each show or hide changes
        // Windows' counter by one, so the number of calls matters and not just the last one.
        cursorcount++;
        ShowCursor(TRUE);
        return 1;
    }
    if (_stricmp(argument, "cursoroff") == 0) {
        cursorcount--;
        ShowCursor(FALSE);
        return 1;
    }
    if (_strnicmp(argument, "clipcursor", 10) == 0) {
        if (parserect(argument + 10, &job.cliprect) < 4) {
            diaglog("Missing or bad clip cursor region in MIP <%s>", argument);
            return 0;
        }
        if (secondarydisplay)
            offsettomonitor(&job.cliprect);
        if (!ClipCursor(&job.cliprect)) {
            diaglog("Clip cursor region in MIP failed");
            return 0;
        }
        // Set only after ClipCursor has succeeded, so the flag means that a clip region really was
        // put in force.
        job.clipcursor = 1;
        return 1;
    }
    if (strstr(argument, "multisignal")) {
        job.multisignal = 1;
        return 1;
    }
    // Octal, so 17 stores 15, the four lowest bits. The number replaces the whole of
    // methodofinput.
    unsigned bits;
    if (sscanf(argument, "%o", &bits) != 1) {
        diaglog("Bad method of input %s, should be octal", argument);
        return 0;
    }
    job.methodofinput = (int)bits;
    return 1;
}

/* One counter reference of the voice key's monitor: a number, c%d,
   counter%d, c.name. or counter.name.; null when the text is none of
   them or the counter does not exist (reported by the lookup). */
static counternode *voxcounter(const char *text, int *formfound)
{
    int number, end = -1;
    char name[44];
    *formfound = 1;
    // The patterns cannot be confused: for "counter5" the first fails on the letter, the second on
    // the 'o' after the 'c', and the third reads 5.
    if (sscanf(text, " %d", &number) == 1 || sscanf(text, " c%d", &number) == 1
        || sscanf(text, " counter%d", &number) == 1)
        return findcounter(number);
    // sscanf returns 1 as soon as the name is read, even if the closing period is missing. %n is
    // reached only after that period, so end staying at -1 shows that the reference is incomplete.
    // The width of 38 keeps the name within its buffer.
    if ((sscanf(text, " c.%38[^., ].%n", name, &end) == 1 && end >= 0)
        || (sscanf(text, " counter.%38[^., ].%n", name, &end) == 1 && end >= 0))
        return findnamedcounter(name);
    *formfound = 0;
    return NULL;
}

// Expects "monitor" and two counter references with a comma between them: the level counter, then
// the sib counter. Both are looked up before either is stored, so a failure keeps the previous
// pair.
static int voxmonitor(int code, char *argument)
{
    // Skips the seven letters of "monitor", which voicekey has already matched.
    const char *rest = argument + 7;
    const char *comma = strchr(rest, ',');
    if (!comma) {
        diaglog("Invalid VOX monitoring counters <%s %s>", keywordname(code), argument);
        return 0;
    }
    int form;
    counternode *level = voxcounter(rest, &form);
    if (!level) {
        // When the form was right but the counter does not exist, the lookup has already reported
        // it; a second message would be misleading.
        if (!form)
            diaglog("Invalid VOX monitoring counters <%s %s>", keywordname(code), argument);
        return 0;
    }
    counternode *sib = voxcounter(comma + 1, &form);
    if (!sib) {
        if (!form)
            diaglog("Invalid VOX monitoring counters <%s %s>", keywordname(code), argument);
        return 0;
    }
    job.voxlevelcounter = level;
    job.voxsibcounter = sib;
    return 1;
}

// Reads five numbers after "parameters" and stores them as decimal text under the names in
// voxkeys, in the same order. Nothing is stored unless all five are present.
static int voxparameters(int code, char *argument)
{
    int v[5];
    if (sscanf(argument + 10, " %d , %d , %d , %d , %d", &v[0], &v[1], &v[2], &v[3], &v[4])
        != 5) {
        diaglog("Invalid VOX parameters <%s %s>", keywordname(code), argument);
        return 0;
    }
    for (int i = 0; i < 5; i++) {
        char text[16];
        snprintf(text, sizeof text, "%d", v[i]);
        setregstring(boxowner, voxkeys[i], text);
    }
    // Raised after the last value is written, so that whoever acts on the flag finds the complete
    // set.
    InterlockedExchange(&job.voxreload, 1);
    return 1;
}

// The word decides: "monitor" picks counters and "parameters" writes settings, while an empty
// argument or one that starts with a digit is passed on as a plain input switch, like the four
// other signals in paramkeyword.
static int voicekey(int code, char *argument)
{
    lowercase(argument);
    if (strncmp(argument, "monitor", 7) == 0)
        return voxmonitor(code, argument);
    if (strncmp(argument, "parameters", 10) == 0)
        return voxparameters(code, argument);
    if (!*argument || isdigit((unsigned char)*argument)) {
        setinputbit(argument, 0x10);
        return 1;
    }
    diaglog("Invalid VOX command <%s %s>", keywordname(code), argument);
    return 0;
}

// Passes on the caller's verdict about the number and logs the failure; what names the setting in
// the message.
static int needinteger(int code, const char *argument, int valid, const char *what)
{
    if (valid)
        return 1;
    diaglog("Invalid %s <%s %s>", what, keywordname(code), argument);
    return 0;
}

/* The frame fields a STAT keyword changes along with the default. */
static void setframefontmultipliers(frameelem *frame, const float pair[2])
{
    if (!frame)
        return;
    frame->fontmultipliers[0] = pair[0];
    frame->fontmultipliers[1] = pair[1];
}

static void setframebmpmultipliers(frameelem *frame, const float pair[2], int stretchmode)
{
    if (!frame)
        return;
    frame->bmpmultipliers[0] = pair[0];
    frame->bmpmultipliers[1] = pair[1];
    frame->stretchmode = stretchmode;
}

static void setframebackgroundcolor(frameelem *frame, COLORREF color)
{
    if (frame)
        frame->backgroundcolor = color;
}

// Takes either colour form: "255,0,0" and 255000000 both give pure red. The caller must have found
// a valid number in both cases, since that is checked before the three-part form is tried.
static int backgroundcolor(int code, char *argument, int number, int valid, frameelem *frame)
{
    if (!needinteger(code, argument, valid, "backgrouind color"))
        return 0;
    COLORREF color = parsergb(argument);
    job.defaultbackgroundcolor = color != NOCOLOR ? color : rgbdecimal(number);
    if (statrule(&job.statbackgroundcolor, argument, frame))
        setframebackgroundcolor(frame, job.defaultbackgroundcolor);
    return 1;
}

// The parser writes straight into the job's defaults, which is sound because it leaves them alone
// on failure. The frame is then given the same stored pair.
static int fontmultipliers(char *argument, frameelem *frame)
{
    if (!parsefontmultipliers(argument, &job.defaultfontmultipliers[0],
                              &job.defaultfontmultipliers[1]))
        return 0;
    if (statrule(&job.statfontmultipliers, argument, frame))
        setframefontmultipliers(frame, job.defaultfontmultipliers);
    return 1;
}

// Like fontmultipliers, with an optional stretch mode after the numbers. The frame gets the mode
// now in force, which is the earlier default when the argument names none.
static int bmpmultipliers(char *argument, frameelem *frame)
{
    if (!parsefontmultipliers(argument, &job.defaultbmpmultipliers[0],
                              &job.defaultbmpmultipliers[1]))
        return 0;
    parsestretchmode(argument, &job.defaultstretchmode);
    if (statrule(&job.statbmpmultipliers, argument, frame))
        setframebmpmultipliers(frame, job.defaultbmpmultipliers, job.defaultstretchmode);
    return 1;
}

// Returns the address of the list head, so that callers can add to or empty the list itself. Any
// code not named here yields the voice key list, so pass only the map and unmap keywords.
static signalnode **signallist(int code)
{
    switch (code) {
    case kw_maprequest: case kw_unmaprequest: return &job.requestbuttons;
    case kw_mapnegativeresponse: case kw_unmapnegativeresponse: return &job.negativebuttons;
    case kw_mappositiveresponse: case kw_unmappositiveresponse: return &job.positivebuttons;
    case kw_maptapepulse: case kw_unmaptapepulse: return &job.tapepulsebuttons;
    default: return &job.voicekeybuttons;
    }
}

// Request, negative and positive response buttons are each checked against the other two lists,
// and a clash makes the keyword fail. Tape pulse and voice key buttons are not checked.
static int mapsignal(int code, char *argument)
{
    signalnode **list = signallist(code);
    const char *button = mapbutton(list, argument);
    if (!button)
        return 0;
    switch (code) {
    case kw_maprequest:
        return !checkmultimapped(list, button, &job.negativebuttons, &job.positivebuttons);
    case kw_mapnegativeresponse:
        return !checkmultimapped(list, button, &job.requestbuttons, &job.positivebuttons);
    case kw_mappositiveresponse:
        return !checkmultimapped(list, button, &job.negativebuttons, &job.requestbuttons);
    }
    return 1;
}

// With a name, removes that button from all five signal lists; with an empty argument, empties the
// lists completely. The Zillion keys are a separate list and stay mapped.
static int unmapbuttons(char *argument)
{
    signalnode **lists[] = {&job.requestbuttons, &job.negativebuttons, &job.positivebuttons,
                            &job.tapepulsebuttons, &job.voicekeybuttons};
    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
        if (*argument)
            unmapbutton(lists[i], argument);
        else
            emptysignallist(lists[i]);
    return 1;
}

/* ORDER TESTMODES: each mode's histogram title, and DirectDraw's where it
   differs; null where the mode has none (the previous title stays). */
static const struct {
    const char *title, *directdraw;
} testmodetitles[] = {
    {NULL, NULL},       /* tm_off */
    {NULL, NULL},       /* tm_timingdisplay */
    {"Millisecond Callback Latency", NULL},
    {"Millisecond Callback Latency", NULL},
    {NULL, NULL},       /* tm_sleepstats */
    {"Millisecond Callback Latency", NULL},
    {"Positive Response Latency", NULL},
    {"Positive Response Latency", NULL},
    {"Positive Response Latency", NULL},
    {"RT Latency", NULL},
    {NULL, NULL},       /* tm_inputdevices */
    {NULL, NULL},       /* tm_clearcolour */
    {"Callback Duration", NULL},
    {"Present() Duration", "Flip() Duration"},
    {"vid_int() Latency", NULL},
    {"vid_int() Latency", NULL},
    {"Retrace to Renderer Exit Latency", NULL},
    {"Requested Retrace Thread Sleep Time", NULL},
    {NULL, NULL},       /* tm_ignored */
    {NULL, NULL},       /* tm_diagnostic */
    {NULL, NULL},       /* tm_diagnosticbranching */
    {NULL, NULL},       /* tm_alwayslate */
};
// Rows are found by mode number, so a mode added without its row would be caught here instead of
// shifting or overrunning the titles.
static_assert(sizeof testmodetitles / sizeof testmodetitles[0] == tm_count,
              "one title row per test mode");

// The range check comes before the table is indexed. Where a second title exists, it is used when
// the Direct3D renderer is not in use.
static void settesttitle(int mode)
{
    if (mode < tm_off || mode >= tm_count || !testmodetitles[mode].title)
        return;
    const char *ddraw = testmodetitles[mode].directdraw;
    testmodetitle = !used3d && ddraw ? ddraw : testmodetitles[mode].title;
}

// Ends the old mode completely before the new one starts: its display, wireframe and diagnostic
// settings go first, then its histogram. tm_ignored returns at once and leaves the running mode as
// it is.
static int testmode(int mode)
{
    if (mode == tm_ignored)
        return 1;
    int old = job.testmode;
    // Must come before freetestmodehistogram below, while the old mode's data still exists.
    if (old)
        generatecallbackdisplay(0);
    if (old == tm_clearcolour)
        setwireframe(0);
    if (old == tm_diagnostic || old == tm_diagnosticbranching)
        job.diagnosticmode = 0;
    /* Threads that feed the histogram see mode 0 before it is freed. */
    InterlockedExchange((volatile LONG *)&job.testmode, tm_off);
    // A thread that read the old mode just before the exchange may still be adding to the
    // histogram; the pause gives it time to finish before the memory goes.
    Sleep(100);
    freetestmodehistogram();
    InterlockedExchange((volatile LONG *)&job.testmode, mode);
    if (mode > 0)
        diagprintf("Job is running in TESTMODE %d", mode);
    else
        diagprintf("TESTMODE off");
    // Changes the title only if the new mode has one, and comes after the old mode's display has
    // been generated, which may still need the old title.
    settesttitle(mode);
    if (mode == tm_clearcolour)
        setwireframe(1);
    if (mode == tm_diagnostic)
        job.diagnosticmode = 1;
    else if (mode == tm_diagnosticbranching)
        job.diagnosticmode = 2;
    return 1;
}

// Modes add up: 1 followed by 3 leaves bits 0 and 2 set, logged as "1 and 3 (0x5)". Only 0
// switches them off, all at once. Number 33 wraps round to the same bit as 1.
static int safemode(int number)
{
    if (number == 0) {
        job.safemode = 0;
        diagprintf("SAFEMODE off");
        return 1;
    }
    /* Bit n - 1 modulo 32, also for n <= 0: never a negative shift. */
    unsigned bit = ((unsigned)number - 1u) & 31u;
    job.safemode = (int)((unsigned)job.safemode | (1u << bit));
    char *text = safemodetext();
    // text is null if its allocation failed; the hexadecimal value still shows which modes are on.
    diagprintf("Job is running in SAFEMODE %s (0x%x)", text ? text : "", (unsigned)job.safemode);
    free(text);
    return 1;
}

static int oversize(int code, const char *argument)
{
    // Read into a local array first, so a specification with fewer than four numbers leaves
    // job.oversize unchanged.
    int v[4];
    if (sscanf(argument, " %d , %d , %d , %d", &v[0], &v[1], &v[2], &v[3]) != 4) {
        diaglog("Invalid OverSize specification <%s %s>", keywordname(code), argument);
        return 0;
    }
    memcpy(job.oversize, v, sizeof v);
    return 1;
}

// Takes a number or a name. Only text that starts with a digit counts as a number, so "-1" is
// looked up as a name and refused. FRAMEBYFRAME sets its display bit and leaves the default
// justification alone.
static int justification(int code, const char *argument, int number, int valid)
{
    const char *text = skipblanks(argument, blanks_white);
    if (isdigit((unsigned char)*text)) {
        if (!valid) {
            diaglog("Invalid justification specification <%s %s>", keywordname(code), text);
            return 0;
        }
        job.defaultjustification = number;
        return 1;
    }
    for (size_t i = 0; i < sizeof justifications / sizeof justifications[0]; i++)
        if (_strnicmp(text, justifications[i].name, strlen(justifications[i].name)) == 0) {
            if (justifications[i].number < 0)
                job.methodofdisplay |= md_framebyframe;
            else
                job.defaultjustification = justifications[i].number;
            return 1;
        }
    diaglog("Invalid justification specification <%s %s>", keywordname(code), text);
    return 0;
}

// A null argument is an error, while a blank one deliberately removes the key. A name that no
// device knows leaves the earlier key in force.
static int abortitemkey(char *argument)
{
    if (!argument) {
        diaglog("Missing Abort Item key name or options");
        return 0;
    }
    if (!*skipblanks(argument, blanks_white)) {
        InterlockedExchangePointer((void *volatile *)&job.abortitemkey, NULL);
        return 1;
    }
    cleanargument(argument);
    const char *button = findbutton(argument);
    if (!button) {
        diaglog("Abort Item key name <%s> not found on input devices", argument);
        return 0;
    }
    // Stores the pointer that findbutton returned, not the argument, whose buffer belongs to the
    // caller.
    InterlockedExchangePointer((void *volatile *)&job.abortitemkey, (void *)button);
    return 1;
}

// Records the file to run next, with PRESERVEVM before the name if the video mode should stay.
// Errors leave the earlier file name in place.
static int chain(char *argument)
{
    if (!argument) {
        diaglog("Missing Chain filename and or options");
        return 0;
    }
    // A syntax check accepts the keyword without recording a file or touching preservevm.
    if (syntaxcheck)
        return 1;
    char *name = (char *)skipblanks(argument, blanks_white);
    if (_strnicmp(name, "PRESERVEVM", 10) == 0) {
        preservevm = 1;
        if (!used3d)
            diaglog("Chain can only preserve video mode using the Direct3D renderer");
        name = nextword(name);
    } else
        name = argument;
    cleanargument(name);
    size_t len = strlen(name);
    // A name as long as the buffer is already too long, since the terminating zero needs the last
    // byte; the copy below moves len + 1 bytes.
    if (len >= sizeof chainedfile) {
        diaglog("Chain file name too long (%u bytes, at most %u): <%.200s...>", (unsigned)len,
                (unsigned)(sizeof chainedfile - 1), name);
        return 0;
    }
    memcpy(chainedfile, name, len + 1);
    return 1;
}

// Replaces the expression that decides when an item is aborted. The old one is taken out first, so
// a missing, blank or wrong argument leaves the job with none.
static int abortitemexpression(char *argument)
{
    char *old = (char *)InterlockedExchangePointer((void *volatile *)&job.abortitemexpr, NULL);
    free(old);
    if (!argument) {
        diaglog("Missing Abort Item expression");
        return 0;
    }
    if (!*skipblanks(argument, blanks_white))
        return 1;
    cleanargument(argument);
    // A trial evaluation whose value is not used: an error shows as the job status turning to
    // js_finished, so it is caught here and not during an item.
    calc(argument);
    if (job.jobstatus == js_finished) {
        diaglog("Abort Item expression syntax error <%s>", argument);
        return 0;
    }
    // The argument lies in the caller's buffer, while the expression must last until it is
    // replaced, so the job owns a copy that the next call frees.
    char *copy = _strdup(argument);
    if (!copy) {
        diaglog("Abort Item expression malloc failed!");
        return 0;
    }
    InterlockedExchangePointer((void *volatile *)&job.abortitemexpr, copy);
    return 1;
}

// Shared by the keywords that store one plain integer; an invalid number is reported and the field
// keeps its value.
static int integerfield(int code, const char *argument, int number, int valid, int *field,
                        const char *what)
{
    if (!needinteger(code, argument, valid, what))
        return 0;
    *field = number;
    return 1;
}

// number and numbervalid are the caller's reading of the argument as an integer. frame is the
// frame being built, or null in the parameter line, and matters only to the colour and multiplier
// keywords. Returns 1 when the keyword was accepted and 0 when it failed.
int paramkeyword(int code, char *argument, int number, int numbervalid, frameelem *frame)
{
    // A writable empty string, not a literal, because handlers may edit their argument in place.
    // The five keywords excepted below report a missing argument themselves and so must still see
    // the null.
    static char empty[1];
    if (!argument && code != kw_methodofinput && code != kw_abortitemkeyname
        && code != kw_chain && code != kw_abortitemexpression && code != kw_oversize)
        argument = empty;
    if (switchbit(code))
        return optionswitch(code, argument);
    switch (code) {
    case kw_methodofinput:
        return methodofinput(argument);
    case kw_request: setinputbit(argument, 1); return 1;
    case kw_negativeresponse: setinputbit(argument, 2); return 1;
    case kw_positiveresponse: setinputbit(argument, 4); return 1;
    case kw_tapepulse: setinputbit(argument, 8); return 1;
    case kw_voicekey:
        return voicekey(code, argument);
    case kw_rem:
        return 1;
    case kw_backgroundcolor:
    case kw_defaultbackgroundcolor:
        return backgroundcolor(code, argument, number, numbervalid, frame);
    case kw_fontmultipliers:
    case kw_defaultfontmultipliers:
        return fontmultipliers(argument, frame);
    case kw_bmpmultipliers:
    case kw_defaultbmpmultipliers:
        return bmpmultipliers(argument, frame);
    case kw_defaultfont:
        return setdefaultfont(argument);
    case kw_defaultfontsize:
        return integerfield(code, argument, number, numbervalid, &defaultfontsize,
                            "default font size");
    case kw_maprequest:
    case kw_mapnegativeresponse:
    case kw_mappositiveresponse:
    case kw_maptapepulse:
    case kw_mapvoicekey:
        return mapsignal(code, argument);
    case kw_unmaprequest:
    case kw_unmapnegativeresponse:
    case kw_unmappositiveresponse:
    case kw_unmaptapepulse:
    case kw_unmapvoicekey:
        // The argument plays no part here: the keyword's whole list is emptied. Removing one
        // button is the work of kw_unmapbutton.
        emptysignallist(signallist(code));
        return 1;
    case kw_unmapbutton:
        return unmapbuttons(argument);
    case kw_validatezillionkey:
        return mapbutton(&job.zillionkeys, argument) != NULL;
    case kw_invalidatezillionkey:
        if (*argument)
            unmapbutton(&job.zillionkeys, argument);
        else
            emptysignallist(&job.zillionkeys);
        return 1;
    case kw_feedbackduration:
        return integerfield(code, argument, number, numbervalid, &job.feedbackduration,
                            "feedback duration");
    case kw_feedbackline:
        return integerfield(code, argument, number, numbervalid, &job.feedbackline,
                            "feedback line");
    case kw_testmode:
        return testmode(number);
    case kw_safemode:
        return safemode(number);
    case kw_clearfeedback:
        // Empties the three feedback texts and also switches off the feedback time, which would
        // otherwise still be shown.
        job.methodofdisplay |= md_nofeedbacktime;
        job.correcttext[0] = job.wrongtext[0] = job.noresponsetext[0] = 0;
        return 1;
    case kw_oversize:
        if (!argument) {
            diaglog("Missing OverSize specification");
            return 0;
        }
        return oversize(code, argument);
    case kw_defaultpanning:
        return integerfield(code, argument, number, numbervalid, &job.defaultpanning,
                            "default panning");
    case kw_feedbackprecision:
        return integerfield(code, argument, number, numbervalid, &job.feedbackprecision,
                            "feedback precision");
    case kw_outputfileprecision:
        return integerfield(code, argument, number, numbervalid, &job.outputprecision,
                            "output precision");
    case kw_xyjustification:
        return justification(code, argument, number, numbervalid);
    case kw_abortitemkeyname:
        return abortitemkey(argument);
    case kw_lookingtime:
        return parselookingtime(number, numbervalid, argument);
    case kw_chain:
        return chain(argument);
    case kw_randomize:
        // The seed is the time in whole seconds, so two calls within the same second start the
        // same random sequence.
        srand((unsigned)time(NULL));
        return 1;
    case kw_abortitemexpression:
        return abortitemexpression(argument);
    }
    // A code that this handler does not know counts as accepted and changes nothing.
    return 1;
}
