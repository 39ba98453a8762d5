/*
 * unload.cpp: one unload of a source result file into a destination, and
 * the names and file calls around it.
 *
 * Owns the crash and lock-pause seams.  Main thread only; between
 * processes the lock file (destination + ".lock", opened without sharing
 * and deleted when closed, also when the process dies) serialises unloads
 * into one destination.
 *
 * The destination is never rewritten in place: the new file is written in
 * full beside it ("~name~"), checked and flushed to disk, the old one is
 * copied to its .rdb, and the new one then replaces it in one rename.  So
 * at every moment the destination is whole, old or new, and a failure
 * before that rename leaves it as it was.
 */
#include "utilities/unloadqeb/unloadqeb.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#define COUNTLINE "Subjects incorporated"
#define COUNTFROM 22            /* the count's digits are sought from here on */
#define MAXCOUNT 999999999      /* a count with more digits is no count */
#define STARLINE "********"

static DWORD randompause(void)
{
    return (DWORD)(rand() % 1000 + 500);
}

void (*unloadstephook)(int step);
DWORD (*lockpause)(void) = randompause;

static void reached(int step)
{
    if (unloadstephook != NULL)
        unloadstephook(step);
}

/* ---- file calls with UTF-8 names ---- */

int copyfileutf8(const char *from, const char *to, int failifexists)
{
    WCHAR wfrom[NAMEWIDELEN], wto[NAMEWIDELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, from, -1, wfrom, NAMEWIDELEN) ||
        !MultiByteToWideChar(CP_UTF8, 0, to, -1, wto, NAMEWIDELEN))
        return 0;
    return CopyFileW(wfrom, wto, failifexists) != 0;
}

int movefileutf8(const char *from, const char *to)
{
    return movefileexutf8(from, to, MOVEFILE_COPY_ALLOWED);
}

/* ---- names ---- */

int rdbname(const char *name, char *out, size_t len)
{
    const char *part = filenamepart(name);
    const char *dot = strrchr(part, '.');
    size_t keep = strlen(name);
    /* "x.rdb" itself becomes "x.rdb.rdb": the new name must differ. */
    if (dot != NULL && dot > part && _stricmp(dot, ".rdb") != 0)
        keep = (size_t)(dot - name);
    if (keep + 5 > len) {
        out[0] = 0;
        return 0;
    }
    memcpy(out, name, keep);
    memcpy(out + keep, ".rdb", 5);
    return 1;
}

int lockname(const char *destination, char *out, size_t len)
{
    return boundedformat(out, len, "%s.lock", destination) > 0 &&
           strlen(destination) + 6 <= len;
}

/* Moves name to its .rdb name in one step, replacing an older .rdb (the
   file itself is never deleted).  False with the error in *error. */
