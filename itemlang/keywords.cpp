/*
 * keywords.cpp: the item-file keyword table.
 *
 * Read-only data; checked once on the main thread at start-up.  The table
 * itself comes with the item-file reader; until then there is nothing to
 * check.
 */
#include "itemlang/keywords.h"

void checkkeywordtable(void)
{
}
