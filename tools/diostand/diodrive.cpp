/*
 * diodrive: drives the digital I/O stand-ins' shared state in a folder
 * (the one that holds the stand-in DLLs beside Vorn.exe).
 *
 *   diodrive FOLDER init                 new state: lines released, no
 *                                        failures, empty log
 *   diodrive FOLDER set a|b HEX          raw input lines (active low)
 *   diodrive FOLDER fail CALL CODE COUNT [AFTER]
 *                                        after AFTER more calls (default
 *                                        0), the next COUNT calls (-1: all)
 *                                        of CALL return CODE
 *   diodrive FOLDER log                  every logged call: seq, stamp
 *                                        (performance counter), call,
 *                                        six arguments
 *   diodrive FOLDER driver               the declared revision, the latest
 *                                        driver name and the input lines
 *   diodrive FOLDER answer ROUTE VALUE BIT DELAY HOLD COUNT SECONDS
 *                                        answers COUNT trigger outputs of
 *                                        VALUE (ROUTE cb, dlx or inp) by
 *                                        pulling BIT of line A low DELAY ms
 *                                        (a fraction allowed) after the
 *                                        output's stamp, for HOLD ms; prints
 *                                        "output STAMP edge STAMP" per answer
 *                                        and the counter's frequency first
 *
 * Console program; one thread.
 */
#include "tools/diostand/diostate.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void)
{
    fprintf(stderr, "usage: diodrive FOLDER init|set|fail|log|driver|answer ...\n");
    return 2;
}

static int callnumber(const char *name)
{
    for (int call = 1; call < sc_count; call++)
        if (_stricmp(name, diocallname(call)) == 0)
            return call;
    return 0;
}

static LONGLONG now(void)
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

/* Does entry write the trigger value on the route? */
static int istrigger(const diologentry *entry, const char *route, int value)
{
    if (strcmp(route, "cb") == 0)
        return entry->call == sc_cbDOut && entry->arg[1] == 12 && entry->arg[2] == (value & 0xFF);
    if (strcmp(route, "dlx") == 0)
        return entry->call == sc_DriverLINX && entry->arg[0] == 4 && entry->arg[1] == 2
               && entry->arg[2] == (value & 0xFF) && entry->arg[5] == 0;
    return entry->call == sc_Out32 && entry->arg[1] == (value & 0xFFFF);
}

static int answer(diostate *state, char **argv)
{
    const char *route = argv[0];
    int value = (int)strtol(argv[1], NULL, 0), bit = atoi(argv[2]);
    double delay = atof(argv[3]), hold = atof(argv[4]);
    int count = atoi(argv[5]);
    double seconds = atof(argv[6]);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double perms = (double)frequency.QuadPart / 1000.0;
    /* A late edge only blurs the measure; keep it rare on a busy machine. */
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    printf("frequency %lld\n", (long long)frequency.QuadPart);
    fflush(stdout);
    LONGLONG deadline = now() + (LONGLONG)(seconds * 1000 * perms);
    LONG next = state->logged;
    int answered = 0;
    while (answered < count && now() < deadline) {
        if (next >= state->logged) {
            Sleep(0);
            continue;
        }
        if (state->logged - next > DIOLOGSIZE / 2)
            next = state->logged - DIOLOGSIZE / 2;      /* fell behind the ring */
        diologentry *entry = &state->log[(unsigned long)next % DIOLOGSIZE];
        if (entry->seq != next + 1) {
            Sleep(0);
            continue;
        }
        next++;
        if (!istrigger(entry, route, value))
            continue;
        LONGLONG output = entry->stamp;
        LONGLONG due = output + (LONGLONG)(delay * perms);
        while (due - now() > (LONGLONG)(2 * perms))
            Sleep(1);
        while (now() < due)
            ;
        InterlockedAnd(&state->porta, ~(1L << bit));
        LONGLONG edge = now();
        printf("output %lld edge %lld\n", (long long)output, (long long)edge);
        fflush(stdout);
        LONGLONG release = edge + (LONGLONG)(hold * perms);
        while (now() < release)
            Sleep(1);
        InterlockedOr(&state->porta, 1L << bit);
        answered++;
    }
    return answered == count ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *command = argv[2];
    diostate *state = opendiostate(NULL, argv[1], strcmp(command, "init") == 0);
    if (!state) {
        fprintf(stderr, "diodrive: cannot map the state in %s\n", argv[1]);
        return 1;
    }
    if (strcmp(command, "init") == 0)
        return 0;
    if (strcmp(command, "set") == 0 && argc == 5) {
        LONG raw = (LONG)strtol(argv[4], NULL, 16);
        InterlockedExchange(_stricmp(argv[3], "b") == 0 ? &state->portb : &state->porta, raw);
        return 0;
    }
    if (strcmp(command, "fail") == 0 && (argc == 6 || argc == 7)) {
        int call = callnumber(argv[3]);
        if (!call)
            return usage();
        InterlockedExchange(&state->failcode[call], 0);
        InterlockedExchange(&state->failafter[call], argc == 7 ? atoi(argv[6]) : 0);
        InterlockedExchange(&state->failcount[call], atoi(argv[5]));
        InterlockedExchange(&state->failcode[call], atoi(argv[4]));
        return 0;
    }
    if (strcmp(command, "log") == 0) {
        LONG logged = state->logged;
        LONG first = logged > DIOLOGSIZE ? logged - DIOLOGSIZE : 0;
        for (LONG i = first; i < logged; i++) {
            const diologentry *e = &state->log[(unsigned long)i % DIOLOGSIZE];
            printf("%ld %lld %s %ld %ld %ld %ld %ld %ld\n", (long)e->seq, (long long)e->stamp,
                   diocallname(e->call), (long)e->arg[0], (long)e->arg[1], (long)e->arg[2],
                   (long)e->arg[3], (long)e->arg[4], (long)e->arg[5]);
        }
        return 0;
    }
    if (strcmp(command, "driver") == 0) {
        float revision;
        memcpy(&revision, &state->revision, sizeof revision);
        printf("revision %.2f\ndriver %s\nlines a %02lx b %02lx\n", revision, state->drivername,
               (long)state->porta, (long)state->portb);
        return 0;
    }
    if (strcmp(command, "answer") == 0 && argc == 10)
        return answer(state, argv + 3);
    return usage();
}
