/*
 * multiscramble.cpp: MINIMAL for now: no scrambling, the converted text is
 * run as it is.  The scrambler and its passes come with their issue.
 *
 * Main thread only; no locks.
 */
#include "itemlang/multiscramble.h"

const char *multiscramble(const char *path)
{
    return path;
}
