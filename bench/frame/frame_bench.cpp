/*
 * frame_bench.cpp: presentation timing under load.  A sequence of 2,000
 * blank frames lasting 1, 2 and 5 retraces in turn runs on a full-screen
 * display through the real retrace clock, per-retrace scheduler and
 * present, while busy threads load the processors beside it; once with
 * relaxed polling (1 ms) and once relentless, then the same frames from a
 * bare reference loop on the same device (Direct3D only).  Printed per pass: missed
 * (extrapolated) retraces, late presents per 1,000 frames, present end
 * minus retrace time (median, p99, max) and the retrace thread's CPU time.
 *
 *   frame_bench [-ddraw] [-load N]     (default: Direct3D, 2 load threads)
 *   frame_bench -probe DIR [-load N]   one relentless Direct3D pass for
 *                                      bench/frame/displayerrors.sh
 *
 * With -probe the pass runs in test mode 16, each frame clears to a colour
 * of its own (its number in red and green, blue 0x80) and carries its
 * number as its text ("f17"), the main thread empties the display-error
 * ring every 5 ms with the report Vorn writes, and into DIR go: frames.txt
 * (per presented frame: number, tick, due tick, the tick's retrace time,
 * present start and end, all on the performance counter in 100 ns units,
 * and 1 when the tick was counted by extrapolation), ticks.txt (per tick:
 * its count, that flag, its retrace time and the callback's start),
 * blanks.txt (Wine's blank starts seen by a bare raster poll before the
 * pass, each bracketed by the polls around it) and diag.txt (the display
 * error report and the test mode's histogram report).
 *
 * Threads: the main thread sets up and waits; the retrace thread runs the
 * recording callback and the present (it alone writes the samples and its
 * CPU time until the clock stops); the load threads only spin until told
 * to stop.  No locks: the main thread reads the samples after the stop.
 */
#include "present/display.h"
#include "present/displayrecords.h"
#include "present/framequeue.h"
#include "present/retrace.h"
#include "present/retraceclock.h"
#include "present/scheduler.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "present/timingdiag.h"
#include "itemlang/paramkeyword.h"

#include <algorithm>
#include <string>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#define FRAMES 2000
#define FIRSTDUE 30
#define MAXLOAD 64

static const int durations[] = {1, 2, 5};

static std::vector<double> offsets;     /* present end - retrace, ms */
static LONG latecount;
static ULONGLONG retracecpu;     /* 100 ns, as of the latest tick */
static volatile LONG loading;
static int relaxed;
static int started;
static int probing;             /* the pass runs the reference loop */
static const char *probedir;    /* -probe: the pixel-probe pass's folder */

/* -probe: one record per presented frame, and one per tick. */
struct presentrecord {
    int frame, tick, due;
    double retrace, start, end;     /* mstime ms */
    int extrapolated;               /* the tick was counted without its blank */
};
static std::vector<presentrecord> presents;
struct tickrecord {
    int tick, extrapolated;
    double retrace, called;         /* the stamp and the callback's start, ms */
};
static std::vector<tickrecord> tickrecords;
static LONG extrapolatedbefore;
static int tickextrapolated;

static ULONGLONG threadcpu100ns(HANDLE thread);
static double percentile(std::vector<double> v, double p);

/* The thread's own times, taken while it runs (a finished thread's times
   are not kept everywhere). */
static void recordtick(void)
{
    if (probedir) {
        LONG n = retracetiming.stats.extrapolated;
        tickextrapolated = n != extrapolatedbefore;
        extrapolatedbefore = n;
        tickrecord r = {(int)retracecount, tickextrapolated, lastretracetime(), mstime()};
        tickrecords.push_back(r);
    }
    retracetick();
    retracecpu = threadcpu100ns(GetCurrentThread());
}

static void recordpresent(void)
{
    LONG tick = retracecount;
    frameelem *e = currentframe;
    if (tick >= e->duetick)
        latecount++;
    presentrecord r;
    r.start = mstime();
    presentframe();
    r.end = mstime();
    offsets.push_back(r.end - tickretracetime);
    if (probedir) {
        r.frame = e->text ? atoi(e->text + 1) : -1;
        r.tick = (int)tick;
        r.due = (int)e->duetick;
        r.retrace = tickretracetime;
        r.extrapolated = tickextrapolated;
        presents.push_back(r);
    }
}

