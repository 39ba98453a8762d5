/*
 * Sound playback: the PAN choices, the Onset setting and the set-up's
 * errors, and the sound thread with a real DirectSound object (Wine's, on
 * a null ALSA device): due and early plays, duplicates for overlapping
 * plays, the busy test, an aborted item's leftovers, a replay from the
 * start, a thread ended by an error while the table stays usable, and the
 * job's release of the media stopping the thread first.
 *
 * Waits for the sound thread are bounded (5 s) guards against a hang, not
 * measurements.
 */
#include "tests/support/boxrecorder.h"
#include "present/sound.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <dsound.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

/* ---- PAN ---- */

struct pancase {
    const char *text;
    int choice;
    int expected;
};

static const pancase pancases[] = {
    {"left", 0, -10000},  {"right", 1, 10000},  {"centre", 2, 0},
    {"-3000", -3000, -3000}, {"x", 2500, 2500}, {"", 1, 77}, {NULL, 0, 77},
};

TEST(sound, panvalue)
{
    for (const pancase &c : pancases) {
        int pan = 77;
        panvalue(c.text, c.choice, &pan);
        EXPECT_EQ(c.expected, pan) << (c.text ? c.text : "(null)") << " " << c.choice;
    }
}

/* ---- set-up ---- */

static std::string boxtext(const boxseen &box)
{
    std::wstring text = box.text;
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

/* The Onset key of the chosen sound driver, whose name is empty for now. */
static const char onsetkey[] = "SOFTWARE\\Ristel\\5\\\\Onset";

static bool setonset(const char *value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, onsetkey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1);
    RegCloseKey(key);
    return true;
}

struct soundsetup : ::testing::Test {
    IDirectSound *saved;
    void SetUp() override
    {
        memset(&job, 0, sizeof job);
        saved = directsound;
        directsound = NULL;
    }
    void TearDown() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, onsetkey);
        directsound = saved;
        stopsound();
    }
};

TEST_F(soundsetup, onsetdelayandnodevice)
{
    {
        boxrecorder boxes;
        onsetdelay = 99;
        EXPECT_EQ(0, setupsound());
        EXPECT_EQ(0.0, onsetdelay);         /* no key: no delay */
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ("Sound Used in item file but no DirectSound device present!",
                  boxtext(boxes.boxes[0]));
    }
    ASSERT_TRUE(setonset("23.5"));
    {
        boxrecorder boxes;
        EXPECT_EQ(0, setupsound());
        EXPECT_EQ(23.5, onsetdelay);
        ASSERT_EQ(1u, boxes.boxes.size());  /* still no device */
    }
    ASSERT_TRUE(setonset("soon"));
    {
        boxrecorder boxes;
        EXPECT_EQ(0, setupsound());
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(std::string("Invalid default value <soon> for Registry Key <") + onsetkey + ">",
                  boxtext(boxes.boxes[0]));
    }
    EXPECT_TRUE(soundthreadhandle == NULL);
}

/* ---- a stand-in buffer that records what the thread asks of it ---- */

struct fakebuffer : IDirectSoundBuffer {
    HRESULT statusresult = S_OK;
    DWORD position = 4000;          /* stopped part way */
    std::vector<std::string> calls;
    volatile LONG plays = 0;
    volatile LONG statuses = 0;

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **out) override
    {
        *out = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetCaps)(LPDSBCAPS) override { return E_NOTIMPL; }
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override
    {
        *play = *write = position;
        return S_OK;
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVolume)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPan)(LPLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(LPDWORD status) override
    {
        *status = 0;
        InterlockedIncrement(&statuses);
        return statusresult;
    }
    STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    STDMETHOD(Lock)(DWORD, DWORD, LPVOID *, LPDWORD, LPVOID *, LPDWORD, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Play)(DWORD, DWORD, DWORD flags) override
    {
        calls.push_back("play from " + std::to_string(position) + (flags ? " looping" : ""));
        InterlockedIncrement(&plays);
        return S_OK;
    }
    STDMETHOD(SetCurrentPosition)(DWORD to) override
    {
        position = to;
        return S_OK;
    }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    STDMETHOD(SetVolume)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetPan)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetFrequency)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Restore)() override { return S_OK; }
};

/* ---- the thread with a real DirectSound object ---- */

static int waitfor(bool (*done)(void *), void *arg)
{
    for (int i = 0; i < 5000; i++) {
        if (done(arg))
            return 1;
        Sleep(1);
    }
    return done(arg);
}

static bool notbusy(void *)
{
    return soundsbusy() == 0;
}

static bool hasduplicates(void *node)
{
    return ((medianode *)node)->duplicates != NULL;
}

static bool played(void *buffer)
{
    return ((fakebuffer *)buffer)->plays > 0;
}

static bool threadended(void *)
{
    return WaitForSingleObject(soundthreadhandle, 0) == WAIT_OBJECT_0;
}

static int duplicatecount(const medianode &node)
{
    int n = 0;
    for (tblnode *t = node.duplicates; t; t = t->next)
        n++;
    return n;
}

