/*
 * prose.h: typed text entry.  The subject types and edits free text in the
 * display window while an item waits; the text lives in the four macros
 * PROSE names: before the cursor, after it, and their two display forms.
 * The before and after texts are kept as escaped 16-bit characters
 * ("\'lo\'hi", 8 bytes each) in the macros' Unicode values and, after each
 * key, as plain text (ANSI, or UTF-8 with the utf8 option) in their
 * values.  The display forms are item text: one text frame per word, each
 * with STORECOORDS naming the word's position macros (".$b3l." and so
 * on), which the renderer fills with the word's rectangle as screen
 * fractions; Home, End, Up and Down read those rectangles to find lines.
 *
 * Main thread only (the display window procedure and the item compiler).
 * The macros are written only on the main thread; their values are
 * replaced under macrolock so that an expansion on another thread never
 * sees a freed text.
 */
#ifndef INPUT_PROSE_H
#define INPUT_PROSE_H

#include <stddef.h>

struct macronode;

#define PROSEESCAPELEN 8        /* "\'61\'00" */

enum { pm_before, pm_after, pm_displaybefore, pm_displayafter };

/* Bound by PROSE: before, after, display before, display after. */
extern macronode *prosemacros[4];

/* A key from the display window: a character (key code 0) or a key press
   (character 0).  Inserts or edits, rebuilds the four macros and ends the
   item's wait. */
void prosekey(unsigned short character, unsigned keycode);

/* The escapes of the macro's Unicode value decoded into its value; 1, or
   0 after joberror. */
int regenerateprose(macronode *macro);

/* Rewrites source (plain text or escapes, null for none) as item text into
   *display (malloc'd, replaced); tag 'b' or 'a' names the position macros.
   1, or 0 after joberror. */
int buildprosemarkup(const char *source, char **display, char tag);

/* Whether a character may enter the text: letters, digits, punctuation,
   blanks, carriage return and everything from 0x80 on, but none of the
   characters that would end or open something in item text (the double
   quote, ";", "~", backslash, braces, angle brackets).  Also the filter of
   other outside text that becomes item text (the tcpip device's replies).
   Any thread. */
bool proseinsertable(unsigned short c);

/* Whether a blank or Enter escape starts at text. */
bool isprosebreak(const char *text);

/* The geometry behind Home, End, Up and Down: byte counts to move across
   the cursor, 0 when nothing is found (after a diagnostics line). */
size_t proselinestart(void);
size_t proselineend(void);
size_t proseup(void);
size_t prosedown(void);

/* The word of the line at bottom y (prefix ".$a" or ".$b") that spans x:
   its left-edge macro, and its right-edge macro in *right; null when none. */
macronode *prosewordatx(double x, const char *prefix, double y, macronode **right);

/* The edge macro of the first (left edge) or last (right edge) word of the
   line at bottom y; right to left the edges swap.  Null when none. */
macronode *proseendword(bool first, const char *prefix, double y);

#endif
