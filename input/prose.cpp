/*
 * prose.cpp: typed text entry: the key handler, the regeneration of the
 * plain texts, the display markup with its position macros, and the line
 * geometry behind Home, End, Up and Down.
 *
 * Main thread only (the display window procedure; PROSE in the item
 * compiler binds prosemacros), but for proseinsertable, a test without
 * state that the tcpip thread calls too.  The macro list may grow on the tcpip
 * thread, so walks over it and replacements of a macro's texts happen
 * under macrolock; proseediting guards against a nested key while an
 * error box pumps messages.
 */
#include "input/prose.h"
#include "itemlang/macros.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/strutil.h"

#include <windows.h>
#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

macronode *prosemacros[4];

static const char enterescape[] = "\\'0d\\'00";
static const char blankescape[] = "\\'20\\'00";

static bool righttoleft(void)
{
    return (job.flowflags & 2) != 0;
}

static bool isempty(const macronode *m)
{
    return !m || !m->value || !m->value[0];
}

static double valueof(const macronode *m)
{
    return strtod(m->value, NULL);
}

/* ---- escaped texts ---- */

static bool isescape(const char *text)
{
    return text[0] == '\\' && text[1] == '\'' && hexdigit(text[2]) >= 0 && hexdigit(text[3]) >= 0
           && text[4] == '\\' && text[5] == '\'' && hexdigit(text[6]) >= 0
           && hexdigit(text[7]) >= 0;
}

static bool isenter(const char *text)
{
    return strncmp(text, enterescape, PROSEESCAPELEN) == 0;
}

bool isprosebreak(const char *text)
{
    return isenter(text) || strncmp(text, blankescape, PROSEESCAPELEN) == 0;
}

/* The escaped text of the before or after macro; "" when absent or not a
   whole number of escapes (a value the item file set some other way). */
static const char *escapesof(const macronode *macro)
{
    const char *text = macro->unicodevalue;
    if (!text)
        return "";
    size_t len = strlen(text);
    if (len % PROSEESCAPELEN)
        return "";
    for (size_t i = 0; i < len; i += PROSEESCAPELEN)
        if (!isescape(text + i))
            return "";
    return text;
}

static const char *escapedtext(int which)
{
    return escapesof(prosemacros[which]);
}

/* Replaces a macro text; the old one is freed once no reader can see it. */
static void settext(char **slot, char *text)
{
    EnterCriticalSection(&macrolock);
    char *old = *slot;
    *slot = text;
    LeaveCriticalSection(&macrolock);
    free(old);
}

/* head bytes of one text and tail bytes of another joined into a new text;
   null when memory runs out. */
static char *jointexts(const char *first, size_t firstlen, const char *second, size_t secondlen)
{
    char *text = (char *)malloc(firstlen + secondlen + 1);
    if (!text)
        return NULL;
    memcpy(text, first, firstlen);
    memcpy(text + firstlen, second, secondlen);
    text[firstlen + secondlen] = 0;
    return text;
}

/* Both halves take their new texts, or, when either could not be made,
   neither does; 0 then. */
static int settexts(char *newbefore, char *newafter)
{
    if (!newbefore || !newafter) {
        free(newbefore);
        free(newafter);
        return 0;
    }
    settext(&prosemacros[pm_before]->unicodevalue, newbefore);
    settext(&prosemacros[pm_after]->unicodevalue, newafter);
    return 1;
}

/* The last n bytes of the before text go to the front of the after text;
   0 when memory runs out (nothing changed). */
static int movetoafter(size_t n)
{
    const char *before = escapedtext(pm_before), *after = escapedtext(pm_after);
    size_t blen = strlen(before);
    n -= n % PROSEESCAPELEN;
    if (n > blen)
        n = blen;
    if (n == 0)
        return 1;
    char *newbefore = jointexts(before, blen - n, "", 0);
    char *newafter = jointexts(before + blen - n, n, after, strlen(after));
    return settexts(newbefore, newafter);
}

/* The first n bytes of the after text go to the end of the before text. */
static int movetobefore(size_t n)
{
    const char *before = escapedtext(pm_before), *after = escapedtext(pm_after);
    size_t alen = strlen(after);
    n -= n % PROSEESCAPELEN;
    if (n > alen)
        n = alen;
    if (n == 0)
        return 1;
    char *newbefore = jointexts(before, strlen(before), after, n);
    char *newafter = jointexts(after + n, alen - n, "", 0);
    return settexts(newbefore, newafter);
}

