/*
 * tables.h: the singly linked tables that hold Vorn's dynamic records.
 *
 * Owns no data of its own: a table belongs to whoever holds its head
 * pointer, and its elements are heap blocks the table owns.  Any thread may
 * append to a table (buildtbl links with one compare-and-exchange, so
 * concurrent appenders and walkers are safe without a lock); freetbl and
 * releasetbl must run only when no other thread walks the table.
 * No locks.
 */
#ifndef COMMON_TABLES_H
#define COMMON_TABLES_H

#include <stddef.h>

/* The first word of every table element.  The rest of an element is laid
   out by the table's owner and is all zero when buildtbl makes it. */
struct tblnode {
    tblnode *next;
};

/* Appends a zero-filled element of size bytes to the table whose head
   pointer is at head (null head pointer = empty table) and returns it.
   On allocation failure writes a debugger line (the utilities' build: an
   "Error" box) and returns null; the table is left unchanged.  Sizes below sizeof(tblnode) get sizeof(tblnode). */
void *buildtbl(void *head, size_t size);

/* Frees every element of the table at head and sets the head pointer to
   null.  Returns null, so a caller can store the result in its own
   pointer. */
void *freetbl(void *head);

/* owner is a record whose second word is the head of a table and whose third
   word is a COM interface pointer (or null).  Each element of that table
   holds an interface pointer (or null) in the word after its next pointer.
   Releases every element's interface and then the owner's own, frees the
   table and clears both owner fields.  Returns the sum of the reference
   counts the Release calls returned: 0 when every object was freed. */
long releasetbl(void *owner);

/* Test seam: the allocator buildtbl uses, calloc by default.  Set it once
   before any table is built (tests point it at an allocator that fails).
   It must return a block that free() releases; buildtbl zeroes the block
   itself. */
extern void *(*buildtblalloc)(size_t count, size_t size);

#endif
