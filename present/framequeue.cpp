/*
 * framequeue.cpp: the frame pool, the three element lists, the screen
 * messages of the program itself and the conversion of durations.
 *
 * Threads and guards: see framequeue.h.  freeframes, itemframes,
 * framepoolsize and poolthread belong to the main thread; displayqueue is
 * changed only under queuelock (when the lock exists: outside a run no
 * other thread walks the queue).  Elements are allocated only on the
 * thread that filled the pool, so the retrace thread never allocates.
 */
#include "present/framequeue.h"
#include "present/display.h"
#include "present/render.h"
#include "present/timingdiag.h"
#include "present/retraceclock.h"
#include "itemlang/rtfconvert.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "common/releasecom.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ESCAPEDCHAR "\\'00"     /* the high byte of a 16-bit character */
#define FONTPREFIXROOM 14       /* "\f", a font number, a blank, the terminator */

CRITICAL_SECTION queuelock;
int queuelockalive;
frameelem *freeframes;
frameelem *itemframes;
frameelem *displayqueue;
volatile LONG expectedpresents;
volatile LONG actualpresents;
int framepoolsize;
double (*frameperiodms)(void) = refreshperiodms;
int (*renderframes)(frameelem *first) = prepareframes;

/* The thread that filled the pool; 0 before the first run. */
static DWORD poolthread;

struct chainnode {
    chainnode *next;
};

/* Returns whether the lock was taken, for unlockqueue. */
static int lockqueue(void)
{
    if (!queuelockalive)
        return 0;
    EnterCriticalSection(&queuelock);
    return 1;
}

static void unlockqueue(int locked)
{
    if (locked)
        LeaveCriticalSection(&queuelock);
}

int freesyncticks(void)
{
    const videomode *mode = modeinuse();
    return mode->freesync != 0;
}

int convertduration(int inms, int value)
{
    double period = frameperiodms();
    if (period <= 0)
        return value;
    if (freesyncticks())
        return !inms && value ? (int)(value * period + 0.5) : value;
    return inms && value ? (int)((value + period / 2) / period) : value;
}

/* A new element, on the pool's own thread only: the retrace thread and
   the device threads must never reach the allocator. */
static frameelem *allocframe(void)
{
    if (poolthread && GetCurrentThreadId() != poolthread)
        return NULL;
    frameelem *e = (frameelem *)calloc(1, sizeof *e);
    if (e)
        framepoolsize++;
    return e;
}

static void initframe(frameelem *e)
{
    memset(e, 0, sizeof *e);
    e->x = -1;
    e->y = -1;
    e->writingcolor = job.defaultwritingcolor;
    e->backgroundcolor = job.defaultbackgroundcolor;
    e->fontmultipliers[0] = job.defaultfontmultipliers[0];
    e->fontmultipliers[1] = job.defaultfontmultipliers[1];
    e->bmpmultipliers[0] = job.defaultbmpmultipliers[0];
    e->bmpmultipliers[1] = job.defaultbmpmultipliers[1];
    e->stretchmode = job.defaultstretchmode;
}

frameelem *takeframe(void)
{
    int locked = lockqueue();
    releasequeue(0);
    frameelem *e = freeframes;
    if (e)
        freeframes = e->next;
    unlockqueue(locked);
    if (!e)
        e = allocframe();
    if (!e) {
        diaglog("%s", "NO QUEUE ELEMENTS AVAILABLE!!");
        return NULL;
    }
    initframe(e);
    return e;
}

void appendframe(frameelem *element, frameelem *list)
{
    if (!list)
        return;
    element->next = NULL;
    queuetail(list)->next = element;
}

frameelem *queuetail(frameelem *element)
{
    while (element && element->next)
        element = element->next;
    return element;
}

frameelem *newframe(void)
{
    frameelem *e = takeframe();
    if (!e)
        return NULL;
    if (itemframes)
        appendframe(e, itemframes);
    else
        itemframes = e;
    return e;
}

/* A sound frame's handle, and a video frame's texture entry and stream,
   belong to their medianode and stay alive for the next frame of it. */
static void releaseimages(frameelem *e)
{
    LONG flags = e->flags;
    if (flags & ff_sound)
        return;
    if (used3d) {
        if (flags & ff_digitalvideo)
            e->textures.texturelist = NULL;
        if (releasetbl(&e->textures) > 0)
            diaglog("%s", "WARNING: Textures not released, probable memory leak (you might want "
                          "to use the DirectDraw renderer)");
        return;
    }
    if ((flags & ff_digitalvideo) || !e->image)
        return;
    IUnknown *second = (IUnknown *)e->variant1.pointer;
    IUnknown *surface = (IUnknown *)e->image;
    releasecom(&second);
    releasecom(&surface);
    e->variant1.pointer = NULL;
    e->image = NULL;
}

