/*
 * macros.cpp: the job's macro list, macro definitions (plain, delimited,
 * SET and FXPSET, whose values come from CALC), the push and pop of
 * counter values, the expansion of references into item_buf, and the
 * warning when an item both uses and changes a macro.
 *
 * The list (job.macrolist) is changed by the main thread and by the tcpip
 * thread (setmacro of .tcpipreply.), so every lookup that leads to a
 * change, every change and every expansion is done under macrolock; a
 * lookup made outside it is repeated under it before a change.  The
 * expansion state (inquotes, the nesting depth, the macro text read for
 * the item) belongs to the main thread, which alone expands.
 */
#include "itemlang/macros.h"
#include "input/prose.h"
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/nextitem.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/strutil.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define UNICODEPAIR "\\'00"     /* follows each character of Unicode item text */
#define PAIRLEN 4
#define PLACESLIMIT 9           /* FXPSET's places: 10^9 still fits an int */
#define PUSHNAMEMAX 40
#define PUSHCOUNTERMAX 38

static int inquotes;            /* the text being copied is a quoted segment */
static int depth;               /* macros being expanded inside one another */
static long macroread;          /* characters of macro text read for this item */

const char *pushpopname(int pop)
{
    return pop ? "pop" : "push";
}

static char lower(char c)
{
    return (char)tolower((unsigned char)c);
}

/* The macro of that (lower-case) name; the caller holds macrolock. */
static macronode *lookup(const char *name)
{
    for (macronode *m = job.macrolist; m; m = m->next)
        if (strcmp(m->name, name) == 0)
            return m;
    return NULL;
}

static const char *valueof(const macronode *m)
{
    return m->value ? m->value : "";
}

int macrowarning(macronode *m)
{
    if (job.macrowarningoff || !m->usedinitem)
        return 0;
    if (syntaxcheck) {
        if (checkerror("Use of macro %s and manipulation of it in the same item.\n\nThis is a "
                       "really bad idea as the use will be expanded before it's manipulation "
                       "will change it -- which is OK if you intended it but that's not the "
                       "case a lot of the time.\n\nIf you really know what you're doing use "
                       "<macro yikwid>",
                       m->name))
            return 1;
        job.macrowarningoff = 1;
        return 0;
    }
    diaglog("Warning, use of macro %s and manipulation of it in the same item", m->name);
    return 0;
}

/* ---- definitions ---- */

/* A definition's parts, read before anything changes. */
struct definition {
    char name[MACRONAMELEN];
    int assignment;             /* SET or FXPSET */
    int fixedpoint;
    int places;
};

/* SET and FXPSET in front of a keyword's argument; p moves past them. */
static int readassignment(const char *definition, const char **p, struct definition *d)
{
    if (_strnicmp(*p, "SET ", 4) == 0) {
        d->assignment = 1;
        *p += 4;
    }
    if (_strnicmp(*p, "FXPSET ", 7) != 0)
        return 1;
    d->assignment = d->fixedpoint = 1;
    const char *s = *p + 7;
    s = skipblanks(s, blanks_white);
    int negative = *s == '-';
    if (*s == '+' || *s == '-')
        s++;
    long long places = 0;
    for (; isdigit((unsigned char)*s); s++)
        if (places <= PLACESLIMIT)
            places = places * 10 + (*s - '0');
    if (negative)
        places = -places;
    /* 10 to the power of more places would not fit the value's int. */
    if (places < 0 || places > PLACESLIMIT) {
        joberror("Invalid number of places in Macro FXPSET <%s>, limit is %d", definition,
                 PLACESLIMIT);
        return 0;
    }
    d->places = (int)places;
    s = skipblanks(s, blanks_white);
    *p = s;
    return 1;
}

/* The name at p, lower-cased; p moves past it. */
static int readdefinedname(const char *definition, const char **p, struct definition *d)
{
    const char *s = *p;
    if (!*s) {
        joberror("%s", "MACRO DEFINITION ERROR");
        return 0;
    }
    d->name[0] = lower(*s);
    if (*s != '.') {
        d->name[1] = 0;
        *p = s + 1;
        return 1;
    }
    for (int k = 1; k <= MACRONAMEMAX; k++) {
        if (!s[k])
            break;
        d->name[k] = lower(s[k]);
        if (s[k] == '.') {
            d->name[k + 1] = 0;
            *p = s + k + 1;
            return 1;
        }
    }
    joberror("Macro name too long <%.80s>, limit is %d", definition, MACRONAMEMAX);
    return 0;
}

