/*
 * macros.h: item-file macros, as the job engine uses them.
 */
#ifndef ITEMLANG_MACROS_H
#define ITEMLANG_MACROS_H

/* Defines a macro from "name value" text; returns the count of text read,
   0 on failure (reported). */
int definemacro(const char *definition, int command);

/* Frees every macro of the job; macrolist := null. */
void freemacros(void);

#endif