void releasequeue(int all)
{
    frameelem **link = &displayqueue;
    while (*link) {
        frameelem *e = *link;
        if (!all && !(e->flags & ff_done)) {
            link = &e->next;
            continue;
        }
        releaseimages(e);
        if ((e->flags & ff_owntext) && e->text) {
            free(e->text);
            e->text = NULL;
        }
        free(e->sendtext);
        e->sendtext = NULL;
        *link = e->next;
        e->next = freeframes;
        freeframes = e;
    }
}

/* Escaped Unicode text: each character after a leading control word
   carries the high byte 00.  A new heap text, or null after a report. */
static char *escapeunicode(const char *text)
{
    size_t len = strlen(text);
    char *out = (char *)malloc(5 * len + 1);
    if (!out) {
        joberror("%s", "Error mallocing Unicode message");
        return NULL;
    }
    const char *c = text;
    char *o = out;
    if (*c == '\\' || *c == '{') {
        while (*c && *c != ' ')
            *o++ = *c++;
        if (*c)
            *o++ = *c++;
    }
    for (; *c; c++) {
        *o++ = *c;
        memcpy(o, ESCAPEDCHAR, 4);
        o += 4;
    }
    *o = 0;
    return out;
}

/* "\f", the feedback font's number, a blank unless the text starts a
   control word, then the text.  A new heap text, or null after a report. */
static char *fontprefixed(const char *text)
{
    size_t len = strlen(text);
    size_t size = len + FONTPREFIXROOM;
    char *out = (char *)malloc(size);
    if (!out) {
        joberror("%s", "Error mallocing font specified message");
        return NULL;
    }
    int n = snprintf(out, size, "\\f%d%s", feedbackfont, text[0] == '\\' ? "" : " ");
    if (n < 0 || (size_t)n + len >= size) {
        free(out);
        joberror("%s", "Error mallocing font specified message");
        return NULL;
    }
    memcpy(out + n, text, len + 1);
    return out;
}

/* An element that was never queued goes straight back to the pool. */
static void returnframe(frameelem *e)
{
    if ((e->flags & ff_owntext) && e->text)
        free(e->text);
    e->text = NULL;
    free(e->sendtext);
    e->sendtext = NULL;
    e->flags = 0;
    e->next = freeframes;
    freeframes = e;
}

void foreachqueuedframe(void (*fn)(volatile LONG *flags))
{
    for (frameelem *f = displayqueue; f; f = f->next)
        fn(&f->flags);
}

void queuemessage(int row, int flags, int delay, const char *text)
{
    frameelem *e = takeframe();
    if (!e)
        return;
    e->textrow = row;
    e->xorigin = 0;
    char *escaped = NULL;
    if (unicodemode && !strstr(text, "\\'")) {
        escaped = escapeunicode(text);
        if (!escaped) {
            returnframe(e);
            return;
        }
        text = escaped;
    }
    char *final = fontprefixed(text);
    free(escaped);
    if (!final) {
        returnframe(e);
        return;
    }
    e->text = final;
    e->textlength = (INT32)strlen(final);
    e->flags = flags | ff_nolatenesscheck | ff_owntext;
    if (!renderframes(e)) {
        returnframe(e);
        return;
    }
    e->duetick = (INT32)(retracecount + delay);
    e->next = NULL;
    int locked = lockqueue();
    if (displayqueue)
        appendframe(e, displayqueue);
    else
        displayqueue = e;
    unlockqueue(locked);
}

void *freechain(void *head)
{
    chainnode *n = (chainnode *)head;
    while (n) {
        chainnode *next = n->next;
        free(n);
        n = next;
    }
    return NULL;
}

/* The pool is filled here, on the thread that will compile the items, so
   that a run rarely needs to allocate and no other thread ever does. */
static void fillpool(void)
{
    poolthread = GetCurrentThreadId();
    for (int i = 0; i < FRAMEPOOLINITIAL; i++) {
        frameelem *e = allocframe();
        if (!e)
            break;
        e->next = freeframes;
        freeframes = e;
    }
}

/* Frees the elements of the three lists, nothing they point at. */
static void freelists(void)
{
    freeframes = (frameelem *)freechain(freeframes);
    itemframes = (frameelem *)freechain(itemframes);
    displayqueue = (frameelem *)freechain(displayqueue);
    framepoolsize = 0;
    poolthread = 0;
}

void resetframelists(void)
{
    /* Between runs the lists are empty; anything left is freed, not lost. */
    freelists();
    expectedpresents = 0;
    actualpresents = 0;
    bellpending = 0;
    clearsurfaces(0, 0);
    job.defaultframeduration = convertduration(job.msframeduration, job.defaultframeduration);
    job.delay = convertduration(job.msdelay, job.delay);
    fillpool();
}

void freeframelists(void)
{
    freelists();
    freetbl(&job.multiwaylist);
}
