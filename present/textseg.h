/*
 * textseg.h: the plain characters of RTF-coded text.
 */
#ifndef PRESENT_TEXTSEG_H
#define PRESENT_TEXTSEG_H

#include <windows.h>
#include <stddef.h>

/* Replaces RTF-coded UTF-8 text by its plain characters, in place. */
void striprtf(char *text);

/* The plain characters of RTF-coded UTF-8 text as UTF-16 in out (outlen
   units, always terminated); returns the units written, or -1 when they
   do not fit. */
int striprtfwide(const char *text, WCHAR *out, size_t outlen);

#endif