static int appendescape(unsigned short c)
{
    char escape[PROSEESCAPELEN + 1];
    snprintf(escape, sizeof escape, "\\'%02x\\'%02x", c & 0xFF, c >> 8);
    const char *before = escapedtext(pm_before);
    char *text = jointexts(before, strlen(before), escape, PROSEESCAPELEN);
    if (!text)
        return 0;
    settext(&prosemacros[pm_before]->unicodevalue, text);
    return 1;
}

/* Where word k of an escaped text starts: after its k-th break (the end
   of the text when it has fewer). */
static size_t wordstart(const char *text, int k)
{
    size_t len = strlen(text), offset = 0;
    for (int breaks = 0; breaks < k && offset < len; offset += PROSEESCAPELEN)
        if (isprosebreak(text + offset))
            breaks++;
    return offset < len ? offset : len;
}

/* Escapes of the word that starts at offset, its break included. */
static int wordescapes(const char *text, size_t offset)
{
    size_t len = strlen(text);
    int m = 0;
    while (offset < len) {
        m++;
        if (isprosebreak(text + offset))
            break;
        offset += PROSEESCAPELEN;
    }
    return m;
}

/* ---- position macros ---- */

/* The word number and letter of a position macro of the prefix (".$a" or
   ".$b"), or -1 for any other macro. */
static int positionword(const macronode *m, const char *prefix, char *letter)
{
    if (strncmp(m->name, prefix, 3) != 0 || !isdigit((unsigned char)m->name[3]))
        return -1;
    const char *p = m->name + 3;
    int k = 0;
    while (isdigit((unsigned char)*p)) {
        if (k > INT_MAX / 10 - 1)
            return -1;
        k = k * 10 + (*p++ - '0');
    }
    if (!p[0] || p[1] != '.' || p[2])
        return -1;
    *letter = p[0];
    return k;
}

static int wordnumber(const macronode *m)
{
    return atoi(m->name + 3);
}

static macronode *rectmacro(const char *prefix, int k, char letter)
{
    char name[MACRONAMELEN];
    snprintf(name, sizeof name, "%s%d%c.", prefix, k, letter);
    return findmacro(name);
}

/* The next bottom-edge macro of the prefix after m (from the list's head
   when m is null) with a value; the caller holds macrolock. */
static macronode *nextbottom(macronode *m, const char *prefix, int *k)
{
    for (m = m ? m->next : job.macrolist; m; m = m->next) {
        char letter;
        int word = positionword(m, prefix, &letter);
        if (word >= 0 && letter == 'b' && !isempty(m)) {
            *k = word;
            return m;
        }
    }
    return NULL;
}

macronode *prosewordatx(double x, const char *prefix, double y, macronode **right)
{
    int k;
    macronode *found = NULL;
    EnterCriticalSection(&macrolock);
    for (macronode *b = nextbottom(NULL, prefix, &k); b && !found; b = nextbottom(b, prefix, &k)) {
        if (valueof(b) != y)
            continue;
        macronode *l = rectmacro(prefix, k, 'l');
        if (isempty(l) || x < valueof(l))
            continue;
        macronode *r = rectmacro(prefix, k, 'r');
        if (!isempty(r) && valueof(r) >= x) {
            *right = r;
            found = l;
        }
    }
    LeaveCriticalSection(&macrolock);
    if (!found)
        diaglog("gaa, didn't find word bisected by %f on %f", x, y);
    return found;
}

macronode *proseendword(bool first, const char *prefix, double y)
{
    /* The first word's leading edge: its left, or its right when the text
       flows right to left; the last word's trailing edge likewise. */
    char edge = first != righttoleft() ? 'l' : 'r';
    const char *edgename = edge == 'l' ? "left" : "right";
    const char *which = first ? "first" : "last";
    macronode *found = NULL, *missing = NULL;
    double best = edge == 'l' ? 1.0 : 0.0;
    int k;
    EnterCriticalSection(&macrolock);
    for (macronode *b = nextbottom(NULL, prefix, &k); b; b = nextbottom(b, prefix, &k)) {
        if (valueof(b) != y)
            continue;
        macronode *e = rectmacro(prefix, k, edge);
        if (isempty(e)) {
            missing = b;
            break;
        }
        double v = valueof(e);
        if (!found || (edge == 'l' ? v < best : v > best)) {
            best = v;
            found = e;
        }
    }
    LeaveCriticalSection(&macrolock);
    if (missing) {
        diaglog("gaa, didn't find %s value for %s word", edgename, which);
        return NULL;
    }
    if (!found)
        diaglog("gaa, didn't find %s word on %f", which, y);
    return found;
}

