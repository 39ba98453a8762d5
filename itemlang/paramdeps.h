/*
 * paramdeps.h: what the parameter line and the shared keyword handler
 * call in other parts of the item language, the presentation engine and
 * the run loop, in MINIMAL versions for now (paramdeps.cpp).  Each comes
 * with its own part later, which then replaces its minimal version here:
 * the item buffer's growth, the RTF
 * font table, the test-mode histogram, picture rectangles, the run loop's
 * display flags and the frame fields that a STAT keyword changes.
 *
 * Main thread only; no locks.
 */
#ifndef ITEMLANG_PARAMDEPS_H
#define ITEMLANG_PARAMDEPS_H

#include <windows.h>

struct frameelem;

/* The most item_buf may hold: macros that expand exponentially stop here
   rather than exhaust the memory. */
#define ITEMBUFLIMIT (16 * 1024 * 1024)

/* Enlarges item_buf, keeping the cursor's offset: by half its size (at
   least 500 bytes), so that filling it costs linear time, never beyond
   ITEMBUFLIMIT.  1, or 0 after "Error reallocing item_buf to %d bytes"
   (also when it is already at the limit). */
int growitembuf(void);

/* narrowname lives with the item compiler; included here so that the
   parameter line's callers keep finding it. */
#include "itemlang/itemcompile.h"

/* The counters live with their own module. */
#include "itemlang/counters.h"

/* The RTF font and colour tables live with the converter. */
#include "itemlang/rtfconvert.h"

/* Up to four numbers of a rectangle, missing ones -1; the count read.  A
   value whose whole part is 0 or 1 is a fraction of requestedmode's width
   (left, right) or height (top, bottom); four zeros are the whole screen. */
int parserect(const char *text, RECT *rect);

/* Run-loop flags: the chained job keeps the video mode; the display is a
   secondary monitor. */
extern int preservevm, secondarydisplay;

/* The Direct3D adapter of the chosen video driver. */
UINT videoadapter(void);

/* The frame fields a STAT keyword changes along with the default. */
void setframefontmultipliers(frameelem *frame, const float pair[2]);
void setframebmpmultipliers(frameelem *frame, const float pair[2], int stretchmode);
void setframebackgroundcolor(frameelem *frame, COLORREF color);

#endif