static IDirectSoundBuffer *duplicateat(const medianode &node, int index)
{
    tblnode *t = node.duplicates;
    while (index-- > 0)
        t = t->next;
    return *(IDirectSoundBuffer **)(t + 1);
}

static int isplaying(IDirectSoundBuffer *buffer)
{
    DWORD status = 0;
    buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
}

struct soundthreadtest : ::testing::Test {
    IDirectSound *saved;
    IDirectSoundBuffer *wave = NULL;
    medianode node;
    frameelem frame;
    HWND window = NULL;

    void SetUp() override
    {
        memset(&job, 0, sizeof job);
        InitializeCriticalSection(&job.captureendlock);
        ASSERT_EQ(1, inittimebase(NULL));
        saved = directsound;
        directsound = NULL;
        window = CreateWindowA("STATIC", "sound test", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                               NULL, NULL);
        ASSERT_EQ(DS_OK, DirectSoundCreate(NULL, &directsound, NULL));
        ASSERT_EQ(DS_OK, directsound->SetCooperativeLevel(window, DSSCL_PRIORITY));
        makewave();
        memset(&node, 0, sizeof node);
        node.kind = mk_wave;
        node.handle = wave;
        memset(&frame, 0, sizeof frame);
        frame.flags = ff_sound;
        frame.image = wave;
        frame.variant2.pointer = &node;
        boxrecorder boxes;
        ASSERT_EQ(1, setupsound());
        EXPECT_TRUE(boxes.boxes.empty());
        ASSERT_TRUE(soundthreadhandle != NULL);
    }
    void TearDown() override
    {
        stopsound();
        medialist = NULL;
        releaseduplicates(&node.duplicates);
        if (wave)
            wave->Release();
        if (directsound)
            directsound->Release();
        directsound = saved;
        DestroyWindow(window);
        DeleteCriticalSection(&job.captureendlock);
    }
    /* 200 ms of a 440 Hz square wave, 22050 Hz mono 16-bit. */
    void makewave()
    {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 22050;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 44100;
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                       DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = 8820;
        desc.lpwfxFormat = &format;
        ASSERT_EQ(DS_OK, directsound->CreateSoundBuffer(&desc, &wave, NULL));
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(DS_OK, wave->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0));
        short *samples = (short *)p1;
        for (DWORD i = 0; i < n1 / 2; i++)
            samples[i] = (i / 25) % 2 ? 8000 : -8000;
        wave->Unlock(p1, n1, p2, n2);
    }
    /* Schedules the frame as due and wakes the thread, as the retrace
       scheduler and the dispatcher would. */
    void playnow()
    {
        schedulesound(&frame, mstime() - 1);
        SetEvent(soundevent);
    }
};

TEST_F(soundthreadtest, duesoundplaysonitsownbuffer)
{
    schedulesound(&frame, mstime() - 1);
    EXPECT_EQ(1, soundsbusy());         /* scheduled, not yet played */
    SetEvent(soundevent);
    medialist = &node;
    EXPECT_TRUE(waitfor(notbusy, NULL));
    EXPECT_TRUE(node.duplicates == NULL);
}

TEST_F(soundthreadtest, overlappingplaysuseduplicates)
{
    /* The wave plays on (looping here, so it cannot end under the test):
       the next play of it needs a duplicate, made on the fly. */
    wave->Play(0, 0, DSBPLAY_LOOPING);
    playnow();
    ASSERT_TRUE(waitfor(hasduplicates, &node));
    EXPECT_TRUE(waitfor(notbusy, NULL));
    ASSERT_EQ(1, duplicatecount(node));
    IDirectSoundBuffer *first = duplicateat(node, 0);
    EXPECT_NE((void *)first, (void *)wave);

    /* The duplicate plays on too: a second one is made. */
    first->Play(0, 0, DSBPLAY_LOOPING);
    playnow();
    EXPECT_TRUE(waitfor(notbusy, NULL));
    EXPECT_EQ(2, duplicatecount(node));

    /* A duplicate that is free again is used before a new one is made. */
    first->Stop();
    duplicateat(node, 1)->Play(0, 0, DSBPLAY_LOOPING);
    playnow();
    EXPECT_TRUE(waitfor(notbusy, NULL));
    EXPECT_EQ(2, duplicatecount(node));
    wave->Stop();
    first->Stop();
    duplicateat(node, 1)->Stop();
}

TEST_F(soundthreadtest, busywhilethewaveplays)
{
    medialist = &node;
    EXPECT_EQ(0, soundsbusy());
    wave->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(1, soundsbusy());
    wave->Stop();
    EXPECT_EQ(0, soundsbusy());
}

