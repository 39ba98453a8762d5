/*
 * benchclock.h: the benchmarks' clock, the performance counter in
 * milliseconds.  Any thread; the frequency is read once.
 */
#ifndef BENCH_BENCHCLOCK_H
#define BENCH_BENCHCLOCK_H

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

#endif
