/*
 * macros.h: item-file macros: named pieces of item text that items define
 * (MACRODEFINITION, the M switch), counters files restore and the program
 * itself sets; references ~x and ~.name. in an item's text are replaced by
 * them, recursively, as the next-item step copies the item into item_buf.
 *
 * The list is changed by the main thread and the tcpip thread and read by
 * the display window's typed-text code: every change and every expansion
 * happens under macrolock (shell/job/job.h).
 */
#ifndef ITEMLANG_MACROS_H
#define ITEMLANG_MACROS_H

#define MACRONAMELEN 44         /* a name's field with its terminator */
#define MACRONAMEMAX 40         /* characters of a name, dots included */
#define MACRODEPTHLIMIT 64      /* macros expanded inside one another */
/* Macro text read for one item: a little more than item_buf may hold
   (16 MB), so that text which reaches item_buf meets that limit first. */
#define MACROREADLIMIT (20 * 1024 * 1024)

/* One macro, linked at the end of the job's macrolist. */
struct macronode {
    macronode *next;
    char name[MACRONAMELEN];    /* lower case: one character, or ".name." */
    char *value;                /* owned; no tab, line feed or carriage return */
    char *unicodevalue;         /* owned, built on first need, or null */
    unsigned char usedinitem;
};

/* Defines or replaces a macro.  command 1: definition is a keyword's
   argument ("name value", "name"delimited"", "SET name = expr", "FXPSET n
   name = expr"); command 0: it begins with the M switch character.  With
   check, a macro used in the current item is changed only after the
   same-item warning.  0 on failure (reported); otherwise the value's
   length plus the name's length plus 2 (for the M switch the offset of the
   closing delimiter).  The node goes to *place when place is given. */
int parsemacro(const char *definition, int command, int check, macronode **place);

/* Defines or replaces the macro of exactly that name (as a definition
   makes names) with exactly that value, as a counters file's escaped line
   gives them: the same-item check, the store and the diagnostics line of
   a definition.  0 on failure (reported), else as parsemacro. */
int restoremacro(const char *name, const char *value);

/* parsemacro without a place. */
int setmacro(const char *definition, int command, int check);

/* parsemacro with the same-item check. */
int definemacro(const char *definition, int command);

/* MACRODEFINITION's PUSH (pop 0) and POP (pop 1) of the text after the
   word: "name, counter".  Failures are reported. */
void macropushpop(int pop, const char *text);

/* "pop" or "push". */
const char *pushpopname(int pop);

/* Appends c to item_buf at its cursor, expanding a reference that begins
   with it: from the item text (inmacro 0) the name is read at
   job.itemreadpos, which moves past it; from a macro text (inmacro 1) at
   *cursor.  -1 after a failure (reported), else a positive count.  The
   caller holds macrolock. */
int expandmacro(char c, int inmacro, const char **cursor);

/* The start of an item: out of quotes, no macro used yet.  Takes
   macrolock. */
void startitemmacros(void);

/* The macro of exactly that name, or null; looked up under macrolock.
   Macros are never removed during a job, so the node stays valid. */
macronode *findmacro(const char *name);

/* Empties the value of every macro whose name begins with ".$" (the
   rectangles measured by the renderer). */
void emptyrectmacros(void);

/* Whether a change to the macro must not happen (the same-item warning). */
int macrowarning(macronode *m);

/* Frees every macro of the job; macrolist := null.  The list is taken
   off under macrolock, so a thread that looks a macro up meanwhile finds
   none. */
void freemacros(void);

#endif
