/*
 * job.cpp: the job record and a job's life: open, stop, abort, release.
 *
 * All four run on the main thread.  jobstatus is written by interlocked
 * exchange (other threads of the run write it too); the rest of the record
 * belongs to the main thread here.  releasejob first stops the device
 * threads (their devices are closed after the run), so what it frees is
 * no longer touched by them; the retrace and timer threads may still run.  The job's seven locks are created by
 * openjob before any thread of the job can take them.  releasejob deletes
 * itemreadlock; the other six stay valid until deletejoblocks, which the
 * input devices' close calls once their threads have stopped (openjob
 * deletes them itself when no close did so since the previous job).
 */
#include "shell/job/jobblock.h"
#include "shell/job/job.h"
#include "shell/job/output.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/unimarkup.h"
#include "common/tables.h"
#include "common/utf8file.h"
#include "itemlang/paramline.h"
#include "itemlang/macros.h"
#include "itemlang/rtfconvert.h"
#include "itemlang/paramkeyword.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/timingdiag.h"

#include <mmsystem.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

jobblock job;
int bellpending;
char chainedfile[NAMELEN];
int syntaxcheck;
CRITICAL_SECTION buttonlock;
CRITICAL_SECTION macrolock;
char listservaddress[NAMELEN];

static int joblocksalive;       /* the six locks deletejoblocks deletes */
static int itemreadlockalive;

void setjobstatus(LONG state)
{
    InterlockedExchange(&job.jobstatus, state);
}

void deletejoblocks(void)
{
    if (!joblocksalive)
        return;
    DeleteCriticalSection(&job.clockonlock);
    DeleteCriticalSection(&job.responsetimelock);
    DeleteCriticalSection(&job.captureendlock);
    DeleteCriticalSection(&job.responselock);
    DeleteCriticalSection(&buttonlock);
    DeleteCriticalSection(&macrolock);
    joblocksalive = 0;
}

static void createjoblocks(void)
{
    InitializeCriticalSection(&job.clockonlock);
    InitializeCriticalSection(&job.responsetimelock);
    InitializeCriticalSection(&job.captureendlock);
    InitializeCriticalSection(&job.responselock);
    InitializeCriticalSection(&job.itemreadlock);
    InitializeCriticalSection(&buttonlock);
    InitializeCriticalSection(&macrolock);
    joblocksalive = 1;
    itemreadlockalive = 1;
}

void zerojobrecord(void)
{
    static char folder[NAMELEN];
    memcpy(folder, job.itemfolder, sizeof folder);
    memset(&job, 0, sizeof job);
    memcpy(job.itemfolder, folder, sizeof folder);
}

/* Zeroes the record but the item folder, and the job's globals beside it. */
static void clearjob(int diagnosticmode)
{
    zerojobrecord();
    job.diagnosticmode = diagnosticmode;
    responsefile = NULL;
    responses = NULL;
    InterlockedExchange(&responsecount, 0);
    savedresponsecount = 0;
    zillionenterkeys = NULL;
    lookingtimelist = NULL;
    job.jobcompleted = 0;
}

static int copytext(char *dest, size_t size, const char *text, const char *what)
{
    size_t len = strlen(text);
    if (len >= size) {
        diaglog("%s too long (%u bytes, at most %u): <%.200s...>", what, (unsigned)len,
                (unsigned)(size - 1), text);
        return 0;
    }
    memcpy(dest, text, len + 1);
    return 1;
}

/* Maps the converted item text, from its own folder or the temp folder. */
static int mapitemtext(const char *path)
{
    job.itemfile = createfileutf8(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL);
    if (job.itemfile == INVALID_HANDLE_VALUE) {
        const char *temp = temppath(path);
        job.itemfile = *temp ? createfileutf8(temp, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL)
                             : INVALID_HANDLE_VALUE;
        if (job.itemfile == INVALID_HANDLE_VALUE) {
            job.itemfile = NULL;
            diaglog("Cannot open file <%s>", *temp ? temp : path);
            return 0;
        }
    }
    job.itemmapping = CreateFileMappingA(job.itemfile, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!job.itemmapping) {
        diaglog("Cannot create file mapping object");
        return 0;
    }
    job.itemtext = (char *)MapViewOfFile(job.itemmapping, FILE_MAP_READ, 0, 0, 0);
    if (!job.itemtext) {
        diaglog("Cannot Map file <%s>, maybe too large", path);
        return 0;
    }
    job.itemtextend = job.itemtext + GetFileSize(job.itemfile, NULL);
    return 1;
}