static int movetordb(const char *name, char *rdb, size_t len, DWORD *error)
{
    if (!rdbname(name, rdb, len)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    if (!movefileexutf8(name, rdb, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = GetLastError();
        return 0;
    }
    return 1;
}

int renameext(const char *name)
{
    char rdb[UNLOADNAMELEN];
    DWORD error = 0;
    if (movetordb(name, rdb, sizeof rdb, &error))
        return 1;
    msgboxw(errorcaption, "Unable to rename <%s> to <%s>:\n%s", name, rdb, syserrortext(error));
    return 0;
}

/* ---- checking the names ---- */

int checkunloadnames(HWND wnd, const char *source, const char *destination)
{
    (void)wnd;
    WCHAR fulls[UTILPATHLEN], fulld[UTILPATHLEN];
    WCHAR *parts = NULL, *partd = NULL;
    int havefull = widefullpath(source, fulls, &parts) && widefullpath(destination, fulld, &partd);
    if (_stricmp(source, destination) == 0 || (havefull && _wcsicmp(fulls, fulld) == 0) ||
        samefile(source, destination)) {
        msgboxw(failurecaption, "Source and Destination names cannot be the same.");
        return 0;
    }
    if (havefull && _wcsicmp(parts, partd) != 0) {
        char text[MSGBOXLEN];
        boundedformat(text, sizeof text,
                      "Warning, the filename parts of the source and destination are not the "
                      "same.\n\nAre you sure you wish to continue?");
        return msgboxtask("Warning", MB_YESNOCANCEL | MB_ICONWARNING, text) == IDYES;
    }
    return 1;
}

/* ---- the unload ---- */

struct unloadstate {
    const char *source, *destination;
    char lock[UNLOADNAMELEN + 8];
    char temp[UNLOADNAMELEN];
    HANDLE lockfile;
    linereader in, dest;
    int inopen, destopen;
    outfile out;
    int outopen;
    char *starline;             /* the source's first star line (heap) */
    size_t starlen;
    int sourcecount, destcount;
    int counted;                /* the destination's count line is past */
    int renumbered;
};

/* The count of a "Subjects incorporated" line: the first run of digits at
   or after its 23rd character; 0 when there is none or it is too long.
   *digits is where the run starts. */
static int readcount(const char *line, size_t len, size_t *digits)
{
    size_t i = COUNTFROM;
    while (i < len && !(line[i] >= '0' && line[i] <= '9'))
        i++;
    *digits = i;
    long long n = 0;
    for (; i < len && line[i] >= '0' && line[i] <= '9'; i++) {
        n = n * 10 + (line[i] - '0');
        if (n > MAXCOUNT)
            return 0;
    }
    return (int)n;
}

/* The count of a count line of the named file; 0 after a box. */
static int checkedcount(const char *name, const char *line, size_t len, size_t *digits)
{
    int n = readcount(line, len, digits);
    if (n == 0)
        msgboxw(errorcaption, "Invalid \"Subjects incorporated\" line in <%s>:\n%s", name, line);
    return n;
}

/* Takes the lock file, asking after each LOCKTRIES failed tries.  False
   when the user gives up. */
static int takelock(unloadstate *s, HCURSOR cursor)
{
    HCURSOR wait = LoadCursor(NULL, IDC_WAIT);
    for (;;) {
        for (int i = 0; i < LOCKTRIES; i++) {
            SetCursor(wait);
            s->lockfile = createfileutf8(s->lock, GENERIC_WRITE, 0, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
            if (s->lockfile != INVALID_HANDLE_VALUE)
                return 1;
            Sleep(lockpause());
        }
        SetCursor(cursor);
        if (!msgboxyesno(failurecaption,
                         "Lock for writing data on <%s> not secured\nWould you like to try again?",
                         s->destination))
            return 0;
    }
}

static void releaselock(unloadstate *s)
{
    if (s->lockfile != INVALID_HANDLE_VALUE)
        CloseHandle(s->lockfile);
    s->lockfile = INVALID_HANDLE_VALUE;
    /* Deleted on close; a name left by a system without that is removed. */
    unlinkutf8(s->lock);
}

static int readfailed(const char *name, DWORD error)
{
    msgboxw(errorcaption, "Error reading <%s>:\n%s", name, syserrortext(error));
    return 0;
}

static void putline(unloadstate *s, const char *line, size_t len)
{
    outwrite(&s->out, line, len);
    outwrite(&s->out, "\r\n", 2);
}

static int writefailed(unloadstate *s)
{
    msgboxw(errorcaption, "Error writing to <%s>\n%s", s->destination,
            syserrortext(s->out.error));
    return 0;
}

/* What a line handler tells eachline. */
enum { line_next, line_stop, line_failed };

/* Hands each line of in to online until the end of the input or online
   stops; a read error or a write error on the temporary file gets its box.
   False after a box. */
static int eachline(unloadstate *s, linereader *in, const char *name,
                    int (*online)(unloadstate *, const char *, size_t))
{
    for (;;) {
        const char *line;
        size_t len;
        int got = linenext(in, &line, &len);
        if (got < 0)
            return readfailed(name, in->error);
        if (got == 0)
            return s->out.error == 0 || writefailed(s);
        int next = online(s, line, len);
        if (next != line_next)
            return next == line_stop;
        if (s->out.error != 0)
            return writefailed(s);
    }
}

/* A line of the source's header; its first star line is kept for the
   copy and ends the header. */
static int scanline(unloadstate *s, const char *line, size_t len)
{
    const char *end = line + len;
    if (beginswith(line, end, STARLINE)) {
        if (s->sourcecount == 0) {
            msgboxw(errorcaption, "Missing \"Subjects incorporated\" line in <%s>:\n",
                    s->source);
            return line_failed;
        }
        s->starline = (char *)malloc(len + 1);
        if (s->starline == NULL) {
            readfailed(s->source, ERROR_NOT_ENOUGH_MEMORY);
            return line_failed;
        }
        memcpy(s->starline, line, len);
        s->starlen = len;
        return line_stop;
    }
    if (s->sourcecount == 0 && beginswith(line, end, COUNTLINE)) {
        size_t digits;
        s->sourcecount = checkedcount(s->source, line, len, &digits);
        if (s->sourcecount == 0)
            return line_failed;
    }
    return line_next;
}

/* Reads the source's header up to its first star line (none: no subjects
   to append).  False after a box. */
static int scansource(unloadstate *s)
{
    return eachline(s, &s->in, s->source, scanline);
}

/* A line of the destination; the first count line gets the new count. */
static int destinationline(unloadstate *s, const char *line, size_t len)
{
    if (s->counted || !beginswith(line, line + len, COUNTLINE)) {
        putline(s, line, len);
        return line_next;
    }
    s->counted = 1;
    size_t digits;
    s->destcount = checkedcount(s->destination, line, len, &digits);
    if (s->destcount == 0)
        return line_failed;
    outwrite(&s->out, line, digits);
    char count[16];
    snprintf(count, sizeof count, "%03d", s->destcount + s->sourcecount);
    putline(s, count, strlen(count));
    return line_next;
}

/* Copies the destination, with its count line carrying the new count. */
static int copydestination(unloadstate *s)
{
    return eachline(s, &s->dest, s->destination, destinationline);
}

/* The marker line between the old data and the appended subjects. */
static void putmarker(unloadstate *s)
{
    WCHAR wtime[128], wdate[128];
    char when[512];
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, NULL, NULL, wtime, 128))
        wtime[0] = 0;
    if (!GetDateFormatW(LOCALE_USER_DEFAULT, 0, NULL, NULL, wdate, 128))
        wdate[0] = 0;
    char t[384], d[384];
    WideCharToMultiByte(CP_UTF8, 0, wtime, -1, t, sizeof t, NULL, NULL);
    WideCharToMultiByte(CP_UTF8, 0, wdate, -1, d, sizeof d, NULL, NULL);
    snprintf(when, sizeof when, "\r\n!  Zuzadaduvazd by UnloadQEB " UNLOADVERSION " at %s %s\r\n",
             t, d);
    outtext(&s->out, when);
}

/* One source line; a subject header gets the next number after the
   destination's. */
static int sourceline(unloadstate *s, const char *line, size_t len)
{
    const char *end = line + len;
    if (!issubjectline(line, end)) {
        putline(s, line, len);
        return line_next;
    }
    const char *rest = line + 8;
    while (rest < end && *rest >= '0' && *rest <= '9')
        rest++;
    s->renumbered++;
    outtext(&s->out, "Subject ");
    outint(&s->out, (long long)s->destcount + s->renumbered, 0);
    putline(s, rest, (size_t)(end - rest));
    return line_next;
}

/* The source from its first star line on. */
static int copysource(unloadstate *s)
{
    if (s->starline == NULL)
        return 1;
    sourceline(s, s->starline, s->starlen);
    return eachline(s, &s->in, s->source, sourceline);
}

/* The size the file has on disk; false when it cannot be read. */
static int filesize(const char *name, unsigned long long *size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    WCHAR wname[NAMEWIDELEN];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, NAMEWIDELEN) ||
        !GetFileAttributesExW(wname, GetFileExInfoStandard, &data))
        return 0;
    *size = ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    return 1;
}

