/*
 * keystamps.cpp: the Windows half of the input-latency benchmark.  Opens
 * the system keyboard through Vorn's own device set-up (the device thread,
 * its reading and stamping are the code under measurement), with a
 * full-screen window in front as the display window would be, and prints
 * the stamp of every press of the L key on the performance counter.
 *
 *   keystamps DEVICE SECONDS     DEVICE as the INPUTDEVICE keyword takes it
 *                                ("KEYBOARD" or "#KEYBOARD")
 *
 * Prints "ready" once the device is open, then after SECONDS one line
 * "press Q" per press (Q on the performance counter, converted from the
 * mstime stamp), then "thread buffered|polled".  Exit code 0, or 1 when
 * the device could not be opened.
 *
 * Main thread plus the device's own thread; the job's locks guard what
 * they share, as in a run.
 */
#include "input/devsetup.h"
#include "input/signals.h"
#include "input/responses.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/vorn.h"

#include <windows.h>
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CAPACITY 4096

static LRESULT CALLBACK windowproc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(wnd, msg, wp, lp);
}

static HWND frontwindowmade(void)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = windowproc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "keystamps";
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    RegisterClassA(&wc);
    HWND wnd = CreateWindowA("keystamps", "keystamps", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                             NULL, NULL, wc.hInstance, NULL);
    SetForegroundWindow(wnd);
    SetFocus(wnd);
    return wnd;
}

/* The counter value at which mstime was 0. */
static double mstimezero(void)
{
    LARGE_INTEGER freq, before, after;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&before);
    double ms = mstime();
    QueryPerformanceCounter(&after);
    return (before.QuadPart + after.QuadPart) / 2.0 - ms * freq.QuadPart / 1000.0;
}

static void pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    while ((LONG)(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT);
    }
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: keystamps DEVICE SECONDS\n");
        return 2;
    }
    memset(&job, 0, sizeof job);
    InitializeCriticalSection(&job.responselock);
    InitializeCriticalSection(&job.responsetimelock);
    InitializeCriticalSection(&job.clockonlock);
    InitializeCriticalSection(&buttonlock);
    boxowner = displaywnd = frontwindow = frontwindowmade();
    if (!inittimebase(boxowner))
        return 1;
    /* As start-up does: the device set-up takes the program's DirectInput. */
    if (FAILED(DirectInput8Create(GetModuleHandleA(NULL), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                  (void **)&directinput, NULL)))
        return 1;
    job.responsecapacity = CAPACITY;
    job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    if (!job.earlyinputs || !setupinputdevices(argv[1]))
        return 1;
    char press[] = "+L";
    if (!mapbutton(&job.positivebuttons, press))
        return 1;
    /* Not awaiting a response: every event is kept as an early input with
       the stamp its thread gave it. */
    setjobstatus(js_nextitem);
    printf("ready\n");
    fflush(stdout);
    pump((DWORD)atoi(argv[2]) * 1000);
    double zero = mstimezero();
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    EnterCriticalSection(&job.responselock);
    if (getenv("KEYSTAMPS_TRACE"))
        for (LONG i = 0; i < job.earlyinputcount; i++)
            fprintf(stderr, "event %s %.3f\n", job.earlyinputs[i].button, job.earlyinputs[i].time);
    for (LONG i = 0; i < job.earlyinputcount; i++)
        if (strcmp(job.earlyinputs[i].button, "+L") == 0)
            printf("press %.0f\n", zero + job.earlyinputs[i].time * freq.QuadPart / 1000.0);
    LeaveCriticalSection(&job.responselock);
    printf("thread %s\n", inputdevices && inputdevices->state ? "polled" : "buffered");
    fflush(stdout);
    closeinputdevices();
    return 0;
}