/* "%d.%0*d" of v / 10^places and the remainder, with one leading sign for
   a negative value. */
static void fixedpointtext(char *text, size_t size, int v, int places)
{
    long long f = 1;
    for (int i = 0; i < places; i++)
        f *= 10;
    long long magnitude = v < 0 ? -(long long)v : v;
    snprintf(text, size, "%s%lld.%0*lld", v < 0 ? "-" : "", magnitude / f, places, magnitude % f);
}

/* The closing delimiter of a delimited value that starts at start, or
   null.  Quoted text in the value is RTF-coded, and its hex escapes are
   not delimiters: an apostrophe delimiter would otherwise end the value
   inside the first \'hh (in Unicode mode every character of quoted text
   has one).  An escaped backslash is one character. */
static const char *closingdelimiter(const char *start, char delimiter)
{
    for (const char *s = start; *s; s++) {
        if (*s == delimiter)
            return s;
        if (*s == '\\' && s[1] == '\\')
            s++;
        else if (*s == '\\' && s[1] == '\'' && isxdigit((unsigned char)s[2])
                 && isxdigit((unsigned char)s[3]))
            s += 3;
    }
    return NULL;
}

/* The value text at p, allocated, without tab, line feed or carriage
   return; null after a report. */
static char *readvalue(const char *definition, const char *p, const struct definition *d)
{
    const char *start, *end;
    char number[32];
    if (*p && !isblankin(*p, blanks_white) && !d->assignment) {
        start = p + 1;
        end = closingdelimiter(start, *p);
        if (!end) {
            joberror("%s", "MACRO DEFINITION ERROR");
            return NULL;
        }
    } else {
        p = skipblanks(p, blanks_white);
        if (d->assignment) {
            if (*p != '=') {
                joberror("Missing assignment operator in Macro SET <%s>", definition);
                return NULL;
            }
            int v = calc(p + 1);
            if (d->fixedpoint)
                fixedpointtext(number, sizeof number, v, d->places);
            else
                snprintf(number, sizeof number, "%d", v);
            p = number;
        }
        start = p;
        end = p + strlen(p);
    }
    char *value = (char *)malloc((size_t)(end - start) + 1);
    if (!value) {
        joberror("%s", "Not enough heap for macros");
        return NULL;
    }
    size_t n = 0;
    for (const char *s = start; s < end; s++)
        if (*s != '\t' && *s != '\n' && *s != '\r')
            value[n++] = *s;
    value[n] = 0;
    return value;
}

/* Whether the same-item warning lets the change happen. */
static int changeallowed(const char *name)
{
    EnterCriticalSection(&macrolock);
    macronode *m = lookup(name);
    int used = m && m->usedinitem && !job.macrowarningoff;
    LeaveCriticalSection(&macrolock);
    /* The question is asked without the lock: the tcpip thread must not
       wait on a message box. */
    if (!used)
        return 1;
    macronode copy;
    memset(&copy, 0, sizeof copy);
    strcpy(copy.name, name);
    copy.usedinitem = 1;
    return !macrowarning(&copy);
}

/* Replaces the macro's value, making the macro when it is new; the value
   is taken over.  Null after a report (the value is then freed). */
static macronode *storemacro(const char *name, char *value)
{
    EnterCriticalSection(&macrolock);
    macronode *m = lookup(name);
    if (m) {
        free(m->value);
        free(m->unicodevalue);
        m->unicodevalue = NULL;
    } else {
        m = (macronode *)calloc(1, sizeof *m);
        if (!m) {
            LeaveCriticalSection(&macrolock);
            free(value);
            joberror("%s", "Not enough heap for macros");
            return NULL;
        }
        strcpy(m->name, name);
        macronode **tail = &job.macrolist;
        while (*tail)
            tail = &(*tail)->next;
        *tail = m;
    }
    m->value = value;
    LeaveCriticalSection(&macrolock);
    return m;
}

/* The value stored under the name (the value is taken over); the
   diagnostics line; the result of a definition.  0 after a report. */
static int keepmacro(const char *name, char *value, macronode **place)
{
    int length = (int)strlen(value);
    macronode *m = storemacro(name, value);
    if (!m)
        return 0;
    if (job.methodofdisplay & md_branchdiagnostics)
        diagprintf("Macro %s <%.700s>", name, value);
    if (place)
        *place = m;
    return length + (int)strlen(name) + 2;
}

