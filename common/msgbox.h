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

#define MSGBOXLEN 1040          /* box texts, questions and debugger lines */
#define CAPTIONLEN 520          /* box captions, in UTF-16 units */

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
