/*
 * msgbox.h: error boxes, yes/no questions and debugger lines.
 *
 * Owns the box hooks (the front-window slot and the pre-box hook) and the
 * file handle into which every box text is also appended.  Every thread may
 * call these; a box blocks only the thread that shows it.  No locks: the
 * hooks and the file handle are set once on the main thread at start-up.
 */
#ifndef COMMON_MSGBOX_H
#define COMMON_MSGBOX_H

#include <windows.h>

/* The utilities build this folder with VORN_UTILITIES defined and their
   own, smaller limits. */
#ifdef VORN_UTILITIES
#define MSGBOXLEN 1024          /* box texts, questions and debugger lines */
#define CAPTIONLEN 512          /* box captions, in UTF-16 units */
#else
#define MSGBOXLEN 1040          /* box texts, questions and debugger lines */
#define CAPTIONLEN 520          /* box captions, in UTF-16 units */
#endif

/* The caption decides the icon: "Error" the error icon, "Failure" the
   warning icon, any other none. */
extern const char errorcaption[];   /* "Error" */
extern const char failurecaption[]; /* "Failure" */

#if defined(__GNUC__)
#define PRINTFLIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define PRINTFLIKE(f, a)
#endif

void msgbox(HWND owner, const char *caption, const char *fmt, ...) PRINTFLIKE(3, 4);
int msgboxyesno(const char *caption, const char *fmt, ...) PRINTFLIKE(2, 3);
void dbgprintf(const char *fmt, ...) PRINTFLIKE(1, 2);

/* Shows a formatted UTF-8 text task-modal on the active window with the
   caption's icon and the given buttons (MB_OK, MB_YESNO...); returns the
   box's answer.  The body of msgboxyesno and of the utilities' boxes. */
int msgboxtask(const char *caption, UINT buttons, const char *text);

void setmsgboxdiagfile(HANDLE file);
void setmsgboxhooks(HWND *slot, void (*hook)(void));

/* Formats into buf of size len; when the text does not fit, the end of the
   buffer says so.  Returns the length written.  The one bounded formatter
   that every report routine uses. */
int boundedvformat(char *buf, size_t len, const char *fmt, va_list ap);
int boundedformat(char *buf, size_t len, const char *fmt, ...) PRINTFLIKE(3, 4);

/* Test seam: the call that shows a box.  Tests point it at a recorder. */
extern int (WINAPI *msgboxshow)(HWND, LPCWSTR, LPCWSTR, UINT);

#endif
