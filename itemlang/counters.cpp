/*
 * counters.cpp: the job's counter list (numbered counters and named ones,
 * which get the numbers -1, -2, ... in order of creation), the pending
 * operations applied once an item's response is scored, and the counters
 * file written by SAVECOUNTERS and read back by RESTORECOUNTERS.
 *
 * The counters file, one line each (text mode, CR LF):
 *   "number value"        a numbered counter, as "%d %d"
 *   ".name. value"        a named counter
 *   "m name value"        a macro; "m name|value|" (any free delimiter) when
 *                         the value begins with a blank
 *   "M namehex valuehex"  a macro whose name or value holds a byte a text
 *                         line cannot carry, each byte as two hex digits
 * It is written beside itself and then renamed into place.
 *
 * Main thread only: the counter list belongs to the job and has no lock.
 * The macro list, which a counters file may carry too, is walked under
 * macrolock because the tcpip thread may change it.
 */
#include "itemlang/counters.h"
#include "itemlang/argtext.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/paramkeyword.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "common/strutil.h"
#include "common/tables.h"
#include "common/utf8file.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SAVEDNAMEMAX 38         /* characters of a named counter in a file line */

static int branchdiagnostics(void)
{
    return (job.methodofdisplay & md_branchdiagnostics) != 0;
}

/* ---- the counter list ---- */

static counternode *lookupnumber(int number)
{
    for (counternode *c = job.counterlist; c; c = c->next)
        if (c->number == number)
            return c;
    return NULL;
}

counternode *makecounter(int number)
{
    counternode *c = lookupnumber(number);
    if (c)
        return c;
    c = (counternode *)buildtbl(&job.counterlist, sizeof(counternode));
    if (!c) {
        joberror("Error building counter table for counter %d", number);
        return NULL;
    }
    c->number = number;
    snprintf(c->name, sizeof c->name, "%d", number);
    return c;
}

/* Puts the dots around a name that has none; the buffer has room. */
static void dotname(char *name)
{
    if (name[0] == '.')
        return;
    size_t len = strlen(name);
    memmove(name + 1, name, len);
    name[0] = '.';
    name[len + 1] = '.';
    name[len + 2] = 0;
}

counternode *makenamedcounter(char *name)
{
    dotname(name);
    int named = 0;
    for (counternode *c = job.counterlist; c; c = c->next) {
        if (strcmp(c->name, name) == 0)
            return c;
        if (c->number < 0)
            named++;
    }
    if (strlen(name) >= sizeof((counternode *)0)->name) {
        joberror("Error building counter table for counter %s", name);
        return NULL;
    }
    counternode *c = (counternode *)buildtbl(&job.counterlist, sizeof(counternode));
    if (!c) {
        joberror("Error building counter table for counter %s", name);
        return NULL;
    }
    c->number = -(1 + named);
    strcpy(c->name, name);
    return c;
}

counternode *findcounter(int number)
{
    counternode *c = lookupnumber(number);
    if (!c)
        joberror("Use of uninitialized counter %d, <set> must be used first", number);
    return c;
}

counternode *findnamedcounter(char *name)
{
    dotname(name);
    for (counternode *c = job.counterlist; c; c = c->next)
        if (strcmp(c->name, name) == 0)
            return c;
    joberror("Use of uninitialized counter %s\n<set> must be used first", name);
    return NULL;
}

/* ---- pending operations ---- */

/* Whether the operation's condition holds for the RT; -1 for a code that
   is no counter operation.  A missed response scores minus the time
   limit, so it is both "wrong" and "no response". */
static int conditionmet(int op, double rt)
{
    switch (op) {
    case kw_decrementifcorrect:
    case kw_incrementifcorrect:
        return rt > 0;
    case kw_decrementifnoresponse:
    case kw_incrementifnoresponse:
        return rt == -(double)job.timelimit;
    case kw_decrementifwrong:
    case kw_incrementifwrong:
        return rt < 0;
    }
    return -1;
}