/* The bottom of a line among the words of the prefix: the smallest
   bottom greater than limit (below), or the largest smaller than it
   (above).  Empty frames (top equal to bottom) are passed over in a first
   pass and counted in a second when the first finds nothing; *firstpass
   says which found it.  False when there is none. */
static bool findline(const char *prefix, double limit, bool below, double *bottom,
                     bool *firstpass)
{
    for (int pass = 0; pass < 2; pass++) {
        bool found = false;
        double best = 0.0;
        int k;
        EnterCriticalSection(&macrolock);
        for (macronode *b = nextbottom(NULL, prefix, &k); b; b = nextbottom(b, prefix, &k)) {
            double v = valueof(b);
            if (below ? v <= limit : v >= limit)
                continue;
            if (pass == 0) {
                macronode *t = rectmacro(prefix, k, 't');
                if (isempty(t))
                    diaglog("gaa, didn't find top of %s", b->name);
                else if (valueof(t) == v)
                    continue;
            }
            if (!found || (below ? v < best : v > best)) {
                best = v;
                found = true;
            }
        }
        LeaveCriticalSection(&macrolock);
        if (found) {
            *bottom = best;
            *firstpass = pass == 0;
            return true;
        }
    }
    return false;
}

/* The bottom of the line below the cursor among the after words. */
static bool nextlinebelow(double *bottom)
{
    macronode *cursor = findmacro(".$cb.");
    bool firstpass;
    return !isempty(cursor) && findline(".$a", valueof(cursor), true, bottom, &firstpass);
}

/* Whether any after word lies below the line at bottom y. */
static bool linefollows(double y)
{
    bool found = false;
    int k;
    EnterCriticalSection(&macrolock);
    for (macronode *b = nextbottom(NULL, ".$a", &k); b && !found; b = nextbottom(b, ".$a", &k))
        found = valueof(b) > y;
    LeaveCriticalSection(&macrolock);
    return found;
}

/* The line above the cursor among the before words: the largest bottom
   clearly above the cursor's line (more than half the cursor's height
   above its bottom). */
static bool lineabove(double cursorbottom, double cursorheight, double *bottom, bool *firstpass)
{
    return findline(".$b", cursorbottom - cursorheight / 2, false, bottom, firstpass);
}

/* The cursor's x: its right edge, or its left edge right to left. */
static bool cursorx(double *x)
{
    macronode *m = findmacro(righttoleft() ? ".$cl." : ".$cr.");
    if (isempty(m))
        return false;
    *x = valueof(m);
    return true;
}

/* The escape of the word at [left, right] that x falls on: m x f
   truncated, one fewer at the word's very end so that the cursor stays
   before the break. */
static int escapeatx(double x, double left, double right, int m)
{
    double f = right > left ? (x - left) / (right - left) : 0.0;
    if (righttoleft())
        f = 1.0 - f;
    int k = (int)(m * f);
    if (f > 0.998 && k > 0)
        k--;
    return k;
}

size_t proselinestart(void)
{
    macronode *cursor = findmacro(".$cb.");
    if (isempty(cursor))
        return 0;
    macronode *first = proseendword(true, ".$b", valueof(cursor));
    if (!first)
        return 0;
    const char *before = escapedtext(pm_before);
    return strlen(before) - wordstart(before, wordnumber(first));
}

size_t proselineend(void)
{
    const char *after = escapedtext(pm_after);
    size_t len = strlen(after);
    double next;
    if (!nextlinebelow(&next))
        return len;
    macronode *first = proseendword(true, ".$a", next);
    if (!first)
        return 0;
    int k = wordnumber(first);
    if (k == 0)
        return 0;
    int blanks = 0;
    for (size_t offset = 0; offset < len; offset += PROSEESCAPELEN) {
        if (isenter(after + offset))
            return offset;
        if (isprosebreak(after + offset) && ++blanks == k)
            return offset;
    }
    return len;
}

/* The offset of the second Enter escape of the text, or its length. */
static size_t secondenter(const char *text)
{
    size_t len = strlen(text);
    int enters = 0;
    for (size_t offset = 0; offset < len; offset += PROSEESCAPELEN)
        if (isenter(text + offset) && ++enters == 2)
            return offset;
    return len;
}

