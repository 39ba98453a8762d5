/*
 * utilcommon.h: the routines every companion program links beside its own
 * code: the file-name history in a combo box, the open-file dialog bound to
 * it, message boxes, the scrolling text box with Copy, registry default
 * values, changing to a file's folder, appending to a table after a known
 * element, and the reader of result-file lines.
 *
 * The utilities also link common/ built with their own limits
 * (VORN_UTILITIES): buildtbl, freetbl, fopenutf8, dbgprintf, msgboxyesno,
 * combovaluename, lasterrortext and syserrortext come from there.
 *
 * No threads.  State kept between calls: the text box's template, text and
 * wheel counters, the empty-history text and combovaluename's buffer; all
 * main thread only.  A linereader belongs to its caller.  No locks.
 */
#ifndef UTILITIES_COMMON_UTILCOMMON_H
#define UTILITIES_COMMON_UTILCOMMON_H

#include <windows.h>
#include <commdlg.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "common/msgbox.h"
#include "common/tables.h"
#include "common/utf8file.h"

#define REGVALUELEN 520         /* bytes of a registry default value, with its NUL */
#define NOFILESELECTED "<No File Selected>"

/* ---- the history in a combo box ---- */

/* The text shown alone when the history key does not exist, and refused
   by savecombo ("<No File Selected>" unless a program sets its own).  The
   text must stay valid while the program runs. */
void setemptyhistorytext(const char *text);

/* Fills the combo box from the HKEY_CURRENT_USER history key and selects
   entry 0.  Always true. */
int loadcombo(HWND wnd, int comboid, const char *key);

/* Pushes the combo box's text to the front of the history (moving it up
   when it is there, pushing the oldest out) and reloads the combo box.
   False after a box when the text is the empty-history text or the key
   cannot be opened. */
int savecombo(HWND wnd, int comboid, const char *key);

/* The combo box's text without its leading U+FEFF, as UTF-8 into out of
   len bytes.  False when it does not fit (out is then ""). */
int combotext(HWND wnd, int comboid, char *out, size_t len);

/* ---- the open-file dialogs ---- */

/* Lets the user choose an existing file for the combo box, starting in the
   folder of the name it holds; the combo box gets the full path.  True
   when a file was chosen.  filter is the usual double-NUL-ended list. */
int openfiledlgw(HWND wnd, int comboid, const WCHAR *filter, const WCHAR *title, DWORD flags,
                 const WCHAR *defext);
int choosefilew(HWND wnd, int comboid, const WCHAR *filter, const WCHAR *title, DWORD flags,
                const WCHAR *defext);
/* The ANSI twins (no U+FEFF handling). */
int openfiledlg(HWND wnd, int comboid, const char *filter, const char *title, DWORD flags,
                const char *defext);
int choosefile(HWND wnd, int comboid, const char *filter, const char *title, DWORD flags,
               const char *defext);

/* Test seams: the open-file dialog calls. */
extern BOOL(WINAPI *openfileboxw)(LPOPENFILENAMEW ofn);
extern BOOL(WINAPI *openfileboxa)(LPOPENFILENAMEA ofn);

/* ---- boxes ---- */

/* The utilities' message boxes: UTF-8 text formatted into MSGBOXLEN bytes
   (a text that does not fit says so at its end), task-modal on the active
   window; the caption "Error" adds the error icon, "Failure" the warning
   icon.  msgboxw returns the box's answer; msgboxa shows an ANSI box
   (poster); msgboxyesnoa is true on Yes. */
int msgboxw(const char *caption, const char *fmt, ...) PRINTFLIKE(2, 3);
int msgboxa(const char *caption, const char *fmt, ...) PRINTFLIKE(2, 3);
int msgboxyesnoa(const char *caption, const char *fmt, ...) PRINTFLIKE(2, 3);

/* Centres the window on the desktop without changing its size. */
void centerdialog(HWND wnd);

/* ---- the text box ---- */

#define TEXTBOXPAGE 8           /* lines one scroll page moves */

