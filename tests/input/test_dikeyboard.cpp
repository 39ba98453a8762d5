/*
 * The real system keyboard opened, run and closed under DirectInput, three
 * times over: its thread reads before its first wait, runs at the highest
 * priority, ends by itself when closed, and every device lets go of its
 * hold on the DirectInput root.  (The reading of records over a fake device
 * is in test_devsetup.cpp.)
 *
 * Test thread only; the real device's thread is started and stopped by the
 * code under test.
 */
#include "common/endthread.h"
#include "tests/support/jobtesting.h"
#include "input/devsetup.h"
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
#include <stdlib.h>
#include <string.h>

#define CAPACITY 32

struct dikeyboardtest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(openresponsejob(CAPACITY, 2));
        savedinput = directinput;
        directinput = NULL;
    }
    void TearDown() override
    {
        closeinputdevices();
        directinput = savedinput;
        closeresponsejob();
    }
    IDirectInput8W *savedinput = NULL;
};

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
    IDirectInput8W *root = NULL;
    HRESULT hr = DirectInput8Create(GetModuleHandleA(NULL), DIRECTINPUT_VERSION, IID_IDirectInput8W,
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
                                    &thread, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
        closeinputdevices();
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_NE(THREADTERMINATED, code) << "the thread ends on its own, not by termination";
        CloseHandle(thread);
        EXPECT_EQ(nullptr, inputdevices);
    }
    ULONG left = root->Release();
    EXPECT_EQ(0u, left) << "every device released its hold on the root";
    directinput = NULL;
    boxowner = savedowner;
    DestroyWindow(window);
}