int restoremacro(const char *name, const char *value)
{
    if (!changeallowed(name))
        return 0;
    char *copy = (char *)malloc(strlen(value) + 1);
    if (!copy) {
        joberror("%s", "Not enough heap for macros");
        return 0;
    }
    strcpy(copy, value);
    return keepmacro(name, copy, NULL);
}

int parsemacro(const char *definition, int command, int check, macronode **place)
{
    struct definition d;
    memset(&d, 0, sizeof d);
    const char *p = definition;
    if (command) {
        p = skipblanks(p, blanks_white);
        if (!readassignment(definition, &p, &d))
            return 0;
        p = skipblanks(p, blanks_white);
    } else if (*p) {
        p++;    /* the M */
    }
    if (!readdefinedname(definition, &p, &d))
        return 0;
    if (check && !changeallowed(d.name))
        return 0;
    char *value = readvalue(definition, p, &d);
    if (!value)
        return 0;
    return keepmacro(d.name, value, place);
}

int setmacro(const char *definition, int command, int check)
{
    return parsemacro(definition, command, check, NULL);
}

int definemacro(const char *definition, int command)
{
    return setmacro(definition, command, 1);
}

/* ---- push and pop ---- */

/* The counter's number that the text after the macro name gives; 0 when
   it is none of the five forms, -1 after a report. */
static int pushpopcounter(const char *text, char *name, int *number)
{
    char counter[PUSHCOUNTERMAX + 3];
    if (sscanf(text, "%40[^ ,] , %d", name, number) == 2
        || sscanf(text, "%40[^ ,] , c%d", name, number) == 2
        || sscanf(text, "%40[^ ,] , counter%d", name, number) == 2)
        return 1;
    if (sscanf(text, "%40[^ ,] , c.%38[^. ].", name, counter) != 2
        && sscanf(text, "%40[^ ,] , counter.%38[^. ].", name, counter) != 2)
        return 0;
    counternode *c = findnamedcounter(counter);
    if (!c)
        return -1;
    *number = c->number;
    return 1;
}

/* Takes the value's first byte as a signed number; 0 from an empty one. */
static int popbyte(macronode *m)
{
    if (!m->value || !m->value[0])
        return 0;
    int v = (signed char)m->value[0];
    memmove(m->value, m->value + 1, strlen(m->value));
    return v;
}

/* Puts the counter's low byte in front of the value; 0 when it cannot
   grow. */
static int pushbyte(macronode *m, int value)
{
    size_t len = strlen(valueof(m));
    char *grown = (char *)malloc(len + 2);
    if (!grown)
        return 0;
    grown[0] = (char)(value & 0xFF);
    memcpy(grown + 1, valueof(m), len + 1);
    free(m->value);
    m->value = grown;
    return 1;
}

void macropushpop(int pop, const char *text)
{
    const char *which = pushpopname(pop);
    char name[PUSHNAMEMAX + 1];
    int number = 0;
    int found = pushpopcounter(text, name, &number);
    if (found < 0)
        return;
    if (!found) {
        joberror("Invalid macro %s parameters <macro %s %s>", which, which, text);
        return;
    }
    for (char *s = name; *s; s++)
        *s = lower(*s);
    if (!changeallowed(name))
        return;
    EnterCriticalSection(&macrolock);
    macronode *m = lookup(name);
    if (!m) {
        LeaveCriticalSection(&macrolock);
        joberror("Undefined macro %s in macro %s operation <macro %s %s>", name, which, which,
                 text);
        return;
    }
    free(m->unicodevalue);
    m->unicodevalue = NULL;
    counternode *c = findcounter(number);
    int grown = 1;
    if (c && pop)
        c->value = popbyte(m);
    else if (c)
        grown = pushbyte(m, c->value);
    char shown[MACRONAMELEN];
    strcpy(shown, m->name);
    LeaveCriticalSection(&macrolock);
    if (!c)
        return;
    if (!grown) {
        joberror("%s", "Realloc error on macro push operation");
        return;
    }
    if (job.methodofdisplay & md_branchdiagnostics) {
        EnterCriticalSection(&macrolock);
        m = lookup(shown);
        diagprintf("Macro %s <%s>, counter %s is %d", shown, m ? valueof(m) : "", c->name,
                   c->value);
        LeaveCriticalSection(&macrolock);
    }
}

/* ---- expansion ---- */

/* One character into item_buf at its cursor, the buffer grown when the
   character and a terminator would not fit.  0 after a failure. */
