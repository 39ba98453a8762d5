/*
 * tables.cpp: building, freeing and releasing the linked tables.
 *
 * Owns only the allocator seam.  buildtbl is called from every thread; it
 * publishes a new element with one interlocked compare-and-exchange on the
 * null next field (or head) it found, so a walker sees either the end of the
 * table or a complete, zero-filled element, and two appenders never lose an
 * element.  freetbl and releasetbl are called only when no other thread
 * walks the table.  No locks.
 */
#include "common/tables.h"

#include <stdlib.h>
#include <string.h>

#include <windows.h>
#include <unknwn.h>

#include "common/msgbox.h"

void *(*buildtblalloc)(size_t count, size_t size) = calloc;

/* The utilities tell the user in a box; Vorn, which may be mid-run on the
   display, writes a debugger line and lets the caller report. */
static void buildtblfailed(size_t size)
{
#ifdef VORN_UTILITIES
    char text[MSGBOXLEN];
    boundedformat(text, sizeof text, "Error building table, element size %d", (int)size);
    msgboxtask(errorcaption, MB_OK, text);
#else
    dbgprintf("buildtbl: Error building table, element size %d\r\n", (int)size);
#endif
}

/* Next pointers may be written by another appender while we walk, so every
   read goes through a volatile access (atomic for an aligned pointer). */
static tblnode *readlink(tblnode *const *link)
{
    return *(tblnode *const volatile *)link;
}

void *buildtbl(void *head, size_t size)
{
    if (size < sizeof(tblnode))
        size = sizeof(tblnode);
    tblnode *node = (tblnode *)buildtblalloc(1, size);
    if (node == NULL) {
        buildtblfailed(size);
        return NULL;
    }
    /* Zeroed here rather than trusted to the allocator, and before the
       interlocked publish below, which is a full barrier. */
    memset(node, 0, size);

    tblnode **link = (tblnode **)head;
    for (;;) {
        tblnode *cur = readlink(link);
        while (cur != NULL) {
            link = &cur->next;
            cur = readlink(link);
        }
        /* Another appender may have linked here since we read null; then we
           go on from the element it linked, never from the head again. */
        if (InterlockedCompareExchangePointer((PVOID volatile *)link, node, NULL) == NULL)
            return node;
    }
}

void *freetbl(void *head)
{
    if (head == NULL)
        return NULL;
    tblnode **first = (tblnode **)head;
    tblnode *cur = *first;
    while (cur != NULL) {
        tblnode *next = cur->next;
        free(cur);
        cur = next;
    }
    *first = NULL;
    return NULL;
}

/* The layout releasetbl's owner and elements share: pointer-sized words. */
struct releaseowner {
    void *first;
    tblnode *table;
    IUnknown *iface;
};

struct releaseelem {
    tblnode *next;
    IUnknown *iface;
};

long releasetbl(void *owner)
{
    releaseowner *rec = (releaseowner *)owner;
    long sum = 0;
    for (tblnode *cur = rec->table; cur != NULL; cur = cur->next) {
        IUnknown *iface = ((releaseelem *)cur)->iface;
        if (iface != NULL)
            sum += (long)iface->Release();
    }
    freetbl(&rec->table);
    if (rec->iface != NULL) {
        sum += (long)rec->iface->Release();
        rec->iface = NULL;
    }
    return sum;
}
