/*
 * Sound timing of a real run: four tones (distinct pitches) are sound
 * frames due on chosen retraces; the retrace clock (counting by estimate,
 * no display), the per-retrace scheduler, the 1 ms dispatcher and the
 * sound thread start them on real DirectSound buffers.  The test only
 * plays them and writes the separations their frames ask for, in ms, to
 * the file named by VORN_SOUNDTIMING_LOG; tests/e2e/test_timing_sound.sh
 * records the audio output and compares the tones' onsets with them.
 * Without that variable the test is skipped (nothing listens).
 *
 * Threads: the retrace thread schedules, the timer thread wakes the sound
 * thread, which plays; the main thread sets up, waits and writes.
 */
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "present/sound.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/vorn.h"

#include <mmsystem.h>
#include <dsound.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#define TONES 4
#define RATE 44100
#define TONEMS 25      /* short enough to leave a gap before a tone 50 ms later */
#define ENDTICK 70
#define PILOTHZ 300.0   /* below every measured tone */

static const int toneticks[TONES] = {20, 26, 38, 41};
static const double tonehz[TONES] = {500.0, 700.0, 900.0, 1100.0};

static IDirectSoundBuffer *tonebuffer(double hz)
{
    WAVEFORMATEX format;
    memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = RATE;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = RATE * 2;
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = RATE * TONEMS / 1000 * 2;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = NULL;
    if (FAILED(directsound->CreateSoundBuffer(&desc, &buffer, NULL)))
        return NULL;
    void *p1, *p2;
    DWORD n1, n2;
    if (FAILED(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0))) {
        buffer->Release();
        return NULL;
    }
    short *s = (short *)p1;
    for (DWORD i = 0; i < n1 / 2; i++)
        s[i] = (short)(16000.0 * sin(2.0 * 3.14159265358979 * hz * i / RATE));
    buffer->Unlock(p1, n1, p2, n2);
    return buffer;
}

/* A fresh audio stream through a new sound server can drop its first
   few hundred milliseconds, and how many depends on the machine's load.
   So a pilot tone (lower than every measured tone) loops until the
   recorder says it hears it, named by the file that VORN_SOUNDTIMING_GO
   gives; only then are the measured tones scheduled.  Without the
   variable there is no one to wait for.  0 when the recorder never
   answers. */
static int awaitrecording(void)
{
    char goname[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VORN_SOUNDTIMING_GO", goname, sizeof goname);
    if (n == 0 || n >= sizeof goname)
        return 1;
    IDirectSoundBuffer *pilot = tonebuffer(PILOTHZ);
    if (!pilot || FAILED(pilot->Play(0, 0, DSBPLAY_LOOPING))) {
        if (pilot)
            pilot->Release();
        return 0;
    }
    DWORD until = GetTickCount() + 20000;
    int heard = 0;
    while (!(heard = GetFileAttributesA(goname) != INVALID_FILE_ATTRIBUTES)
           && GetTickCount() < until)
        Sleep(20);
    pilot->Stop();
    pilot->Release();
    return heard;
}

static void nopresent(void)
{
    InterlockedOr(&currentframe->flags, ff_presented);
}

TEST(soundtiming, TonesStartOnTheRetracesOfTheirFrames)
{
    char logname[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("VORN_SOUNDTIMING_LOG", logname, sizeof logname);
    if (n == 0 || n >= sizeof logname)
        GTEST_SKIP() << "run by tests/e2e/test_timing_sound.sh, which records the output";

    ASSERT_EQ(1, inittimebase(NULL));
    HWND window = CreateWindowExW(0, L"STATIC", L"sound", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                  NULL, NULL);
    ASSERT_EQ(DS_OK, DirectSoundCreate(NULL, &directsound, NULL));
    ASSERT_EQ(DS_OK, directsound->SetCooperativeLevel(window, DSSCL_PRIORITY));
    IDirectSoundBuffer *tones[TONES];
    for (int i = 0; i < TONES; i++)
        ASSERT_NE(nullptr, tones[i] = tonebuffer(tonehz[i]));
    /* Silence looped from the start keeps the audio stream, and so the
       recording, running before the first tone. */
    IDirectSoundBuffer *silence = tonebuffer(0.0);
    ASSERT_NE(nullptr, silence);
    ASSERT_EQ(DS_OK, silence->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(1, awaitrecording());
    Sleep(300);

    void (*savedpresent)(void) = presentseam;
    presentseam = nopresent;
    InitializeCriticalSection(&queuelock);
    InitializeCriticalSection(&lastpresentlock);
    InitializeCriticalSection(&latenesslock);
    queuelockalive = 1;
    resetframelists();
    ASSERT_EQ(1, setupsound());
    EnterCriticalSection(&queuelock);
    for (int i = 0; i <= TONES; i++) {
        frameelem *e = takeframe();
        ASSERT_NE(nullptr, e);
        if (i < TONES) {
            e->flags = ff_sound;
            e->duetick = toneticks[i];
            e->image = tones[i];
        } else {
            e->flags = ff_imageready | ff_lastframe;
            e->duetick = ENDTICK;
        }
        if (displayqueue)
            appendframe(e, displayqueue);
        else
            displayqueue = e;
    }
    job.framesoutstanding = 1;
    job.jobstatus = js_itemrunning;
    job.itemnumber = 1;
    job.expectedresponse = 0;
    LeaveCriticalSection(&queuelock);

    memset(&retracetiming, 0, sizeof retracetiming);
    videomode mode = {640, 480, 32, 60, 0, 0};
    ASSERT_EQ(1, startmstimer(window, millisecondcallback));
    ASSERT_EQ(1, startretrace(window, THREAD_PRIORITY_TIME_CRITICAL, retracetick, NULL, NULL,
                              "None", mode, &retracetiming, &retracetiming.stats, 1, 0));
    DWORD until = GetTickCount() + 10000;
    while (job.framesoutstanding > 0 && GetTickCount() < until)
        Sleep(10);
    Sleep(1000);    /* the last tone plays out through the mixer and the server */
    stopretrace();
    stopmstimer();
    EXPECT_EQ(0, job.framesoutstanding);
    double period = retracetiming.period;

    job.jobstatus = js_stopped;
    EnterCriticalSection(&queuelock);
    releasequeue(1);
    LeaveCriticalSection(&queuelock);
    freeframelists();
    stopsound();
    freedispatchtables();
    for (int i = 0; i < TONES; i++)
        tones[i]->Release();
    silence->Stop();
    silence->Release();
    directsound->Release();
    directsound = NULL;
    queuelockalive = 0;
    DeleteCriticalSection(&latenesslock);
    DeleteCriticalSection(&lastpresentlock);
    DeleteCriticalSection(&queuelock);
    presentseam = savedpresent;
    job.itemnumber = 0;
    DestroyWindow(window);

    FILE *out = fopen(logname, "w");
    ASSERT_NE(nullptr, out);
    for (int i = 1; i < TONES; i++)
        fprintf(out, "%.3f\n", (toneticks[i] - toneticks[i - 1]) * period);
    fclose(out);
}
