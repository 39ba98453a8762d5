/*
 * qeb2csv.h: turning result files (.qeb, .zil, .mrw) into CSV files with
 * one row per item, from the command line or from its dialog.
 *
 * Owns the process-wide options and the dialog's window (which decides
 * whether errors go to a box or to the standard output).  Single-threaded:
 * everything runs on the main thread.  No locks.
 */
#ifndef UTILITIES_QEB2CSV_H
#define UTILITIES_QEB2CSV_H

#include <windows.h>
#include <stddef.h>

#include "common/msgbox.h"

#define QEB2CSVNAMELEN 260      /* input and output names: 259 UTF-8 bytes */
#define MAXPRECISION 40         /* decimals of an RT at the most */
#define DEFAULTPRECISION 2

#define QEB2CSVVERSION "3.2"
#define QEB2CSVCAPTION "QEB2CSV " QEB2CSVVERSION
#define INPUTKEY "SOFTWARE\\QEB2CSV\\input"
#define OUTPUTKEY "SOFTWARE\\QEB2CSV\\output"
#define DISCARDKEY "SOFTWARE\\QEB2CSV\\discard"
#define PRECISIONKEY "SOFTWARE\\QEB2CSV\\precision"

/* Control ids of dialog 103. */
enum {
    qd_dialog = 103,
    qd_icon = 101,
    qd_ok = 1,
    qd_cancel = 2,
    qd_help = 9,
    qd_output = 1001,
    qd_input = 1002,
    qd_browseoutput = 1003,
    qd_browseinput = 1004,
    qd_discard = 1008,
    qd_precision = 1010,
    qd_done = 1011
};

/* The options, applying to every file converted after they are set. */
struct csvoptions {
    int precision;              /* decimals of the RT, 0 .. MAXPRECISION */
    int discard;                /* write RTs of items with a display error as 0 */
};
extern csvoptions csvopts;

/* The open dialog, or null: errorout shows boxes only while it is set. */
extern HWND csvdialog;

extern const char qeb2csvbanner[];
extern const char qeb2csvhelp[];

/* Converts one file into CSV.  output null: the name is derived from the
   input (csvoutputname).  True when the whole file was read and written. */
int convertcsv(const char *input, const char *output);

/* The output name for an input name: lower case, the first ".qeb" (else
   ".txt", else the end) of the file-name part replaced by ".csv".  False
   when it does not fit len bytes. */
int csvoutputname(const char *input, char *out, size_t len);

/* The zillion layout (",signal" column): the file-name part holds ".zil",
   ".mrw" or ".zor" in either case. */
int iszillionname(const char *input);

/* Formats an error and shows it in an "Error" box while the dialog is open,
   else prints it on the standard output. */
void errorout(const char *fmt, ...) PRINTFLIKE(1, 2);

/* Sets output combo qd_output to the input text with the extension of its
   file-name part (from its last '.') replaced by ".csv". */
void setcsvname(HWND wnd, const char *input);

/* The name setcsvname sets; false when it does not fit len bytes. */
int csvdialogname(const char *input, char *out, size_t len);

/* The command line's arguments (without the program name).  Converts every
   file named, with the options before it; stops at the first file that
   fails.  Returns the number of files converted, -1 after a failure. */
int runarguments(int argc, wchar_t **argv);

INT_PTR CALLBACK qeb2csvDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
