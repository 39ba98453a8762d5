/*
 * paramkeyword.h: the keywords that may stand both in the parameter line
 * and in items, and the small parsers they share with the item compiler:
 * feedback texts, multipliers, stretch modes, rectangles, colours, the
 * default font and the SAFEMODE text.
 *
 * Main thread only (the parameter line and the item compiler).  What the
 * input threads read (the signal lists, abortitemkey, testmode) is changed
 * under buttonlock or by interlocked exchange; see paramkeyword.cpp.
 */
#ifndef ITEMLANG_PARAMKEYWORD_H
#define ITEMLANG_PARAMKEYWORD_H

#include <windows.h>

struct frameelem;

#define FEEDBACKLIMIT 520       /* copied characters that fail a feedback text */
#define NOCOLOR ((COLORREF)-1)  /* parsergb: fewer than three numbers */

/* Applies one keyword with its argument (modifiable in place), the
   argument's leading integer and whether there was one; frame is the frame
   being built, null in the parameter line.  1 when applied or not a keyword
   handled here, 0 after a reported failure. */
int paramkeyword(int code, char *argument, int number, int numbervalid, frameelem *frame);

/* Reads a feedback text into dest (one of the job's three texts), or, with
   a null dest, into the text that the first character names (C, W, T).
   Returns where reading stopped, or null after a job error. */
const char *parsefeedback(char *dest, const char *text);

/* " %f , %f": one number m gives {0, m}, two give {x, y}; 1, or 0 after
   "Missing or invalid font multipliers <%s>". */
int parsefontmultipliers(const char *argument, float *first, float *second);

/* Up to four numbers of a rectangle, missing ones -1; the count read.  A
   value whose whole part is 0 or 1 is a fraction of requestedmode's width
   (left, right) or height (top, bottom); four zeros are the whole screen. */
int parserect(const char *text, RECT *rect);

/* Upper-cases argument in place; the first StretchBlt mode named in it
   (HALFTONE, COLORONCOLOR, BLACKONWHITE, WHITEONBLACK) goes into *mode. */
void parsestretchmode(char *argument, int *mode);

/* " %d , %d , %d" as red, green, blue (low bytes); NOCOLOR otherwise. */
COLORREF parsergb(const char *argument);

/* A decimal RRRGGGBBB colour as a COLORREF. */
COLORREF rgbdecimal(int value);

/* Chooses the default (and feedback) font by face name; 1, or 0 after
   listing the available faces. */
int setdefaultfont(char *argument);

/* The 1-based numbers of the job's SAFEMODE bits, "1 and 3"; a new heap
   text, or null when no bit is set or memory runs out. */
char *safemodetext(void);

/* Title of the current test mode's histogram. */
extern const char *testmodetitle;

#endif
