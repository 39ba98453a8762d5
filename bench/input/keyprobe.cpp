/*
 * keyprobe.cpp: the reference for the input-latency benchmark.  A bare
 * program that reads the keyboard the way Vorn does (DirectInput, buffered,
 * with event notification, on a time-critical thread) and stamps every
 * press of L on the performance counter, while its window thread does one
 * of three things:
 *   pump      PeekMessage/DispatchMessage in a busy loop;
 *   spin      busy 50 ms at a time without any message call, pumping
 *             between spins;
 *   spinwait  the same spin, with a zero-time MsgWaitForMultipleObjects
 *             on every turn (nothing dispatched), as Vorn's run loop does
 *             while it may not pump.
 * In the fourth mode, click, the window thread pumps as in pump and its
 * window procedure stamps every press of the left mouse button instead,
 * as Vorn's display window stamps a mouse device's clicks.
 *
 *   keyprobe MODE PRESSES OUTFILE
 *
 * The window covers the screen in the automatic subject's fixation colour,
 * then its clock-on colour (tests/e2e/subject.py sends the planned presses
 * on that); the probe ends after PRESSES presses or 60 s without one, and
 * writes "freq F" and one "stamp COUNTER" line per press to OUTFILE.
 *
 * Threads: the main thread owns the window and the message loop; the
 * reader thread alone writes the key stamps until the main thread has
 * joined it; in click mode only the window procedure writes stamps.
 */
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAXPRESSES 10000

enum { m_pump, m_spin, m_spinwait, m_click };

static LONGLONG stamps[MAXPRESSES];
static volatile LONG stampcount;
static volatile LONG stopping;
static int wanted;
static LPDIRECTINPUTDEVICE8 keyboard;
static HANDLE keyevent;
static int clickmode;

static LONGLONG counter(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static DWORD WINAPI reader(LPVOID)
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    while (!stopping) {
        if (WaitForSingleObject(keyevent, 100) != WAIT_OBJECT_0)
            continue;
        LONGLONG now = counter();
        DIDEVICEOBJECTDATA data[64];
        DWORD n = 64;
        if (FAILED(keyboard->GetDeviceData(sizeof data[0], data, &n, 0)))
            continue;
        for (DWORD i = 0; i < n; i++)
            if (!clickmode && data[i].dwOfs == DIK_L && (data[i].dwData & 0x80)
                && stampcount < MAXPRESSES)
                stamps[InterlockedIncrement(&stampcount) - 1] = now;
    }
    return 0;
}

static void pump(void)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static void paint(HWND window, COLORREF colour)
{
    HDC dc = GetDC(window);
    RECT all;
    GetClientRect(window, &all);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    GdiFlush();
    ReleaseDC(window, dc);
}

static void pumpfor(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        pump();
        Sleep(1);
    }
}

static void run(int mode)
{
    DWORD lastpress = GetTickCount();
    LONG seen = 0;
    while (stampcount < wanted && GetTickCount() - lastpress < 60000) {
        if (stampcount != seen) {
            seen = stampcount;
            lastpress = GetTickCount();
        }
        if (mode == m_pump || mode == m_click) {
            pump();
            continue;
        }
        LONGLONG end = counter();
        LARGE_INTEGER freq;
        QueryPerformanceFrequency(&freq);
        end += freq.QuadPart / 20;
        while (counter() < end) {
            if (mode == m_spinwait)
                MsgWaitForMultipleObjects(0, NULL, FALSE, 0, QS_ALLINPUT);
        }
        pump();
    }
}

static LRESULT CALLBACK windowproc(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_LBUTTONDOWN && clickmode && stampcount < MAXPRESSES)
        stamps[InterlockedIncrement(&stampcount) - 1] = counter();
    return DefWindowProcA(window, msg, wp, lp);
}

int main(int argc, char **argv)
{
    static const char *const modes[] = {"pump", "spin", "spinwait", "click"};
    int mode = -1;
    for (int i = 0; argc == 4 && i < 4; i++)
        if (!strcmp(argv[1], modes[i]))
            mode = i;
    clickmode = mode == m_click;
    wanted = argc == 4 ? atoi(argv[2]) : 0;
    if (mode < 0 || wanted <= 0 || wanted > MAXPRESSES) {
        fprintf(stderr, "usage: keyprobe pump|spin|spinwait|click PRESSES OUTFILE\n");
        return 2;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowproc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "keyprobe";
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "keyprobe", "keyprobe", WS_POPUP | WS_VISIBLE,
                                  0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), NULL, NULL, wc.hInstance, NULL);
    LPDIRECTINPUT8 di = NULL;
    keyevent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!window || !keyevent
        || FAILED(DirectInput8Create(wc.hInstance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     (void **)&di, NULL))
        || FAILED(di->CreateDevice(GUID_SysKeyboard, &keyboard, NULL))
        || FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard))
        || FAILED(keyboard->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE))) {
        fprintf(stderr, "keyprobe: no DirectInput keyboard\n");
        return 1;
    }
    DIPROPDWORD size = {};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = 256;
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
    keyboard->SetEventNotification(keyevent);
    keyboard->Acquire();
    SetForegroundWindow(window);
    HANDLE thread = CreateThread(NULL, 0, reader, NULL, 0, NULL);

    /* The subject may be slow to look under load: each colour stays a
       second. */
    pumpfor(300);
    paint(window, RGB(8, 8, 8));
    pumpfor(1000);
    paint(window, RGB(16, 16, 16));
    run(mode);

    InterlockedExchange(&stopping, 1);
    WaitForSingleObject(thread, INFINITE);
    keyboard->Unacquire();
    FILE *out = fopen(argv[3], "w");
    if (!out) {
        fprintf(stderr, "keyprobe: cannot write %s\n", argv[3]);
        return 1;
    }
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    fprintf(out, "freq %lld\n", (long long)freq.QuadPart);
    for (LONG i = 0; i < stampcount; i++)
        fprintf(out, "stamp %lld\n", (long long)stamps[i]);
    fclose(out);
    keyboard->Release();
    di->Release();
    DestroyWindow(window);
    return 0;
}
