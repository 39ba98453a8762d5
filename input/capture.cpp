/*
 * capture.cpp: sound capture and recorded vocal responses: the capture
 * objects, the capture thread, the record buffer and the WAV file of each
 * item's recording (see capture.h).
 *
 * Owns: capturedevice, capturebuffer, the capture thread and captureevent,
 * the record buffer, and the start mark.  The voice-key thread
 * (voicekey.cpp) reads the capture buffer and fills the record buffer
 * through the calls at the end of capture.h.
 *
 * The start mark: at each clock on the capture thread stores the capture
 * position as capturestart and counts capturemark up.  The voice-key
 * thread takes data from capturestart on and advances it only while the
 * mark it read is still the latest, so a clock on that comes while it is
 * busy is never overwritten, and it tells a new item by a new mark.  The
 * recording of an item is complete when the voice-key thread says so
 * (finishrecording with that item's mark); writerecordvocal waits for that,
 * so no byte of an item's recording is left behind in the ring.
 *
 * Threads: the main thread (set-up, writerecordvocal, close), the capture
 * thread (markcapture), the voice-key thread (the taking calls), the timer
 * thread (sets captureevent).  Guards: capturestart and capturemark under
 * marklock (taken alone, never with another lock); recordpending,
 * pendingmark and donemark interlocked; recordlength is written only by
 * the voice-key thread and read by the main thread after donemark says the
 * recording is complete; captureendtime under the job's captureendlock and
 * clockontime under clockonlock, never held together.
 *
 * The recorded vocal response file (little-endian; N sample bytes, P the
 * cue position in samples):
 *
 *   offset  size  content
 *   0       4     "RIFF"
 *   4       4     N + 101
 *   8       4     "WAVE"
 *   12      4     "fmt "
 *   16      4     18
 *   20      18    PCM, 1 channel, rate, 2 x rate bytes/s, align 2, 16 bits, 0
 *   38      4     "data"
 *   42      4     N
 *   46      N     the samples, 16-bit signed mono
 *   46+N    4     "cue "
 *   50+N    4     28
 *   54+N    4     1 (cue points)
 *   58+N    4     1 (cue point identifier)
 *   62+N    4     P (position)
 *   66+N    4     "data" (chunk of the cue)
 *   70+N    4     0 (chunk start)
 *   74+N    4     0 (block start)
 *   78+N    4     P (sample offset)
 *   82+N    4     "LIST"
 *   86+N    4     19
 *   90+N    4     "adtl"
 *   94+N    4     "labl"
 *   98+N    4     7
 *   102+N   4     1 (cue point identifier)
 *   106+N   3     "RT", NUL
 *
 * N + 109 bytes; the odd "labl" and "LIST" chunks get no pad byte.
 */
#include "input/capture.h"
#include "common/strutil.h"
#include "input/voicekey.h"
#include "input/voxwindow.h"
#include "present/display.h"
#include "present/sound.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/endthread.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/utf8file.h"

#include <dsound.h>
#include <math.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CAPTURESTACK 4096
#define WAVEHEADBYTES 46
#define WAVETAILBYTES 63
#define RECORDWAITSLACK 3000    /* ms past the end a recording may take to complete */

HANDLE captureevent;
IDirectSoundCaptureBuffer *capturebuffer;
DWORD capturebuffersize;

static IDirectSoundCapture *capturedevice;
static HANDLE capturethreadhandle;
static volatile LONG captureruns;

static BYTE *recordbuffer;
static size_t recordbuffersize;
static size_t recordlength;             /* the voice-key thread's */
static volatile LONG recordpending;
static volatile LONG pendingmark;       /* the mark of the pending recording */
static volatile LONG donemark;          /* the mark of the last complete one */

static SRWLOCK marklock = SRWLOCK_INIT;
static DWORD capturestart;              /* marklock */
static LONG capturemark;                /* marklock */

static const WAVEFORMATEX captureformat = {WAVE_FORMAT_PCM, 1, CAPTURERATE,
                                           CAPTURERATE * CAPTUREBYTESPERSAMPLE,
                                           CAPTUREBYTESPERSAMPLE, 16, 0};

