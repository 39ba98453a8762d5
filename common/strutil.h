/*
 * strutil.h: small text helpers used everywhere.
 *
 * No state, callable from any thread, no locks.
 */
#ifndef COMMON_STRUTIL_H
#define COMMON_STRUTIL_H

/* "NULL" for a null pointer, else the text itself (for printing optional
   names). */
const char *nullstr(const char *text);

/* Skips the characters up to the next white space (blank, tab, LF, VT, FF,
   CR), then the white space, and returns the new cursor; the end of the
   text at the latest.  A null cursor is returned as it is. */
const char *nextword(const char *cursor);

inline char *nextword(char *cursor)
{
    return (char *)nextword((const char *)cursor);
}

/* The file-name part of a path: what follows its last '\\', '/' or ':'
   (the whole path when it has none). */
const char *filenamepart(const char *path);

/* True when text may stand inside a file name without moving the file
   elsewhere: no '\\', '/' or ':' and no "..".  A subject ID goes into the
   names of files beside the item file; SAFENAMETEXT is the message for one
   that may not (the ID as its argument). */
int safefilepart(const char *text);
#define SAFENAMETEXT "Subject ID <%s> holds \\, /, : or .. and cannot be part of a file name"

/* The value of a hexadecimal digit (either case), or -1. */
int hexdigit(char c);

/* The system's message text for the calling thread's last error code, in
   the user's default language, or null when the system has none.  The
   caller frees it with LocalFree. */
char *lasterrortext(void);

#endif