size_t prosedown(void)
{
    double next, x;
    if (!nextlinebelow(&next))
        return 0;
    macronode *last = proseendword(false, ".$a", next);
    if (!last || !cursorx(&x))
        return 0;
    const char *after = escapedtext(pm_after);
    size_t len = strlen(after);
    double edge = valueof(last);
    if (righttoleft() ? x < edge : x > edge) {
        /* Beyond the next line's end: to that end. */
        if (!linefollows(next))
            return secondenter(after);
        int k = wordnumber(last), breaks = 0, enters = 0;
        for (size_t offset = 0; offset < len; offset += PROSEESCAPELEN) {
            if (isenter(after + offset) && ++enters == 2)
                return offset;
            if (isprosebreak(after + offset) && breaks++ == k)
                return offset;
        }
        return len;
    }
    macronode *right;
    macronode *left = prosewordatx(x, ".$a", next, &right);
    if (!left)
        return 0;
    size_t start = wordstart(after, wordnumber(left));
    size_t enter = secondenter(after);
    if (enter < start)
        return enter;
    int k = escapeatx(x, valueof(left), valueof(right), wordescapes(after, start));
    return start + (size_t)k * PROSEESCAPELEN;
}

size_t proseup(void)
{
    macronode *first = findmacro(".$b0b."), *cb = findmacro(".$cb."), *ct = findmacro(".$ct.");
    if (isempty(first) || isempty(cb) || isempty(ct) || strcmp(cb->value, first->value) == 0)
        return 0;
    double bottom = valueof(cb), target, x;
    bool firstpass;
    if (!lineabove(bottom, bottom - valueof(ct), &target, &firstpass))
        return 0;
    macronode *last = proseendword(false, ".$b", target);
    if (!last || !cursorx(&x))
        return 0;
    const char *before = escapedtext(pm_before);
    size_t len = strlen(before);
    double edge = valueof(last);
    if (firstpass && (righttoleft() ? x < edge : x > edge)) {
        /* Beyond the line's end: before the break that ends it. */
        macronode *start = proseendword(true, ".$b", bottom);
        int k = wordnumber(start ? start : last);
        size_t at = wordstart(before, k);
        return len - (k > 0 && at >= PROSEESCAPELEN ? at - PROSEESCAPELEN : at);
    }
    macronode *left = last, *right = last;
    if (firstpass && (left = prosewordatx(x, ".$b", target, &right)) == NULL)
        return 0;
    size_t start = wordstart(before, wordnumber(left));
    int k = firstpass ? escapeatx(x, valueof(left), valueof(right), wordescapes(before, start)) : 0;
    size_t p = start + (size_t)k * PROSEESCAPELEN;
    /* An empty line between the two: the cursor goes between its Enters. */
    for (size_t offset = len; offset >= p + 2 * PROSEESCAPELEN; offset -= PROSEESCAPELEN) {
        size_t pair = offset - 2 * PROSEESCAPELEN;
        if (isenter(before + pair) && isenter(before + pair + PROSEESCAPELEN))
            return len - (pair + PROSEESCAPELEN);
    }
    return len - p;
}

/* ---- the key handler ---- */

bool proseinsertable(unsigned short c)
{
    if (c < 0x80 && strchr("\";~\\{}<>", (char)c))
        return false;
    return iswctype(c, _ALPHA | _DIGIT | _PUNCT | _BLANK) || c == '\r' || c >= 0x80;
}

static void prosehome(void)
{
    size_t n = proselinestart();
    if (n >= 1 && !movetoafter(n))
        joberror("%s", "Error reallocating home prose macro body");
}

static void proseend(void)
{
    size_t n = proselineend();
    if (n >= 1 && !movetobefore(n))
        joberror("%s", "Error reallocating end prose macro body");
}

static void prosecharleft(void)
{
    if (!movetoafter(PROSEESCAPELEN))
        joberror("%s", "Error reallocating home left macro body");
}

static void prosecharright(void)
{
    if (!movetobefore(PROSEESCAPELEN))
        joberror("%s", "Error reallocating right prose macro body");
}

/* Removes the escape at offset from a text of len bytes (nothing when it
   is empty); 0 when memory runs out. */
