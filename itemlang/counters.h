/*
 * counters.h: what the next-item step needs of the item file's counters:
 * the pending operations that wait for an item's scored response.  The
 * counter record and makecounter / findcounter come from paramdeps.h for
 * now.
 *
 * Main thread only; no locks.
 */
#ifndef ITEMLANG_COUNTERS_H
#define ITEMLANG_COUNTERS_H

#include "itemlang/paramdeps.h"

/* Applies and clears every counter's pending operation (codes 137-142)
   with the item's signed RT. */
void applycounterops(double rt);

#endif