static DWORD WINAPI spin(LPVOID)
{
    volatile unsigned long long x = 0;
    while (loading)
        x = x + 1;
    return 0;
}

static void queueframes(void)
{
    EnterCriticalSection(&queuelock);
    int due = FIRSTDUE;
    for (int i = 0; i < FRAMES; i++) {
        frameelem *e = takeframe();
        if (!e)
            break;
        due += durations[i % 3];
        e->flags = ff_imageready | (i == FRAMES - 1 ? ff_lastframe : 0);
        e->duetick = due;
        if (probedir) {
            char name[16];
            snprintf(name, sizeof name, "f%d", i);
            e->text = _strdup(name);
            e->textlength = e->text ? (INT32)strlen(e->text) : 0;
            e->flags |= ff_owntext;
            e->backgroundcolor = RGB(i & 0xFF, (i >> 8) & 0xFF, 0x80);
        }
        if (displayqueue)
            appendframe(e, displayqueue);
        else
            displayqueue = e;
    }
    job.framesoutstanding = 1;
    LeaveCriticalSection(&queuelock);
}

static ULONGLONG threadcpu100ns(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return k.QuadPart + u.QuadPart;
}

static double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[i];
}

/* The reference: one time-critical thread that polls the raster status
   (sleeping 1 ms between polls when relaxed), counts blanks, and clears and
   presents each frame on its due blank, with none of the clock's
   bookkeeping.  Its offsets are measured as Vorn's: present end minus the
   time the blank was seen. */
static DWORD WINAPI probethread(LPVOID)
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    int tick = 0, due = FIRSTDUE, frame = 0;
    int wasblank = 1;
    while (frame < FRAMES) {
        D3DRASTER_STATUS status;
        if (FAILED(d3dcontext.d3ddevice->GetRasterStatus(0, &status)))
            break;
        if (!status.InVBlank || wasblank) {
            wasblank = status.InVBlank != 0;
            if (relaxed)
                Sleep(1);
            continue;
        }
        wasblank = 1;
        double seen = mstime();
        if (++tick < due)
            continue;
        d3dcontext.d3ddevice->Clear(0, NULL, D3DCLEAR_TARGET, (frame & 1) ? 0xFF202020 : 0xFF000000, 1, 0);
        d3dcontext.d3ddevice->Present(NULL, NULL, NULL, NULL);
        offsets.push_back(mstime() - seen);
        retracecpu = threadcpu100ns(GetCurrentThread());
        due += durations[frame % 3];
        frame++;
    }
    return 0;
}

static void proberun(void)
{
    offsets.clear();
    offsets.reserve(FRAMES + 16);
    retracecpu = 0;
    double t0 = mstime();
    HANDLE thread = CreateThread(NULL, 0, probethread, NULL, 0, NULL);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    double seconds = (mstime() - t0) / 1000.0;
    printf("probe, %s polling: %zu of %d frames presented in %.1f s\n",
           relaxed ? "relaxed (Sleep 1)" : "relentless", offsets.size(), FRAMES, seconds);
    printf("  present end - retrace (ms): median %.3f, p99 %.3f, max %.3f\n",
           percentile(offsets, 0.5), percentile(offsets, 0.99), percentile(offsets, 1.0));
    double cpu = (double)retracecpu / 1e7;
    printf("  probe thread CPU: %.2f s (%.1f %% of the pass)\n", cpu,
           seconds > 0 ? 100.0 * cpu / seconds : 0.0);
}

/* Performance-counter units (100 ns under Wine) of an mstime value. */
static long long counterof(double ms)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    double at = mstime();
    QueryPerformanceFrequency(&freq);
    return now.QuadPart + (long long)((ms - at) * (double)freq.QuadPart / 1000.0);
}

/* Wine's blank starts for about 2 s, seen by a bare raster poll: each as
   the counter of the poll before it (not yet blank) and of the poll that
   saw it. */
static void recordblanks(FILE *out, FILE *lines)
{
    int linesleft = 2000;
    LARGE_INTEGER before, now;
    D3DRASTER_STATUS status;
    int wasblank = 1;
    QueryPerformanceCounter(&before);
    DWORD end = GetTickCount() + 2000;
    while (GetTickCount() < end) {
        if (FAILED(d3dcontext.d3ddevice->GetRasterStatus(0, &status)))
            return;
        QueryPerformanceCounter(&now);
        if (status.InVBlank && !wasblank)
            fprintf(out, "%lld %lld\n", before.QuadPart, now.QuadPart);
        if (lines && !status.InVBlank && linesleft-- > 0)
            fprintf(lines, "%lld %lld %u\n", before.QuadPart, now.QuadPart, status.ScanLine);
        wasblank = status.InVBlank != 0;
        before = now;
    }
}