static int dropescape(int which, size_t offset, size_t len)
{
    if (len < PROSEESCAPELEN)
        return 1;
    const char *text = escapedtext(which);
    char *shorter = jointexts(text, offset, text + offset + PROSEESCAPELEN,
                              len - offset - PROSEESCAPELEN);
    if (!shorter)
        return 0;
    settext(&prosemacros[which]->unicodevalue, shorter);
    return 1;
}

/* One editing key; 0 when a text could not be reallocated (reported). */
static int editprose(unsigned keycode)
{
    const char *before = escapedtext(pm_before), *after = escapedtext(pm_after);
    size_t blen = strlen(before), alen = strlen(after);
    int done = 1;
    switch (keycode) {
    case VK_BACK:
        done = dropescape(pm_before, blen - PROSEESCAPELEN, blen);
        break;
    case VK_DELETE:
        done = dropescape(pm_after, 0, alen);
        break;
    case VK_LEFT:
        righttoleft() ? prosecharright() : prosecharleft();
        break;
    case VK_RIGHT:
        righttoleft() ? prosecharleft() : prosecharright();
        break;
    case VK_HOME:
        prosehome();
        break;
    case VK_END:
        proseend();
        break;
    case VK_PRIOR:
        done = movetoafter(blen);
        break;
    case VK_NEXT:
        done = movetobefore(alen);
        break;
    case VK_UP:
        done = movetoafter(proseup());
        break;
    case VK_DOWN:
        done = movetobefore(prosedown());
        break;
    }
    if (!done)
        joberror("%s", "Error reallocating prose macro body");
    return done;
}

/* The display form of one text into a display macro's value or Unicode
   value. */
static int buildinto(const char *source, char **display, char tag)
{
    char *text = NULL;
    if (!buildprosemarkup(source, &text, tag))
        return 0;
    settext(display, text);
    return 1;
}

static int rebuildprose(void)
{
    macronode *before = prosemacros[pm_before], *after = prosemacros[pm_after];
    if (!regenerateprose(before) || !regenerateprose(after))
        return 0;
    if (!buildinto(before->value, &prosemacros[pm_displaybefore]->value, 'b')
        || !buildinto(after->value, &prosemacros[pm_displayafter]->value, 'a'))
        return 0;
    if (unicodemode) {
        if (!buildinto(escapedtext(pm_before), &prosemacros[pm_displaybefore]->unicodevalue, 'b')
            || !buildinto(escapedtext(pm_after), &prosemacros[pm_displayafter]->unicodevalue,
                          'a'))
            return 0;
    } else {
        settext(&prosemacros[pm_displaybefore]->unicodevalue, NULL);
        settext(&prosemacros[pm_displayafter]->unicodevalue, NULL);
    }
    if (job.methodofdisplay & md_branchdiagnostics)
        for (int i = 0; i < 4; i++)
            diagprintf("Macro %s <%.700s>", prosemacros[i]->name, nullstr(prosemacros[i]->value));
    return 1;
}

void prosekey(unsigned short character, unsigned keycode)
{
    if (job.proseactive == 0 || !prosemacros[pm_before])
        return;
    if (character && proseinsertable(character)) {
        if (!appendescape(character)) {
            joberror("%s", "Error reallocating prose macro body");
            return;
        }
    } else {
        if (job.proseactive != 1 || job.proseediting)
            return;
        job.proseediting = 1;
        int done = editprose(keycode);
        job.proseediting = 0;
        if (!done)
            return;
    }
    if (!rebuildprose())
        return;
    if (InterlockedCompareExchange(&job.jobstatus, js_responsedone, js_awaitresponse)
        != js_awaitresponse)
        job.proseactive++;
}

/* ---- regeneration and markup ---- */

int regenerateprose(macronode *macro)
{
    const char *text = escapesof(macro);
    size_t n = strlen(text) / PROSEESCAPELEN;
    if (n == 0) {
        if (macro->value)
            macro->value[0] = 0;
        return 1;
    }
    WCHAR *wide = n < INT_MAX ? (WCHAR *)malloc(n * sizeof(WCHAR)) : NULL;
    if (!wide) {
        joberror("%s", "Error reallocating regenerated prose macro body");
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        const char *e = text + i * PROSEESCAPELEN;
        wide[i] = (WCHAR)((hexdigit(e[2]) << 4 | hexdigit(e[3]))
                          | (hexdigit(e[6]) << 4 | hexdigit(e[7])) << 8);
    }
    UINT codepage = job.proseutf8 ? CP_UTF8 : CP_ACP;
    int size = WideCharToMultiByte(codepage, 0, wide, (int)n, NULL, 0, NULL, NULL);
    if (size <= 0) {
        joberror("Wide character regenerated prose handler query failure %lu", GetLastError());
        free(wide);
        return 0;
    }
    char *value = (char *)malloc((size_t)size + 1);
    if (!value) {
        free(wide);
        joberror("%s", "Error reallocating regenerated prose macro body");
        return 0;
    }
    if (WideCharToMultiByte(codepage, 0, wide, (int)n, value, size, NULL, NULL) != size) {
        joberror("Wide character regenerated prose handler failure %lu", GetLastError());
        free(wide);
        free(value);
        return 0;
    }
    free(wide);
    value[size] = 0;
    settext(&macro->value, value);
    return 1;
}

