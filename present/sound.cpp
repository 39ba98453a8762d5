/*
 * sound.cpp: the sound table, the sound thread, the primary buffer, the
 * duplicate buffers that let one wave play several times at once, and the
 * busy test the run loop and the next-item step ask before going on.
 *
 * Threads and guards:
 * - soundtable: entries are appended by the retrace thread only (buildtbl,
 *   safe beside walkers) and never removed while the thread may run.  An
 *   entry's frame is stored by interlocked exchange before its play time is
 *   set, so a time other than 0.0 always has its frame; play times are
 *   read and written under soundlock.  The sound thread and, after an
 *   aborted item, the main thread clear them.
 * - soundlock: created by setupsound before the thread starts and deleted
 *   only by stopsound, after the sound thread has stopped and after the
 *   run (so the retrace thread and soundsbusy never meet a deleted lock).
 * - soundrunning: set by setupsound, cleared by stopsoundthread and by
 *   the thread itself when an error ends it (then nothing more is
 *   scheduled).  The thread reads the wave nodes' buffers, so it is
 *   stopped (stopsoundthread) before the media are freed; the next sound
 *   a job loads starts it again (setupsound).
 * - soundbusyuntil: interlocked exchange; primarybuffer, soundevent and
 *   soundthreadhandle: main thread.
 */
#include "present/sound.h"
#include "common/endthread.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/display.h"
#include "present/video.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <dsound.h>
#include <process.h>
#include <stdio.h>

#define SOUNDSTACK 4096
#define ONSETVALUELEN 520

/* One scheduled or free play; 0.0 is a free entry. */
struct soundentry {
    soundentry *next;
    double playtime;            /* mstime ms; soundlock */
    frameelem *volatile frame;
};

/* One duplicate buffer of a wave node. */
struct duplicatenode {
    duplicatenode *next;
    IDirectSoundBuffer *buffer;
};

HANDLE soundevent;
HANDLE soundthreadhandle;
double onsetdelay;

static soundentry *soundtable;
static CRITICAL_SECTION soundlock;
static int soundlockalive;
static volatile LONG soundrunning;
static volatile LONG soundbusyuntil;    /* mstime ms, as unsigned */
static IDirectSoundBuffer *primarybuffer;

static const int soundpriorities[] = {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                      THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL};

void panvalue(const char *text, int choice, int *pan)
{
    if (!text || !*text)
        return;
    switch (choice) {
    case 0:
        *pan = DSBPAN_LEFT;
        break;
    case 1:
        *pan = DSBPAN_RIGHT;
        break;
    case 2:
        *pan = DSBPAN_CENTER;
        break;
    default:
        *pan = choice;
        break;
    }
}

/* ---- set-up ---- */

/* The onset delay of the chosen sound driver; a missing key leaves it 0.
   0 after a job error. */
static int readonsetdelay(void)
{
    char key[REGPATHLEN];
    ristelkeyname(rk_onset, key, sizeof key, sounddrivername());
    onsetdelay = 0;
    HKEY hkey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &hkey) != ERROR_SUCCESS)
        return 1;
    char value[ONSETVALUELEN + 1];
    DWORD size = ONSETVALUELEN;
    LONG rc = RegQueryValueExA(hkey, NULL, NULL, NULL, (BYTE *)value, &size);
    RegCloseKey(hkey);
    if (rc != ERROR_SUCCESS) {
        joberror("Could not Query Registry Key <%s> Error Code %d", key, (int)rc);
        return 0;
    }
    value[size < ONSETVALUELEN ? size : ONSETVALUELEN] = 0;
    double delay;
    if (sscanf(value, "%lf", &delay) != 1) {
        joberror("Invalid default value <%s> for Registry Key <%s>", value, key);
        return 0;
    }
    onsetdelay = delay;
    return 1;
}

static void releaseprimary(void)
{
    if (primarybuffer) {
        primarybuffer->Release();
        primarybuffer = NULL;
    }
}

int primarysoundbuffer(void)
{
    if (primarybuffer)
        return 1;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    HRESULT hr = directsound->CreateSoundBuffer(&desc, &primarybuffer, NULL);
    if (FAILED(hr)) {
        primarybuffer = NULL;
        joberror("primary sound buffer create failed %s", dserror(hr));
        return 0;
    }
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 22050;
    format.nAvgBytesPerSec = 88200;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = primarybuffer->SetFormat(&format);
    if (FAILED(hr)) {
        releaseprimary();
        joberror("primary sound buffer set format failed %s", dserror(hr));
        return 0;
    }
    hr = primarybuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        releaseprimary();
        joberror("primary sound buffer play failed %s", dserror(hr));
        return 0;
    }
    return 1;
}

static unsigned __stdcall soundthread(void *unused);

