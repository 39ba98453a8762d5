/*
 * nvapistub.cpp: a stand-in for NVIDIA's NVAPI library (nvapi64.dll, or
 * nvapi.dll in a 32-bit build) for the tests.  It exports the library's
 * one entry point, nvapi_QueryInterface, and answers the 3D Vision stereo
 * calls Vorn makes: initialise, enable stereo, driver mode, a stereo
 * handle made from a Direct3D 9 device, the active eye, and the handle's
 * end.  Every other id is unknown (a null function), as in a driver that
 * lacks it.
 *
 * It keeps the state a real driver would check (initialised, stereo
 * enabled, driver mode, live handles) and refuses calls out of order, so
 * a caller that skips a step or passes a stale handle sees an error.
 *
 * Environment (read at each call, so a test can change it between calls):
 *   NVAPISTUB_LOG   a file that gets one line per call:
 *                   "<function> status=<s>" and, for the active eye,
 *                   " eye=<1 right|2 left|3 mono> ms=<performance counter
 *                   time in ms>"; for the driver mode " mode=<m>".
 *   NVAPISTUB_FAIL  "<function>" or "<function>=<status>": that function
 *                   fails with the status (NVAPI_ERROR, -1, by default)
 *                   and changes nothing.
 *
 * Threads: any (Vorn sets stereo up on its main thread and selects the
 * eye on its retrace thread).  One critical section, stublock, guards the
 * state and the log file's appends.
 */
#include <windows.h>
#include <unknwn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* NVAPI status values (the SDK's numbers). */
enum {
    NVAPI_OK = 0,
    NVAPI_ERROR = -1,
    NVAPI_API_NOT_INITIALIZED = -4,
    NVAPI_INVALID_ARGUMENT = -5,
    NVAPI_INVALID_HANDLE = -8,
    NVAPI_STEREO_NOT_ENABLED = -144,
    NVAPI_STEREO_INVALID_DEVICE_INTERFACE = -146
};

/* Driver modes and eyes (NV_STEREO_DRIVER_MODE, NV_STEREO_ACTIVE_EYE). */
enum { MODE_AUTOMATIC = 0, MODE_DIRECT = 2 };
enum { EYE_RIGHT = 1, EYE_LEFT = 2, EYE_MONO = 3 };

#define HANDLESLOTS 4
#define LOGLINE 200
#define ENVTEXT 260

struct stereoslot {
    int used;
};

static CRITICAL_SECTION stublock;
static int initialized;
static int enabled;
static int drivermode;
static stereoslot slots[HANDLESLOTS];

/* IID_IDirect3DDevice9, so the stand-in needs no Direct3D library. */
static const GUID iiddevice9 = {0xd0223b96, 0xbf7a, 0x43fd,
                                {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};

static double nowms(void)
{
    LARGE_INTEGER count, freq;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&freq);
    return (double)count.QuadPart * 1000.0 / (double)freq.QuadPart;
}