void applycounterops(double rt)
{
    for (counternode *c = job.counterlist; c; c = c->next) {
        int op = c->pendingop;
        if (op == 0)
            continue;
        int met = conditionmet(op, rt);
        if (met < 0) {
            joberror("Unknown counter operation %d <%s>", op, keywordname(op));
        } else if (met) {
            /* Wraps like the item language's other integer arithmetic. */
            unsigned step = op >= kw_incrementifcorrect ? 1u : (unsigned)-1;
            c->value = (int)((unsigned)c->value + step);
        }
        if (branchdiagnostics())
            diagprintf("%s counter %s has value %d", keywordname(op), c->name, c->value);
        c->pendingop = 0;
    }
}

/* ---- the counters file ---- */

int counterfilename(char *result, const char *argument)
{
    char name[COUNTERFILELEN];
    result[0] = 0;
    const char *source = argument && *argument ? argument : job.itemfilename;
    if (strlen(source) >= sizeof name || !safefilepart(job.subjectid))
        return 0;
    strcpy(name, source);
    if (argument && *argument)
        cleanargument(name);
    /* Only a dot of the file part starts the extension: a folder such as
       C:\data.2024\ keeps its name. */
    char *filepart = name;
    for (char *p = name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            filepart = p + 1;
    char *dot = strrchr(filepart, '.');
    if (dot)
        *dot = 0;
    int len = snprintf(result, COUNTERFILELEN, "%s_%s.txt", name, job.subjectid);
    if (len < 0 || len >= COUNTERFILELEN) {
        result[0] = 0;
        return 0;
    }
    return 1;
}

/* The counters file's name for an argument that may end in the option
   word (" word", or else "word", cuts it there; *option says whether it
   did).  0 after the message (the argument, or the item file's name,
   shown) when the name cannot be formed. */
static int filenamewithoption(const char *argument, const char *word, const char *message,
                              char *name, int *option)
{
    char work[COUNTERFILELEN];
    const char *a = argument ? argument : "";
    if (strlen(a) >= sizeof work) {
        joberror(message, a);
        return 0;
    }
    strcpy(work, a);
    char spaced[32];
    snprintf(spaced, sizeof spaced, " %s", word);
    char *at = strstr(work, spaced);
    if (!at)
        at = strstr(work, word);
    *option = at != NULL;
    if (at)
        *at = 0;
    /* A name that cannot be formed is the item file's fault, so it is
       reported also with silent. */
    if (!counterfilename(name, work)) {
        if (!safefilepart(job.subjectid))
            joberror(SAFENAMETEXT, job.subjectid);
        else
            joberror(message, *work ? work : job.itemfilename);
        return 0;
    }
    return 1;
}

/* Characters a delimited value may be closed by, tried in turn: none of
   them is white space, a hex digit, an apostrophe or a backslash, which
   the reading of a delimited value treats apart. */
static const char macrodelimiters[] = "|/#!^`@%&*+=:;,?<>[]()_-";

/* A byte that a text-mode line cannot carry as it is: the line breaks, a
   tab (dropped from a macro value when read) and Ctrl-Z (the end of a
   text-mode file), and the other control characters. */
static int unwritable(const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return 1;
    return 0;
}

static int puthex(FILE *file, const char *text)
{
    int ok = 1;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        ok &= fprintf(file, "%02x", *p) > 0;
    return ok;
}

/* One macro as a line that reads back as the same name and value: "m name
   value" as always; a value that begins with a blank (which the plain
   form skips) between delimiters, "m name|value|"; a name or value with a
   byte no text line carries (a pushed line feed, say), or with no free
   delimiter, as "M namehex valuehex". */
static int writemacro(FILE *file, const char *name, const char *value)
{
    if (!unwritable(name) && name[0] != ' ' && !unwritable(value)) {
        if (value[0] != ' ')
            return fprintf(file, "m %s %s\n", name, value) > 0;
        for (const char *d = macrodelimiters; *d; d++)
            if (!strchr(value, *d))
                return fprintf(file, "m %s%c%s%c\n", name, *d, value, *d) > 0;
    }
    int ok = fputs("M ", file) >= 0 && puthex(file, name) && fputc(' ', file) != EOF;
    return ok && puthex(file, value) && fputc('\n', file) != EOF;
}

static int writecounters(FILE *file, int withmacros)
{
    int ok = 1;
    for (counternode *c = job.counterlist; c; c = c->next)
        ok &= fprintf(file, "%s %d\n", c->name, c->value) > 0;
    if (withmacros) {
        EnterCriticalSection(&macrolock);
        for (macronode *m = job.macrolist; m; m = m->next)
            ok &= writemacro(file, m->name, m->value ? m->value : "");
        LeaveCriticalSection(&macrolock);
    }
    return ok;
}

int (*counterfileclose)(FILE *file) = fclose;

/* Writes the counters file at path through path.tmp beside it, which
   then replaces it: a failed write leaves the previous file whole (the
   progress of a tour lives in it).  1 written; 0 when it cannot be made or
   put in place there (nothing reported, nothing left behind); -1 after the
   report of a failed write. */
static int writecountersfile(const char *path, const char *shown, int withmacros)
{
    char temp[COUNTERFILELEN + 4];
    if (snprintf(temp, sizeof temp, "%s.tmp", path) >= (int)sizeof temp)
        return 0;
    FILE *file = fopenutf8(temp, "wt");
    if (!file)
        return 0;
    int ok = writecounters(file, withmacros);
    if (counterfileclose(file) != 0 || !ok) {
        deletefileutf8(temp);
        joberror("Error writing counter output file <%s>", shown);
        return -1;
    }
    if (!replacefileutf8(temp, path)) {
        deletefileutf8(temp);
        return 0;
    }
    return 1;
}

void savecounters(const char *argument)
{
    static const char message[] = "Cannot open counter output file <%s>";
    char name[COUNTERFILELEN];
    int withmacros;
    if (!filenamewithoption(argument, "macrostoo", message, name, &withmacros))
        return;
    int written = writecountersfile(name, name, withmacros);
    if (written != 0)
        return;
    const char *temp = temppath(name);
    written = *temp ? writecountersfile(temp, name, withmacros) : 0;
    if (written == 0)
        joberror(message, temp);
    else if (written > 0)
        diagprintf("Counter Output file is <%s>", temp);
}

/* The first of the four places that opens, or null. */
static FILE *openinput(const char *name)
{
    FILE *file = fopenutf8(name, "rt");
    const char *other;
    if (!file && *(other = temppath(name)))
        file = fopenutf8(other, "rt");
    if (!file && *(other = mediapath_filepart(job.itemfolder, name)))
        file = fopenutf8(other, "rt");
    if (!file && *(other = mediapath_name(job.itemfolder, name)))
        file = fopenutf8(other, "rt");
    return file;
}

/* Reads one whole line, however long, without its line end, into *line
   (grown as needed); 0 at the end of the file or when memory runs out
   (*failed then set). */
static int readline(FILE *file, char **line, size_t *size, int *failed)
{
    size_t len = 0;
    for (;;) {
        if (*size - len < 2) {
            size_t bigger = *size ? *size * 2 : 520;
            char *grown = (char *)realloc(*line, bigger);
            if (!grown) {
                *failed = 1;
                return 0;
            }
            *line = grown;
            *size = bigger;
        }
        if (!fgets(*line + len, (int)(*size - len > INT_MAX ? INT_MAX : *size - len), file)) {
            if (len == 0)
                return 0;
            break;
        }
        len += strlen(*line + len);
        if (len > 0 && (*line)[len - 1] == '\n')
            break;
    }
    while (len > 0 && ((*line)[len - 1] == '\n' || (*line)[len - 1] == '\r'))
        (*line)[--len] = 0;
    return 1;
}

/* A whole decimal int at *p (blanks before it skipped); the cursor moves
   past it.  0 when there is none or it is beyond an int. */
static int savedint(const char **p, int *value)
{
    const char *s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *digits = s + (*s == '+' || *s == '-');
    if (!isdigit((unsigned char)*digits))
        return 0;
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return 0;
    *value = (int)v;
    *p = end;
    return 1;
}

/* One counter line: ".name. value" or "number value".  0 after a report. */
static int restorecounter(const char *line)
{
    int value, number;
    counternode *c;
    const char *p = line;
    if (line[0] == '.') {
        char name[SAVEDNAMEMAX + 3];
        size_t n = strcspn(line + 1, ". ");
        if (n == 0 || n > SAVEDNAMEMAX || line[1 + n] != '.') {
            joberror("Invalid saved counter <%s>", line);
            return 0;
        }
        memcpy(name, line + 1, n);
        name[n] = 0;
        p = line + n + 2;
        if (!savedint(&p, &value)) {
            joberror("Invalid saved counter <%s>", line);
            return 0;
        }
        c = makenamedcounter(name);
    } else {
        if (!savedint(&p, &number) || !savedint(&p, &value)) {
            joberror("Invalid saved counter <%s>", line);
            return 0;
        }
        c = makecounter(number);
    }
    if (!c)
        return 0;
    c->value = value;
    if (branchdiagnostics())
        diagprintf("Counter %s has value %d", c->name, c->value);
    return 1;
}

/* Hex digit pairs from *p up to a blank or the end into out (room for
   them); the cursor moves past them.  0 when a digit is not one. */
static int readhex(const char **p, char *out)
{
    const char *s = *p;
    size_t n = 0;
    for (; *s && *s != ' '; s += 2) {
        if (!isxdigit((unsigned char)s[0]) || !isxdigit((unsigned char)s[1]))
            return 0;
        char pair[3] = {s[0], s[1], 0};
        unsigned char byte = (unsigned char)strtoul(pair, NULL, 16);
        if (!byte)
            return 0;
        out[n++] = (char)byte;
    }
    out[n] = 0;
    *p = s;
    return 1;
}

/* A name as macros have them: one character, or ".name." of at most
   MACRONAMEMAX characters, lower case. */
static int macroname(const char *name)
{
    size_t len = strlen(name);
    for (const char *p = name; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            return 0;
    if (name[0] != '.')
        return len == 1;
    return len >= 2 && len <= MACRONAMEMAX && name[len - 1] == '.'
           && !memchr(name + 1, '.', len - 2);
}

/* The name and value of "M namehex valuehex" (the value may be absent:
   empty); 0 when the line is not of that form. */
static int readhexmacro(const char *line, char *name, char *value)
{
    const char *p = line + 1;
    value[0] = 0;
    if (*p++ != ' ' || !readhex(&p, name) || !macroname(name))
        return 0;
    if (*p && (*p++ != ' ' || !readhex(&p, value)))
        return 0;
    return *p == 0;
}

/* A macro whose name or value no plain line carries.  0 after a report. */
static int restoremacroline(const char *line)
{
    size_t size = strlen(line) / 2 + 1;
    char *name = (char *)malloc(size), *value = (char *)malloc(size);
    int ok = 0;
    if (!name || !value)
        joberror("%s", "Not enough heap to read the counter input file");
    else if (!readhexmacro(line, name, value))
        joberror("Invalid saved counter <%s>", line);
    else
        ok = restoremacro(name, value);
    free(name);
    free(value);
    return ok;
}

/* Lines already read keep their effect when a later one fails. */
static void readcounters(FILE *file)
{
    char *line = NULL;
    size_t size = 0;
    int failed = 0;
    while (readline(file, &line, &size, &failed)) {
        if (!line[0])
            continue;       /* a blank line, as an editor may leave at the end */
        if (line[0] == 'm') {
            if (definemacro(line + 1, 1) <= 0)
                break;
        } else if (line[0] == 'M') {
            if (!restoremacroline(line))
                break;
        } else if (!restorecounter(line)) {
            break;
        }
    }
    if (failed)
        joberror("%s", "Not enough heap to read the counter input file");
    free(line);
}

void loadcounters(const char *argument)
{
    static const char message[] = "Cannot open counter input file <%s>";
    char name[COUNTERFILELEN];
    int silent;
    if (!filenamewithoption(argument, "silent", message, name, &silent))
        return;
    FILE *file = openinput(name);
    if (!file) {
        if (!silent)
            joberror(message, name);
        return;
    }
    readcounters(file);
    fclose(file);
}