static int store(char c)
{
    if (job.itemcursor - job.item_buf + 2 > job.itembufsize) {
        if (job.itembufsize >= ITEMBUFLIMIT) {
            joberror("Item longer than %d bytes after macro expansion", ITEMBUFLIMIT);
            return 0;
        }
        if (!growitembuf())
            return 0;
    }
    *job.itemcursor++ = c;
    return 1;
}

static int storetext(const char *text)
{
    for (; *text; text++)
        if (!store(*text))
            return 0;
    return 1;
}

/* A character as copied inside quotes: a brace or backslash escaped, and
   in Unicode mode with its pair. */
static int storequoted(char c)
{
    if (inquotes && (c == '{' || c == '}' || c == '\\') && !store('\\'))
        return 0;
    if (!store(c))
        return 0;
    return !(unicodemode && inquotes) || storetext(UNICODEPAIR);
}

/* Where a reference's name is read from. */
struct namesource {
    int itemtext;               /* 1 the item text, 0 a macro text */
    const char **cursor;        /* macro text */
};

/* Steps over the \'00 pair after a character of Unicode text in quotes. */
static void skippair(const struct namesource *src)
{
    if (!(unicodemode && inquotes))
        return;
    for (int i = 0; i < PAIRLEN; i++) {
        if (src->itemtext) {
            if (job.itemreadpos >= job.itemtextend)
                return;
            job.itemreadpos++;
        } else {
            if (!**src->cursor)
                return;
            (*src->cursor)++;
        }
    }
}

/* The next name character of the item text inside quotes, past its RTF
   coding.  1, 0 after a report. */
static int quotedtextchar(char *out)
{
    char *p = job.itemreadpos;
    const char *end = job.itemtextend;
    for (;;) {
        if (p >= end) {
            joberror("%s", "READ ERROR (while reading macro name)");
            return 0;
        }
        char c = *p;
        if (c == '{' || c == '}') {
            p++;
            continue;
        }
        if (c == '"') {
            joberror("%s", "End of text segment while expanding macro");
            return 0;
        }
        if (c == '\\' && p + 1 < end && isalpha((unsigned char)p[1])) {
            for (p++; p < end && isalpha((unsigned char)*p); p++)
                ;
            for (; p < end && isdigit((unsigned char)*p); p++)
                ;
            if (p < end && *p == ' ')
                p++;
            continue;
        }
        if (c == '\\' && p + 1 < end && (p[1] == '{' || p[1] == '}' || p[1] == '\\')) {
            *out = p[1];
            job.itemreadpos = p + 2;
            return 1;
        }
        *out = c;
        job.itemreadpos = p + 1;
        return 1;
    }
}

/* The next character of a reference's name, lower-cased.  1; 0 after a
   report; -1 at the end of a macro text (the reference is unfinished). */
static int namechar(const struct namesource *src, char *out)
{
    if (src->itemtext) {
        if (inquotes) {
            if (!quotedtextchar(out))
                return 0;
        } else {
            if (job.itemreadpos >= job.itemtextend) {
                joberror("%s", "READ ERROR (while expanding macro)");
                return 0;
            }
            *out = *job.itemreadpos++;
        }
    } else {
        if (!**src->cursor)
            return -1;
        *out = *(*src->cursor)++;
    }
    *out = lower(*out);
    skippair(src);
    return 1;
}

/* Reads a reference's name after its '~'.  1 read (len set), 0 after a
   report, -1 when a macro text ended inside it (len holds what was read). */
static int readname(const struct namesource *src, char *name, int *len)
{
    *len = 0;
    name[0] = 0;
    char c;
    int got = namechar(src, &c);
    if (got <= 0)
        return got;
    name[(*len)++] = c;
    if (c == '.') {
        for (;;) {
            got = namechar(src, &c);
            if (got <= 0)
                break;
            if (*len >= MACRONAMEMAX) {
                joberror("Macro name too long limit is %d", MACRONAMEMAX);
                return 0;
            }
            name[(*len)++] = c;
            if (c == '.')
                break;
        }
    }
    name[*len] = 0;
    return got;
}

/* Every character of a text with the Unicode pair after it; null when
   memory runs out. */
static char *unicodeform(const char *text)
{
    size_t len = strlen(text);
    char *u = (char *)malloc(len * (1 + PAIRLEN) + 1);
    if (!u)
        return NULL;
    char *q = u;
    for (const char *s = text; *s; s++) {
        *q++ = *s;
        memcpy(q, UNICODEPAIR, PAIRLEN);
        q += PAIRLEN;
    }
    *q = 0;
    return u;
}

/* In Unicode mode a plain value goes into a quoted text in its Unicode
   form; a value already RTF-coded goes as it is. */
