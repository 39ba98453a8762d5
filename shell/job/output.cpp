/*
 * output.cpp: the result files of a job.
 *
 * Owns responsefile (job1.zil) and the writing of the saved .qeb / .zil
 * files and the .dtp record.  Everything runs on the main thread, except
 * that diagprintf may add a comment line from another thread: every
 * outputhprintf call holds outputlock while it writes its pieces, so lines
 * never interleave, and responsefile is read and cleared under it, so a
 * line from another thread never meets a handle being closed.  A failed
 * write there is left for the job's next step (threaderror), since the
 * error box and the display are the main thread's.  Response
 * counts are reset by interlocked exchange (input threads raise them).
 *
 * Formats ("\n" is written as CR LF; p = the job's outputprecision):
 *
 *   job1.zil, one record per item, each starting with a line end:
 *     comment     "\n!  %s"
 *     keyed       "\n%6ld %9.*f" item, RT   [RCOT " %9.*f" COT]
 *                 [abort " *** ABORTED AT %.*f ***" abort time - clock on]
 *     zillion     "\nItem %ld"  [RCOT ", COT %.*f"]  [abort as above]
 *                 ", No Responses." | [ZEK ", (%s)" typed text]
 *                 [ZOR or LOOKINGTIME ", %.*f" RT]
 *                 per response " %.*f,%s" (time - clockontime, "+name" or
 *                 "-name"); "\n" before a response once the line count is
 *                 above 495 (count starts at 520), never with MERROW;
 *                 data-loss banner "\n*70\nTHERE WERE MORE THAN %d EVENTS,
 *                 DATA LOSS WILL HAVE OCCURED\n*70" when the array was full
 *     trailer     "\n*70\nABORTED\n*70\n" after the last item's record
 *     (COT = clockonstamp - firstclockon; the first COT of a job is 0)
 *
 *   .qeb / .zil beside the item file (extension from the last '.' of the
 *   file name replaced):
 *     at creation [EF BB BF] "\nSubjects incorporated to date: 001"
 *                 "\nData file started on machine %s\n"
 *     per subject "\n*70\nSubject %d, %02d/%02d/%d %02d:%02d:%02d"
 *                 " on %s, VORN %s" ", Windows %s, refresh %.2fms"
 *                 [", ID %s"] [keyed "\n  Item       RT" [RCOT "       COT"]]
 *                 then the bytes of job1.zil, then "\n"
 *     The digit run after the start is the subject count: its last three
 *     bytes become "%03d" of count + 1 ("000" above 999).  A trailing 0x1A
 *     is overwritten by the appended block.
 *
 *   .dtp (binary output; extension from the first '.' of the file name):
 *     per job dtpcount (256 or 512) little-endian int16: rtlist[i] clamped
 *     to -32768..32767 and truncated toward zero; slot dtpcount - 2 is the
 *     subject ID's first byte (signed) when there is an ID, the last slot
 *     0 (256 slots) or 1 (512 slots).
 */
#include "shell/job/output.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/sysinfo.h"
#include "shell/job/typedtext.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/utf8file.h"
#include "itemlang/paramline.h"
#include "itemlang/macros.h"
#include "input/responses.h"
#include "input/capture.h"
#include "input/datalog2d.h"
#include "present/timingdiag.h"

#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HANDLE responsefile;
void (WINAPI *subjectclock)(LPSYSTEMTIME) = GetLocalTime;

static SRWLOCK outputlock = SRWLOCK_INIT;

#define OUTPUTSMALL 800         /* most texts fit; longer ones get the heap */
#define COPYBLOCK 32768
#define ZILLIONLINEBREAK 495
#define RESPONSETEXTLEN 320     /* " %.*f," and a 261-byte button name */

/* Writes text with each "\n" as CR LF, in pieces of a fixed buffer. */
static int writeconverted(HANDLE file, const char *text, size_t n)
{
    char out[2 * OUTPUTSMALL];
    size_t len = 0;
    DWORD written;
    for (size_t i = 0; i < n; i++) {
        if (len + 2 > sizeof out) {
            if (!WriteFile(file, out, (DWORD)len, &written, NULL) || written != len)
                return 0;
            len = 0;
        }
        if (text[i] == '\n')
            out[len++] = '\r';
        out[len++] = text[i];
    }
    if (len && (!WriteFile(file, out, (DWORD)len, &written, NULL) || written != len))
        return 0;
    return 1;
}