int setupsound(void)
{
    if (!readonsetdelay())
        return 0;
    if (!directsound) {
        joberror("Sound Used in item file but no DirectSound device present!");
        return 0;
    }
    if (!primarysoundbuffer())
        return 0;
    if (!soundevent && !(soundevent = CreateEventA(NULL, FALSE, FALSE, NULL))) {
        joberror("Error building soundevent");
        return 0;
    }
    if (!soundlockalive) {
        InitializeCriticalSection(&soundlock);
        soundlockalive = 1;
    }
    InterlockedExchange(&soundrunning, 1);
    unsigned id;
    uintptr_t thread = _beginthreadex(NULL, SOUNDSTACK, soundthread, NULL, 0, &id);
    if (!thread) {
        InterlockedExchange(&soundrunning, 0);
        joberror("Error building soundthread");
        return 0;
    }
    soundthreadhandle = (HANDLE)thread;
    int index = soundpriorityindex;
    if (index < 0 || index >= (int)(sizeof soundpriorities / sizeof soundpriorities[0]))
        index = 0;
    if (!SetThreadPriority(soundthreadhandle, soundpriorities[index]))
        joberror("Could not set sound Thread Priority [%d]", (int)GetLastError());
    return 1;
}

/* ---- the table ---- */

void schedulesound(frameelem *frame, double time)
{
    /* A thread ended by an error plays nothing more; entries left for it
       would keep soundsbusy answering 1 for ever. */
    if (!soundrunning || !soundlockalive)
        return;
    soundentry *entry = soundtable;
    while (entry && entry->playtime != 0.0)
        entry = entry->next;
    if (!entry) {
        entry = (soundentry *)buildtbl(&soundtable, sizeof *entry);
        if (!entry) {
            joberror("Error building sound table");
            return;
        }
    }
    InterlockedExchangePointer((void *volatile *)&entry->frame, frame);
    lockedsetdouble(&soundlock, &entry->playtime, time);
}

static double playtimeof(soundentry *entry)
{
    return lockedgetdouble(&soundlock, &entry->playtime);
}

static void freeentry(soundentry *entry)
{
    lockedsetdouble(&soundlock, &entry->playtime, 0.0);
}

/* Scheduled plays of an aborted item: their frames go back to the pool,
   so they must never be played later. */
static void clearsoundentries(void)
{
    if (!soundlockalive)
        return;
    for (soundentry *entry = soundtable; entry; entry = entry->next)
        if (playtimeof(entry) != 0.0)
            freeentry(entry);
}

/* ---- duplicates ---- */

int duplicatesound(medianode *node)
{
    duplicatenode *dup = (duplicatenode *)buildtbl(&node->duplicates, sizeof *dup);
    if (!dup) {
        joberror("Error building DuplicateSoundBuffer table");
        return 0;
    }
    HRESULT hr = directsound->DuplicateSoundBuffer((IDirectSoundBuffer *)node->handle,
                                                   &dup->buffer);
    if (FAILED(hr)) {
        dup->buffer = NULL;
        joberror("DuplicateSoundBuffer failed %s", dserror(hr));
        return 0;
    }
    return 1;
}

void releaseduplicates(tblnode **table)
{
    for (duplicatenode *dup = (duplicatenode *)*table; dup; dup = dup->next)
        if (dup->buffer) {
            dup->buffer->Release();
            dup->buffer = NULL;
        }
    freetbl(table);
}

/* ---- the thread ---- */

static int isplaying(IDirectSoundBuffer *buffer, HRESULT *hr)
{
    DWORD status = 0;
    *hr = buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
}

/* A buffer of the node that is not playing: a free duplicate, or a new
   one made now.  Null after a posted error. */
static IDirectSoundBuffer *freeduplicate(medianode *node)
{
    HRESULT hr;
    for (duplicatenode *dup = (duplicatenode *)node->duplicates; dup; dup = dup->next) {
        if (!dup->buffer)
            continue;
        int playing = isplaying(dup->buffer, &hr);
        if (FAILED(hr)) {
            posterror("Error getting duplicate sound buffer status %s", dserror(hr));
            return NULL;
        }
        if (!playing)
            return dup->buffer;
    }
    duplicatenode *dup = (duplicatenode *)buildtbl(&node->duplicates, sizeof *dup);
    if (!dup) {
        posterror("Error building on the fly DuplicateSoundBuffer table");
        return NULL;
    }
    hr = directsound->DuplicateSoundBuffer((IDirectSoundBuffer *)node->handle, &dup->buffer);
    if (FAILED(hr)) {
        dup->buffer = NULL;
        posterror("On the fly DuplicateSoundBuffer failed %s", dserror(hr));
        return NULL;
    }
    return dup->buffer;
}

/* Starts a wave once; a wave that still plays gets a duplicate so that
   overlapping plays keep their timing.  0 after a posted error. */
static int playwave(frameelem *frame)
{
    IDirectSoundBuffer *buffer = (IDirectSoundBuffer *)frame->image;
    HRESULT hr;
    int playing = isplaying(buffer, &hr);
    if (FAILED(hr)) {
        posterror("Error getting sound buffer status %s", dserror(hr));
        return 0;
    }
    int duplicate = 0;
    if (playing) {
        buffer = freeduplicate((medianode *)frame->variant2.pointer);
        if (!buffer)
            return 0;
        duplicate = 1;
    }
    /* A buffer stopped part way (an aborted item) would go on from there. */
    buffer->SetCurrentPosition(0);
    hr = buffer->Play(0, 0, 0);
    if (FAILED(hr)) {
        posterror("Error playing %ssound buffer %s", duplicate ? "duplicate " : "", dserror(hr));
        return 0;
    }
    return 1;
}

