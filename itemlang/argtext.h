/*
 * argtext.h: the text of names and keyword arguments as every reader of
 * item files takes it.
 *
 * Main thread only; no state, no locks.
 */
#ifndef ITEMLANG_ARGTEXT_H
#define ITEMLANG_ARGTEXT_H

#define NARROWNAMELEN 64        /* a UTF-16 name's UTF-8 form, with terminator */

/* In place: '' becomes ", and .,  becomes ;. */
void convertescapes(char *text);

/* In Unicode mode, a name stored as UTF-16 bytes becomes UTF-8 in place
   (a quoted one keeps its quotes and loses its high bytes).  1, or 0 after
   a job error naming a name that does not fit. */
int narrowname(char *text);

/* Removes a final double quote, leading white space, then a leading double
   quote (the name is then narrowed too) and the RTF coding; in place. */
char *cleanargument(char *text);

#endif