/* file null: job1.zil, read under outputlock so that a line from another
   thread never meets a handle being closed; nothing when it is closed. */
static int voutputhprintf(HANDLE file, const char *fmt, va_list ap)
{
    char small[OUTPUTSMALL];
    char *text = small;
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n >= (int)sizeof small) {
        /* Result data is never cut: a long text gets a buffer of its own. */
        text = (char *)malloc((size_t)n + 1);
        if (text)
            vsnprintf(text, (size_t)n + 1, fmt, again);
    }
    va_end(again);
    int ok = n >= 0 && text;
    if (ok) {
        AcquireSRWLockExclusive(&outputlock);
        HANDLE target = file ? file : responsefile;
        if (file || target)
            ok = target != INVALID_HANDLE_VALUE && writeconverted(target, text, (size_t)n);
        ReleaseSRWLockExclusive(&outputlock);
    }
    if (text != small)
        free(text);
    if (!ok)
        threaderror("Write to output file failed, disk full?");
    return ok;
}

int outputhprintf(HANDLE file, const char *fmt, ...)
{
    if (!file) {
        joberror("Write to output file failed, disk full?");
        return 0;
    }
    va_list ap;
    va_start(ap, fmt);
    int ok = voutputhprintf(file, fmt, ap);
    va_end(ap);
    return ok;
}

int outputprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int ok = voutputhprintf(NULL, fmt, ap);
    va_end(ap);
    return ok;
}

HANDLE detachresponsefile(void)
{
    AcquireSRWLockExclusive(&outputlock);
    HANDLE file = responsefile;
    responsefile = NULL;
    ReleaseSRWLockExclusive(&outputlock);
    return file;
}

void closeresponsefile(void)
{
    HANDLE file = detachresponsefile();
    if (file)
        CloseHandle(file);
}

/* ---- job1.zil ---- */

void createresponsefile(void)
{
    static const char name[] = "job1.zil";
    const char *used = name;
    responsefile = NULL;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        used = temppath(name);
        file = *used ? createfileutf8(used, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL)
                     : INVALID_HANDLE_VALUE;
    }
    if (file == INVALID_HANDLE_VALUE) {
        diaglog("Cannot open response file <%s>", used);
    } else {
        responsefile = file;
        diaglog("Temporary job output data file <%s>", used);
        if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            diaglog("Cannot seek response file");
    }
    if (job.outputmode == om_zillion) {
        InterlockedExchange(&responsecount, 0);
        savedresponsecount = 0;
        if (job.methodofdisplay == 0)
            job.methodofdisplay = md_nofeedback;
    }
}

/* The clock-on time of the item against the job's first one. */
static double clockontimeofitem(void)
{
    if (job.firstclockon == 0)
        job.firstclockon = job.clockonstamp;
    return job.clockonstamp - job.firstclockon;
}

static void writeaborttime(void)
{
    if (job.abortitemfired)
        outputprintf(" *** ABORTED AT %.*f ***", job.outputprecision,
                     job.abortitemtime - job.clockonstamp);
}

static void writekeyeditem(void)
{
    if (job.rtlist[0] == 0)
        return;
    long item = job.itemnumber - ((job.methodofdisplay & md_responsecontingent) ? 1 : 0);
    outputprintf("\n%6ld %9.*f", item, job.outputprecision, job.rtlist[0]);
    if (job.methodofdisplay & md_recordclockontime)
        outputprintf(" %9.*f", job.outputprecision, clockontimeofitem());
    writeaborttime();
    job.rtlist[0] = 0;
    flushdatalog2d();
}

/* The typed zillion text becomes the macro ".zilliontext." (its definition
   holds at most 519 bytes, so a longer text is cut there) and is written
   whole into the item's record. */
static void writetypedtext(void)
{
    static const char prefix[] = ".zilliontext. ";
    char typed[TYPEDTEXTLEN];
    char definition[NAMELEN];
    typedresponsetext(typed);
    snprintf(definition, sizeof definition, "%s%s", prefix, typed);
    definemacro(definition, 1);
    job.zillionnumber = atoi(typed);
    outputprintf(", (%s)", typed);
}