/* Puts the temporary file on the disk, closes it and checks that it holds
   all that was written. */
static int finishtemp(unloadstate *s)
{
    reached(us_tempwritten);
    outsync(&s->out);
    s->outopen = 0;
    if (!outclose(&s->out))
        return writefailed(s);
    unsigned long long size = 0;
    if (!filesize(s->temp, &size) || size != s->out.written) {
        msgboxw(errorcaption, "Error writing to <%s>\n%s", s->destination,
                "The temporary file is not complete.");
        return 0;
    }
    reached(us_tempsynced);
    return 1;
}

static int movefailed(const char *from, const char *to)
{
    msgboxw(errorcaption, "Unable to rename <%s> to <%s>:\n%s", from, to,
            syserrortext(GetLastError()));
    return 0;
}

/* A first unload: the source becomes the destination, which must not
   exist; it is copied beside it, put on the disk, and renamed. */
static int firstunload(unloadstate *s)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (!copyfileutf8(s->source, s->temp, 0))
        error = GetLastError();
    if (error == 0) {
        h = createfileutf8(s->temp, GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h))
            error = GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    reached(us_tempsynced);
    /* Without replacing: a destination made meanwhile is never overwritten. */
    if (error == 0 && !movefileexutf8(s->temp, s->destination, MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        msgboxw(errorcaption, "Unable to copy <%s> to <%s>:\n%s", s->source, s->destination,
                syserrortext(error));
        return 0;
    }
    reached(us_replaced);
    return 1;
}