/* ---- sizes ---- */

unsigned long long recordbufferbytes(int recordtime, int capturepoll, int timelimit)
{
    long long ms = (long long)recordtime + capturepoll + timelimit;
    if (ms <= 0)
        return 0;
    unsigned long long samples = ((unsigned long long)ms * CAPTURERATE + 999) / 1000;
    return samples * CAPTUREBYTESPERSAMPLE;
}

unsigned long long capturebufferbytes(int recordtime, int capturepoll)
{
    /* Three poll intervals are too few once the machine is busy: a wake
       that comes later than the ring is long finds its data overwritten,
       and the voice key would count the wrong samples. */
    long long longest = recordtime > capturepoll ? recordtime : capturepoll;
    long long ms = 3 * longest > CAPTUREMINMS ? 3 * longest : CAPTUREMINMS;
    unsigned long long bytes = (unsigned long long)ms * CAPTURERATE * CAPTUREBYTESPERSAMPLE / 1000;
    return bytes + (bytes & 1);
}

int allocrecordbuffer(void)
{
    if (!job.recordvocalon || recordbuffer)
        return 1;
    unsigned long long bytes = recordbufferbytes(job.recordtime, job.capturepoll, job.timelimit);
    /* The file's RIFF size counts the samples in 32 bits. */
    if (bytes > 0xFFFFFFFFull - RECORDVOCALEXTRA || bytes > SIZE_MAX) {
        msgbox(boxowner, failurecaption, "malloc of record vocal buffer failed, bytes %llu", bytes);
        return 0;
    }
    recordbuffer = (BYTE *)malloc(bytes ? (size_t)bytes : 1);
    if (!recordbuffer) {
        msgbox(boxowner, failurecaption, "malloc of record vocal buffer failed, bytes %llu", bytes);
        return 0;
    }
    recordbuffersize = (size_t)bytes;
    recordlength = 0;
    return 1;
}

static void freerecordbuffer(void)
{
    free(recordbuffer);
    recordbuffer = NULL;
    recordbuffersize = 0;
    recordlength = 0;
}

/* ---- the capture objects ---- */

static void releasecapturebuffer(void)
{
    if (capturebuffer) {
        capturebuffer->Stop();
        capturebuffer->Release();
        capturebuffer = NULL;
    }
    capturebuffersize = 0;
}

static int makecapturebuffer(void)
{
    unsigned long long bytes = capturebufferbytes(job.recordtime, job.capturepoll);
    DSCBUFFERDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes > 0x7FFFFFFFull ? 0x7FFFFFFF : (DWORD)bytes;
    WAVEFORMATEX format = captureformat;
    desc.lpwfxFormat = &format;
    HRESULT hr = capturedevice->CreateCaptureBuffer(&desc, &capturebuffer, NULL);
    if (FAILED(hr)) {
        capturebuffer = NULL;
        msgbox(boxowner, failurecaption, "CreateCaptureBuffer Failed %s", dserror(hr));
        return 0;
    }
    capturebuffersize = desc.dwBufferBytes;
    AcquireSRWLockExclusive(&marklock);
    capturestart = 0;
    ReleaseSRWLockExclusive(&marklock);
    if (FAILED(hr = capturebuffer->Start(DSCBSTART_LOOPING))) {
        msgbox(boxowner, failurecaption, "DSCB Start Failed %s", dserror(hr));
        return 0;
    }
    Sleep(10);
    DWORD capturepos = 0, readpos = 0;
    if (FAILED(hr = capturebuffer->GetCurrentPosition(&capturepos, &readpos))) {
        msgbox(boxowner, failurecaption, "capturethread: GetCurrentPosition Failed %s",
               dserror(hr));
        return 0;
    }
    if (readpos > capturepos) {
        msgbox(boxowner, failurecaption,
               "GetCurrentPosition reports read position (%d) after capture position (%d),\n"
               "you might want to find some newer audio drivers.",
               (int)readpos, (int)capturepos);
        return 0;
    }
    return 1;
}

static unsigned __stdcall capturethread(void *argument);