static int playstream(frameelem *frame)
{
    medianode *node = (medianode *)frame->variant2.pointer;
    if (!startstreamingaudio(node))
        return 0;
    double end = mstime() + node->lengthms;
    if (end > (double)(DWORD)soundbusyuntil)
        InterlockedExchange(&soundbusyuntil, (LONG)(DWORD)end);
    return 1;
}

static void stopstreams(void)
{
    for (medianode *node = medialist; node; node = node->next)
        if (node->kind == mk_streamingaudio)
            stopstreamingaudio(node);
}

/* Plays every entry that is due; -1 when an error ends the thread, else
   the number played. */
static int playdue(double now)
{
    int played = 0;
    for (soundentry *entry = soundtable; entry; entry = entry->next) {
        double time = playtimeof(entry);
        if (time == 0.0 || time > now)
            continue;
        frameelem *frame = entry->frame;
        int ok = (frame->flags & ff_streamingaudio) ? playstream(frame) : playwave(frame);
        if (!ok)
            return -1;
        freeentry(entry);
        played++;
    }
    return played;
}

static unsigned __stdcall soundthread(void *unused)
{
    while (soundrunning) {
        if (WaitForSingleObject(soundevent, INFINITE) == WAIT_FAILED) {
            posterror("soundthread() wfso failed");
            break;
        }
        double now = mstime();
        int played = 0;
        if (job.abortitemfired) {
            stopstreams();
            clearsoundentries();
        } else if ((played = playdue(now)) < 0) {
            break;
        }
        if (!played && soundrunning)
            diaglog("*** Sound thread signaled but did nothing at msec %.2f", now);
    }
    InterlockedExchange(&soundrunning, 0);
    return 0;
}

/* ---- busy ---- */

/* 1 while a wave node's buffer plays; after an abort the waves are
   stopped instead.  A buffer lost to another program is restored. */
static int wavesbusy(int aborted)
{
    for (medianode *node = medialist; node; node = node->next) {
        if (node->kind != mk_wave || !node->handle)
            continue;
        IDirectSoundBuffer *buffer = (IDirectSoundBuffer *)node->handle;
        DWORD status = 0;
        if (FAILED(buffer->GetStatus(&status)))
            continue;
        if (status & DSBSTATUS_PLAYING) {
            if (!aborted)
                return 1;
            buffer->Stop();
        }
        if (status & DSBSTATUS_BUFFERLOST) {
            diaglog("*** sound buffer lost, restoring");
            buffer->Restore();
        }
    }
    return 0;
}

static int recordingbusy(int aborted)
{
    if (!job.recordvocalon)
        return 0;
    if (aborted) {
        lockedsetdouble(&job.captureendlock, &job.captureendtime, mstime());
        if (job.voxevent)
            SetEvent(job.voxevent);
        return 0;
    }
    if (lockedgetdouble(&job.captureendlock, &job.captureendtime) > mstime()) {
        Sleep((DWORD)job.capturepoll);
        if (job.voxevent)
            SetEvent(job.voxevent);
        return 1;
    }
    return 0;
}

int soundsbusy(void)
{
    int aborted = job.abortitemfired != 0;
    if (aborted) {
        clearsoundentries();
    } else if (soundrunning && soundlockalive) {
        for (soundentry *entry = soundtable; entry; entry = entry->next)
            if (playtimeof(entry) != 0.0)
                return 1;
    }
    if (wavesbusy(aborted))
        return 1;
    if ((double)(DWORD)soundbusyuntil > mstime()) {
        if (!aborted)
            return 1;
        if (soundevent)
            SetEvent(soundevent);
        InterlockedExchange(&soundbusyuntil, 0);
    }
    return recordingbusy(aborted);
}

/* ---- stop ---- */

void stopsoundthread(void)
{
    if (soundthreadhandle) {
        InterlockedExchange(&soundrunning, 0);
        /* after this, the thread leaves its wait and ends */
        SetEvent(soundevent);
        if (!endthread(&soundthreadhandle, THREADSTOPWAIT))
            msgbox(boxowner, failurecaption,
                   "Sound Thread did not self terminate and is still extant");
    }
    /* what was still due belongs to frames and media about to go */
    clearsoundentries();
}

void stopsound(void)
{
    stopsoundthread();
    if (soundevent) {
        CloseHandle(soundevent);
        soundevent = NULL;
    }
    releaseprimary();
    freetbl(&soundtable);
    InterlockedExchange(&soundbusyuntil, 0);
    if (soundlockalive) {
        soundlockalive = 0;
        DeleteCriticalSection(&soundlock);
    }
}
