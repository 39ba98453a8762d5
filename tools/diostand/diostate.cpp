/*
 * diostate.cpp: opens the stand-ins' shared state and writes their log
 * (see diostate.h).  Linked into each stand-in and into the test driver.
 *
 * Any thread; the mapping is made once per process (first caller wins the
 * interlocked exchange, a loser unmaps its own view).
 */
#include "tools/diostand/diostate.h"

#include <stdio.h>
#include <string.h>

// Turns a folder or a module address into a mapped view of the state file, then logs calls and
// hands out injected errors through that view. opendiostate comes first, since diolog and
// diofailure work on the pointer it returns and do not test it for null. Between processes they
// coordinate by interlocked operations on words in the view, with no lock. The name table is
// indexed by the sc_ numbers, so its order must follow the enum in diostate.h.
static const char *const callnames[sc_count] = {
    "none",
    "cbDeclareRevision", "cbErrHandling", "cbDConfigPort", "cbDOut", "cbDIn",
    "cbGetBoardName", "cbGetErrMsg",
    "OpenDriverLINX", "DriverLINX", "ReturnMessageString", "CloseDriverLINX",
    "GetLDD", "LockLDD", "UnlockLDD", "FreeLDD",
    "Inp32", "Out32",
};

const char *diocallname(int call)
{
    return call >= 0 && call < sc_count ? callnames[call] : "?";
}

/* The folder of the module holding address, with its final backslash. */
static int modulefolder(const void *address, char *folder, size_t size)
{
    HMODULE module = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)address, &module))
        return 0;
    // A path that does not fit gives n equal to size, so both ends of the range count as failure.
    DWORD n = GetModuleFileNameA(module, folder, (DWORD)size);
    if (n == 0 || n >= size)
        return 0;
    char *slash = strrchr(folder, '\\');
    if (!slash)
        return 0;
    slash[1] = 0;
    return 1;
}

/* A mapping name from the file's full path: every process that names the
   same file the same way meets the same mapping. */
static void mappingname(const char *path, char *name, size_t size)
{
    // Capitals are folded first, so paths that differ only in the case of A to Z get one name. For
    // a path of just "A" or "a" the hash is 5381 * 33 + 97 = 177670, giving the suffix 0002b606.
    unsigned long hash = 5381;
    for (const char *p = path; *p; p++) {
        char c = *p >= 'A' && *p <= 'Z' ? (char)(*p - 'A' + 'a') : *p;
        hash = hash * 33 + (unsigned char)c;
    }
    snprintf(name, size, "VornDioStandIn_%08lx", hash);
}

static void initialise(diostate *state)
{
    memset(state, 0, sizeof *state);
    state->porta = 0xFF;
    state->portb = 0xFF;
    // The magic goes in last: until it is there, opendiostate takes the state as not yet
    // initialised.
    InterlockedExchange(&state->magic, DIOSTATEMAGIC);
}

diostate *opendiostate(const void *address, const char *folder, int reset)
{
    char path[MAX_PATH + 32], full[MAX_PATH + 32], name[64];
    // modulefolder is held to MAX_PATH, which leaves 32 bytes of path for the file name appended
    // after it.
    if (folder)
        snprintf(path, sizeof path, "%s\\%s", folder, DIOSTATEFILE);
    else if (modulefolder(address, path, MAX_PATH))
        strcat(path, DIOSTATEFILE);
    else
        return NULL;
    if (!GetFullPathNameA(path, sizeof full, full, NULL))
        return NULL;
    mappingname(full, name, sizeof name);
    HANDLE file = CreateFileA(full, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READWRITE, 0, sizeof(diostate), name);
    CloseHandle(file);
    if (!mapping)
        return NULL;
    diostate *state = (diostate *)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                sizeof(diostate));
    CloseHandle(mapping);       /* the view keeps the mapping */
    if (!state)
        return NULL;
    if (reset || state->magic != DIOSTATEMAGIC)
        initialise(state);
    return state;
}

diologentry *diolog(diostate *state, int call, LONG a0, LONG a1, LONG a2, LONG a3, LONG a4,
                    LONG a5)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    LONG index = InterlockedIncrement(&state->logged) - 1;
    diologentry *entry = &state->log[(unsigned long)index % DIOLOGSIZE];
    // Clearing seq first keeps a reader from taking a half-written entry for the one that held
    // this slot before. Index 65536 lands in slot 0 again and ends with seq 65537.
    InterlockedExchange(&entry->seq, 0);
    entry->stamp = now.QuadPart;
    entry->call = call;
    entry->arg[0] = a0;
    entry->arg[1] = a1;
    entry->arg[2] = a2;
    entry->arg[3] = a3;
    entry->arg[4] = a4;
    entry->arg[5] = a5;
    InterlockedExchange(&entry->seq, index + 1);
    return entry;
}

LONG diofailure(diostate *state, int call)
{
    if (call <= 0 || call >= sc_count)
        return 0;
    LONG code = state->failcode[call];
    if (!code)
        return 0;
    // The compare-exchange lets each waiting pass be used by one call only; a thread that loses
    // the race reads the count again. With failafter 2 and failcount 1, two calls succeed, the
    // third fails and the fourth succeeds.
    for (;;) {
        LONG pass = state->failafter[call];
        if (pass <= 0)
            break;
        if (InterlockedCompareExchange(&state->failafter[call], pass - 1, pass) == pass)
            return 0;
    }
    for (;;) {
        LONG left = state->failcount[call];
        if (left == 0)
            return 0;
        // A negative count is not decremented, so the failure lasts until the state is changed.
        if (left < 0)
            return code;
        if (InterlockedCompareExchange(&state->failcount[call], left - 1, left) == left)
            return code;
    }
}
