/*
 * datalog2d.cpp: 2D data logs, MINIMAL for now: no 2D pointer device exists
 * yet, so there is never an entry to write.  The logs and their record
 * come with the 2D input issue.
 *
 * Main thread; no state, no locks.
 */
#include "input/datalog2d.h"

void flushdatalog2d(void)
{
}
