/*
 * calc.h: the CALC expression evaluator: 32-bit integer expressions over
 * counters and a few run-time values, for BRANCHIF and CALLIF, counter and
 * macro assignments and the Abort Item expression.
 *
 * Main thread only; one evaluation at a time (static state).
 */
#ifndef ITEMLANG_CALC_H
#define ITEMLANG_CALC_H

#define CALCLISTLEN 128         /* postfix entries of one expression */
#define CALCSTACKLEN 128        /* values on the run stack */
#define CALCNESTLIMIT 128       /* expressions nested inside one another */

/* The value of an expression.  Errors go through joberror (state 11); a
   parse error, or a text with no token, returns the result word unchanged
   (the previous result, or the value of the last token read). */
int calc(const char *expression);

/* A run-time value by its keyword (lastrt, lastxt, errorrate, clockontime,
   millisectime, videotime, videomodex, videomodey, atoizilliontext,
   jobstatus; exact lower-case name); 1, or 0 for any other word. */
int calcnamedvalue(const char *word, int *value);

#endif