static int startcapturethread(void)
{
    if (InterlockedCompareExchange(&captureruns, 0, 0))
        return 1;
    if (!captureevent && !(captureevent = CreateEventA(NULL, FALSE, FALSE, NULL))) {
        msgbox(boxowner, failurecaption, "Error building captureevent");
        return 0;
    }
    InterlockedExchange(&captureruns, 1);
    uintptr_t thread = _beginthreadex(NULL, CAPTURESTACK, capturethread, NULL, 0, NULL);
    if (!thread) {
        InterlockedExchange(&captureruns, 0);
        msgbox(boxowner, failurecaption, "Error building capturethread");
        return 0;
    }
    capturethreadhandle = (HANDLE)thread;
    if (!SetThreadPriority(capturethreadhandle, THREAD_PRIORITY_HIGHEST))
        msgbox(boxowner, failurecaption, "Could not set capture Thread Priority [%d]",
               (int)GetLastError());
    return 1;
}

int setupcapture(void)
{
    if (!directsound) {
        msgbox(boxowner, failurecaption, "DirectSoundCaptureCreate Failed %s",
               "no DirectSound device");
        return 0;
    }
    if (!primarysoundbuffer())
        return 0;
    if (!capturedevice) {
        HRESULT hr = DirectSoundCaptureCreate(capturedriverguid(), &capturedevice, NULL);
        if (FAILED(hr)) {
            capturedevice = NULL;
            msgbox(boxowner, failurecaption, "DirectSoundCaptureCreate Failed %s", dserror(hr));
            return 0;
        }
    }
    if (!allocrecordbuffer())
        return 0;
    if (!capturebuffer && !makecapturebuffer())
        return 0;
    return startcapturethread();
}

void releasecapturebufferforsetup(void)
{
    freerecordbuffer();
    if (capturebuffer) {
        releasecapturebuffer();
        Sleep(100);
    }
}

int resetrecordvocal(void)
{
    if (!recordbuffer)
        return 1;
    freerecordbuffer();
    return setupcapture();
}

/* ---- the capture thread ---- */

void markcapture(DWORD pos)
{
    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    lockedsetdouble(&job.captureendlock, &job.captureendtime, clockon + job.timelimit);
    AcquireSRWLockExclusive(&marklock);
    capturestart = pos;
    LONG mark = ++capturemark;
    ReleaseSRWLockExclusive(&marklock);
    InterlockedExchange(&pendingmark, mark);
    /* after this, writerecordvocal waits for this item's recording */
    InterlockedExchange(&recordpending, 1);
}

static unsigned __stdcall capturethread(void *argument)
{
    (void)argument;
    while (InterlockedCompareExchange(&captureruns, 0, 0)) {
        if (WaitForSingleObject(captureevent, INFINITE) != WAIT_OBJECT_0) {
            posterror("capturethread() wfso failed");
            return 0;
        }
        /* after this, closecapture may release the buffer */
        if (!InterlockedCompareExchange(&captureruns, 0, 0))
            return 0;
        DWORD status = 0;
        HRESULT hr = capturebuffer->GetStatus(&status);
        if (FAILED(hr)) {
            posterror("capturethread: GetStatus Failed %s", dserror(hr));
            return 0;
        }
        if (!(status & DSCBSTATUS_CAPTURING)
            && FAILED(hr = capturebuffer->Start(DSCBSTART_LOOPING))) {
            posterror("DSCB Start Failed %s", dserror(hr));
            return 0;
        }
        DWORD capturepos = 0, readpos = 0;
        if (FAILED(hr = capturebuffer->GetCurrentPosition(&capturepos, &readpos))) {
            posterror("capturethread: GetCurrentPosition Failed %s", dserror(hr));
            return 0;
        }
        markcapture(capturepos);
    }
    return 0;
}

/* ---- between the capture and the voice-key thread ---- */

LONG capturemarkof(DWORD *start)
{
    AcquireSRWLockExclusive(&marklock);
    LONG mark = capturemark;
    *start = capturestart;
    ReleaseSRWLockExclusive(&marklock);
    return mark;
}

