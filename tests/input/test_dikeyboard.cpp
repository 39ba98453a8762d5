/*
 * The DirectInput keyboard: buffered records turned into button events
 * through a fake reader (order, press and release names, one stamp per
 * read, the record size, overflow episodes, a failed read), and the real
 * system keyboard opened and closed under DirectInput.
 *
 * Test thread only; the real device's thread is started and stopped by the
 * code under test.
 */
#include "tests/shell/job/jobtesting.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "input/responses.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/vorn.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#define CAPACITY 32

/* One answer of the fake reader: its result and the record it hands out
   (none when count is 0). */
struct fakeread {
    HRESULT result;
    DWORD count;
    DWORD offset;
    DWORD data;
};

static std::vector<fakeread> script;
static size_t scriptpos;
static std::vector<double> readtimes;   /* mstime as each read returns */
static std::vector<DWORD> recordsizes, askedcounts;

static HRESULT fakegetdata(IDirectInputDevice8A *, DWORD recordsize, DIDEVICEOBJECTDATA *records,
                           DWORD *count, DWORD)
{
    recordsizes.push_back(recordsize);
    askedcounts.push_back(*count);
    fakeread answer = {DI_OK, 0, 0, 0};
    if (scriptpos < script.size())
        answer = script[scriptpos++];
    *count = answer.count;
    if (answer.count) {
        memset(records, 0, recordsize);
        records->dwOfs = answer.offset;
        records->dwData = answer.data;
        records->dwTimeStamp = 12345;   /* DirectInput's own stamp is not used */
    }
    Sleep(2);
    readtimes.push_back(mstime());
    return answer.result;
}

struct dikeyboardtest : ::testing::Test {
    void SetUp() override
    {
        memset(&job, 0, sizeof job);
        InitializeCriticalSection(&job.responselock);
        InitializeCriticalSection(&job.responsetimelock);
        InitializeCriticalSection(&job.clockonlock);
        InitializeCriticalSection(&buttonlock);
        ASSERT_EQ(1, inittimebase(NULL));
        job.responsecapacity = CAPACITY;
        job.outputmode = 2;
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
        savedinput = directinput;
        directinput = NULL;
        script.clear();
        scriptpos = 0;
        readtimes.clear();
        recordsizes.clear();
        askedcounts.clear();
    }
    void TearDown() override
    {
        getdevicedata = savedreader;
        closeinputdevices();
        directinput = savedinput;
        DeleteCriticalSection(&job.responselock);
        DeleteCriticalSection(&job.responsetimelock);
        DeleteCriticalSection(&job.clockonlock);
        DeleteCriticalSection(&buttonlock);
        memset(&job, 0, sizeof job);
    }
    /* A keyboard without a device whose reads come from the script; every
       press and release of A and Shift lands in the early-input store. */
    inputdevice *fakekeyboard()
    {
        EXPECT_EQ(1, setupinputdevices("KEYBOARD"));
        const char *names[] = {"+A", "-A", "+Shift", "-Shift"};
        for (const char *name : names) {
            char text[BUTTONNAMELEN];
            strcpy(text, name);
            EXPECT_NE(nullptr, mapbutton(&job.positivebuttons, text)) << name;
        }
        setjobstatus(js_itemrunning);
        getdevicedata = fakegetdata;
        return inputdevices;
    }
    std::vector<std::string> seen()
    {
        std::vector<std::string> names;
        for (LONG i = 0; i < job.earlyinputcount; i++)
            names.push_back(job.earlyinputs[i].button);
        return names;
    }
    devicedatareader savedreader = getdevicedata;
    IDirectInput8A *savedinput = NULL;
};

TEST_F(dikeyboardtest, RecordsBecomePressesAndReleasesInOrderStampedAtTheirRead)
{
    inputdevice *device = fakekeyboard();
    ASSERT_NE(nullptr, device);
    script = {
        {DI_OK, 1, DIK_A, 0x80},
        {DI_OK, 1, DIK_LSHIFT, 0x80},
        {DI_OK, 1, DIK_A, 0x00},
        {DI_OK, 1, 0xFF, 0x80},          /* no key has this code: dropped */
        {DI_OK, 1, DIK_LSHIFT, 0x7F},    /* bit 7 clear: a release */
        {DI_OK, 1, DIK_Q, 0x80},         /* a key no list maps */
    };
    ASSERT_EQ(1, readbufferedinput(device));
    EXPECT_EQ(script.size() + 1, readtimes.size()) << "reads until none is returned";
    std::vector<std::string> expected = {"+A", "+Shift", "-A", "-Shift"};
    EXPECT_EQ(expected, seen());
    /* Each event carries the time of its own read, not of the batch. */
    const int readof[] = {0, 1, 2, 4};
    for (int i = 0; i < 4 && i < (int)job.earlyinputcount; i++) {
        double stamp = job.earlyinputs[i].time;
        EXPECT_GE(stamp, readtimes[readof[i]]) << i;
        EXPECT_LT(stamp, readtimes[readof[i] + 1]) << i;
    }
    for (size_t i = 0; i < recordsizes.size(); i++) {
        EXPECT_EQ(sizeof(DIDEVICEOBJECTDATA), recordsizes[i]);
        EXPECT_EQ(1u, askedcounts[i]) << "one record per read";
    }
}

