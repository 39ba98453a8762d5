/*
 * merrow.h: rewriting multi-line zillion files into the one-line form
 * (.mrw), each item with responses on one line.
 *
 * No state between files.  Single-threaded, no locks.
 */
#ifndef UTILITIES_MERROW_H
#define UTILITIES_MERROW_H

#include <windows.h>
#include <stddef.h>

#define MRWNAMELEN 260          /* input and output names: 259 UTF-8 bytes */

extern const char merrowbanner[];

/* The output name: the input name in lower case with the first ".zil" of
   its file-name part replaced by ".mrw" and the name ended there, or
   ".mrw" appended.  False when it does not fit len bytes. */
int mrwoutputname(const char *input, char *out, size_t len);

/* Converts one file; true when the whole file was read and written. */
int convertmrw(const wchar_t *input);

/* The command line's arguments (without the program name), each a file;
   stops at the first that fails.  The number converted, or -1. */
int runmerrow(int argc, wchar_t **argv);

#endif