static void writezillionitem(void)
{
    if (!job.clockonkind)
        return;
    job.clockonkind = 0;
    if (job.methodofdisplay & md_responsecontingent) {
        joberror("RC not allowed with Multiple Responses");
        return;
    }
    int prec = job.outputprecision;
    outputprintf("\nItem %ld", (long)job.itemnumber);
    if (job.methodofdisplay & md_recordclockontime)
        outputprintf(", COT %.*f", prec, clockontimeofitem());
    writeaborttime();
    int count = (int)responsecount;
    if (count > job.responsecapacity)
        count = job.responsecapacity;
    if (count <= 0 || !responses) {
        outputprintf(", No Responses.");
        savedresponsecount = 0;
        flushdatalog2d();
        return;
    }
    if (job.methodofdisplay & md_zillionenterkey)
        writetypedtext();
    if ((job.methodofdisplay & md_zilliononeresponse) || lookingtimelist)
        outputprintf(", %.*f", prec, job.rtlist[0]);

    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    int linecount = NAMELEN, failed = 0;
    for (int i = 0; i < count; i++) {
        char text[RESPONSETEXTLEN];
        int len = snprintf(text, sizeof text, " %.*f,%s", prec, responses[i].time - clockon,
                           responses[i].button ? responses[i].button : "");
        if (!(job.methodofdisplay & md_merrow) && linecount > ZILLIONLINEBREAK) {
            failed |= !outputprintf("\n");
            linecount = 0;
        }
        if (len >= (int)sizeof text)    /* a name longer than any button's */
            failed |= !outputprintf(" %.*f,%s", prec, responses[i].time - clockon,
                                    responses[i].button);
        else
            failed |= !outputprintf("%s", text);
        linecount += len;
    }
    flushdatalog2d();
    if (failed)
        joberror("DISK FULL, No room for output");
    if (count == job.responsecapacity)
        outputprintf("\n%s\nTHERE WERE MORE THAN %d EVENTS, DATA LOSS WILL HAVE OCCURED\n%s",
                     STARLINE, job.responsecapacity, STARLINE);
    savedresponsecount = count;
    InterlockedExchange(&responsecount, 0);
}

void writeitemresults(void)
{
    if (job.itemnumber == 0 || job.outputmode == om_binary) {
        /* no file for it now, so none under a later item's name either */
        if (job.recordvocalon)
            droprecordvocal();
        return;
    }
    if (job.recordvocalon && !writerecordvocal())
        return;
    if (job.outputmode == om_keyed)
        writekeyeditem();
    else if (job.outputmode == om_zillion)
        writezillionitem();
}

void writeabortedtrailer(void)
{
    if (job.outputmode == om_binary)
        return;
    writeitemresults();
    outputprintf("\n%s\nABORTED\n%s\n", STARLINE, STARLINE);
    closeresponsefile();
}

/* ---- the saved result file ---- */

int resultfilename(char *dest, size_t size, const char *itemfilename, const char *ext,
                   int firstdot)
{
    const char *file = itemfilename;
    for (const char *p = itemfilename; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            file = p + 1;
    const char *dot = firstdot ? strchr(file, '.') : strrchr(file, '.');
    size_t keep = dot ? (size_t)(dot - itemfilename) : strlen(itemfilename);
    if (keep + strlen(ext) + 1 > size) {
        dest[0] = 0;
        return 0;
    }
    memcpy(dest, itemfilename, keep);
    strcpy(dest + keep, ext);
    return 1;
}

BOOL(WINAPI *resultseek)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) = SetFilePointerEx;

/* What an append changed, so that a failure can put the file back. */
struct appendundo {
    HANDLE file;
    LONGLONG size;          /* before the append */
    int sized;              /* size was read: until then there is nothing to undo */
    int created;            /* the file did not exist */
    int eofmark;            /* its 0x1A was overwritten */
    LONGLONG countpos;      /* -1 when no count was changed */
    char olddigits[3];      /* the count's bytes before the append */
};

static int seekto(HANDLE file, LONGLONG pos)
{
    LARGE_INTEGER at;
    at.QuadPart = pos;
    return SetFilePointerEx(file, at, NULL, FILE_BEGIN) != 0;
}

static int writebytes(HANDLE file, const void *bytes, DWORD len)
{
    DWORD written;
    return WriteFile(file, bytes, len, &written, NULL) && written == len;
}

