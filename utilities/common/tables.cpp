/*
 * tables.cpp: appending to a table behind a remembered tail.
 *
 * No state; the table belongs to the caller.  The new element is linked
 * with an interlocked exchange, as buildtbl links, so a walker sees either
 * the end or a complete, zero-filled element.  No locks.
 */
#include "utilities/common/utilcommon.h"

#include <stdlib.h>
#include <string.h>

void *buildtblafter(void *head, size_t size, void *last)
{
    if (size < sizeof(tblnode))
        size = sizeof(tblnode);
    tblnode *node = (tblnode *)buildtblalloc(1, size);
    if (node == NULL) {
        msgboxw(errorcaption, "Error building table, element size %d", (int)size);
        return NULL;
    }
    memset(node, 0, size);
    tblnode **link;
    if (last != NULL) {
        link = &((tblnode *)last)->next;
    } else {
        link = (tblnode **)head;
        while (*link != NULL)
            link = &(*link)->next;
    }
    InterlockedExchangePointer((PVOID volatile *)link, node);
    return node;
}