static void writerunmodelines(void)
{
    if (ezmode && !automode)
        diagprintf("VORN is running in EZ mode (no raster synch)");
    if (automode)
        diagprintf("VORN is running in %sauto mode (automatically determined raster sync)",
                   ezmode ? "relaxed " : "");
    if (ezmode || automode) {
        const char *renderer = !used3d ? "" : job.stereo ? "NVIDIA 3D " : "D3D ";
        diagprintf("%s%sVideo Mode %d,%d,%d,%d", renderer,
                   job.requestedmode.freesync ? "Freesync " : "", (int)job.requestedmode.width,
                   (int)job.requestedmode.height, (int)job.requestedmode.bitsperpixel,
                   (int)job.requestedmode.refreshhz);
        diagprintf("Item File <%s>%s", job.itemfilename, unicodemode ? " (Unicode)" : "");
    }
    if (job.safemode) {
        char *bits = safemodetext();
        outputprintf("\n!  Job is running in SAFEMODE %s (0x%x)", bits ? bits : "",
                     (unsigned)job.safemode);
        free(bits);
    }
    if (job.testmode)
        outputprintf("\n!  Job is running in TESTMODE %d", job.testmode);
}

int openjob(const char *itemtextpath, int diagnosticmode, const char *subjectid,
            const char *itemfilename)
{
    /* An error a worker thread posted while no job ran is not this job's:
       its first step would show it and end the job. */
    clearerror();
    deletejoblocks();
    clearjob(diagnosticmode);
    createjoblocks();

    job.item_buf = (char *)malloc(ITEMBUFINITIAL);
    if (!job.item_buf) {
        diaglog("Cannot create item_buf");
        releasejob();
        return 0;
    }
    job.itembufsize = ITEMBUFINITIAL;
    job.itemcursor = job.item_buf;
    /* Names are checked before the parameter line can start any thread. */
    if (!copytext(job.itemfilename, sizeof job.itemfilename, itemfilename, "Item file name")
        || !copytext(job.subjectid, sizeof job.subjectid, subjectid ? subjectid : "",
                     "Subject ID")
        || !mapitemtext(itemtextpath)) {
        releasejob();
        return 0;
    }
    strcpy(job.correcttext, "Correct");
    strcpy(job.wrongtext, "... Wrong ...");
    strcpy(job.noresponsetext, "No response");

    if (!parseparameters()) {
        releasejob();
        return 0;
    }
    job.progressivex = 0;
    job.progressivestep = 0;
    InterlockedExchange(&job.framesoutstanding, 0);
    job.branch.type = bt_none;
    job.jobaborted = 0;
    memset(job.rtlist, 0, sizeof job.rtlist);
    job.dtpcount = 256;
    if (job.outputmode != om_binary) {
        createresponsefile();
        writerunmodelines();
    }
    setjobstatus(js_nextitem);
    diaglog("EXPERIMENT READY");

    if (syntaxcheck && rtfhasunicode && !unicodemode)
        checkerror("RTF in item file contains Unicode but Unicode code path not turned on.\n\n"
                   "To render your item file correctly (without question marks for instance) "
                   "the Unicode check box should be checked.  The only time it shouldn't be "
                   "checked if you have Unicode in your item file is if VORN renders it "
                   "incorrectly -- in which case you should alert the VORN list serv%s so the "
                   "code can be fixed...",
                   listservaddress);
    rtfhasunicode = 0;
    return 1;
}

/* Opens the .dtp beside the item file (else in the temp folder) for
   appending; -1 when neither place works. */
