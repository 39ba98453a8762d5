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

/* A set of blank characters: bit c stands for character c (all below 64;
   the terminator is never a blank).  Each caller names the set it skips. */
typedef unsigned long long blankset;
#define BLANKBIT(c) (1ULL << (unsigned char)(c))
/* Blank and tab: the blanks inside an expression. */
const blankset blanks_spacetab = BLANKBIT(' ') | BLANKBIT('\t');
/* Blank, tab, CR and LF: the blanks around an argument or an item. */
const blankset blanks_line = blanks_spacetab | BLANKBIT('\r') | BLANKBIT('\n');
/* C's white space, VT and FF too; never a byte of a UTF-8 sequence, as
   isspace may count one in some locales. */
const blankset blanks_white = blanks_line | BLANKBIT('\v') | BLANKBIT('\f');

inline bool isblankin(char c, blankset set)
{
    unsigned char u = (unsigned char)c;
    return u < 64 && ((set >> u) & 1) != 0;
}

/* The first character at text that is not in set (the terminator at the
   latest). */
inline const char *skipblanks(const char *text, blankset set)
{
    while (isblankin(*text, set))
        text++;
    return text;
}

inline char *skipblanks(char *text, blankset set)
{
    return (char *)skipblanks((const char *)text, set);
}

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
