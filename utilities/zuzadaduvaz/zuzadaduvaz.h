/*
 * zuzadaduvaz.h: building one .DAS analysis file from columns of other
 * .DAS files, as a .CAT configuration file directs, from a dialog.
 *
 * Owns the settings of the concatenation being run, the loaded .DAS files
 * and the four output matrices (one concatenation at a time).  Main thread
 * only, no locks.
 */
#ifndef UTILITIES_ZUZADADUVAZ_H
#define UTILITIES_ZUZADADUVAZ_H

#include <windows.h>
#include <stdio.h>

#include "common/tables.h"

#define ZUZNAMELEN 260          /* .CAT and output names: 259 UTF-8 bytes */
#define ZUZMAXWIDTH 1023        /* widths 1 .. 1023, precisions 0 .. 1023 */

#define ZUZVERSION "3.1.1"
#define ZUZCAPTION "Zuzadaduvaz " ZUZVERSION
#define ZUZINPUTKEY "SOFTWARE\\Zuzadaduvaz\\input"
#define ZUZNOFILE "<No .CAT file Selected>"

/* Control ids of dialog 1. */
enum { zd_dialog = 1, zd_icon = 1, zd_ok = 1, zd_done = 2, zd_help = 9, zd_input = 101, zd_browse = 103 };

/* The four matrices of a .DAS file, in the order they are written. */
enum { m_subjrt, m_subjerr, m_itemrt, m_itemerr, m_count };

struct dascell {
    dascell *next;
    double value;
    unsigned char missing;      /* the field held something that is not a number */
};

struct dascolumn {
    dascolumn *next;
    dascell *cells, *lastcell;
};

struct dasmatrix {
    dascolumn *columns, *lastcolumn;
    int ncolumns;
    int rows;                   /* rows read; every column holds this many cells */
};

struct dasfile {
    dasfile *next;
    char *name;
    dasmatrix matrix[m_count];
};

/* A column of an output matrix: a source column's cells, shared. */
struct catcolumn {
    catcolumn *next;
    dascell *cells;
};

struct catmatrix {
    tblnode head;               /* head.next is the first catcolumn */
    catcolumn *last;
};

extern const char zuzhelp[];

/* Reads the .CAT file (UTF-8 name; relative .DAS names are taken from the
   current directory) and writes the new .DAS file beside it.  True on
   success; false after an error box. */
int zuzadaduvaz(const char *catname);

/* The output name: the .CAT name cut at the last '.' of its file-name part,
   then ".DAS".  False when it does not fit len bytes. */
int zuzoutputname(const char *catname, char *out, size_t len);

/* The loaded file of that name (white space before it skipped), loading it
   when needed; null after a reported failure. */
dasfile *parsedas(const char *name);

/* Splits one row into cells of width characters and appends them to the
   matrix's columns.  False after a reported failure. */
int parseline(dasmatrix *matrix, const char *line, size_t len, int width);

/* Appends the listed columns of source to output.  False after a box. */
int addcolumns(dasmatrix *source, catmatrix *output, const char *list);

/* Writes the matrix's rows ("****" for missing cells and below a column's
   end).  False when a write failed. */
int dumpcolumns(FILE *file, catmatrix *matrix, int width, int precision);

void freematrix(dasmatrix *matrix);
void freedasfile(dasfile *file);
void freedasfiles(void);

INT_PTR CALLBACK zuzadaduvazDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
