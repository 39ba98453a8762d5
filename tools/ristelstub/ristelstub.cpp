/*
 * ristelstub.cpp: stands in for the calibration program where Vorn meets
 * it at start-up: it holds the shared single-instance mutex and, with -w,
 * shows a window of the shared class, as the real program does while it
 * runs.  Without -w it is a program that holds the mutex but shows no such
 * window (a stale mutex, as Vorn must tolerate).
 *
 *   ristelstub [-w] [-t ms]     lives for ms milliseconds (default 10000)
 *
 * Prints "ready\n" once the mutex (and window) exist.  One thread.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char shared[] = "RistelorVORN";

int main(int argc, char **argv)
{
    int window = 0;
    DWORD life = 10000;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-w") == 0)
            window = 1;
        else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc)
            life = (DWORD)atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: ristelstub [-w] [-t ms]\n");
            return 2;
        }
    }
    HANDLE mutex = CreateMutexA(NULL, FALSE, shared);
    if (!mutex)
        return 1;
    HWND wnd = NULL;
    if (window) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = shared;
        RegisterClassA(&wc);
        wnd = CreateWindowExA(0, shared, "Ristel stand-in", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                              NULL, NULL, wc.hInstance, NULL);
        if (!wnd)
            return 1;
        ShowWindow(wnd, SW_SHOWNORMAL);
    }
    printf("ready\n");
    fflush(stdout);
    DWORD end = GetTickCount() + life;
    while ((LONG)(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(20);
    }
    if (wnd)
        DestroyWindow(wnd);
    CloseHandle(mutex);
    return 0;
}
