/*
 * media.cpp: frame media, MINIMAL for now: nothing is loaded, so nothing is
 * freed.  The loaders come with the media issue.
 *
 * Main thread; no state, no locks.
 */
#include "present/media.h"

void loadframemedia(const char *itemtext)
{
}
