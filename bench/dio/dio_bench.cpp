/*
 * dio_bench: the digital I/O card's timing on the stand-in libraries, over
 * 1,000 events each, with the dispatcher's own 1 ms timer running:
 *   - input stamps: a harness thread pulls Bit2 low and lets it go at
 *     random moments; each event's stamp less the harness's edge, for a
 *     polled card (PIO12, polled every POLL ms) and a queued one (qPIO12,
 *     sampled every ms);
 *   - output lateness: outputs queued for random due times; the
 *     stand-in's stamp of the write less the due time;
 *   - pulse length: REVERTOUTPUT's resting write after each output, less
 *     the pulse length asked for;
 *   - the dispatcher's overruns during the outputs, idle and with a CPU
 *     load of one busy thread per processor;
 *   - the stall of the first DriverLINX output, which opens the device on
 *     the timer thread.
 * Beside them, the reference measured in the same run: a bare 1 ms
 * multimedia timer's lateness against its own 1 ms grid, the floor of
 * any stamp or output the dispatcher makes.
 *
 * Run: wine build/x64/bench/dio/dio_bench.exe [POLL]   (default 2 ms).
 * Goals: polled inputs within the poll interval + 1 ms, queued within
 * 1 ms, outputs within 1 ms after due.
 *
 * Main thread, the harness thread and the load threads; the card's and the
 * timer's threads are the program's own.
 */
#include "tools/diostand/diostate.h"
#include "input/devsetup.h"
#include "input/diooutput.h"
#include "input/responses.h"
#include "input/signals.h"
#include "shell/job/jobblock.h"
#include "shell/job/job.h"
#include "shell/job/msclock.h"
#include "shell/registry.h"

#include <mmsystem.h>
#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

#define EVENTS 1000

static diostate *state;
static double perms;            /* counter ticks per ms */
static double msoffset;         /* counter ms less mstime */

static LONGLONG counter(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

/* A counter stamp on the program's mstime clock. */
static double onclock(LONGLONG stamp)
{
    return (double)stamp / perms - msoffset;
}

static void calibrate(void)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    perms = (double)f.QuadPart / 1000.0;
    double best = 1e9;
    for (int i = 0; i < 50; i++) {
        LONGLONG a = counter();
        double ms = mstime();
        LONGLONG b = counter();
        if (b - a < best) {
            best = (double)(b - a);
            msoffset = (double)(a + b) / 2 / perms - ms;
        }
    }
}

static void report(const char *what, std::vector<double> v, const char *goal)
{
    if (v.empty()) {
        printf("%-44s no events\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    printf("%-44s n %4zu  min %6.3f  median %6.3f  p99 %6.3f  max %7.3f ms  %s\n", what, n,
           v[0], v[n / 2], v[n * 99 / 100], v[n - 1], goal);
}

static void setaddress(const char *value)
{
    char path[REGPATHLEN];
    ristelkeyname(rk_pioaddress, path, sizeof path);
    setregstring(NULL, path, value);
}

static void openbenchjob(void)
{
    memset(&job, 0, sizeof job);
    InitializeCriticalSection(&job.responselock);
    InitializeCriticalSection(&job.responsetimelock);
    InitializeCriticalSection(&job.clockonlock);
    InitializeCriticalSection(&buttonlock);
    job.responsecapacity = 4 * EVENTS;
    job.earlyinputs = (responserec *)calloc((size_t)job.responsecapacity, sizeof(responserec));
    job.methodofinput = 7;
    job.pioresting = 0;
    job.jobstatus = js_nextitem;
}

/* ---- the reference: a bare 1 ms timer ---- */

static std::vector<LONGLONG> baretimes;

static void CALLBACK baretick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (baretimes.size() < baretimes.capacity())
        baretimes.push_back(counter());
}

static void reference(void)
{
    baretimes.clear();
    baretimes.reserve(EVENTS + 1);
    timeBeginPeriod(1);
    UINT id = timeSetEvent(1, 0, baretick, 0, TIME_PERIODIC);
    while (baretimes.size() < EVENTS + 1)
        Sleep(10);
    timeKillEvent(id);
    timeEndPeriod(1);
    std::vector<double> late;
    for (size_t i = 1; i < baretimes.size(); i++)
        late.push_back((double)(baretimes[i] - baretimes[0]) / perms - (double)i);
    double least = *std::min_element(late.begin(), late.end());
    for (double &l : late)
        l -= least;
    report("reference: bare 1 ms timer, tick lateness", late, "(floor)");
}

/* ---- input stamps ---- */

/* Toggles Bit2 EVENTS times at random 4-8 ms intervals; the edges' stamps
   on the mstime clock. */
static std::vector<double> harness(void)
{
    std::vector<double> edges;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    srand(12345);
    for (int i = 0; i < EVENTS; i++) {
        LONGLONG due = counter() + (LONGLONG)((4 + rand() % 5) * perms);
        while (due - counter() > (LONGLONG)(2 * perms))
            Sleep(1);
        while (counter() < due)
            ;
        if (i % 2 == 0)
            InterlockedAnd(&state->porta, ~4L);
        else
            InterlockedOr(&state->porta, 4L);
        edges.push_back(onclock(counter()));
    }
    return edges;
}