int advancecapture(LONG mark, DWORD readpos)
{
    AcquireSRWLockExclusive(&marklock);
    int same = capturemark == mark;
    if (same)
        capturestart = readpos;
    ReleaseSRWLockExclusive(&marklock);
    return same;
}

void restartrecording(void)
{
    recordlength = 0;
}

/* Bytes of the item's recording up to captureendtime. */
static unsigned long long recordendbytes(void)
{
    double end = lockedgetdouble(&job.captureendlock, &job.captureendtime);
    double clockon = lockedgetdouble(&job.clockonlock, &job.clockontime);
    if (end <= clockon)
        return 0;
    /* Both times are whole ms apart but for rounding in their sum. */
    double samples = floor((end - clockon) * CAPTURERATE / 1000.0 + 1e-6);
    return (unsigned long long)samples * CAPTUREBYTESPERSAMPLE;
}

int appendrecording(const void *data, DWORD bytes)
{
    unsigned long long end = recordendbytes();
    size_t limit = end < recordbuffersize ? (size_t)end : recordbuffersize;
    if (recordlength < limit) {
        size_t n = limit - recordlength < bytes ? limit - recordlength : bytes;
        if (n) {
            memcpy(recordbuffer + recordlength, data, n);
            recordlength += n;
        }
    }
    return recordlength >= limit;
}

void finishrecording(LONG mark)
{
    /* after this, writerecordvocal may write the recording */
    InterlockedExchange(&donemark, mark);
}

size_t recordedbytes(void)
{
    return recordlength;
}

/* ---- the file ---- */

int recordvocalname(char *out, const char *itemfile, const char *subjectid, int itemnumber)
{
    if (!safefilepart(subjectid))
        return -1;
    char tail[NAMELEN + 32];
    snprintf(tail, sizeof tail, "%s%d.WAV", subjectid, itemnumber);
    /* Only a dot of the file name starts its extension: an item file
       without one in C:\exp.v2\ must not record into C:\. */
    size_t cut = strlen(itemfile);
    const char *dot = strrchr(filenamepart(itemfile), '.');
    if (dot)
        cut = (size_t)(dot - itemfile);
    if (cut + strlen(tail) < NAMELEN) {
        memcpy(out, itemfile, cut);
        snprintf(out + cut, NAMELEN - cut, "%s", tail);
        return 1;
    }
    return snprintf(out, NAMELEN, "pathtoolong%s", tail) < NAMELEN;
}

DWORD cueposition(double rt, DWORD rate)
{
    /* An RT of whole ms comes as a difference of two clock readings and
       may fall a hair short of them; a cue past the 32-bit field's reach
       stays at its end. */
    double whole = floor(fabs(rt) + 1e-6);
    if (whole > 4294967295.0)
        return 0xFFFFFFFF;
    unsigned long long samples = (unsigned long long)whole * rate / 1000;
    return samples > 0xFFFFFFFFull ? 0xFFFFFFFF : (DWORD)samples;
}

static BYTE *put32(BYTE *p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
    return p + 4;
}

static BYTE *put16(BYTE *p, WORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    return p + 2;
}

static BYTE *puttag(BYTE *p, const char *tag)
{
    memcpy(p, tag, 4);
    return p + 4;
}

static int writeall(HANDLE file, const void *data, DWORD n)
{
    DWORD written = 0;
    return WriteFile(file, data, n, &written, NULL) && written == n;
}