static FILE *openprobefile(const char *name, const char *mode)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", probedir, name);
    FILE *f = fopen(path, mode);
    if (!f)
        fprintf(stderr, "frame_bench: cannot open %s\n", path);
    return f;
}

static void writepresents(void)
{
    FILE *out = openprobefile("frames.txt", "w");
    if (!out)
        return;
    for (const presentrecord &r : presents)
        fprintf(out, "%d %d %d %lld %lld %lld %d\n", r.frame, r.tick, r.due,
                counterof(r.retrace), counterof(r.start), counterof(r.end), r.extrapolated);
    fclose(out);
    out = openprobefile("ticks.txt", "w");
    if (!out)
        return;
    for (const tickrecord &r : tickrecords)
        fprintf(out, "%d %d %lld %lld\n", r.tick, r.extrapolated, counterof(r.retrace),
                counterof(r.called));
    fclose(out);
}

/* One pass inside the display. */
static void benchrun(void)
{
    if (probing) {
        proberun();
        return;
    }
    if (probedir) {
        FILE *blanks = openprobefile("blanks.txt", "w");
        FILE *lines = openprobefile("lines.txt", "w");
        if (blanks) {
            recordblanks(blanks, lines);
            fclose(blanks);
        }
        if (lines) {
            fprintf(lines, "# mode %dx%d\n", (int)displaymode.width, (int)displaymode.height);
            fclose(lines);
        }
        presents.clear();
        presents.reserve(FRAMES + 16);
        tickrecords.clear();
        tickrecords.reserve(FRAMES * 4);
        extrapolatedbefore = 0;
        job.testmode = tm_presentoffset;
        testmodetitle = "Retrace to Renderer Exit Latency";
    }
    memset(&retracetiming, 0, sizeof retracetiming);
    retracetiming.stats.relaxedrt = relaxed;
    resetframelists();
    offsets.clear();
    offsets.reserve(FRAMES + 16);
    latecount = 0;
    latepresents = 0;
    shiftcount = 0;
    retracecpu = 0;
    job.jobstatus = js_itemrunning;
    queueframes();
    double t0 = mstime();
    started = startretrace(displaywnd, THREAD_PRIORITY_TIME_CRITICAL, recordtick,
                           used3d ? d3dcontext.d3ddevice : NULL, directdraw2, "None", displaymode,
                           &retracetiming, &retracetiming.stats, 0, 1);
    int expected = FIRSTDUE + FRAMES * 8 / 3 + 60;
    DWORD limit = GetTickCount() + (DWORD)(expected * 1000 / 60) * 2;
    while (started && job.framesoutstanding > 0 && GetTickCount() < limit) {
        Sleep(probedir ? 5 : 50);
        /* Vorn reports between items; with one long sequence the ring is
           emptied often instead, so that few errors find it full. */
        if (probedir)
            reportdisplayerrors();
    }
    stopretrace();
    if (probedir) {
        reportdisplayerrors();
        generatecallbackdisplay(0);
    }
    double seconds = (mstime() - t0) / 1000.0;
    job.jobstatus = js_stopped;
    EnterCriticalSection(&queuelock);
    releasequeue(1);
    LeaveCriticalSection(&queuelock);
    freeframelists();

    size_t n = offsets.size();
    printf("%s polling (relaxedrt %d ms): %zu of %d frames presented%s in %.1f s\n",
           relaxed ? "relaxed" : "relentless", relaxed, n, FRAMES,
           job.framesoutstanding > 0 ? " (timed out)" : "", seconds);
    printf("  missed retraces (extrapolated): %d, in a row: %d, clock shifts: %d, "
           "relaxed interval at the end: %d ms\n",
           (int)retracetiming.stats.extrapolated, (int)retracetiming.stats.extrapolatedinarow,
           (int)shiftcount, (int)retracetiming.stats.relaxedrt);
    printf("  late presents per 1,000 frames: %.1f (presented on or after the due tick), "
           "started after the retrace: %.1f\n",
           n ? 1000.0 * latecount / (double)n : 0.0,
           n ? 1000.0 * latepresents / (double)n : 0.0);
    printf("  present end - retrace (ms): median %.3f, p99 %.3f, max %.3f\n",
           percentile(offsets, 0.5), percentile(offsets, 0.99), percentile(offsets, 1.0));
    double cpu = (double)retracecpu / 1e7;
    printf("  retrace thread CPU: %.2f s (%.1f %% of the pass)\n", cpu,
           seconds > 0 ? 100.0 * cpu / seconds : 0.0);
    if (probedir) {
        writepresents();
        job.testmode = tm_off;
        freetestmodehistogram();
    }
}

