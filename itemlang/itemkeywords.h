/*
 * itemkeywords.h: the keywords of an item, as the item compiler hands
 * them on.
 *
 * Main thread only (the item compiler).
 */
#ifndef ITEMLANG_ITEMKEYWORDS_H
#define ITEMLANG_ITEMKEYWORDS_H

struct itemstate;

/* Applies one keyword of the item being compiled: its code, argument
   (modifiable in place), leading integer and whether there was one.  The
   cursor stands on the keyword's closing '>'.  1 to go on, 0 when the
   item's compilation stops (reported, or the lexer failed). */
int itemkeyword(itemstate *state, int code, char *argument, int number, int numbervalid);

#endif