static void undoappend(const appendundo *undo)
{
    static const char eof = 0x1A;
    if (!undo->sized)
        return;             /* nothing was written; a size of 0 would empty the file */
    if (!seekto(undo->file, undo->size) || !SetEndOfFile(undo->file)
        || (undo->eofmark && (!seekto(undo->file, undo->size - 1)
                              || !writebytes(undo->file, &eof, 1)))
        || (undo->countpos >= 0 && (!seekto(undo->file, undo->countpos)
                                    || !writebytes(undo->file, undo->olddigits, 3))))
        diaglog("Cannot restore the ascii output file, check its end");
}

/* Finds the subject count (the first digit run) and works out the new
   number; *pos is where its three digits start, -1 when there is none. */
static int readsubjectcount(HANDLE file, LONGLONG *pos, char digits[4], char old[3])
{
    char block[4096];
    DWORD got;
    LONGLONG at = 0, last = -1;
    long value = 0;
    int inrun = 0, done = 0;
    *pos = -1;
    if (!seekto(file, 0))
        return -1;
    while (!done && ReadFile(file, block, sizeof block, &got, NULL) && got) {
        for (DWORD i = 0; i < got; i++, at++) {
            int digit = block[i] >= '0' && block[i] <= '9';
            if (digit) {
                inrun = 1;
                last = at;
                if (value < 1000)
                    value = value * 10 + (block[i] - '0');
            } else if (inrun) {
                done = 1;
                break;
            }
        }
    }
    if (last < 0)
        return 0;
    int next = value + 1 > 999 ? 0 : (int)value + 1;
    snprintf(digits, 4, "%03d", next);
    LONGLONG start = last >= 2 ? last - 2 : 0;
    DWORD got3 = 0;
    if (!seekto(file, start) || !ReadFile(file, old, 3, &got3, NULL) || got3 != 3)
        return -1;
    *pos = start;
    return next;
}

static int writesubjectheader(HANDLE file, int subject)
{
    SYSTEMTIME now;
    char machine[COMPUTERNAMELEN], windows[64];
    subjectclock(&now);
    readcomputername(machine, unicodemode, 0);
    windowsversion(windows);
    int ok = outputhprintf(file, "\n%s\nSubject %d, %02d/%02d/%d %02d:%02d:%02d", STARLINE,
                           subject, now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute,
                           now.wSecond)
             && outputhprintf(file, " on %s, VORN %s", machine, VORNVERSION)
             && outputhprintf(file, ", Windows %s, refresh %.2fms", windows, refreshperiodms());
    if (ok && job.subjectid[0])
        ok = outputhprintf(file, ", ID %s", job.subjectid);
    if (ok && job.outputmode == om_keyed)
        ok = outputhprintf(file, "\n  Item       RT%s",
                           (job.methodofdisplay & md_recordclockontime) ? "       COT" : "");
    return ok;
}

/* Copies job1.zil after the subject block; a job without one copies
   nothing. */
static int copyjobfile(HANDLE result, HANDLE jobfile)
{
    if (!jobfile)
        return 1;
    char *block = (char *)malloc(COPYBLOCK);
    if (!block) {
        diaglog("Internal Failure, data is in JOB1.ZIL");
        return 0;
    }
    int ok = seekto(jobfile, 0);
    DWORD got = COPYBLOCK;
    while (ok && got == COPYBLOCK) {
        if (!ReadFile(jobfile, block, COPYBLOCK, &got, NULL)) {
            diaglog("read file failed, data left in job1.zil");
            ok = 0;
        } else if (got && !writebytes(result, block, got)) {
            diaglog("Disk Full, data is in JOB1.ZIL");
            ok = 0;
        }
    }
    free(block);
    return ok;
}