/* A text that grows as the markup is written; failed after a failed
   reallocation, when nothing more is added. */
struct markup {
    char *text;
    size_t len, capacity;
    bool failed;
};

static void add(markup *m, const char *text, size_t n)
{
    if (m->failed)
        return;
    if (m->len + n + 1 > m->capacity) {
        size_t capacity = (m->len + n + 1) * 2;
        char *grown = (char *)realloc(m->text, capacity);
        if (!grown) {
            m->failed = true;
            return;
        }
        m->text = grown;
        m->capacity = capacity;
    }
    memcpy(m->text + m->len, text, n);
    m->len += n;
    m->text[m->len] = 0;
}

static void addtext(markup *m, const char *text)
{
    add(m, text, strlen(text));
}

static void addformat(markup *m, const char *fmt, ...) PRINTFLIKE(2, 3);
static void addformat(markup *m, const char *fmt, ...)
{
    char piece[64];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(piece, sizeof piece, fmt, args);
    va_end(args);
    if (n < 0 || (size_t)n >= sizeof piece)
        m->failed = true;
    else
        add(m, piece, (size_t)n);
}

static void addnames(markup *m, char tag, int k)
{
    for (int i = 0; i < 4; i++)
        addformat(m, "%s.$%c%d%c.", i ? ", " : " ", tag, k, "ltrb"[i]);
}

/* Ends word k's frame with its STORECOORDS and opens the next frame. */
static void closeword(markup *m, char tag, int k, bool newline)
{
    addtext(m, "\" <sc");
    addnames(m, tag, k);
    addtext(m, newline ? "> <inst nl>, \"" : ">, \"");
    if (righttoleft())
        addtext(m, "\\rtlch ");
}

/* Breaks of a plain or escaped text: blanks and Enters, plain or escaped. */
static int countbreaks(const char *text)
{
    int breaks = 0;
    while (*text) {
        if (isescape(text)) {
            breaks += isprosebreak(text);
            text += PROSEESCAPELEN;
        } else
            breaks += *text == ' ' || *text == '\r', text++;
    }
    return breaks;
}

int buildprosemarkup(const char *source, char **display, char tag)
{
    bool present = source && *source;
    const char *s = present ? source : "";
    markup m = {NULL, 0, 0, false};
    if (tag == 'a' && present)
        addtext(&m, "\"\" <inst nowrap>,  <inst nowrap> ");
    else
        addtext(&m, "\"\", ");
    int words = countbreaks(s) + 1;
    for (int k = 0; k < words; k++)
        for (int i = 0; i < 4; i++)
            addformat(&m, "m.$%c%d%c.++ ", tag, k, "ltrb"[i]);
    addtext(&m, "\"");
    if (righttoleft())
        addtext(&m, "\\rtlch ");
    int k = 0;
    while (*s) {
        if (isescape(s)) {
            if (isenter(s))
                closeword(&m, tag, k++, true);
            else {
                add(&m, s, PROSEESCAPELEN);
                if (isprosebreak(s))
                    closeword(&m, tag, k++, false);
            }
            s += PROSEESCAPELEN;
        } else if (*s == '\r') {
            closeword(&m, tag, k++, true);
            s++;
        } else {
            add(&m, s, 1);
            if (*s++ == ' ')
                closeword(&m, tag, k++, false);
        }
    }
    addtext(&m, "\" <sc");
    addnames(&m, tag, k);
    addtext(&m, ">");
    if (m.failed) {
        free(m.text);
        joberror("%s", "Error reallocating markedup prose macro body");
        return 0;
    }
    if (tag == 'b' && present)
        job.prosemarked = 1;
    free(*display);
    *display = m.text;
    return 1;
}