static int opendtpfile(void)
{
    char name[NAMELEN + 8];
    if (!resultfilename(name, sizeof name, job.itemfilename, ".dtp", 1))
        return -1;
    int flags = _O_WRONLY | _O_BINARY | _O_APPEND | _O_CREAT;
    const wchar_t *wide = utf8towide(name);
    int fd = *wide ? _wopen(wide, flags, _S_IREAD | _S_IWRITE) : -1;
    if (fd < 0) {
        const char *temp = temppath(name);
        wide = *temp ? utf8towide(temp) : L"";
        fd = *wide ? _wopen(wide, flags, _S_IREAD | _S_IWRITE) : -1;
    }
    return fd;
}

static void writedtpfile(void)
{
    job.dtpfile = opendtpfile();
    if (job.dtpfile < 0) {
        /* The job still ends: its RTs stay in rtlist until the next job. */
        diaglog("ERROR OPENING DTP FILE");
        return;
    }
    writedtprecord(job.dtpfile);
    _close(job.dtpfile);
    job.dtpfile = -1;
}

static void reportdisplay(void)
{
    reportdisplayerrors();
    if (job.testmode)
        generatecallbackdisplay(0);
}

void stopjob(void)
{
    if (job.jobstatus != js_finished) {
        diaglog(job.jobstatus == js_stopped ? "JOB ALREADY STOPPED" : "JOB NOT FINISHED");
        return;
    }
    reportdisplay();
    if (job.outputmode == om_zillion || job.outputmode == om_keyed)
        savejoboutput(job.itemfilename);
    else if (job.outputmode == om_binary)
        writedtpfile();
    setjobstatus(js_stopped);
    diaglog("JOB STOPPED");
    releasejob();
}

void abortjob(void)
{
    if (job.jobstatus == js_stopped) {
        diaglog("Job already terminated");
        return;
    }
    reportdisplay();
    writeabortedtrailer();
    job.jobaborted = 1;
    setjobstatus(js_stopped);
    diaglog("JOB ABORTED");
    releasejob();
}

static void releaseitemtext(void)
{
    if (job.itemtext)
        UnmapViewOfFile(job.itemtext);
    if (job.itemmapping)
        CloseHandle(job.itemmapping);
    if (job.itemfile && job.itemfile != INVALID_HANDLE_VALUE)
        CloseHandle(job.itemfile);
    job.itemtext = job.itemtextend = NULL;
    job.itemmapping = job.itemfile = NULL;
}

void releasejob(void)
{
    /* The device threads set macros, signal responses and write lines
       into job1.zil: they end before any of that goes. */
    stopinputthreads();
    /* A job ended without its trailer must not keep job1.zil open: the next
       job in this folder could not recreate it there. */
    closeresponsefile();

    if (job.recordclockontimeevent)
        CloseHandle(job.recordclockontimeevent);
    job.recordclockontimeevent = NULL;
    job.voxlevelcounter = NULL;
    job.voxsibcounter = NULL;
    freetbl(&job.counterlist);
    freetbl(&job.itemloctable);
    freetbl(&job.multiwaylist);
    freetbl(&lookingtimelist);
    closecapture();
    if (job.piooutput)
        job.piooutput(job.pioresting);
    freeallmedia();
    if (queuelockalive) {
        EnterCriticalSection(&queuelock);
        releasequeue(1);
        LeaveCriticalSection(&queuelock);
    }
    /* macrolock lives with the job's locks, and no macro without it */
    if (joblocksalive)
        freemacros();
    free(responses);
    responses = NULL;
    free(job.callstack);
    job.callstack = NULL;
    free(job.item_buf);
    job.item_buf = job.itemcursor = NULL;
    releaseitemtext();
    releasejobsounds();
    if (itemreadlockalive) {
        EnterCriticalSection(&job.itemreadlock);
        job.itemrestartpos = NULL;
        LeaveCriticalSection(&job.itemreadlock);
        DeleteCriticalSection(&job.itemreadlock);
    }
    job.itemrestartpos = NULL;
    itemreadlockalive = 0;
    free(job.abortitemexpr);
    job.abortitemexpr = NULL;
    stripunicodemarkup(NULL);
}
