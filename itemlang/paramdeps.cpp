/*
 * paramdeps.cpp: MINIMAL versions of routines that other parts own, so
 * that the parameter line and the shared keyword handler build and run
 * before those parts exist (see paramdeps.h for the list).  Counters are
 * real enough for LOOKINGTIME and the voice-key monitor.  The STAT frame
 * setters are whole: they change the frame being built.
 *
 * Main thread only; no locks.
 */
#include "itemlang/paramdeps.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int preservevm, secondarydisplay;

int growitembuf(void)
{
    int size = job.itembufsize + 500;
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

counternode *makecounter(int number)
{
    for (counternode *c = job.counterlist; c; c = c->next)
        if (c->number == number)
            return c;
    counternode *c = (counternode *)buildtbl(&job.counterlist, sizeof(counternode));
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
    for (counternode *c = job.counterlist; c; c = c->next)
        if (c->number == number)
            return c;
    joberror("Use of uninitialized counter %d, <set> must be used first", number);
    return NULL;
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

int parserect(const char *text, RECT *rect)
{
    long v[4] = {-1, -1, -1, -1};
    int n = sscanf(text, " %ld , %ld , %ld , %ld", &v[0], &v[1], &v[2], &v[3]);
    rect->left = v[0];
    rect->top = v[1];
    rect->right = v[2];
    rect->bottom = v[3];
    return n < 0 ? 0 : n;
}

UINT videoadapter(void)
{
    return chosenadapter();
}

void setframefontmultipliers(frameelem *frame, const float pair[2])
{
    if (!frame)
        return;
    frame->fontmultipliers[0] = pair[0];
    frame->fontmultipliers[1] = pair[1];
}

void setframebmpmultipliers(frameelem *frame, const float pair[2], int stretchmode)
{
    if (!frame)
        return;
    frame->bmpmultipliers[0] = pair[0];
    frame->bmpmultipliers[1] = pair[1];
    frame->stretchmode = stretchmode;
}

void setframebackgroundcolor(frameelem *frame, COLORREF color)
{
    if (frame)
        frame->backgroundcolor = color;
}