/* The dialog's layout in dialog units; textbox widens it in place. */
struct textboxlayout {
    int dialogwidth;
    int staticwidth;
    int scrollx;
    int okx;
    int copyx;
};

/* Shows text (UTF-8, lines ending in '\n') in the modal text box with a
   Copy button, sized to its widest line; returns when it is closed. */
void textbox(HWND owner, const char *text, const char *caption);
INT_PTR CALLBACK textboxDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

/* The position after the text's first n lines (after n line feeds; the end
   of the text at the latest); the text itself for n <= 0. */
const char *skiplines(int n, const char *text);

/* Widens layout for a widest line of widest pixels with an average
   character width of avgwidth pixels (the static becomes
   (widest + widest / 20) * 4 / avgwidth units wide). */
void textboxwiden(textboxlayout *layout, int widest, int avgwidth);

/* The scroll position after scroll code code (SB_...) from pos, with
   thumb the thumb's position, for a text of lines lines: kept within
   0 .. lines - TEXTBOXPAGE + 1, and 0 when the text is shorter. */
int textboxscroll(int pos, int code, int thumb, int lines);

/* Test seam: the layout the next textbox call starts from. */
extern textboxlayout textboxtemplate;

/* ---- registry default values ---- */

/* Reads the key's default value (HKEY_LOCAL_MACHINE when the key is there,
   else HKEY_CURRENT_USER) into buf of REGVALUELEN bytes.  False when
   neither hive has the key (no box) or the value cannot be read (box). */
int getregvalue(const char *key, char *buf);

/* Writes text as the key's default value under HKEY_LOCAL_MACHINE when
   that is allowed, else under HKEY_CURRENT_USER.  False after a box. */
int setregvalue(const char *key, const char *text);

/* Test seam: the hives getregvalue and setregvalue try, in order. */
extern HKEY regvaluehives[2];

/* ---- folders and tables ---- */

/* Makes the folder of the file the current directory (a path ending in a
   separator is itself the folder).  True on success. */
int chdirtofilew(const WCHAR *path);
int chdirtofile(const char *path);

/* Appends a zero-filled element of size bytes behind last, which must be
   the table's last element (a null last: walk from head to the end), and
   returns it; an "Error" box and null when memory runs out. */
void *buildtblafter(void *head, size_t size, void *last);

/* ---- replacing a file through a temporary one ---- */

#define UTILPATHLEN 260         /* full paths, UTF-16 units with the terminator */

/* The full path of a UTF-8 name, as UTF-16 into full (UTILPATHLEN units);
   the file-name part's position in *part.  False when none. */
int widefullpath(const char *name, WCHAR *full, WCHAR **part);

/* The temporary name for writing destination: its folder, '~', its file
   name and '~' (C:\lab\~all.qeb~).  False when no full path can be made
   or it does not fit len bytes. */
int tempname(const char *destination, char *out, size_t len);

/* MoveFileExW with flags on UTF-8 names; a move refused for the moment
   (another program has the file open) is tried again for a few seconds.
   False with the last error set. */
int movefileexutf8(const char *from, const char *to, DWORD flags);

/* Deletes the file of a UTF-8 name; false when it could not. */
int unlinkutf8(const char *name);

/* True when both UTF-8 names open one existing file (the same volume and
   file index, whatever the names). */
int samefile(const char *a, const char *b);

/* ---- the console programs ---- */

/* Prints a formatted UTF-8 text on the standard output at once. */
void say(const char *fmt, ...) PRINTFLIKE(1, 2);
void vsay(const char *fmt, va_list ap);

/* The wide command line split into arguments, checked against the
   narrow argc; null after the message on the standard output. */
wchar_t **consolearguments(int argc, int *wargc);

/* A file argument as UTF-8 into out of len bytes: its long path name, or
   the argument itself when there is none (a missing file: the conversion
   then reports it).  False after a message when it does not fit. */
int argumentname(const wchar_t *arg, char *out, size_t len);