TEST_F(dikeyboardtest, OverflowIsLoggedOncePerEpisode)
{
    inputdevice *device = fakekeyboard();
    ASSERT_NE(nullptr, device);
    diaglines diag;
    script = {
        {DI_BUFFEROVERFLOW, 1, DIK_A, 0x80},
        {DI_BUFFEROVERFLOW, 1, DIK_A, 0x00},
        {DI_OK, 0, 0, 0},
    };
    ASSERT_EQ(1, readbufferedinput(device));
    script = {{DI_BUFFEROVERFLOW, 0, 0, 0}};
    scriptpos = 0;
    ASSERT_EQ(1, readbufferedinput(device)) << "still the same episode";
    script = {{DI_OK, 1, DIK_LSHIFT, 0x80}, {DI_OK, 0, 0, 0}};
    scriptpos = 0;
    ASSERT_EQ(1, readbufferedinput(device)) << "a clean drain ends the episode";
    script = {{DI_BUFFEROVERFLOW, 1, DIK_LSHIFT, 0x00}, {DI_OK, 0, 0, 0}};
    scriptpos = 0;
    ASSERT_EQ(1, readbufferedinput(device));
    std::vector<std::string> expected = {"+A", "-A", "+Shift", "-Shift"};
    EXPECT_EQ(expected, seen()) << "records read with the overflow are kept";
    auto lines = diag.lines();
    EXPECT_EQ(2, (int)std::count(lines.begin(), lines.end(),
                                 std::string("Input buffer of <KEYBOARD> overflowed: "
                                             "key events were lost")));
}

TEST_F(dikeyboardtest, FailedReadEndsTheDrain)
{
    inputdevice *device = fakekeyboard();
    ASSERT_NE(nullptr, device);
    script = {
        {DI_OK, 1, DIK_A, 0x80},
        {DIERR_INPUTLOST, 0, 0, 0},
        {DI_OK, 1, DIK_A, 0x00},
    };
    EXPECT_EQ(0, readbufferedinput(device));
    EXPECT_EQ(2u, scriptpos) << "nothing is read after the failure";
    std::vector<std::string> expected = {"+A"};
    EXPECT_EQ(expected, seen());
}

/* A visible top-level window of the test's own, as the cooperative level
   wants one. */
static HWND makewindow(void)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "dikeyboardtest";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("dikeyboardtest", "dikeyboard", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                0, 0, 200, 200, NULL, NULL, wc.hInstance, NULL);
    return window;
}

TEST_F(dikeyboardtest, RealKeyboardOpensRunsAndClosesCleanly)
{
    HWND window = makewindow();
    ASSERT_NE((HWND)NULL, window);
    HWND savedowner = boxowner;
    boxowner = window;
    IDirectInput8A *root = NULL;
    HRESULT hr = DirectInput8Create(GetModuleHandleA(NULL), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                    (void **)&root, NULL);
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    directinput = root;
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(1, setupinputdevices("KEYBOARD")) << round;
        inputdevice *device = inputdevices;
        ASSERT_NE(nullptr, device);
        ASSERT_NE(nullptr, device->didevice);
        ASSERT_NE((HANDLE)NULL, device->thread);
        ASSERT_NE((HANDLE)NULL, device->wake);
        /* The first read has happened and did not end the thread. */
        Sleep(50);
        EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(device->thread, 0)) << round;
        EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(device->thread));
        HANDLE thread;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), device->thread, GetCurrentProcess(),
                                    &thread, SYNCHRONIZE, FALSE, 0));
        DWORD start = GetTickCount();
        closeinputdevices();
        EXPECT_LT(GetTickCount() - start, 900u) << "the thread ends on its own, not by timeout";
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        CloseHandle(thread);
        EXPECT_EQ(nullptr, inputdevices);
    }
    ULONG left = root->Release();
    EXPECT_EQ(0u, left) << "every device released its hold on the root";
    directinput = NULL;
    boxowner = savedowner;
    DestroyWindow(window);
}
