/*
 * unloadqeb.h: appending one machine's result file (the source) to a
 * common result file (the destination) under a lock file, renumbering the
 * appended subjects, and keeping the old source and destination as .rdb
 * copies; from its dialog or from the command line.
 *
 * Owns the dialog's automatic flag and the crash seam.  Single-threaded:
 * everything runs on the main thread.  Between processes the lock file
 * beside the destination serialises unloads into it.
 */
#ifndef UTILITIES_UNLOADQEB_H
#define UTILITIES_UNLOADQEB_H

#include <windows.h>
#include <stddef.h>

#define UNLOADNAMELEN 260       /* source and destination: 259 UTF-8 bytes */
#define UNLOADVERSION "3.1"
#define UNLOADCAPTION "UnloadQEB " UNLOADVERSION
#define SOURCEKEY "SOFTWARE\\UnloadQEB\\sourcefile"
#define DESTKEY "SOFTWARE\\UnloadQEB\\destfile"
#define LOCKTRIES 10

/* Control ids of dialog 1. */
enum {
    ud_dialog = 1,
    ud_icon = 1,
    ud_unload = 1,
    ud_done = 2,
    ud_help = 9,
    ud_source = 101,
    ud_dest = 102,
    ud_browsesource = 103,
    ud_browsedest = 107
};

/* The points of an unload at which the crash seam is called, in order. */
enum unloadstep {
    us_locked = 1,              /* the lock file is held */
    us_scanned,                 /* the source's header is read */
    us_tempwritten,             /* the temporary file holds everything, not yet on disk */
    us_tempsynced,              /* the temporary file is on disk and closed */
    us_backedup,                /* the destination is copied to its .rdb */
    us_replaced,                /* the temporary file is the destination */
    us_sourcemoved,             /* the source is its .rdb */
    us_laststep = us_sourcemoved
};

/* Test seam: called at each step of an unload (null: nothing). */
extern void (*unloadstephook)(int step);

/* Test seam: the pause between two tries of the lock, in ms. */
extern DWORD (*lockpause)(void);

/* Appends source to destination (UTF-8 names).  Returns the destination's
   new subject count, 1 for a first unload, 0 after a reported failure or
   when the user gave up the lock. */
int unload(const char *source, const char *destination);

/* The .rdb name of a file: the extension of its file-name part replaced
   by ".rdb", or ".rdb" appended when it has none or is ".rdb" already.
   False when it does not fit len bytes. */
int rdbname(const char *name, char *out, size_t len);

/* Moves the file to its .rdb name, replacing an older one in one step.
   False after a box. */
int renameext(const char *name);

/* True when an unload from source to destination may go on: not the
   same file (by name or full path), and the file-name parts alike or the
   user agreed. */
int checkunloadnames(HWND wnd, const char *source, const char *destination);

/* The lock file's name for a destination.  False when it does not fit
   len bytes.  (The temporary file's is tempname's, utilcommon.h.) */
int lockname(const char *destination, char *out, size_t len);

/* Sets destination combo comboid for the source text (UTF-16). */
void matchdestination(HWND wnd, const WCHAR *source, int comboid);

/* The files' calls with UTF-8 names. */
int copyfileutf8(const char *from, const char *to, int failifexists);
int movefileutf8(const char *from, const char *to);

/* The command line's arguments (without the program's name), handed to
   the dialog as its initialisation parameter. */
struct unloadargs {
    int argc;
    WCHAR **argv;
};

extern const char unloadhelp[];
INT_PTR CALLBACK unloadDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
