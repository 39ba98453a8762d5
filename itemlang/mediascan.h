/*
 * mediascan.h: the reading of an item's text for its frames' media, before
 * the item is compiled, and the XY keyword's parser.
 *
 * Main thread only, between items; no locks.
 */
#ifndef ITEMLANG_MEDIASCAN_H
#define ITEMLANG_MEDIASCAN_H

/* Loads the media an item's text names, keeping what earlier items
   loaded for their MEDIALIFE; a medium that cannot be loaded moves the job
   to state 11 after its messages.  A null text frees every medium. */
void loadframemedia(const char *itemtext);

/* " %f , %f" into a screen position each: a number whose whole part is 0
   is a fraction of the screen's width (height).  1, or 0 after "Invalid
   <XY> contents <%s>". */
int parsexy(const char *text, int *x, int *y);

#endif
