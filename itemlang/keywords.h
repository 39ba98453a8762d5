/*
 * keywords.h: the item-file keyword table.
 */
#ifndef ITEMLANG_KEYWORDS_H
#define ITEMLANG_KEYWORDS_H

/* Checks the table's order at start-up; says so when it is wrong. */
void checkkeywordtable(void);

#endif
