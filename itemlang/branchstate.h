/*
 * branchstate.h: the records behind a job's branches and calls: the item
 * location table, the multiway list and the item-number lists of a syntax
 * check.
 *
 * All are buildtbl tables (common/tables.h) whose heads live in the job
 * block (itemloctable, multiwaylist) or in nextitem.cpp (defineditems,
 * branchdestinations).  Main thread only: the item compiler builds the
 * multiway list, the next-item step reads it and keeps the other tables.
 * No locks.
 */
#ifndef ITEMLANG_BRANCHSTATE_H
#define ITEMLANG_BRANCHSTATE_H

#include <stdint.h>

/* One item number of the item text and where its latest occurrence
   starts; heldback is non-null only while a BB2MR branch still needs the
   earlier occurrence (see nextitem). */
struct itemlocnode {
    itemlocnode *next;
    int number;
    char *position;         /* in the mapped item text */
    char *heldback;
};

/* Multiway kinds below this are conditions; a kind at or above it is the
   interned button event the case waits for (no button event lives in the
   first 100 bytes of the address space). */
enum {
    mw_always = 1,
    mw_correct = 2,
    mw_wrong = 3,
    mw_noresponse = 4,
    mw_firstbutton = 100
};

/* One case of a MULTIWAYBRANCH or MULTIWAYCALL.  kind holds either a small
   condition code or a pointer, so it is pointer-sized. */
struct multiwaynode {
    multiwaynode *next;
    uintptr_t kind;
    int destination;
};

/* An element of the syntax check's lists of item numbers. */
struct itemnumbernode {
    itemnumbernode *next;
    int number;
};

#endif
