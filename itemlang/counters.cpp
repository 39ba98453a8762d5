/*
 * counters.cpp: the job's counter list (numbered counters and named ones,
 * which get the numbers -1, -2, ... in order of creation), the pending
 * operations applied once an item's response is scored, and the counters
 * file written by SAVECOUNTERS and read back by RESTORECOUNTERS.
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

static int writecounters(FILE *file, int withmacros)
{
    int ok = 1;
    for (counternode *c = job.counterlist; c; c = c->next)
        ok &= fprintf(file, "%s %d\n", c->name, c->value) > 0;
    if (withmacros) {
        EnterCriticalSection(&macrolock);
        for (macronode *m = job.macrolist; m; m = m->next)
            ok &= fprintf(file, "m %s %s\n", m->name, m->value ? m->value : "") > 0;
        LeaveCriticalSection(&macrolock);
    }
    return ok;
}

void savecounters(const char *argument)
{
    static const char message[] = "Cannot open counter output file <%s>";
    char name[COUNTERFILELEN];
    int withmacros;
    if (!filenamewithoption(argument, "macrostoo", message, name, &withmacros))
        return;
    FILE *file = fopenutf8(name, "wt");
    if (!file) {
        const char *temp = temppath(name);
        file = *temp ? fopenutf8(temp, "wt") : NULL;
        if (!file) {
            joberror(message, temp);
            return;
        }
        diagprintf("Counter Output file is <%s>", temp);
    }
    int ok = writecounters(file, withmacros);
    if (fclose(file) != 0 || !ok)
        joberror("Error writing counter output file <%s>", name);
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
