/*
 * diooutput.cpp: digital I/O output, MINIMAL for now: the DriverLINX output
 * device is never opened, so there is nothing to close.  The cards come
 * with the digital I/O issue.
 *
 * No state, no locks.
 */
#include "input/diooutput.h"

void closedriverlinxoutput(void)
{
}
