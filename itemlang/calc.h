/*
 * calc.h: the CALC expression evaluator, as the job engine uses it.
 */
#ifndef ITEMLANG_CALC_H
#define ITEMLANG_CALC_H

/* The value of an expression; errors go through joberror (state 11). */
int calc(const char *expression);

#endif
