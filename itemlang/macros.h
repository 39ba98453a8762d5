/*
 * macros.h: item-file macros, as the job engine uses them.
 */
#ifndef ITEMLANG_MACROS_H
#define ITEMLANG_MACROS_H

#define MACRONAMELEN 44

/* One macro, linked at the end of the job's macrolist. */
struct macronode {
    macronode *next;
    char name[MACRONAMELEN];    /* lower case */
    char *value;                /* owned */
    char *unicodevalue;         /* owned, built on first need, or null */
    unsigned char usedinitem;
};

/* Defines a macro from "name value" text (command 1: a keyword argument)
   with the same-item check when check is set; 0 on failure (reported). */
int setmacro(const char *definition, int command, int check);

/* Defines a macro from "name value" text; returns the count of text read,
   0 on failure (reported). */
int definemacro(const char *definition, int command);

/* Frees every macro of the job; macrolist := null. */
void freemacros(void);

#endif