static void logline(const char *line)
{
    char path[ENVTEXT];
    DWORD n = GetEnvironmentVariableA("NVAPISTUB_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    CloseHandle(file);
}

/* The status NVAPISTUB_FAIL asks this function to fail with, or NVAPI_OK. */
static int forcedfailure(const char *function)
{
    char text[ENVTEXT];
    DWORD n = GetEnvironmentVariableA("NVAPISTUB_FAIL", text, sizeof text);
    if (n == 0 || n >= sizeof text)
        return NVAPI_OK;
    char *equals = strchr(text, '=');
    if (equals)
        *equals = 0;
    if (strcmp(text, function) != 0)
        return NVAPI_OK;
    return equals ? atoi(equals + 1) : NVAPI_ERROR;
}

static int report(const char *function, int status, const char *extra)
{
    char line[LOGLINE];
    snprintf(line, sizeof line, "%s status=%d%s\n", function, status, extra);
    logline(line);
    return status;
}

static stereoslot *liveslot(void *handle)
{
    for (int i = 0; i < HANDLESLOTS; i++)
        if (handle == &slots[i] && slots[i].used)
            return &slots[i];
    return NULL;
}

/* ---- the functions ---- */

static int __cdecl initialize(void)
{
    EnterCriticalSection(&stublock);
    int status = forcedfailure("NvAPI_Initialize");
    if (status == NVAPI_OK)
        initialized = 1;
    report("NvAPI_Initialize", status, "");
    LeaveCriticalSection(&stublock);
    return status;
}

static int __cdecl stereoenable(void)
{
    EnterCriticalSection(&stublock);
    int status = forcedfailure("NvAPI_Stereo_Enable");
    if (status == NVAPI_OK && !initialized)
        status = NVAPI_API_NOT_INITIALIZED;
    if (status == NVAPI_OK)
        enabled = 1;
    report("NvAPI_Stereo_Enable", status, "");
    LeaveCriticalSection(&stublock);
    return status;
}

static int __cdecl setdrivermode(int mode)
{
    EnterCriticalSection(&stublock);
    int status = forcedfailure("NvAPI_Stereo_SetDriverMode");
    if (status == NVAPI_OK && !initialized)
        status = NVAPI_API_NOT_INITIALIZED;
    else if (status == NVAPI_OK && mode != MODE_AUTOMATIC && mode != MODE_DIRECT)
        status = NVAPI_INVALID_ARGUMENT;
    if (status == NVAPI_OK)
        drivermode = mode;
    char extra[LOGLINE];
    snprintf(extra, sizeof extra, " mode=%d", mode);
    report("NvAPI_Stereo_SetDriverMode", status, extra);
    LeaveCriticalSection(&stublock);
    return status;
}

/* Only a Direct3D 9 device is taken; the stand-in keeps no reference. */
static int isdevice9(IUnknown *device)
{
    void *asked = NULL;
    if (FAILED(device->QueryInterface(iiddevice9, &asked)) || !asked)
        return 0;
    ((IUnknown *)asked)->Release();
    return 1;
}

static int __cdecl createhandle(IUnknown *device, void **handle)
{
    EnterCriticalSection(&stublock);
    int status = forcedfailure("NvAPI_Stereo_CreateHandleFromIUnknown");
    if (status == NVAPI_OK && !initialized)
        status = NVAPI_API_NOT_INITIALIZED;
    else if (status == NVAPI_OK && (!device || !handle))
        status = NVAPI_INVALID_ARGUMENT;
    else if (status == NVAPI_OK && !enabled)
        status = NVAPI_STEREO_NOT_ENABLED;
    else if (status == NVAPI_OK && !isdevice9(device))
        status = NVAPI_STEREO_INVALID_DEVICE_INTERFACE;
    stereoslot *slot = NULL;
    for (int i = 0; status == NVAPI_OK && i < HANDLESLOTS && !slot; i++)
        if (!slots[i].used)
            slot = &slots[i];
    if (status == NVAPI_OK && !slot)
        status = NVAPI_ERROR;
    if (status == NVAPI_OK) {
        slot->used = 1;
        *handle = slot;
    }
    report("NvAPI_Stereo_CreateHandleFromIUnknown", status, "");
    LeaveCriticalSection(&stublock);
    return status;
}

/* The eye is only chosen by the application in the direct driver mode. */
static int __cdecl setactiveeye(void *handle, int eye)
{
    EnterCriticalSection(&stublock);
    double ms = nowms();
    int status = forcedfailure("NvAPI_Stereo_SetActiveEye");
    if (status == NVAPI_OK && !initialized)
        status = NVAPI_API_NOT_INITIALIZED;
    else if (status == NVAPI_OK && !liveslot(handle))
        status = NVAPI_INVALID_HANDLE;
    else if (status == NVAPI_OK && (eye < EYE_RIGHT || eye > EYE_MONO))
        status = NVAPI_INVALID_ARGUMENT;
    else if (status == NVAPI_OK && drivermode != MODE_DIRECT)
        status = NVAPI_ERROR;
    char extra[LOGLINE];
    snprintf(extra, sizeof extra, " eye=%d ms=%.3f", eye, ms);
    report("NvAPI_Stereo_SetActiveEye", status, extra);
    LeaveCriticalSection(&stublock);
    return status;
}

static int __cdecl destroyhandle(void *handle)
{
    EnterCriticalSection(&stublock);
    int status = forcedfailure("NvAPI_Stereo_DestroyHandle");
    stereoslot *slot = liveslot(handle);
    if (status == NVAPI_OK && !initialized)
        status = NVAPI_API_NOT_INITIALIZED;
    else if (status == NVAPI_OK && !slot)
        status = NVAPI_INVALID_HANDLE;
    if (status == NVAPI_OK)
        slot->used = 0;
    report("NvAPI_Stereo_DestroyHandle", status, "");
    LeaveCriticalSection(&stublock);
    return status;
}

/* ---- the entry point ---- */

struct interfacerow {
    unsigned int id;
    void *function;
};

static const interfacerow interfaces[] = {
    {0x0150E828u, (void *)initialize},
    {0x239C4545u, (void *)stereoenable},
    {0x5E8F0BECu, (void *)setdrivermode},
    {0xAC7E37F4u, (void *)createhandle},
    {0x96EEA9F8u, (void *)setactiveeye},
    {0x3A153134u, (void *)destroyhandle},
};

extern "C" __declspec(dllexport) void *__cdecl nvapi_QueryInterface(unsigned int id)
{
    for (size_t i = 0; i < sizeof interfaces / sizeof interfaces[0]; i++)
        if (interfaces[i].id == id)
            return interfaces[i].function;
    return NULL;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&stublock);
    else if (reason == DLL_PROCESS_DETACH)
        DeleteCriticalSection(&stublock);
    return TRUE;
}