/* After the destination holds the data: the source to its .rdb.  A
   failure is told plainly, so that nobody unloads the source again. */
static void retiresource(unloadstate *s)
{
    char rdb[UNLOADNAMELEN];
    DWORD error = 0;
    if (!movetordb(s->source, rdb, sizeof rdb, &error))
        msgboxw(errorcaption,
                "The data of <%s> were appended to <%s>,\nbut it could not be renamed to "
                "<%s>:\n%s\nDo not unload it again.",
                s->source, s->destination, rdb, syserrortext(error));
    reached(us_sourcemoved);
}

/* Everything from the source's header on; the lock is held.  The new
   count, 1 for a first unload, or 0 after a box. */
static int unloadlocked(unloadstate *s)
{
    if (!tempname(s->destination, s->temp, sizeof s->temp)) {
        msgboxw(errorcaption, "Missing path in destination <%s>", s->destination);
        return 0;
    }
    if (!lineopen(&s->in, s->source)) {
        msgboxw(errorcaption, "Unable to open source QEB <%s>", s->source);
        return 0;
    }
    s->inopen = 1;
    if (!scansource(s))
        return 0;
    reached(us_scanned);
    if (!lineopen(&s->dest, s->destination)) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            msgboxw(errorcaption, "Unable to open destination <%s>:\n%s", s->destination,
                    syserrortext(error));
            return 0;
        }
        lineclose(&s->in);
        s->inopen = 0;
        if (!firstunload(s))
            return 0;
        retiresource(s);
        return 1;
    }
    s->destopen = 1;
    if (!outcreate(&s->out, s->temp)) {
        msgboxw(errorcaption, "Unable to open temporary output <%s>", s->temp);
        return 0;
    }
    s->outopen = 1;
    if (!copydestination(s))
        return 0;
    putmarker(s);
    if (!copysource(s) || !finishtemp(s))
        return 0;
    lineclose(&s->in);
    lineclose(&s->dest);
    s->inopen = s->destopen = 0;
    char rdb[UNLOADNAMELEN];
    if (!rdbname(s->destination, rdb, sizeof rdb) || !copyfileutf8(s->destination, rdb, 0)) {
        msgboxw(errorcaption, "Unable to copy <%s> to <%s>:\n%s", s->destination, rdb,
                syserrortext(GetLastError()));
        return 0;
    }
    reached(us_backedup);
    if (!movefileexutf8(s->temp, s->destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return movefailed(s->temp, s->destination);
    reached(us_replaced);
    retiresource(s);
    return s->destcount + s->renumbered;
}

int unload(const char *source, const char *destination)
{
    HCURSOR cursor = GetCursor();
    /* Machines started together must not retry in step. */
    srand((unsigned)time(NULL) ^ (GetCurrentProcessId() * 2654435761u) ^ GetTickCount());
    unloadstate *s = (unloadstate *)calloc(1, sizeof *s);
    if (s == NULL) {
        msgboxw(errorcaption, "No memory to unload <%s>", source);
        return 0;
    }
    s->source = source;
    s->destination = destination;
    s->lockfile = INVALID_HANDLE_VALUE;
    int result = 0;
    if (!lockname(destination, s->lock, sizeof s->lock)) {
        msgboxw(errorcaption, "Missing path in destination <%s>", destination);
    } else if (takelock(s, cursor)) {
        reached(us_locked);
        SetCursor(LoadCursor(NULL, IDC_WAIT));
        result = unloadlocked(s);
        if (s->inopen)
            lineclose(&s->in);
        if (s->destopen)
            lineclose(&s->dest);
        if (s->outopen)
            outclose(&s->out);
        if (result == 0 && s->temp[0] != 0)
            unlinkutf8(s->temp);
        releaselock(s);
    }
    SetCursor(cursor);
    free(s->starline);
    free(s);
    return result;
}
