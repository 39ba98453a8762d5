/*
 * benchhook.h: the one hook through which VornBench notes when things
 * happen on the clock's, the tcpip device's and the voice key's threads.
 *
 * Only VornBench (bench/CMakeLists.txt) defines VORN_BENCH_STAMPS and
 * links bench/benchstamps.cpp, which owns the stamps and writes them to
 * the diagnostics; in Vorn and the tests every call is an empty inline
 * function.  Each point names the thread that reaches it.
 */
#ifndef SHELL_JOB_BENCHHOOK_H
#define SHELL_JOB_BENCHHOOK_H

enum benchpoint {
    bp_timerstart,      /* main thread, before the timer runs */
    bp_timerstop,       /* main thread, after the timer stopped */
    bp_tick,            /* timer thread: a tick began at a */
    bp_clockon,         /* timer thread: the clock on was set */
    bp_tcpipdue,        /* timer thread: a SEND text due at a runs */
    bp_tcpiphanded,     /* timer thread: the text was handed over */
    bp_tcpipwoke,       /* tcpip thread: a wake began */
    bp_tcpiptaken,      /* tcpip thread: the text was taken */
    bp_tcpipcalled,     /* tcpip thread: its send was called */
    bp_tcpipsent,       /* tcpip thread: its send returned, whole */
    bp_voxwoke,         /* voice-key thread: a wake began at a */
    bp_voxfired         /* voice-key thread: onset a, found by the wake at b */
};

#ifdef VORN_BENCH_STAMPS
void benchstamp(benchpoint point, double a, double b);
#else
inline void benchstamp(benchpoint, double, double)
{
}
#endif

#endif
