/*
 * scramble.h: the scrambler, which writes the body of the converted item
 * text in a random order of its items ("scrambled.itm"), the seeding rule
 * of the item language's generator (the C runtime's rand and srand), and
 * the whole-file read-only mapping that the scrambler and multiscramble
 * share.
 *
 * Main thread only; one scramble and one mapping at a time; no locks.
 */
#ifndef ITEMLANG_SCRAMBLE_H
#define ITEMLANG_SCRAMBLE_H

#include <stddef.h>

#define SCRAMBLEDNAME "scrambled.itm"

/* Scrambles the item text at path (UTF-8).  Returns path itself when the
   text does not scramble (no SCRAMBLE, or 0), the name of the scrambled
   text ("scrambled.itm", or its full path in the temp folder when it had
   to be written there), or null after a diagnostics line.  The result is
   path or a static buffer that the next scramble overwrites. */
const char *scramble(const char *path);

/* Maps the whole file read-only (from the current folder, else the temp
   folder) and returns its first byte, the size in *size; null after a
   diagnostics line.  The text is not terminated.  A mapping still open is
   closed first. */
const char *mread(const char *path, size_t *size);

/* Unmaps what mread mapped, closes scrambled.itm when open and frees the
   fixed-block table; harmless when nothing is open. */
void mreadclose(void);

/* Fills order[0..n-1] with a permutation of 1..n: output position r shows
   unit order[r].  Seeds the generator first: with the file's SCRAMBLESEED
   when it gave one (once per scramble), else from the tick count on the
   process's first permutation.  n = 0 only seeds. */
void randompermutation(int n, int *order);

#endif
