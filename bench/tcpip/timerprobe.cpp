/*
 * timerprobe.cpp: the platform's part of the tcpip benchmark's SEND path,
 * without Vorn.  It arms the multimedia timer exactly as Vorn's millisecond
 * clock does (timeBeginPeriod(1), a periodic timeSetEvent at the device's
 * least period with resolution 0, killed synchronously) and, like Vorn's
 * dispatcher, hands a line to a sender thread at the first tick that finds
 * its due time passed: an auto-reset event wakes the thread, which sends
 * the line to the server over a TCP_NODELAY connection.
 *
 *   timerprobe PORT SAMPLES OUTFILE
 *
 * Four kinds of sample, SAMPLES each (sparse excepted):
 *   timer  a due time 3-10 ms ahead at an arbitrary fraction of a
 *          millisecond; the tick that finds it due sets the event;
 *   event  the main thread sets the event itself (the bare wake);
 *   busy   as timer, while one more thread of the probe spins without a
 *          pause, as Vorn's retrace thread polls the raster around each
 *          retrace (the time a SEND text is due);
 *   sparse as timer, a tenth as many, each after a pause of 300-600 ms,
 *          as far apart as the SEND texts of Vorn's benchmark run.
 * Each line sent is "tprobe KIND STAMP" with the due time (timer, busy) or
 * the moment of the SetEvent (event) on the performance counter, so the
 * server's receipt stamp gives the whole path.  OUTFILE gets "freq F",
 * "period P", one "KIND DUE TICK HANDED WOKE CALLED SENT" line per sample
 * (counter values; DUE and TICK are 0 for event samples) and one
 * "gap COUNTS" line per interval between two ticks.
 *
 * Threads: the main thread plans the samples and waits for each to finish;
 * the timer's thread runs tick(); the sender thread sends; the spinner
 * spins while spinning is set.  A sample's stamps are written by one
 * thread at a time, in the order the two events pass it on (planned ->
 * tick -> sender -> main); due is read by the tick and cleared by it
 * through interlocked operations.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mmsystem.h>

#include <stdio.h>
#include <stdlib.h>

#define MAXSAMPLES 2000
#define MAXGAPS 20000

struct sample {
    LONGLONG due, tick, handed, woke, called, sent;
};

#define KINDS 4

static const char *const kindnames[KINDS] = {"timer", "event", "busy", "sparse"};
static sample samples[KINDS][MAXSAMPLES];
static sample *current;
static volatile LONGLONG duecount;      /* 0: nothing waits for a tick */
static volatile LONG ticking;
static LONGLONG lasttick;
static LONGLONG gaps[MAXGAPS];
static volatile LONG gapcount;
static HANDLE wake, finished;
static SOCKET server = INVALID_SOCKET;
static const char *kindname;
static volatile LONG spinning;

static LONGLONG counter(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

/* The timer's callback: Vorn's due check, taken at the tick's start. */
static void CALLBACK tick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (InterlockedExchange(&ticking, 1))
        return;
    LONGLONG now = counter();
    if (lasttick && gapcount < MAXGAPS)
        gaps[gapcount++] = now - lasttick;
    lasttick = now;
    LONGLONG due = InterlockedCompareExchange64(&duecount, 0, 0);
    if (due && due <= now) {
        InterlockedExchange64(&duecount, 0);
        current->tick = now;
        current->handed = counter();
        SetEvent(wake);
    }
    InterlockedExchange(&ticking, 0);
}

static DWORD WINAPI sender(LPVOID)
{
    for (;;) {
        WaitForSingleObject(wake, INFINITE);
        sample *s = current;
        if (!s)
            return 0;
        s->woke = counter();
        char line[64];
        int len = snprintf(line, sizeof line, "tprobe %s %lld\r\n", kindname,
                           (long long)(s->due ? s->due : s->handed));
        s->called = counter();
        send(server, line, len, 0);
        s->sent = counter();
        SetEvent(finished);
    }
}

static int kindcount(int kind, int count)
{
    return kind == 3 ? (count + 9) / 10 : count;
}

