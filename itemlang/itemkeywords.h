/*
 * itemkeywords.h: the keywords of an item, as the item compiler hands
 * them on: the long forms of the switch characters, the branches, calls,
 * multiway branches and RETURN that the next-item step evaluates, the
 * counter keywords, the frame's own properties, the keywords shared with
 * the parameter line; the output-button form of OUTPUT, the multiway list
 * and the rebuilding of a frame's text by SPRINTF and APPENDCOUNTER.
 *
 * Main thread only (the item compiler).  The output-button table and the
 * 2D button rectangles are changed under buttonlock, expireifkey and
 * clockonkind by interlocked exchange.
 */
#ifndef ITEMLANG_ITEMKEYWORDS_H
#define ITEMLANG_ITEMKEYWORDS_H

struct itemstate;

/* Applies one keyword of the item being compiled: its code, argument
   (modifiable in place), leading integer and whether there was one.  The
   cursor stands on the keyword's closing '>'.  1 to go on, 0 when the
   item's compilation stops (reported, or the lexer failed). */
int itemkeyword(itemstate *state, int code, char *argument, int number, int numbervalid);

/* OUTPUT's button form: the text after the argument's first blank names a
   button, whose entry in the output-button table gets number (inverted
   under INVERTOUTPUT).  1 when stored; 0 when the argument has no blank or
   after a reported failure. */
int outputbutton(char *argument, int number);

/* Appends the cases of a MULTIWAYBRANCH or MULTIWAYCALL argument to the
   job's multiway list and sets branch type 7.  1, or 0 after a reported
   failure. */
int multiwaybranch(char *argument);

/* At a frame's end: APPENDCOUNTER appends its counter's value to the
   frame's text, else SPRINTF formats the text with its values; the new
   text replaces the old one in item_buf.  1, or 0 when the compilation
   stops (reported). */
int rebuildframetext(itemstate *state);

#endif
