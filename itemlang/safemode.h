/*
 * safemode.h: the SAFEMODE bits of a job as text.
 */
#ifndef ITEMLANG_SAFEMODE_H
#define ITEMLANG_SAFEMODE_H

/* The 1-based numbers of the bits set in the job's safemode, lowest first,
   "%d" then " and %d" each; a new heap text the caller frees, or null when
   no bit is set or memory runs out. */
char *safemodetext(void);

#endif
