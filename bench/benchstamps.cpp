/*
 * benchstamps.cpp: VornBench's side of shell/job/benchhook.h.  Writes to
 * the diagnostics where each clock on falls on the performance counter
 * (so response times become counter values), when each SEND text passed
 * the timer and the tcpip thread, and when the voice key found each onset
 * with its thread's processor time.
 *
 * Threads, by stamp:
 * - Clock ons: the timer thread only notes them; a writer thread, started
 *   at bp_timerstart and ended at bp_timerstop, writes each line within
 *   WRITEMS, so the tick pays for no diagnostics line (a SEND text due at
 *   the same retrace is handed over after the clock on).  The timer thread
 *   alone advances noted, the writer alone written.
 * - tcpip: the timer thread writes passed before the interlocked exchange
 *   that hands the text over; the tcpip thread copies it after the
 *   exchange that takes the text, and alone writes the rest.
 * - Voice key: its thread alone.
 * No locks of its own.
 */
#include "shell/job/benchhook.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"

#include <windows.h>
#include <process.h>

#define ANCHORS 256
#define WRITEMS 20

/* ---- clock ons ---- */

static double clockons[ANCHORS];
static volatile LONG noted, written, dropped;
static volatile LONG writing;
static HANDLE writer;
static double tickstart;        /* the running tick's start, timer thread */

static void noteclockon(void)
{
    LONG n = noted;
    if (n - written >= ANCHORS) {
        InterlockedIncrement(&dropped);
        return;
    }
    clockons[n % ANCHORS] = lockedgetdouble(&job.clockonlock, &job.clockontime);
    InterlockedExchange(&noted, n + 1);
}

static void writeanchors(void)
{
    LONGLONG start;
    double countsperms;
    timebase(&start, &countsperms);
    while (written < noted) {
        diaglog("Bench anchor: timebase %lld, %.6f counts per ms, clock on %.6f ms",
                (long long)start, countsperms, clockons[written % ANCHORS]);
        InterlockedIncrement(&written);
    }
}

static unsigned __stdcall writeloop(void *)
{
    while (InterlockedCompareExchange(&writing, 0, 0)) {
        Sleep(WRITEMS);
        writeanchors();
    }
    return 0;
}

static void startwriter(void)
{
    noted = written = dropped = 0;
    InterlockedExchange(&writing, 1);
    writer = (HANDLE)_beginthreadex(NULL, 0, writeloop, NULL, 0, NULL);
    if (!writer)
        diaglog("Bench anchors: no writer thread");
}

/* After the timer stopped: nothing notes anchors any more. */
static void stopwriter(void)
{
    InterlockedExchange(&writing, 0);
    if (writer) {
        WaitForSingleObject(writer, INFINITE);
        CloseHandle(writer);
        writer = NULL;
    }
    writeanchors();
    if (dropped)
        diaglog("Bench anchors: %ld clock ons dropped", (long)dropped);
}

/* ---- tcpip ---- */

/* When a SEND text was due, when the timer tick that ran it began and
   when it was handed over, on the run's clock. */
struct tcpipstamps {
    double due, tick, handed;
};
static tcpipstamps passed, taken;
static double woke, called;

/* Written after the send, so the line costs the text nothing. */
static void writesent(void)
{
    diaglog("Bench tcpip: due %.4f, tick %.4f, handed %.4f, woke %.4f, called %.4f, "
            "sent %.4f ms", taken.due, taken.tick, taken.handed, woke, called, mstime());
}

/* ---- the voice key ---- */

static long voxwakes;
static unsigned long long voxcpu;       /* 100 ns */

static void notevoxwake(void)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    voxcpu = k.QuadPart + u.QuadPart;
    voxwakes++;
}

static void writevoxfired(double onset, double wake)
{
    double responded = mstime();
    diaglog("Bench voicekey: item %d onset %.3f woke %.3f state %d at %.3f, %ld wakes, cpu %.3f ms",
            (int)job.itemnumber, onset, wake, (int)job.jobstatus, responded, voxwakes,
            (double)voxcpu / 1e4);
}

void benchstamp(benchpoint point, double a, double b)
{
    switch (point) {
    case bp_timerstart: startwriter(); break;
    case bp_timerstop: stopwriter(); break;
    case bp_tick: tickstart = a; break;
    case bp_clockon: noteclockon(); break;
    case bp_tcpipdue: passed.due = a; passed.tick = tickstart; break;
    case bp_tcpiphanded: passed.handed = mstime(); break;
    case bp_tcpipwoke: woke = mstime(); break;
    case bp_tcpiptaken: taken = passed; break;
    case bp_tcpipcalled: called = mstime(); break;
    case bp_tcpipsent: writesent(); break;
    case bp_voxwoke: notevoxwake(); break;
    case bp_voxfired: writevoxfired(a, b); break;
    }
}