static void inputs(const char *device, const char *what, const char *goal)
{
    openbenchjob();
    InterlockedExchange(&state->porta, 0xFF);
    if (!setupinputdevices(device)) {
        printf("%s: set-up failed\n", device);
        return;
    }
    char press[] = "+Bit2", release[] = "-Bit2";
    mapbutton(&job.positivebuttons, press);
    mapbutton(&job.negativebuttons, release);
    startmstimer(NULL, millisecondcallback);
    Sleep(50);
    std::vector<double> edges = harness();
    Sleep(50);
    stopmstimer();
    /* Each event against the latest edge at or before it (half a ms of
       clock conversion allowed) when that edge is of its kind; an edge
       the card never reported (two edges between reads) is counted. */
    std::vector<double> error;
    LONG count = job.earlyinputcount;
    for (LONG k = 0; k < count; k++) {
        const responserec *e = &job.earlyinputs[k];
        size_t i = (size_t)(std::upper_bound(edges.begin(), edges.end(), e->time + 0.5)
                            - edges.begin());
        if (i == 0)
            continue;
        i--;
        if ((i % 2 == 0) == (e->button[0] == '+'))
            error.push_back(e->time - edges[i]);
    }
    report(what, error, goal);
    printf("%-44s %zu of %d\n", "  edges not reported", (size_t)EVENTS - error.size(), EVENTS);
    closeinputdevices();
}

/* ---- outputs and pulses ---- */

static void load(std::atomic<int> *stop)
{
    volatile unsigned spin = 0;
    while (!stop->load())
        spin++;
}

static void outputs(const char *what, int loaded)
{
    openbenchjob();
    job.revertpulse = 1;
    job.revertdelay = 3;
    if (!setupinputdevices("PIO12output24")) {
        printf("outputs: set-up failed\n");
        return;
    }
    std::atomic<int> stop(0);
    std::vector<std::thread> load_threads;
    if (loaded)
        for (unsigned i = 0; i < std::thread::hardware_concurrency(); i++)
            load_threads.emplace_back(load, &stop);
    static int values[2] = {0xA5, 0x5A};
    std::vector<double> dues;
    LONG overruns = callbackoverruns;
    LONG mark = state->logged;
    startmstimer(NULL, millisecondcallback);
    srand(54321);
    for (int i = 0; i < EVENTS; i++) {
        double due = mstime() + 2 + rand() % 4;
        dues.push_back(due);
        adddispatch(dc_output, due, &values[i % 2]);
        /* the pulse ends before the next output is queued */
        while (mstime() < due + job.revertdelay + 10)
            Sleep(1);
    }
    Sleep(20);
    stopmstimer();
    overruns = callbackoverruns - overruns;
    stop.store(1);
    for (std::thread &t : load_threads)
        t.join();
    std::vector<double> late, pulse;
    double out = -1;
    size_t k = 0;
    for (LONG i = mark; i < state->logged; i++) {
        const diologentry *e = &state->log[(unsigned long)i % DIOLOGSIZE];
        if (e->call != sc_cbDOut || e->arg[1] != 12)
            continue;
        double at = onclock(e->stamp);
        if (e->arg[2] != 0 && k < dues.size()) {
            late.push_back(at - dues[k++]);
            out = at;
        } else if (e->arg[2] == 0 && out >= 0) {
            pulse.push_back(at - out - job.revertdelay);
            out = -1;
        }
    }
    char title[80];
    snprintf(title, sizeof title, "output lateness, %s", what);
    report(title, late, "(goal <= 1)");
    snprintf(title, sizeof title, "pulse length error (3 ms), %s", what);
    report(title, pulse, "");
    printf("%-44s %ld in %d outputs\n", "dispatcher overruns", (long)overruns, EVENTS);
    closeinputdevices();
}

/* ---- the first DriverLINX output ---- */

static void driverlinxstall(void)
{
    openbenchjob();
    job.pioresting = 0;
    setaddress("DriverLINX Device 1");
    if (!setupinputdevices("PIO12output24")) {
        printf("DriverLINX: set-up failed\n");
        return;
    }
    LONG mark = state->logged;
    LONG overruns = callbackoverruns;
    startmstimer(NULL, millisecondcallback);
    Sleep(100);
    closepiooutput();
    stopmstimer();
    LONGLONG opened = 0, last = 0;
    for (LONG i = mark; i < state->logged; i++) {
        const diologentry *e = &state->log[(unsigned long)i % DIOLOGSIZE];
        if (e->call == sc_OpenDriverLINX && !opened)
            opened = e->stamp;
        if (e->call == sc_DriverLINX && e->arg[0] == 4)
            last = e->stamp;
    }
    printf("%-44s %.3f ms on the timer thread, %ld overruns\n",
           "first DriverLINX output (open to resting)", opened && last ? (last - opened) / perms : -1.0,
           (long)(callbackoverruns - overruns));
    closeinputdevices();
}

int main(int argc, char **argv)
{
    int poll = argc > 1 ? atoi(argv[1]) : 2;
    char folder[MAX_PATH];
    GetModuleFileNameA(NULL, folder, sizeof folder);
    *strrchr(folder, '\\') = 0;
    state = opendiostate(NULL, folder, 1);
    if (!state) {
        fprintf(stderr, "dio_bench: no stand-in state in %s\n", folder);
        return 1;
    }
    openbenchjob();
    if (!inittimebase(NULL))
        return 1;
    calibrate();
    reference();
    char polled[32], goal[32];
    snprintf(polled, sizeof polled, "PIO12, %d, %d", poll, poll);
    snprintf(goal, sizeof goal, "(goal <= %d)", poll + 1);
    setaddress("InstaCal Board 0");
    inputs(polled, "polled input stamp less edge", goal);
    inputs("qPIO12, 1, 1, 16", "queued input stamp less edge", "(goal <= 1)");
    outputs("idle", 0);
    outputs("CPU load", 1);
    driverlinxstall();
    char path[REGPATHLEN];
    RegDeleteKeyA(HKEY_CURRENT_USER, ristelkeyname(rk_pioaddress, path, sizeof path));
    return 0;
}