/* One option of a console converter's command line (exact, case-
   sensitive name).  A flag stores value in *target; a number takes the
   next argument, read as atoi reads it, and stores it in *target when it
   lies within 0 .. limit (else "\n<what> N is out of range (0 to limit)"
   and the run fails).  A number option last on the line is ignored. */
struct consoleoption {
    const wchar_t *name;
    int *target;
    int value;                  /* a flag's value */
    const char *what;           /* a number's name in the message; null: a flag */
    int limit;
};

/* The arguments (without the program name) in order: options from the
   table, and every other argument a file, handed to convert as UTF-8
   (argumentname, names of at most CONSOLENAMELEN - 1 bytes).  Stops at the
   first file that fails.  The number of files converted, -1 after a
   failure. */
#define CONSOLENAMELEN 260
int consoleoptions(int argc, wchar_t **argv, const consoleoption *table, size_t options,
                   int (*convert)(const char *name));

/* Waits for a key at the console; from a pipe or a file, for one byte or
   its end, so that a batch run never hangs. */
void waitkey(void);

/* ---- buffered output files ---- */

/* Writes a new file through a large buffer.  The first failed write keeps
   its error code and every later write is dropped, so a caller checks
   once, at outclose (or outsync).  One writer per caller, no threads. */
struct outfile {
    HANDLE file;
    char *buf;
    size_t used;
    DWORD error;                /* the first failure's code, 0 while none */
    unsigned long long written; /* bytes the file has taken so far */
};

#define OUTFILEBUFSIZE (256 * 1024)

/* Creates (or empties) the UTF-8 name for writing, shared for reading
   only.  False with o->error set (nothing to close then). */
int outcreate(outfile *o, const char *name);

void outwrite(outfile *o, const void *bytes, size_t n);
void outtext(outfile *o, const char *text);
/* A whole number, right-aligned in width characters (0: no padding). */
void outint(outfile *o, long long value, int width);
/* A number in fixed notation with precision decimals (ties as Windows'
   printf rounds them: the exact binary value decides), right-aligned in
   width characters. */
void outfixed(outfile *o, double value, int precision, int width);

/* Writes the buffer out; false once any write failed. */
int outflush(outfile *o);
/* outflush, then the file's data to the disk itself. */
int outsync(outfile *o);
/* Empties the file and the buffer for a new start. */
int outrestart(outfile *o);
/* Flushes and closes; false when any write, the flush or the close
   failed (o->error tells why). */
int outclose(outfile *o);

/* ---- reading result-file lines ---- */

/* The patterns the converters read lines with, on text of known length
   (lines may hold NUL bytes).  readint reads "%d" after white space (an
   optional sign and digits, null when there are none; a value that does
   not fit an int sets *outofrange and leaves *value alone, or gives null
   when outofrange is null); readdouble "%lf" after white space (null when
   there is no number); both return the position after the number. */
bool qebwhite(char c);
const char *readint(const char *p, const char *end, int *value, bool *outofrange);
const char *readdouble(const char *p, const char *end, double *value);
/* The number at p as atoi reads it (0 without digits). */
int atoiat(const char *p, const char *end);
/* The first place of text in the line, or null. */
const char *findtext(const char *line, const char *end, const char *text);
bool beginswith(const char *line, const char *end, const char *text);

/* What a data line gives: " %d %lf" (white space after the item's digits:
   a zillion response line " 523.45,+a" has a '.' or ',' there) or
   "Item %d, %lf".  A data line whose item number does not fit an int, or
   whose RT is not finite (nan, inf, or past a double's range), gives -1
   and what is wrong, for the converters to report: dropping it would
   lose data without a word. */
struct dataline {
    int matched;                /* -1 unheld, 0 no item, 1 the item only, 2 item and RT */
    int item;
    double rt;
    const char *signal;         /* text after the last ',' when a response follows */
    const char *unheld;         /* matched -1: "item number outside ...", "RT not ..." */
};
dataline readdataline(const char *line, const char *end);

