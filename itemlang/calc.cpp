/*
 * calc.cpp: CALC expressions, MINIMAL for now: every expression is 0, so an
 * Abort Item expression never fires.  The evaluator comes with the CALC
 * issue.
 *
 * No state, no locks.
 */
#include "itemlang/calc.h"

int calc(const char *expression)
{
    return 0;
}