static DWORD WINAPI spinner(LPVOID)
{
    while (InterlockedCompareExchange(&spinning, 0, 0))
        ;
    return 0;
}

static SOCKET connectserver(const char *port)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa))
        return INVALID_SOCKET;
    struct addrinfo hints = {}, *list = NULL;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo("127.0.0.1", port, &hints, &list))
        return INVALID_SOCKET;
    SOCKET s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
    if (s != INVALID_SOCKET && connect(s, list->ai_addr, (int)list->ai_addrlen)) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(list);
    if (s != INVALID_SOCKET) {
        BOOL nodelay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&nodelay, sizeof nodelay);
    }
    return s;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: timerprobe PORT SAMPLES OUTFILE\n");
        return 2;
    }
    int count = atoi(argv[2]);
    if (count < 1 || count > MAXSAMPLES) {
        fprintf(stderr, "timerprobe: SAMPLES must be 1 to %d\n", MAXSAMPLES);
        return 2;
    }
    server = connectserver(argv[1]);
    if (server == INVALID_SOCKET) {
        fprintf(stderr, "timerprobe: cannot connect to port %s\n", argv[1]);
        return 1;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double countsperms = (double)frequency.QuadPart / 1000.0;
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR || timeBeginPeriod(1) != TIMERR_NOERROR) {
        fprintf(stderr, "timerprobe: no 1 ms multimedia timer\n");
        return 1;
    }
    wake = CreateEventA(NULL, FALSE, FALSE, NULL);
    finished = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, sender, NULL, 0, NULL);
    MMRESULT timer = timeSetEvent(caps.wPeriodMin, 0, tick, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (!wake || !finished || !thread || !timer) {
        fprintf(stderr, "timerprobe: cannot start the timer or the sender\n");
        return 1;
    }
    srand(GetTickCount());
    Sleep(100);
    HANDLE spin = NULL;
    for (int kind = 0; kind < KINDS; kind++) {
        kindname = kindnames[kind];
        if (kind == 2) {
            InterlockedExchange(&spinning, 1);
            spin = CreateThread(NULL, 0, spinner, NULL, 0, NULL);
        }
        if (kind == 3 && spin) {
            InterlockedExchange(&spinning, 0);
            WaitForSingleObject(spin, 1000);
            CloseHandle(spin);
        }
        for (int i = 0; i < kindcount(kind, count); i++) {
            /* A pause of arbitrary length first, so neither the plan nor
               the event falls at a fixed place between two ticks. */
            Sleep((DWORD)(kind == 3 ? 300 + rand() % 300 : rand() % 4));
            current = &samples[kind][i];
            if (kind != 1) {
                LONGLONG ahead = (LONGLONG)((3.0 + 7.0 * rand() / RAND_MAX) * countsperms);
                current->due = counter() + ahead;
                InterlockedExchange64(&duecount, current->due);
            } else {
                current->handed = counter();
                SetEvent(wake);
            }
            if (WaitForSingleObject(finished, 1000) != WAIT_OBJECT_0) {
                fprintf(stderr, "timerprobe: a sample never finished\n");
                return 1;
            }
        }
    }
    timeKillEvent(timer);
    timeEndPeriod(1);
    current = NULL;
    SetEvent(wake);
    WaitForSingleObject(thread, 1000);
    closesocket(server);

    FILE *out = fopen(argv[3], "w");
    if (!out) {
        fprintf(stderr, "timerprobe: cannot write %s\n", argv[3]);
        return 1;
    }
    fprintf(out, "freq %lld\nperiod %u\n", (long long)frequency.QuadPart, caps.wPeriodMin);
    for (int kind = 0; kind < KINDS; kind++)
        for (int i = 0; i < kindcount(kind, count); i++) {
            const sample *s = &samples[kind][i];
            fprintf(out, "%s %lld %lld %lld %lld %lld %lld\n", kindnames[kind],
                    (long long)s->due, (long long)s->tick, (long long)s->handed,
                    (long long)s->woke, (long long)s->called, (long long)s->sent);
        }
    for (LONG i = 0; i < gapcount; i++)
        fprintf(out, "gap %lld\n", (long long)gaps[i]);
    fclose(out);
    return 0;
}