/* A subject header: "Subject " and a digit as its 9th character. */
bool issubjectline(const char *line, const char *end);

/* ---- result-file lines ---- */

/* Reads a result file in large binary blocks and hands out whole lines of
   any length.  A line ends at LF or CR LF (neither is part of it); a last
   line without a line end still counts; one 0x1A byte at the very end of
   the file is dropped, anywhere else it is data (so are NUL bytes: use
   len).  The line stays valid until the next call. */
struct linereader {
    HANDLE file;
    char *block;                /* read buffer */
    size_t blocksize;
    size_t pos, end;            /* unread bytes are block[pos .. end) */
    char *line;                 /* a line that crossed a block boundary */
    size_t linelen, linecap;
    int eof;                    /* the file has no more bytes */
    DWORD error;                /* the read's error code, 0 while none */
    int ended;                  /* the line last handed out had a line end */
    size_t maxline;             /* longest line taken, 0 any (set after lineopen) */
    size_t lines;               /* lines handed out, and the one being read */
    int toolong;                /* linenext failed on a line past maxline */
};

#define LINEBLOCKSIZE (256 * 1024)

/* The longest line the result-file converters take.  Vorn writes lines
   of at most 800 bytes, and Merrow's joined zillion lines hold an item's
   responses, about 30 bytes each: 16 MiB is half a million of them.  A
   longer line is no result-file line (a damaged or foreign file), and
   reading it whole would only cost memory to hide that. */
#define RESULTLINEMAX (16u << 20)

/* Opens a UTF-8 name for reading.  False with the last error set (the
   reader then holds nothing to close). */
int lineopen(linereader *reader, const char *name);

/* 1 with the next line in *line and *len (terminated with a NUL after len
   bytes), 0 at the end of the file, -1 when a read or an allocation failed
   (reader->error tells which: ERROR_NOT_ENOUGH_MEMORY for memory) or the
   line is longer than maxline (toolong; nothing past maxline is kept). */
int linenext(linereader *reader, const char **line, size_t *len);

/* Why linenext failed, for a message: "line %u longer than %u bytes, not
   a result-file line" or the system's error text. */
const char *linefailure(const linereader *reader);

/* Starts again at the first byte.  False when the file cannot be sought. */
int linerewind(linereader *reader);

void lineclose(linereader *reader);

/* Test seam: the size of the blocks the next lineopen reads. */
extern size_t lineblocksize;

/* An output name: the input name in lower case (ASCII) with the first ext
   of its file-name part (else the first orext, which may be null) replaced
   by replacement and the name ended there, or replacement appended.  False
   when it does not fit len bytes (out is then ""). */
int replacedext(const char *input, const char *ext, const char *orext, const char *replacement,
                char *out, size_t len);

/* The input name cut at the last '.' of its file-name part (kept whole
   without one), then ext.  False when it does not fit len bytes. */
int swappedext(const char *input, const char *ext, char *out, size_t len);

/* Copies a file through a filter of its lines: opens input (a line reader)
   and outname (binary, buffered), runs filter, closes both.  Open and
   close failures are printed ("\nCannot open input <%s>", "\nCannot open
   output <%s>", "\nwrite error on <%s>\n"); filter prints its own.  True
   when filter succeeded and the output was written whole. */
#define FILTERBUFSIZE (256 * 1024)
typedef int (*linefilter)(linereader *in, const char *inname, FILE *out, const char *outname);
int filterfile(const char *input, const char *outname, linefilter filter);

/* A zillion item line: "Item " and a digit. */
int iszillionitem(const char *line, size_t len);

/* Prints on the standard output (UTF-8), formatted into MSGBOXLEN bytes;
   the same as say. */
void consolesay(const char *fmt, ...) PRINTFLIKE(1, 2);

/* linenext for a console filter: a read failure is reported on the
   standard output with the input's name ("read error on <%s>: %s"). */
int consolenextline(linereader *reader, const char *name, const char **line, size_t *len);

#endif
