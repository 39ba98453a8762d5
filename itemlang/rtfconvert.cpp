/*
 * rtfconvert.cpp: the RTF converter, MINIMAL for now: only its Unicode
 * flag exists.  The conversion comes with the RTF issue.
 *
 * Main thread only; no locks.
 */
#include "itemlang/rtfconvert.h"

int rtfhasunicode;