static int wantsunicode(const char *value)
{
    if (!unicodemode || !(inquotes || value[0] == '"'))
        return 0;
    if (strstr(value, "\\'"))
        return 0;
    return !(value[0] && value[1] == '{' && value[2] == '\\');
}

/* Each character of the text, references included, into item_buf. */
static int expandtext(const char *text, const char *name)
{
    if (depth >= MACRODEPTHLIMIT) {
        joberror("Macro %s nested more than %d levels deep (a macro that uses itself?)", name,
                 MACRODEPTHLIMIT);
        return -1;
    }
    depth++;
    int total = 0;
    const char *cursor = text;
    while (*cursor) {
        /* Macros that use each other twice over double the text read at
           every level while what they write may stay empty: the text read,
           not only what reaches item_buf, is bounded. */
        if (++macroread > MACROREADLIMIT) {
            joberror("Macro expansion of the item reads more than %d bytes (macros that use "
                     "each other many times?)",
                     MACROREADLIMIT);
            total = -1;
            break;
        }
        char c = *cursor++;
        if (c == '"')
            inquotes = !inquotes;
        int n = expandmacro(c, 1, &cursor);
        if (n < 0) {
            total = -1;
            break;
        }
        total += n;
    }
    depth--;
    return total;
}

/* A reference that names nothing stays as written, lower-cased. */
static int keepreference(const char *name)
{
    if (!storequoted('~'))
        return -1;
    for (const char *s = name; *s; s++)
        if (!storequoted(*s))
            return -1;
    return 1;
}

static int expandreference(const struct namesource *src)
{
    skippair(src);      /* the '~' has its pair too */
    char name[MACRONAMEMAX + 1];
    int len;
    int got = readname(src, name, &len);
    if (got == 0)
        return -1;
    if (got < 0)        /* a macro text ended inside the reference */
        return keepreference(name);
    if (strcmp(name, "~") == 0) {
        if (!store('~') || (unicodemode && inquotes && !storetext(UNICODEPAIR)))
            return -1;
        return 1;
    }
    macronode *m = lookup(name);
    if (m) {
        m->usedinitem = 1;
        const char *text = valueof(m);
        if (wantsunicode(text)) {
            if (!m->unicodevalue && !(m->unicodevalue = unicodeform(text))) {
                joberror("%s", "Not enough heap for unicode macros");
                return -1;
            }
            text = m->unicodevalue;
        }
        return expandtext(text, m->name);
    }
    if (strcmp(name, "s") == 0) {
        if (!(unicodemode && inquotes))
            return expandtext(job.subjectid, name);
        char *u = unicodeform(job.subjectid);
        if (!u) {
            joberror("%s", "Not enough heap for unicode macros");
            return -1;
        }
        int n = expandtext(u, name);
        free(u);
        return n;
    }
    return keepreference(name);
}

int expandmacro(char c, int inmacro, const char **cursor)
{
    if (c == '~') {
        struct namesource src = {!inmacro, cursor};
        return expandreference(&src);
    }
    if (!inmacro) {
        if (c == '\t' || c == '\n' || c == '\r')
            return 1;
        if (c == '"')
            inquotes = !inquotes;
    }
    return store(c) ? 1 : -1;
}

macronode *findmacro(const char *name)
{
    EnterCriticalSection(&macrolock);
    macronode *m = lookup(name);
    LeaveCriticalSection(&macrolock);
    return m;
}

void emptyrectmacros(void)
{
    EnterCriticalSection(&macrolock);
    for (macronode *m = job.macrolist; m; m = m->next)
        if (strncmp(m->name, ".$", 2) == 0 && m->value) {
            m->value[0] = 0;
            free(m->unicodevalue);
            m->unicodevalue = NULL;
        }
    LeaveCriticalSection(&macrolock);
}

void startitemmacros(void)
{
    inquotes = 0;
    depth = 0;
    macroread = 0;
    EnterCriticalSection(&macrolock);
    for (macronode *m = job.macrolist; m; m = m->next)
        m->usedinitem = 0;
    LeaveCriticalSection(&macrolock);
}

void freemacros(void)
{
    EnterCriticalSection(&macrolock);
    /* Typed text entry holds four of the nodes. */
    memset(prosemacros, 0, sizeof prosemacros);
    macronode *m = job.macrolist;
    job.macrolist = NULL;
    LeaveCriticalSection(&macrolock);
    while (m) {
        macronode *next = m->next;
        free(m->value);
        free(m->unicodevalue);
        free(m);
        m = next;
    }
}