static int opendevice(void)
{
    job.requestedmode.width = GetSystemMetrics(SM_CXSCREEN);
    job.requestedmode.height = GetSystemMetrics(SM_CYSCREEN);
    job.requestedmode.bitsperpixel = 32;
    job.requestedmode.refreshhz = 60;
    job.requestedmode.freesync = 0;
    job.requestedmode.d3dformat = used3d ? (INT32)D3DFMT_X8R8G8B8 : 0;
    if (used3d)
        return (d3d = Direct3DCreate9(D3D_SDK_VERSION)) != NULL;
    return DirectDrawCreate(NULL, &directdraw, NULL) == DD_OK
           && directdraw->QueryInterface(IID_IDirectDraw2, (void **)&directdraw2) == S_OK;
}

int main(int argc, char **argv)
{
    int loadthreads = 2;
    used3d = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-ddraw") == 0)
            used3d = 0;
        else if (strcmp(argv[i], "-load") == 0 && i + 1 < argc)
            loadthreads = atoi(argv[++i]);
        else if (strcmp(argv[i], "-probe") == 0 && i + 1 < argc)
            probedir = argv[++i];
    }
    if (loadthreads < 0 || loadthreads > MAXLOAD) {
        fprintf(stderr, "frame_bench: -load takes 0 to %d threads\n", MAXLOAD);
        return 2;
    }
    HWND window = CreateWindowExW(0, L"STATIC", L"frame_bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  NULL, NULL, NULL, NULL);
    displaywnd = boxowner = frontwindow = window;
    automode = 1;
    requestedbackbuffers = 2;
    job.itemnumber = 1;
    if (!window || !inittimebase(NULL) || !opendevice()) {
        fprintf(stderr, "frame_bench: no %s display\n", used3d ? "Direct3D" : "DirectDraw");
        return 1;
    }
    InitializeCriticalSection(&queuelock);
    InitializeCriticalSection(&lastpresentlock);
    InitializeCriticalSection(&latenesslock);
    queuelockalive = 1;
    presentseam = recordpresent;
    displayrunjob = benchrun;

    /* Each pass's lines as soon as it ends, also into a pipe. */
    setvbuf(stdout, NULL, _IONBF, 0);
    printf("frame_bench: %s, %d frames of 1, 2 and 5 retraces, %d load thread%s\n",
           used3d ? "Direct3D" : "DirectDraw", FRAMES, loadthreads, loadthreads == 1 ? "" : "s");
    HANDLE load[MAXLOAD];
    loading = 1;
    for (int i = 0; i < loadthreads; i++)
        load[i] = CreateThread(NULL, 0, spin, NULL, 0, NULL);
    /* Vorn relaxed and relentless, then the reference (Direct3D only). */
    const int passes[][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    if (probedir) {
        HANDLE diag = CreateFileA((std::string(probedir) + "\\diag.txt").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
        if (diag == INVALID_HANDLE_VALUE || !used3d) {
            fprintf(stderr, "frame_bench: -probe needs Direct3D and a writable folder\n");
            return 2;
        }
        diagfile = diag;
    }
    for (const int *pass : passes) {
        probing = pass[0];
        relaxed = pass[1];
        if (probing && !used3d)
            continue;
        /* the probe pass: Vorn relentless only */
        if (probedir && (probing || relaxed))
            continue;
        started = 1;
        setupdisplay();
        if (!started)
            fprintf(stderr, "frame_bench: the retrace clock did not start\n");
    }
    loading = 0;
    for (int i = 0; i < loadthreads; i++)
        if (load[i]) {
            WaitForSingleObject(load[i], INFINITE);
            CloseHandle(load[i]);
        }
    return 0;
}