/* The whole append; on a failure the caller undoes it. */
static int appendsubject(appendundo *undo, HANDLE jobfile)
{
    HANDLE file = undo->file;
    LARGE_INTEGER end, zero;
    zero.QuadPart = 0;
    if (!resultseek(file, zero, &end, FILE_END)) {
        diaglog("Cannot seek ascii output file, data left in job1.zil");
        return 0;
    }
    undo->size = end.QuadPart;
    undo->sized = 1;
    int subject = 1;
    char digits[4] = "";
    if (undo->size == 0) {
        char machine[COMPUTERNAMELEN];
        readcomputername(machine, unicodemode, 0);
        if ((job.proseutf8bom && !writebytes(file, "\xEF\xBB\xBF", 3))
            || !outputhprintf(file, "\nSubjects incorporated to date: 001\n"
                                    "Data file started on machine %s\n", machine)) {
            diaglog("Disk Full, data is in JOB1.ZIL");
            return 0;
        }
    } else {
        subject = readsubjectcount(file, &undo->countpos, digits, undo->olddigits);
        char lastbyte = 0;
        DWORD got = 0;
        if (subject < 0 || !seekto(file, undo->size - 1)
            || !ReadFile(file, &lastbyte, 1, &got, NULL) || got != 1) {
            diaglog("read file failed, data left in job1.zil");
            return 0;
        }
        undo->eofmark = lastbyte == 0x1A;
        if (!seekto(file, undo->size - (undo->eofmark ? 1 : 0))) {
            diaglog("Cannot seek ascii output file, data left in job1.zil");
            return 0;
        }
    }
    if (!writesubjectheader(file, subject)) {
        diaglog("Disk Full, data is in JOB1.ZIL");
        return 0;
    }
    if (!copyjobfile(file, jobfile))
        return 0;
    if (!outputhprintf(file, "\n")) {
        diaglog("Disk Full, data is in JOB1.ZIL");
        return 0;
    }
    /* The count changes last: until here a failure leaves it as it was. */
    if (undo->countpos >= 0 && (!seekto(file, undo->countpos) || !writebytes(file, digits, 3))) {
        diaglog("Disk Full, data is in JOB1.ZIL");
        return 0;
    }
    return 1;
}

void savejoboutput(const char *itemfilename)
{
    char name[NAMELEN + 8];
    writeitemresults();
    const char *used = name;
    HANDLE file = INVALID_HANDLE_VALUE;
    const char *extension = job.outputmode == om_zillion ? ".zil" : ".qeb";
    if (resultfilename(name, sizeof name, itemfilename, extension, 0)) {
        file = createfileutf8(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL);
        if (file == INVALID_HANDLE_VALUE) {
            used = temppath(name);
            if (*used)
                file = createfileutf8(used, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL);
        }
    } else {
        used = itemfilename;
    }
    if (file == INVALID_HANDLE_VALUE) {
        diaglog("Cannot open ascii output file <%s>, data left in job1.zil", *used ? used : name);
        return;
    }
    /* Comment lines that other threads write from now on would land where
       the copy reads; job1.zil is done with. */
    HANDLE jobfile = detachresponsefile();
    appendundo undo;
    memset(&undo, 0, sizeof undo);
    undo.file = file;
    undo.created = GetLastError() != ERROR_ALREADY_EXISTS;
    undo.countpos = -1;
    diaglog("Saved job output data file <%s>", used);
    char keep[NAMELEN + 8];
    snprintf(keep, sizeof keep, "%s", used);
    int ok = appendsubject(&undo, jobfile);
    if (!ok)
        undoappend(&undo);
    if (jobfile)
        CloseHandle(jobfile);
    CloseHandle(file);
    if (!ok && undo.created && undo.sized && undo.size == 0)
        DeleteFileW(utf8towide(keep));
}

/* ---- the .dtp record ---- */

static short dtpvalue(double rt)
{
    if (rt > 32767.0)
        return 32767;
    if (rt < -32768.0)
        return -32768;
    return (short)rt;
}

int writedtprecord(int fd)
{
    unsigned char record[2 * RTLISTLEN];
    int count = job.dtpcount == RTLISTLEN ? RTLISTLEN : 256;
    if (job.subjectid[0])
        job.rtlist[count - 2] = (signed char)job.subjectid[0];
    job.rtlist[count - 1] = count == RTLISTLEN ? 1.0 : 0;
    for (int i = 0; i < count; i++) {
        unsigned short v = (unsigned short)dtpvalue(job.rtlist[i]);
        record[2 * i] = (unsigned char)(v & 0xFF);
        record[2 * i + 1] = (unsigned char)(v >> 8);
    }
    if (_write(fd, record, (unsigned)(2 * count)) != 2 * count) {
        diaglog("OUTPUT ERROR");
        return 0;
    }
    return 1;
}
