/*
 * counters.h: the item file's counters (numbered and named integer
 * variables), their pending operations applied after an item's response,
 * and the counters file that carries them (and optionally the macros) from
 * one run of a subject to the next.
 *
 * Main thread only; the counter list belongs to the job.  Writing a
 * counters file with its macros walks the macro list under macrolock.
 */
#ifndef ITEMLANG_COUNTERS_H
#define ITEMLANG_COUNTERS_H

#include <stddef.h>
#include <stdio.h>

#define COUNTERNAMELEN 44       /* a counter's name field with the terminator */
#define COUNTERFILELEN 520      /* a counters file's name with the terminator */

/* One counter; 60 bytes as a 32-bit table element. */
struct counternode {
    counternode *next;
    int number;                 /* >= 0, or -1, -2, ... for named ones */
    int value;
    int pendingop;              /* 0, or a keyword code 137-142 */
    char name[COUNTERNAMELEN];  /* "%d", or ".name." */
};

/* The counter with that number, made (value 0) when there is none; null
   after "Error building counter table for counter %d". */
counternode *makecounter(int number);

/* The counter of that name, made when there is none.  The name is put
   between dots unless it begins with one, in place: the buffer has room
   for two more characters. */
counternode *makenamedcounter(char *name);

/* The counter, or null after the "<set> must be used first" report. */
counternode *findcounter(int number);
counternode *findnamedcounter(char *name);     /* room for two more bytes */

/* Applies and clears every counter's pending operation (codes 137-142)
   with the item's signed RT. */
void applycounterops(double rt);

/* The counters file's name for a SAVECOUNTERS or RESTORECOUNTERS argument
   (null or empty: the item file's name): the name up to the dot of its
   extension, "_", the subject ID and ".txt".  1, or 0 when it does not fit
   COUNTERFILELEN bytes or the subject ID is no safe file-name part
   (safefilepart; result then ""). */
int counterfilename(char *result, const char *argument);

/* SAVECOUNTERS and RESTORECOUNTERS (also LOADCOUNTERS); failures are
   reported through joberror. */
void savecounters(const char *argument);
void loadcounters(const char *argument);

/* Test seam: closes a counters file being written, fclose by default; a
   test makes it fail as a full disk does at the last flush. */
extern int (*counterfileclose)(FILE *file);

#endif