TEST_F(soundthreadtest, earlywakeupandabortedleftovers)
{
    char name[MAX_PATH];
    GetTempPathA(sizeof name, name);
    strcat(name, "vorn-sound-diag.txt");
    diagfile = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, diagfile);

    medialist = &node;
    schedulesound(&frame, mstime() + 100000);
    SetEvent(soundevent);
    std::string text;
    for (int i = 0; i < 5000 && text.find("did nothing") == std::string::npos; i++) {
        Sleep(1);
        HANDLE reader = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_EXISTING, 0, NULL);
        char buf[512] = {};
        DWORD got = 0;
        ReadFile(reader, buf, sizeof buf - 1, &got, NULL);
        CloseHandle(reader);
        text = buf;
    }
    HANDLE file = diagfile;
    diagfile = INVALID_HANDLE_VALUE;
    CloseHandle(file);
    DeleteFileA(name);
    EXPECT_EQ(0u, text.find("*** Sound thread signaled but did nothing at msec ")) << text;
    EXPECT_FALSE(isplaying(wave));
    EXPECT_EQ(1, soundsbusy());         /* the early entry still waits */

    /* The item is aborted: the wave is stopped, the entry forgotten for
       good, so the next item neither waits for it nor plays it. */
    wave->Play(0, 0, DSBPLAY_LOOPING);
    InterlockedExchange(&job.abortitemfired, 1);
    EXPECT_EQ(0, soundsbusy());
    EXPECT_FALSE(isplaying(wave));
    InterlockedExchange(&job.abortitemfired, 0);
    EXPECT_EQ(0, soundsbusy());
}

TEST_F(soundthreadtest, replaystartsfromthebeginning)
{
    fakebuffer fake;
    frame.image = &fake;
    playnow();
    ASSERT_TRUE(waitfor(played, &fake));
    ASSERT_EQ(1u, fake.calls.size());
    EXPECT_EQ("play from 0", fake.calls[0]);
}

TEST_F(soundthreadtest, threadendedbyanerrorleavesatableinuse)
{
    fakebuffer fake;
    fake.statusresult = DSERR_GENERIC;
    frame.image = &fake;
    playnow();
    ASSERT_TRUE(waitfor(threadended, NULL));
    EXPECT_EQ(0, fake.plays);
    {
        boxrecorder boxes;
        showerror();
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(0u, boxtext(boxes.boxes[0]).find("Error getting sound buffer status "));
    }
    /* The retrace thread may go on scheduling and the run loop asking:
       the lock is still there, and nothing waits for a thread that is gone. */
    frame.image = wave;
    schedulesound(&frame, mstime() - 1);
    EXPECT_EQ(0, soundsbusy());
    boxrecorder boxes;
    stopsound();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(soundthreadhandle == NULL);
    EXPECT_TRUE(soundevent == NULL);
}

TEST_F(soundthreadtest, duplicatesmadeaheadandreleased)
{
    boxrecorder boxes;
    EXPECT_EQ(1, duplicatesound(&node));
    EXPECT_EQ(1, duplicatesound(&node));
    EXPECT_EQ(2, duplicatecount(node));
    releaseduplicates(&node.duplicates);
    EXPECT_TRUE(node.duplicates == NULL);
    EXPECT_TRUE(boxes.boxes.empty());
    /* The node's own buffer outlives its duplicates. */
    EXPECT_EQ(DS_OK, wave->Play(0, 0, 0));
    wave->Stop();
}

/* A buffer that counts its releases and the plays asked of it after. */
struct releasedbuffer : fakebuffer {
    volatile LONG releases = 0;
    volatile LONG playsafterrelease = 0;
    STDMETHOD_(ULONG, Release)() override
    {
        InterlockedIncrement(&releases);
        return 0;
    }
    STDMETHOD(Play)(DWORD from, DWORD to, DWORD flags) override
    {
        if (releases)
            InterlockedIncrement(&playsafterrelease);
        return fakebuffer::Play(from, to, flags);
    }
};

static bool playedorgone(void *buffer)
{
    return ((releasedbuffer *)buffer)->playsafterrelease > 0 || soundthreadhandle == NULL;
}

/* 2026-12-18: after an Esc abort the job's release freed the media while
   the sound thread ran on, so a sound that came due just then was started
   from a released buffer.  Here the sound is due and its wake has not yet
   come when the release frees the media; the timer's wake for it follows.
   The release now stops the thread first, and the next sound a job loads
   starts it again. */
TEST_F(soundthreadtest, thereleasestopsthethreadbeforethemediago)
{
    releasedbuffer fake;
    medianode *held = (medianode *)calloc(1, sizeof *held);
    ASSERT_TRUE(held != NULL);
    held->kind = mk_wave;
    held->handle = &fake;
    medialist = held;
    frame.image = &fake;
    frame.variant2.pointer = held;
    schedulesound(&frame, mstime() - 1);

    freeallmedia();
    EXPECT_EQ(1, fake.releases);
    EXPECT_TRUE(medialist == NULL);
    /* The timer's wake for the sound still comes; a thread still running
       takes it whenever it reaches its wait. */
    SetEvent(soundevent);
    EXPECT_TRUE(waitfor(playedorgone, &fake));
    EXPECT_TRUE(soundthreadhandle == NULL) << "the sound thread outlived the media";
    EXPECT_EQ(0, fake.playsafterrelease) << "a released buffer was played";
    EXPECT_EQ(0, fake.plays);
    stopsound();

    ASSERT_EQ(1, setupsound());
    fakebuffer next;
    frame.image = &next;
    frame.variant2.pointer = &node;
    playnow();
    EXPECT_TRUE(waitfor(played, &next));
}
