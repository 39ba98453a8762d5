/*
 * benchcommon.h: what the benchmarks share: their clock, the performance
 * counter in milliseconds (the frequency is read once), and the screen's
 * size.  Any thread.
 */
#ifndef BENCH_BENCHCOMMON_H
#define BENCH_BENCHCOMMON_H

#include <windows.h>

static inline double nowms(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return 1000.0 * (double)count.QuadPart / (double)frequency.QuadPart;
}

/* The desktop's size, 1024 x 768 when it cannot be read. */
static inline void screensize(int *width, int *height)
{
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    if (*width <= 0 || *height <= 0) {
        *width = 1024;
        *height = 768;
    }
}

#endif
