/*
 * paramdeps.cpp: MINIMAL versions of routines that other parts own, so
 * that the parameter line and the shared keyword handler build and run
 * before those parts exist (see paramdeps.h for the list).  The STAT frame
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
    int step = job.itembufsize / 2 < 500 ? 500 : job.itembufsize / 2;
    int size = job.itembufsize >= ITEMBUFLIMIT - step ? ITEMBUFLIMIT : job.itembufsize + step;
    if (size <= job.itembufsize) {
        diaglog("Error reallocing item_buf to %d bytes", job.itembufsize + step);
        return 0;
    }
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

/* A value whose whole part is 0 or 1 is a fraction of the requested
   screen's side. */
static LONG rectvalue(float value, int side)
{
    int whole = (int)value;
    return whole == 0 || whole == 1 ? (LONG)(value * side) : whole;
}

int parserect(const char *text, RECT *rect)
{
    float v[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int n = sscanf(text, " %f , %f , %f , %f", &v[0], &v[1], &v[2], &v[3]);
    int w = job.requestedmode.width, h = job.requestedmode.height;
    rect->left = rectvalue(v[0], w);
    rect->top = rectvalue(v[1], h);
    rect->right = rectvalue(v[2], w);
    rect->bottom = rectvalue(v[3], h);
    if (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0) {
        rect->right = w;
        rect->bottom = h;
    }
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
