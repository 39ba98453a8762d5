/*
 * plinket.h: filtering one-line zillion files of typed responses down to
 * each item's first response time and the time of its last response
 * before the Enter key.
 *
 * Owns the precision option (process-wide, set from the command line).
 * Single-threaded, no locks.
 */
#ifndef UTILITIES_PLINKET_H
#define UTILITIES_PLINKET_H

#include <windows.h>
#include <stddef.h>

#include <string>

#define PKTNAMELEN 260          /* input and output names: 259 characters */
#define PKTMAXPRECISION 40      /* decimals of a time at the most */
#define PKTDEFAULTPRECISION 2

extern int pktprecision;
extern const char plinketbanner[];

/* The output name: the input name in lower case with the first ".zil"
   (else ".txt") of its file-name part replaced by "pkt.txt" and the name
   ended there, or "pkt.txt" appended.  False when it does not fit. */
int pktoutputname(const char *input, char *out, size_t len);

/* Rewrites one item line into out (its line end not included): the line
   up to two characters after its first ')', then the first and the last
   time.  False when it holds no typed responses (no ')' or a missing
   ','). */
int typingtimes(const char *line, size_t len, int precision, std::string *out);

/* Filters one file; true when the whole file was read and written. */
int totaltypingtime(const char *input);

/* The command line's arguments (without the program name): options and
   files; stops at the first file that fails.  The number filtered, or -1. */
int runplinket(int argc, char **argv);

#endif
