/*
 * qeb2columns.h: turning result files (.qeb, .zil, .mrw) into text files
 * of columns, one column per subject, in the order the items were run or
 * sorted by item number.
 *
 * Owns the process-wide options.  Single-threaded, no locks.  Messages go
 * to the standard output.
 */
#ifndef UTILITIES_QEB2COLUMNS_H
#define UTILITIES_QEB2COLUMNS_H

#include <windows.h>
#include <stddef.h>

#define COLUMNSNAMELEN 260      /* input and output names: 259 UTF-8 bytes */
#define MAXCOLPRECISION 40
#define MAXCOLWIDTH 1000

/* The options, applying to every file converted after they are set. */
struct columnoptions {
    int width;                  /* RT field width of the sorted layout */
    int precision;              /* RT decimals of the sorted layout */
    int keeporder;              /* rows in run order (else sorted by item) */
    int discard;                /* RTs of items with a display error become 0 */
};
extern columnoptions colopts;

extern const char columnsbanner[];

/* Prints the usage lines with the current defaults. */
void columnsusage(void);

/* Converts one file (UTF-8 name) into its .txt file.  True when the whole
   file was read and written. */
int convertcolumns(const char *input, int keeporder, int discard);

/* The output name: lower case, the first ".qeb" of the file-name part
   replaced by ".txt" and the name ended there, else ".txt" appended.
   False when it does not fit len bytes. */
int columnsoutputname(const char *input, char *out, size_t len);

/* The command line's arguments (without the program name): options and
   files in order; stops at the first file that fails.  The number of
   files converted, -1 after a failure. */
int columnarguments(int argc, wchar_t **argv);

#endif
