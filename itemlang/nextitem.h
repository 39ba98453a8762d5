/*
 * nextitem.h: reading the next item of the item text (job state 2), the
 * branches, calls and returns between items, and the small routines the
 * item compiler shares with it.
 *
 * Main thread only, inside the job's itemreadlock (the display window's
 * rewind takes the same lock to move the read position).
 */
#ifndef ITEMLANG_NEXTITEM_H
#define ITEMLANG_NEXTITEM_H

#include "itemlang/branchstate.h"

#define ITEMCOPYLEN 520         /* the item's text as messages show it */

/* Preparation times in ms: [0] (A) is gathered here while results are
   written and media preloaded, [1] (B) by the item compiler; both are
   reported and zeroed before the next item, and zeroed by the job step
   of state 1. */
extern double preparationtimes[2];

/* The read position at the start of the item being read. */
extern char *itemstartpos;

/* The latest item read was a comment. */
extern int lastwascomment;

/* progressivex as the previous item left it (CONTINUEPROGRESSIVEX). */
extern int lastprogressivex;

/* On until the user continues a syntax check past the warning about a
   quoted text in a comment; lasts for the program's run. */
extern int commentquotewarning;

/* Built only during a syntax check: every item number read and every
   branch destination met, no duplicates.  They outlive the job so that the
   Run dialog can compare them after the check; freeitemnumbers empties
   both. */
extern itemnumbernode *defineditems;
extern itemnumbernode *branchdestinations;
void freeitemnumbers(void);

/* The handler of js_nextitem: waits for the previous item, reads the next
   one into item_buf, takes its prefix and number, evaluates the pending
   branch or call and moves the job to js_waitrequest or js_prepareitem
   (js_nextitem again while it waits, skips a comment or searches). */
void nextitem(void);

/* Enlarges item_buf, keeping the cursor's offset: by half its size (at
   least 500 bytes), so that filling it costs linear time, never beyond
   ITEMBUFLIMIT.  1, or 0 after "Error reallocing item_buf to %d bytes"
   (also when it is already at the limit). */
int growitembuf(void);

/* The expected response (er_*) of an item prefix or switch character
   ('+', '-', '^', '=', '~'); -1 for any other character. */
int expectedofprefix(int prefix);

/* Reads an optionally signed decimal number at the item_buf cursor and
   leaves the cursor on the last character consumed.  A magnitude above
   2147483647 reports "Number too large, limit is %d" and returns -1, the
   cursor unchanged. */
int readnumber(void);

/* Under BRANCHDIAGNOSTICS lists the call-stack array's active entries. */
void printcallstack(void);

/* Appends number to the list unless it is there.  1, or 0 after the job
   error "Error building item number list". */
int additemnumber(itemnumbernode **list, int number);

/* Cuts UTF-8 text in place without splitting a sequence: in byte mode at
   byte n (keeping at most n + 1 bytes), else after character n (keeping
   at most n + 2 characters). */
void truncateutf8(int bytemode, int n, char *text);

/* The RETURN keyword: pops the latest call's return position into the
   read position (nothing during a syntax check).  1, or 0 after a job
   error (underflow, return without call). */
int returnfromcall(void);

#endif
