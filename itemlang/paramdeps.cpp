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

/* A value whose whole part is 0 or 1 is a fraction of the screen size. */
static LONG rectvalue(float value, INT32 size)
{
    LONG whole = (LONG)value;
    if (whole == 0 || whole == 1)
        return (LONG)(value * (float)size);
    return whole;
}

int parserect(const char *text, RECT *rect)
{
    float v[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int n = sscanf(text, " %f , %f , %f , %f", &v[0], &v[1], &v[2], &v[3]);
    INT32 width = job.requestedmode.width, height = job.requestedmode.height;
    if (n == 4 && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
        SetRect(rect, 0, 0, width, height);
        return n;
    }
    rect->left = rectvalue(v[0], width);
    rect->top = rectvalue(v[1], height);
    rect->right = rectvalue(v[2], width);
    rect->bottom = rectvalue(v[3], height);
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
