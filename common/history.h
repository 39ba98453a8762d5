/*
 * history.h: the file-name history that Vorn's Run dialog and the
 * utilities keep in the registry and show in a combo box.
 *
 * A history key holds HISTORYSLOTS string values, newest first: the default
 * value, then "01" to "15".  Each is a UTF-8 file name.  The combo box shows
 * a name that starts with an ASCII character behind a U+FEFF, so the box
 * keeps it as Unicode; every reader drops the mark again.
 *
 * combovaluename returns one static buffer (main thread only); the rest
 * keep no state and take no locks.
 */
#ifndef COMMON_HISTORY_H
#define COMMON_HISTORY_H

#include <windows.h>
#include <stddef.h>

#define HISTORYSLOTS 16
#define HISTORYVALUELEN 520     /* bytes of one history value */
#define HISTORYMARK 0xFEFF

/* The value name of history slot i: "" for 0, else "%02d".  One static
   buffer. */
const char *combovaluename(int i);

/* Decodes a history value as the combo box shows it: UTF-8 when it is
   valid UTF-8, else the ANSI code page when that is valid, else UTF-8 with
   replacement characters.  out has room for outlen units; 0 when the text
   does not fit. */
int decodehistoryvalue(const char *bytes, WCHAR *out, int outlen);

/* text behind a U+FEFF when it begins with an ASCII character (an empty
   text too), else as it is; cut to len units (a combo entry is never
   longer than its slot, so nothing real is cut). */
void markascii(const WCHAR *text, WCHAR *out, size_t len);

/* One slot's text into value (HISTORYVALUELEN + 1 bytes), terminated; 0
   when it is absent, not text or longer than HISTORYVALUELEN bytes. */
int readhistoryslot(HKEY key, int slot, char *value);

/* The slot to drop when name goes to the front: the slot already holding
   it, slot 0 when the default value is empty, else the oldest slot. */
int historyslot(HKEY key, const char *name);

/* Moves slots upto - 1 down to 0 one place down (slot k + 1 := slot k);
   a slot that cannot be read is not moved.  withnul: the value is written
   with its terminating NUL.  Each failed write is handed to failed with the
   name of the value being written and the error code. */
void shifthistory(HKEY key, int upto, int withnul, void (*failed)(const char *valuename, long rc));

#endif
