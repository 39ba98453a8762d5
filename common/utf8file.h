/*
 * utf8file.h: file calls that take UTF-8 names, and the fallback places
 * for intermediate, result and media files.
 *
 * Owns the static result buffers of utf8towide (two of UTF8TOWIDELEN
 * units, used in turn), temppath (one of PATHBUFLEN bytes) and the two
 * media-path routines (one shared buffer of PATHBUFLEN bytes).  Those four
 * routines are called only on the main thread; the file calls themselves
 * convert into local buffers and may be called from any thread.  No locks.
 *
 * Names that do not fit: a UTF-8 name whose UTF-16 form (with its
 * terminator) exceeds NAMEWIDELEN units makes the file calls fail as for a
 * missing file, with the last error ERROR_FILENAME_EXCED_RANGE (and errno
 * ENAMETOOLONG for the stream and descriptor calls).  A result of temppath
 * or the media-path routines that would exceed PATHBUFLEN - 1 bytes, and a
 * text too long for utf8towide's buffer, come back as an empty string "";
 * a result is never cut short.
 */
#ifndef COMMON_UTF8FILE_H
#define COMMON_UTF8FILE_H

#include <stdio.h>

#include <windows.h>

#define UTF8TOWIDELEN 260   /* utf8towide's buffers, UTF-16 units with the terminator */
#ifdef VORN_UTILITIES       /* the utilities' build of this folder */
#define NAMEWIDELEN 260     /* a converted file name, UTF-16 units with the terminator */
#define MODEWIDELEN 10      /* a converted fopen mode, UTF-16 units with the terminator */
#else
#define NAMEWIDELEN 520     /* a converted file name, UTF-16 units with the terminator */
#define MODEWIDELEN 30      /* a converted fopen mode, UTF-16 units with the terminator */
#endif
#define PATHBUFLEN 520      /* temppath and media-path results, bytes with the terminator */

/* Converts text into the buffer the previous call did not use and returns
   it, so two results can be used side by side.  "" when it does not fit. */
wchar_t *utf8towide(const char *text);

/* CreateFileW on the converted name, no security attributes, no template.
   INVALID_HANDLE_VALUE on failure, with the last error set. */
HANDLE createfileutf8(const char *name, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags);

/* _wfopen on the converted name and mode; null on failure.  A mode longer
   than MODEWIDELEN - 1 units fails with errno EINVAL and the last error
   ERROR_INVALID_PARAMETER. */
FILE *fopenutf8(const char *name, const char *mode);

/* _wcreat on the converted name: creates or truncates a file for low-level
   writing; -1 on failure. */
int creatutf8(const char *name, int pmode);

/* MoveFileExW from -> to, replacing an existing to and writing through:
   the new file takes the old one's place whole, or the old one stays.  1,
   or 0 on failure with the last error set. */
int replacefileutf8(const char *from, const char *to);

/* DeleteFileW on the converted name; 1, or 0 on failure. */
int deletefileutf8(const char *name);

/* LoadImageW of a bitmap file at its natural size; null on failure. */
HBITMAP loadimageutf8(const char *name);

/* The user's temp folder (ending in a backslash) followed by the file part
   of name's full path, or by name as given when no full path can be formed.
   "" when the result does not fit PATHBUFLEN bytes or the temp folder is
   unknown. */
char *temppath(const char *name);

/* folder is the job's item folder, ending in a backslash.  _filepart appends
   the file part of name's full path (nothing when no full path can be
   formed); _name appends name exactly as given.  Both write one shared
   buffer; "" when the result does not fit PATHBUFLEN bytes. */
char *mediapath_filepart(const char *folder, const char *name);
char *mediapath_name(const char *folder, const char *name);

#endif
