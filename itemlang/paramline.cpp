/*
 * paramline.cpp: the parameter line of an item file.  Sets the job's
 * defaults, finds where the line ends and the items begin, applies its
 * keywords and legacy letters in the order written, opens the input
 * devices it names (the keyboard when it names none), allocates the
 * response arrays and maps the default zillion enter key.  Owns the option
 * word and signal set setters, the desktop video mode, the multiple-mapping
 * check and the LOOKINGTIME entries.
 *
 * Main thread only, while the job opens.  Signal lists are emptied under
 * buttonlock (devsetup.cpp's emptysignallist) because device threads that
 * the line starts read them; everything else here is the main thread's.
 */
#include "itemlang/paramline.h"
#include "itemlang/argtext.h"
#include "itemlang/paramkeyword.h"
#include "itemlang/keywords.h"
#include "itemlang/counters.h"
#include "itemlang/nextitem.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/pointer2d.h"
#include "input/responses.h"
#include "present/display.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/tables.h"

#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Filled by parselookingtime through buildtbl, one entry per LOOKINGTIME keyword that was
// accepted.
tblnode *lookingtimelist;

static const char warningcaption[] = "Warning";

/* Leading decimal number: blanks, an optional sign, digits; none reads 0. */
static int leadingnumber(const char *text)
{
    // strtol saturates at the limits of long, and the clamp then brings the result into int. Where
    // long is wider than int, a plain cast would turn 4294967296 into 0, which the option setters
    // below would read as "off".
    long v = strtol(text, NULL, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// Returns the state the bit was left in, not success. The keyword alone sets the bit, and so does
// a nonzero number. "0" clears it, and so does an argument that does not start with a number,
// because leadingnumber reads that as 0.
int setoptionbit(const char *argument, int bit)
{
    if (!*argument || leadingnumber(argument) != 0) {
        job.methodofdisplay |= bit;
        return 1;
    }
    job.methodofdisplay &= ~bit;
    return 0;
}

// Same argument rule as setoptionbit, applied to the input word and with no result.
void setinputbit(const char *argument, int bit)
{
    if (!*argument || leadingnumber(argument) != 0)
        job.methodofinput |= bit;
    else
        job.methodofinput &= ~bit;
}

// Looks for button in the two lists other than the one it is being mapped to; list itself serves
// only to name the signal in the report. The result is 0 unless a syntax check is running, when it
// is whatever checkerror returns, so in a normal run a double mapping is logged and accepted.
int checkmultimapped(signalnode **list, const char *button, signalnode **other1,
                     signalnode **other2)
{
    if (job.multisignal)
        return 0;
    // other1 is searched first, so a button present in both lists is reported against other1 only.
    signalnode **other = isinbuttonlist(button, *other1)   ? other1
                         : isinbuttonlist(button, *other2) ? other2
                                                           : NULL;
    if (!other)
        return 0;
    if (syntaxcheck)
        return checkerror(
            "One button mapped to multiple signals.\n\nButton %s is mapped to both %s and %s, "
            "only one will register.  While you can have multiple buttons mapped to one signal "
            "the converse is not the case unless the <mip multisignal> command has been given "
            "and only the signal with the highest precedence will register.\n\nPrecedence is %s "
            "over %s over %s.  You may have to unmap default buttons with <umb> or signalswith "
            "<umr>, <umnr> and <umpr> for instance or as indicated just give the <mip "
            "multisignal> command...",
            button, signallistname(list), signallistname(other),
            signallistname(&job.requestbuttons), signallistname(&job.negativebuttons),
            signallistname(&job.positivebuttons));
    diaglog("One button (%s) mapped to multiple signals (precendence is REQ, NEG, POS)", button);
    return 0;
}

// name is cleaned in place, so callers must pass writable text, and they see the cleaned form
// afterwards. An unknown button gives 0 before any list is touched.
int mapzillionenterkey(char *name)
{
    cleanargument(name);
    if (!findbutton(name))
        return 0;
    return mapbutton(&zillionenterkeys, name) != NULL;
}

/* The record of a button event, found by press or release name. */
static buttonrec *findbuttonrec(const char *name)
{
    // findbuttonname hands back a pointer to the name stored inside a buttonrec, not to a copy.
    // Subtracting the member's offset therefore leads back to the record. The first character
    // tells which of the two name members was hit: '-' is the release name, anything else the
    // press name.
    const char *event = findbuttonname(name);
    if (!event)
        return NULL;
    if (event[0] == '-')
        return (buttonrec *)(event - offsetof(buttonrec, releasename));
    return (buttonrec *)(event - offsetof(buttonrec, pressname));
}

/* The counter of a LOOKINGTIME entry by c%d, counter%d, c.name. or
   counter.name.; *number -1 also for a named one, which *named gets. */
static int lookingtimecounter(const char *text, int *number, counternode **named)
{
    // The scans store at most 38 characters and a terminator, which fits here. If the array
    // shrinks, the width in both formats must shrink with it.
    char name[44];
    // %n is stored only when the dot after the name has matched, and it does not count in sscanf's
    // result. An end still at -1 therefore means an unclosed name such as "c.total", which is
    // refused.
    int end = -1;
    if (sscanf(text, " c%d", number) == 1 || sscanf(text, " counter%d", number) == 1)
        return 1;
    if ((sscanf(text, " c.%38[^. ].%n", name, &end) == 1 && end >= 0)
        || (sscanf(text, " counter.%38[^. ].%n", name, &end) == 1 && end >= 0)) {
        *named = makenamedcounter(name);
        // Three results: 1 for a counter found, 0 for text that is no counter, -1 when the named
        // counter could not be made. The caller adds its own report only for 0.
        return *named ? 1 : -1;
    }
    return 0;
}

// Takes "counter, button", optionally after LONGESTLOOKINGTIME. For "LONGESTLOOKINGTIME 3,-space"
// the prefix is stripped, 3 is read again, and the entry gets longest 1, counter 3 and minus 1.
// Everything is looked up before the table entry is built, so a bad counter, comma or button
// leaves no half-filled entry behind.
int parselookingtime(int number, int numbervalid, char *argument)
{
    // The mode is tested as it stands now, so the zillion keyword or the letter Z has to be
    // applied before this one.
    if (job.outputmode != om_zillion) {
        diaglog("Job not in Zillion mode for <LOOKINGTIME> (need <ZIL> parameter)");
        return 0;
    }
    int longest = 0;
    if (_strnicmp(argument, "LONGESTLOOKINGTIME ", 19) == 0) {
        longest = 1;
        argument += 19;
        while (*argument == ' ' || *argument == '\t')
            argument++;
        // The number passed in belongs to the text before the prefix was removed, so both number
        // and numbervalid are replaced here.
        numbervalid = sscanf(argument, " %d", &number) == 1;
    }
    counternode *named = NULL;
    if (!numbervalid) {
        int found = lookingtimecounter(argument, &number, &named);
        if (found < 0)
            return 0;
        if (!found) {
            diaglog("Missing value in LOOKINGTIME keyword <%s>", argument);
            return 0;
        }
    }
    char *comma = strchr(argument, ',');
    if (!comma) {
        diaglog("Missing comma in LOOKINGTIME keyword <%s>", argument);
        return 0;
    }
    char *name = cleanargument(comma + 1);
    buttonrec *button = findbuttonrec(name);
    if (!button) {
        diaglog("Button name <%s> not found on input devices", name);
        return 0;
    }
    counternode *counter = named;
    // A number of -1 asks for an entry without a counter. A named counter is already made and
    // skips this step.
    if (!counter && number != -1 && (counter = makecounter(number)) == NULL)
        return 0;
    lookingtimenode *entry = (lookingtimenode *)buildtbl(&lookingtimelist, sizeof *entry);
    if (!entry) {
        joberror("Error building lookingtime table");
        return 0;
    }
    entry->button = button;
    entry->longest = longest;
    entry->minus = name[0] == '-';
    if (counter) {
        // The counter restarts at 0 when the keyword is read. The entry keeps a pointer into the
        // counter node, so that node has to outlive the entry.
        counter->value = 0;
        entry->countervalue = &counter->value;
    }
    return 1;
}

// Has to run before the line is applied, because keywords and letters overwrite these values, and
// some only add bits to them. The video size, depth and rate are set separately by
// defaultvideomode.
static void setjobdefaults(void)
{
    job.clockunits = 1;
    // All three signal bits start on; setinputbit can clear one, while the letter K replaces the
    // whole word.
    job.methodofinput = mi_request | mi_negative | mi_positive;
    job.methodofdisplay = 0;
    job.itemsleft = 0;
    job.delaymode = 0;
    job.delay = 48;
    job.defaultframeduration = 0;
    job.msdelay = job.msframeduration = 0;
    job.timelimit = 4000;
    job.feedbackduration = 35;
    job.feedbackline = 3;
    job.outputmode = om_keyed;
    job.responsecapacity = DEFAULTRESPONSECAPACITY;
    job.defaultwritingcolor = 0;
    job.defaultbackgroundcolor = 0xFEFEFE;
    job.defaultfontmultipliers[0] = 0;
    job.defaultfontmultipliers[1] = 1.0f;
    job.defaultbmpmultipliers[0] = 0;
    job.defaultbmpmultipliers[1] = 1.0f;
    job.defaultstretchmode = 0;
    job.oversize[0] = 5;
    job.oversize[1] = 12;
    job.oversize[2] = 5;
    job.oversize[3] = 12;
    job.feedbackprecision = 2;
    job.outputprecision = 2;
    job.defaultpanning = -10000;
    job.pioresting = -1;
    job.safemode = 0;
    job.testmode = tm_off;
    job.instructionflags = 0;
    job.requestedmode.freesync = 0;
    job.errorcount = job.correctcount = job.branchingused = 0;
    job.soundword = 0;
    job.firstframetick = 0;
}

/* Empties what a previous job may have left: devices that never ran (the
   run closes them otherwise), signal lists and the response array. */
static void clearinputs(void)
{
    // Devices are closed first because their threads read the signal lists that are emptied next.
    if (inputdevices)
        closeinputdevices();
    // A signal list added to the job belongs here too, or buttons of the previous job would stay
    // mapped. zillionenterkeys matters in particular: mapdefaultenterkey does nothing when that
    // list is not empty.
    signalnode **lists[] = {&job.requestbuttons, &job.negativebuttons, &job.positivebuttons,
                            &job.tapepulsebuttons, &job.voicekeybuttons, &job.zillionkeys,
                            &zillionenterkeys};
    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
        emptysignallist(lists[i]);
    free(responses);
    // Pointer and count are reset along with the free, so an opening that fails before
    // allocateresponses leaves no dangling array, and the next call frees null, which is harmless.
    responses = NULL;
    InterlockedExchange(&responsecount, 0);
}

// Gives requestedmode a complete mode before the line is read, so a line without a video mode
// keyword still has one. Only the desktop query can fail.
static int defaultvideomode(void)
{
    if (automode)
        return desktopvideomode();
    job.requestedmode.width = 1024;
    job.requestedmode.height = 768;
    job.requestedmode.bitsperpixel = 16;
    job.requestedmode.refreshhz = 60;
    job.requestedmode.d3dformat = used3d ? vf_r5g6b5 : 0;
    return 1;
}

/* Finds the end of the parameter line; its length, or -1 after a report. */
static ptrdiff_t findparameterline(void)
{
    const char *cursor = job.itemtext, *end = job.itemtextend;
    int extended = 0;
    for (;;) {
        if (cursor >= end) {
            // Without the extended keyword this is also reached by a file that has parameters but
            // no line break after them.
            diaglog(extended ? "Missing <endparameters> keyword" : "Item file is empty");
            return -1;
        }
        if (*cursor == '<') {
            int code = parsekeyword(0, &cursor, end, NULL, NULL, NULL);
            if (code < 0)
                return -1;
            // From here on line breaks no longer end the line; only the end keyword does.
            if (code == kw_extendedparameters)
                extended = 1;
            else if (code == kw_endofparameters)
                return cursor - job.itemtext;
            continue;
        }
        // The break counts as part of the line. With CR LF the CR ends it and the LF stays in
        // front of the items.
        if ((*cursor == '\n' || *cursor == '\r') && !extended)
            return cursor + 1 - job.itemtext;
        cursor++;
    }
}

/* The delay rule: a positive delay is a delay of that many; any other
   becomes 2 - delay and leaves the mode. */
static void delayrule(void)
{
    // For example 30 stays 30 and sets mode 1, while 0 becomes 2 and -3 becomes 5. In the second
    // case a mode set earlier in the line stays in force.
    if (job.delay > 0)
        job.delaymode = 1;
    else
        job.delay = 2 - job.delay;
}

static int delay(int code, const char *argument, int number)
{
    if (code == kw_msdelay)
        job.msdelay = 1;
    // "PERIOD 20" stores 20 and mode 2 directly, without delayrule, so its number is not converted
    // when it is zero or negative.
    if (_strnicmp(argument, "PERIOD", 6) == 0) {
        if (sscanf(argument + 6, " %d", &job.delay) != 1) {
            diaglog("Missing or bad delay period <%s>", argument);
            return 0;
        }
        job.delaymode = 2;
        return 1;
    }
    job.delay = number;
    delayrule();
    return 1;
}

// The Direct3D format for a colour depth, -1 for a depth with no format here. 24 and 32 bits share
// one format.
static int bitdepthformat(int depth)
{
    if (depth == 16)
        return vf_r5g6b5;
    if (depth == 24 || depth == 32)
        return vf_x8r8g8b8;
    return -1;
}

// Accepts five numbers separated by blanks or by commas, or four separated by commas. Whatever
// follows the numbers is left unread, which lets the stereo and sync options stand behind them.
static int numericvideomode(const char *argument)
{
    int v[5];
    videomode *mode = &job.requestedmode;
    if (sscanf(argument, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5
        || sscanf(argument, " %d , %d , %d , %d , %d", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5)
        v[1] = v[2];
    else if (sscanf(argument, " %d , %d , %d , %d", &v[0], &v[1], &v[3], &v[4]) != 4) {
        diaglog("Invalid Video Mode <%s>", argument);
        return 0;
    }
    mode->width = v[0];
    mode->height = v[1];
    mode->bitsperpixel = v[3];
    mode->refreshhz = v[4];
    // The depth is restricted only under Direct3D, where a format must be found for it; otherwise
    // any number is stored.
    if (used3d) {
        int format = bitdepthformat(v[3]);
        if (format < 0) {
            diaglog("Unable to use specified bit depth %d in video mode <%s>", v[3], argument);
            return 0;
        }
        mode->d3dformat = format;
    }
    return 1;
}

static int videomodekeyword(char *argument)
{
    // Upper case makes the word tests below independent of how the file writes them; the cast is
    // needed because toupper is undefined for negative char values.
    for (char *c = argument; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    if (strncmp(argument, "DESKTOP", 7) == 0) {
        if (!desktopvideomode())
            return 0;
        diaglog("Desktop Video Mode %d,%d,%d,%d", (int)job.requestedmode.width,
                (int)job.requestedmode.height, (int)job.requestedmode.bitsperpixel,
                (int)job.requestedmode.refreshhz);
    } else if (!numericvideomode(argument))
        return 0;
    // The options are searched for with their leading blank, so they must follow the mode, be it
    // DESKTOP or numbers, after a space. Both are refused without Direct3D.
    if (strstr(argument, " NVIDIA3D")) {
        if (!used3d) {
            msgbox(boxowner, errorcaption,
                   "NVIDIA 3D Vision only available using Direct3D.\nUse Ristel's Change "
                   "Renderer command to use 3D.");
            return 0;
        }
        job.stereo = 1;
    }
    if (strstr(argument, " FREESYNC")) {
        if (!used3d) {
            msgbox(boxowner, errorcaption,
                   "Freesync or G-Sync support only available using Direct3D.\nUse Ristel's "
                   "Change Renderer command to use 3D.");
            return 0;
        }
        job.requestedmode.freesync = 1;
    }
    return 1;
}

static int writingcolor(int code, char *argument)
{
    // The three-number form is tried first, so "255,128,0" never reaches the decimal form, where
    // the same colour is written 255128000.
    COLORREF color = parsergb(argument);
    if (color == NOCOLOR) {
        int value;
        if (sscanf(argument, "%d", &value) != 1) {
            diaglog("Invalid writing color <%s %s>", keywordname(code), argument);
            return 0;
        }
        color = rgbdecimal(value);
    }
    job.defaultwritingcolor = color;
    // Done only after the colour has been read, so the error report above shows the argument as
    // written.
    for (char *c = argument; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    if (strstr(argument, "STAT"))
        job.statwritingcolor = 1;
    // Added to the display word as a single bit. A method-of-display keyword or letter M later in
    // the line assigns the whole word and drops it again.
    job.methodofdisplay |= md_rtfcoloroverride;
    return 1;
}

// Stores number only when it is above zero; otherwise the field keeps its value. message is used
// as a format and must hold exactly one %s, for the argument.
static int positive(int number, int *field, const char *message, const char *argument)
{
    if (number <= 0) {
        diaglog(message, argument);
        return 0;
    }
    *field = number;
    return 1;
}

static int zillionenterkeyname(char *argument)
{
    // The name is looked up among input devices already opened. The keyboard fallback comes only
    // after the whole line, so the device keyword has to stand before this one.
    if (!mapzillionenterkey(argument)) {
        diaglog("Enter key name <%s> not found on input devices", argument);
        return 0;
    }
    // The enter key must also be an ordinary zillion key, hence the second mapping. It uses the
    // argument as mapzillionenterkey cleaned it.
    if (!mapbutton(&job.zillionkeys, argument)) {
        diaglog("Unable to map key <%s> for enter zillion key name", argument);
        return 0;
    }
    return 1;
}

static int revertoutput(int code, const char *argument)
{
    double pulse;
    int value;
    // The two keywords differ only in how the second number is read: "5, 10" rests at 16 in the
    // hex form and at 10 in the other.
    int n = code == kw_revertoutputhex
                ? sscanf(argument, " %lf , %x", &pulse, (unsigned *)&value)
                : sscanf(argument, " %lf , %d", &pulse, &value);
    if (n < 2) {
        diaglog("Invalid Revert Output keyword <%s>", argument);
        return 0;
    }
    job.revertdelay = pulse;
    job.pioresting = value;
    // The flag is only raised here; a pulse of 0.0001 or less leaves it as it was.
    if (pulse > 0.0001)
        job.revertpulse = 1;
    // With an output device already open, the lines go to their resting value at once. Otherwise
    // the value is only stored.
    if (job.piooutput)
        job.piooutput(job.pioresting);
    return 1;
}

static void lowercase(char *text)
{
    for (; *text; text++)
        *text = (char)tolower((unsigned char)*text);
}

// Takes one option per keyword: with both words in one argument only right2left counts. Repeated
// keywords add up, since the flags are OR-ed in.
static int instruction(char *argument)
{
    lowercase(argument);
    if (strstr(argument, "right2left"))
        job.instructionflags |= 2;
    else if (strstr(argument, "hardmargin"))
        job.instructionflags |= 4;
    else {
        joberror("Invalid inst option <%s>", argument);
        return 0;
    }
    return 1;
}

static int callstack(const char *argument, int number, int valid)
{
    if (!valid) {
        joberror("Invalid call stack depth <%s>", argument);
        return 0;
    }
    // The keyword may be repeated. The old stack is released and the fields cleared before the new
    // size is tried, so a failure leaves a null stack with capacity 0, not a stale pair.
    free(job.callstack);
    job.callstack = NULL;
    job.callcapacity = 0;
    /* The depth comes from the item file: no size that wraps around. */
    if (number <= 0 || (size_t)number > SIZE_MAX / sizeof(char *)
        || (job.callstack = (char **)calloc((size_t)number, sizeof(char *))) == NULL) {
        joberror("Unable to allocate call stack %d levels deep", number);
        return 0;
    }
    // Set only once the array exists, so the capacity never exceeds what was allocated. calloc
    // leaves every level null.
    job.callcapacity = number;
    return 1;
}

static int prose(char *argument)
{
    lowercase(argument);
    // "utf8bom" contains "utf8", so the longer word must be tested first or the byte order mark
    // option would never be seen.
    if (strstr(argument, "utf8bom"))
        job.proseutf8 = job.proseutf8bom = 1;
    else if (strstr(argument, "utf8"))
        job.proseutf8 = 1;
    else {
        joberror("Invalid prose option <%s>", argument);
        return 0;
    }
    return 1;
}

/* The codes the shared keyword handler applies in the parameter line. */
static int sharedkeyword(int code)
{
    // Inclusive pairs of keyword codes, a single code being a pair of equal numbers: 20 falls in
    // {16, 35} and is passed on, 36 falls in no pair and is reported as misplaced. A code newly
    // handled by paramkeyword needs an entry here before it works in the parameter line.
    static const int ranges[][2] = {
        {11, 11}, {16, 35}, {54, 54}, {64, 65}, {67, 67}, {69, 71}, {74, 86}, {91, 92},
        {94, 94}, {97, 97}, {107, 108}, {110, 111}, {117, 117}, {119, 120}, {131, 131},
        {148, 148}, {162, 163}, {169, 171}, {177, 177}, {179, 179}, {185, 186}, {189, 189},
        {191, 191},
    };
    for (size_t i = 0; i < sizeof ranges / sizeof ranges[0]; i++)
        if (code >= ranges[i][0] && code <= ranges[i][1])
            return 1;
    return 0;
}

/* Legacy letters: applies the one at *cursor and steps past it. */
static int legacyletter(char **cursor)
{
    char *at = *cursor;
    char *rest = at + 1;
    int letter = toupper((unsigned char)*at);
    long longvalue;
    unsigned octal;
    int value;
    *cursor = rest;
    switch (letter) {
    case 'A': job.outputmode = om_keyed; return 1;
    case 'Z': job.outputmode = om_zillion; return 1;
    case '#': job.timecriticalonly = 1; return 1;
    case 'L':
        diaglog("No L parameter in VORN");
        return 0;
    // All four letters share the scan, so the error text is picked by letter.
    case 'N': case 'D': case 'F': case 'W':
        if (sscanf(rest, "%d", &value) != 1) {
            diaglog(letter == 'N'   ? "Missing or bad number of items <%s>"
                    : letter == 'D' ? "Missing or bad delay <%s>"
                    : letter == 'F' ? "Missing or bad frame duration <%s>"
                                    : "Missing or bad default writing color <%s>",
                    rest);
            return 0;
        }
        if (letter == 'N')
            job.itemsleft = value;
        else if (letter == 'D') {
            job.delay = value;
            delayrule();
        } else if (letter == 'F')
            job.defaultframeduration = value;
        else {
            job.defaultwritingcolor = rgbdecimal(value);
            job.methodofdisplay |= md_rtfcoloroverride;
        }
        break;
    case 'T': case 'C':
        if (sscanf(rest, "%ld", &longvalue) != 1) {
            diaglog(letter == 'T' ? "Missing or bad time limit <%s>"
                                  : "Missing or bad clock units <%s>",
                    rest);
            return 0;
        }
        if (letter == 'C')
            job.clockunits = (int)longvalue;
        else {
            // long and int have the same width on Windows, so the cast loses nothing.
            job.timelimit = (int)longvalue;
            if (!resetrecordvocal())
                return 0;
        }
        break;
    case 'M': case 'K':
        // Both words are written in octal: "M17" stores 15. The assignment replaces all bits set
        // earlier in the line.
        if (sscanf(rest, "%o", &octal) != 1) {
            diaglog(letter == 'M' ? "Missing or bad octal method of display <%s>"
                                  : "Missing or bad octal method of input <%s>",
                    rest);
            return 0;
        }
        if (letter == 'M')
            job.methodofdisplay = (int)octal;
        else
            job.methodofinput = (int)octal;
        break;
    default:
        return 1;
    }
    /* One more character: the rest of the number is skipped as digits. */
    *cursor = rest + 1;
    return 1;
}

// Returns 0 to stop the line. Because keywords take effect in written order, a later one overrides
// an earlier one, as with the output modes, and some depend on a device or mode set before them.
static int applykeyword(int code, char *argument, int number, int valid, int *extended)
{
    unsigned octal;
    switch (code) {
    // Accepted so that they do not count as misplaced, but nothing is done with them here.
    case kw_scramble: case kw_grouping: case kw_scrambleseed: case kw_variablegrouping:
        return 1;
    case kw_qebiiresponses:
        job.outputmode = om_keyed;
        return 1;
    case kw_zillionresponses:
        // Zero keeps the current capacity. A negative number is stored and makes allocateresponses
        // fail later.
        if (number != 0)
            job.responsecapacity = number;
        job.outputmode = om_zillion;
        return 1;
    case kw_videomode:
        return videomodekeyword(argument);
    case kw_writingcolor: case kw_defaultwritingcolor:
        return writingcolor(code, argument);
    case kw_numberofitems:
        return positive(number, &job.itemsleft, "Missing or bad number of items <%s>", argument);
    case kw_methodofdisplay:
        if (sscanf(argument, "%o", &octal) != 1) {
            diaglog("Missing or bad octal method of display <%s>", argument);
            return 0;
        }
        job.methodofdisplay = (int)octal;
        return 1;
    case kw_extendedparameters:
        *extended = 1;
        return 1;
    case kw_delay: case kw_msdelay:
        return delay(code, argument, number);
    case kw_frameduration: case kw_defaultframeduration: case kw_msframeduration:
    case kw_msdefaultframeduration:
        if (code == kw_msframeduration || code == kw_msdefaultframeduration)
            job.msframeduration = 1;
        return positive(number, &job.defaultframeduration, "Missing or bad frame duration <%s>",
                        argument);
    case kw_timeout:
        // resetrecordvocal runs only after the new limit has been stored, and its failure fails
        // the keyword.
        return positive(number, &job.timelimit, "Missing or bad time limit <%s>", argument)
               && resetrecordvocal();
    case kw_clockunits:
        return positive(number, &job.clockunits, "Missing or bad clock units <%s>", argument);
    case kw_inputdevice:
        return setupinputdevices(argument);
    case kw_2dinputdevice:
        return setup2dinputdevice(argument);
    case kw_zillionenterkeyname:
        return zillionenterkeyname(argument);
    case kw_binaryresponses:
        job.outputmode = om_binary;
        return 1;
    case kw_timecriticalframe:
        job.timecriticalonly = 1;
        return 1;
    case kw_invertoutput:
        // piooutput is null until an output device has been set up, so the device keyword must
        // come first.
        if (!job.piooutput) {
            joberror("Invert Output specified with no <InputDevice PIO12> parameter");
            return 0;
        }
        job.invertoutput = 1;
        return 1;
    case kw_revertoutputhex: case kw_revertoutput:
        return revertoutput(code, argument);
    case kw_instruction:
        return instruction(argument);
    case kw_callstack:
        return callstack(argument, number, valid);
    case kw_prose:
        return prose(argument);
    }
    if (sharedkeyword(code))
        return paramkeyword(code, argument, number, valid, NULL);
    diaglog("Missplaced keyword <%s> in parameter line", keywordname(code));
    return 0;
}

/* Applies the copy of the parameter line in item_buf. */
static int applyparameterline(int length)
{
    const char *cursor = job.item_buf;
    const char *end = job.item_buf + length;
    /* The lexer may read up to the copy's terminator, which closes a
       keyword cut by the line's end as a '>' would. */
    const char *lexend = end + 1;
    int extended = 0;
    // A keyword closed by the terminator can leave the cursor one past end, so the test has to be
    // "less than", not "not equal".
    while (cursor < end) {
        if (*cursor == '<') {
            char *argument;
            int number = 0, valid = 0;
            int code = parsekeyword(0, &cursor, lexend, &argument, &number, &valid);
            if (code < 0)
                return 0;
            if (code == kw_endofparameters)
                break;
            if (!applykeyword(code, argument, number, valid, &extended))
                return 0;
            continue;
        }
        if ((*cursor == '\n' || *cursor == '\r') && !extended)
            break;
        char *at = (char *)cursor;
        if (!legacyletter(&at))
            return 0;
        cursor = at;
    }
    return 1;
}

// Runs after the line, and does nothing if the line opened a device. The plain name is tried
// first, then the one with '#'.
static int openkeyboardfallback(void)
{
    if (inputdevices)
        return 1;
    if (setupinputdevices("KEYBOARD") || setupinputdevices("#KEYBOARD"))
        return 1;
    msgbox(boxowner, errorcaption,
           "No default KEYBOARD input device found, manual specification of it's name and "
           "response keys is required");
    return 0;
}

static int checkframeduration(void)
{
    // Zero means that neither a keyword nor the letter F gave a duration. A syntax check fails on
    // this; a normal run logs it and goes on with 0.
    if (job.defaultframeduration != 0)
        return 1;
    if (syntaxcheck) {
        msgbox(boxowner, warningcaption,
               "Missing default frame duration.\n\nWithout specifying a default frame duration "
               "with <%s> the default frame duration will be zero ticks leading to decidedly "
               "unintuitive results",
               keywordname(kw_defaultframeduration));
        return 0;
    }
    diaglog("Warning, missing default frame duration.");
    return 1;
}

/* An array of capacity responserecs; null when the capacity (an item-file
   number) is not positive or its size would wrap around. */
static responserec *responsearray(int capacity)
{
    if (capacity <= 0 || (size_t)capacity > SIZE_MAX / sizeof(responserec))
        return NULL;
    return (responserec *)calloc((size_t)capacity, sizeof(responserec));
}

// Both arrays get the same capacity. If the second allocation fails, the first stays in responses
// until clearinputs frees it at the next opening.
static int allocateresponses(void)
{
    responses = responsearray(job.responsecapacity);
    if (!responses) {
        msgbox(boxowner, errorcaption, "Error allocating %d zillion responses",
               job.responsecapacity);
        return 0;
    }
    job.earlyinputs = responsearray(job.responsecapacity);
    if (!job.earlyinputs) {
        msgbox(boxowner, errorcaption, "Error allocating %d key_checkQentries",
               job.responsecapacity);
        return 0;
    }
    return 1;
}

static void mapdefaultenterkey(void)
{
    // Arrays rather than string literals, because mapzillionenterkey cleans its argument in place.
    // The scan code is tried first and the key name only if that fails. If neither is found the
    // job still opens, without an enter key.
    char scancode[] = "+#28", name[] = "+Enter";
    if (zillionenterkeys)
        return;
    if (!mapzillionenterkey(scancode))
        mapzillionenterkey(name);
}

// Opens a job's parameters: reset, find the line, copy and apply it, then fill in what it left
// out. Returns 0 at the first failure without undoing earlier steps; clearinputs removes leftover
// devices, mappings and responses on the next call.
int parseparameters(void)
{
    clearinputs();
    setjobdefaults();
    if (!defaultvideomode())
        return 0;
    ptrdiff_t found = findparameterline();
    if (found < 0)
        return 0;
    /* The item buffer's size is an int: a longer line cannot be copied. */
    if (found > INT_MAX - 1000) {
        diaglog("Parameter line too long (%lu bytes)", (unsigned long)found);
        return 0;
    }
    int length = (int)found;
    // One byte more than the line, for the terminator. item_buf is read only after this loop,
    // since growing the buffer may move it.
    while (job.itembufsize < length + 1)
        if (!growitembuf())
            return 0;
    memcpy(job.item_buf, job.itemtext, (size_t)length);
    job.item_buf[length] = 0;
    if (!applyparameterline(length))
        return 0;
    // Items are read from the original text, just behind the parameter line.
    job.itemreadpos = job.itemtext + length;
    if (!openkeyboardfallback() || !checkframeduration() || !allocateresponses())
        return 0;
    // Must follow the keyboard fallback, since the enter key can only be found on an open device.
    mapdefaultenterkey();
    return 1;
}