int writerecordvocalfile(HANDLE file, const BYTE *samples, DWORD n, DWORD rate, DWORD cue)
{
    BYTE head[WAVEHEADBYTES], tail[WAVETAILBYTES];
    BYTE *p = puttag(head, "RIFF");
    p = put32(p, n + 101);
    p = puttag(p, "WAVE");
    p = puttag(p, "fmt ");
    p = put32(p, 18);
    p = put16(p, WAVE_FORMAT_PCM);
    p = put16(p, 1);
    p = put32(p, rate);
    p = put32(p, rate * CAPTUREBYTESPERSAMPLE);
    p = put16(p, CAPTUREBYTESPERSAMPLE);
    p = put16(p, 16);
    p = put16(p, 0);
    p = puttag(p, "data");
    put32(p, n);
    p = puttag(tail, "cue ");
    p = put32(p, 28);
    p = put32(p, 1);
    p = put32(p, 1);
    p = put32(p, cue);
    p = puttag(p, "data");
    p = put32(p, 0);
    p = put32(p, 0);
    p = put32(p, cue);
    p = puttag(p, "LIST");
    p = put32(p, 19);
    p = puttag(p, "adtl");
    p = puttag(p, "labl");
    p = put32(p, 7);
    p = put32(p, 1);
    memcpy(p, "RT", 3);
    if (!writeall(file, head, sizeof head) || !writeall(file, samples, n)
        || !writeall(file, tail, sizeof tail)) {
        joberror("Write to recordvocal file failed, disk full?");
        CloseHandle(file);
        return 0;
    }
    CloseHandle(file);
    return 1;
}

/* The item's recording is complete once the voice-key thread has taken
   everything up to its end; a thread that ended after an error never says
   so, so the wait gives up a while after the end. */
static void awaitrecording(LONG mark)
{
    for (;;) {
        double end = lockedgetdouble(&job.captureendlock, &job.captureendtime);
        double now = mstime();
        if (InterlockedCompareExchange(&donemark, 0, 0) == mark
            && (job.abortitemfired || end <= now))
            return;
        if (now > end + job.capturepoll + RECORDWAITSLACK) {
            diaglog("RecordVocal: the recording of item %d may be incomplete", job.itemnumber);
            return;
        }
        Sleep((DWORD)job.capturepoll);
        /* after this, the voice-key thread takes what came in */
        if (job.voxevent)
            SetEvent(job.voxevent);
        Sleep(10);
    }
}

int writerecordvocal(void)
{
    if (!InterlockedCompareExchange(&recordpending, 0, 0))
        return 1;
    awaitrecording(InterlockedCompareExchange(&pendingmark, 0, 0));
    InterlockedExchange(&recordpending, 0);
    char name[NAMELEN];
    int named = recordvocalname(name, job.itemfilename, job.subjectid, job.itemnumber);
    if (named < 0) {
        joberror(SAFENAMETEXT, job.subjectid);
        return 0;
    }
    if (!named) {
        joberror("Cannot name the recordvocal file of item %d: subject ID <%s> too long",
                 job.itemnumber, job.subjectid);
        return 0;
    }
    HANDLE file = createfileutf8(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        char *other = temppath(name);
        file = other[0] ? createfileutf8(other, GENERIC_WRITE, 0, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL)
                        : INVALID_HANDLE_VALUE;
        if (file == INVALID_HANDLE_VALUE) {
            joberror("Cannot open recordvocal file <%s>", other);
            return 0;
        }
        if (strcmp(other, name) != 0)
            diagprintf("RecordVocal can't use <%s> file is instead <%s>", name, other);
    }
    DWORD n = (DWORD)recordlength;
    if (!writerecordvocalfile(file, recordbuffer, n, CAPTURERATE,
                              cueposition(job.lastrt, CAPTURERATE)))
        return 0;
    recordlength = 0;
    return 1;
}

void droprecordvocal(void)
{
    InterlockedExchange(&recordpending, 0);
}

/* ---- close ---- */

void closecapture(void)
{
    /* The voice-key thread reads the capture buffer, the window and the
       record buffer: it goes first. */
    stopvoicekey();
    freevoxwindow();
    freerecordbuffer();
    InterlockedExchange(&recordpending, 0);
    if (capturethreadhandle) {
        InterlockedExchange(&captureruns, 0);
        SetEvent(captureevent);
        if (WaitForSingleObject(capturethreadhandle, THREADSTOPWAIT) != WAIT_OBJECT_0)
            msgbox(boxowner, failurecaption, "Wait for capture thread to die failed");
        CloseHandle(capturethreadhandle);
        capturethreadhandle = NULL;
    }
    InterlockedExchange(&captureruns, 0);
    if (captureevent) {
        CloseHandle(captureevent);
        captureevent = NULL;
    }
    releasecapturebuffer();
    if (capturedevice) {
        capturedevice->Release();
        capturedevice = NULL;
    }
}
