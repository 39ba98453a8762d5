/*
 * nvapi.cpp: owns the loaded NVAPI library and the table of the stereo
 * functions taken from it.  The library exports one function,
 * nvapi_QueryInterface, which hands out every other function by its
 * published 32-bit id; a null answer means the driver lacks it.
 *
 * Threads: the main thread loads the library and fills the table in
 * nvinitialize, before the display exists; the retrace thread only reads
 * the table afterwards (nvstereosetactiveeye).  The table is filled once
 * and never changed while the library stays loaded, so no lock is needed.
 */
#include "present/nvapi.h"

/* The library by pointer size: the 64-bit driver ships nvapi64.dll. */
static const char *const nvapilibrary = sizeof(void *) == 8 ? "nvapi64.dll" : "nvapi.dll";

/* NVAPI functions use the C calling convention in both builds. */
typedef void *(__cdecl *queryfn)(unsigned int id);
typedef int(__cdecl *voidfn)(void);
typedef int(__cdecl *modefn)(int mode);
typedef int(__cdecl *createhandlefn)(IUnknown *device, void **handle);
typedef int(__cdecl *activeeyefn)(void *handle, int eye);
typedef int(__cdecl *destroyhandlefn)(void *handle);

enum {
    nv_initialize,
    nv_stereoenable,
    nv_setdrivermode,
    nv_createhandle,
    nv_setactiveeye,
    nv_destroyhandle,
    nv_count
};

/* The published ids, in the order of the enumeration above. */
static const unsigned int nvapiids[nv_count] = {
    0x0150E828u,    /* NvAPI_Initialize */
    0x239C4545u,    /* NvAPI_Stereo_Enable */
    0x5E8F0BECu,    /* NvAPI_Stereo_SetDriverMode */
    0xAC7E37F4u,    /* NvAPI_Stereo_CreateHandleFromIUnknown */
    0x96EEA9F8u,    /* NvAPI_Stereo_SetActiveEye */
    0x3A153134u,    /* NvAPI_Stereo_DestroyHandle */
};

static HMODULE library;
static void *functions[nv_count];

/* 1 when the library is loaded and its table filled. */
static int loadlibrary(void)
{
    if (library)
        return 1;
    HMODULE module = LoadLibraryA(nvapilibrary);
    if (!module)
        return 0;
    queryfn query = (queryfn)(void *)GetProcAddress(module, "nvapi_QueryInterface");
    if (!query) {
        FreeLibrary(module);
        return 0;
    }
    for (int i = 0; i < nv_count; i++)
        functions[i] = query(nvapiids[i]);
    library = module;
    return 1;
}

/* The function, or null with the status to return in its place. */
static void *function(int which, int *status)
{
    if (!library) {
        *status = NVAPI_API_NOT_INITIALIZED;
        return NULL;
    }
    *status = NVAPI_NO_IMPLEMENTATION;
    return functions[which];
}

int nvinitialize(void)
{
    if (!loadlibrary())
        return NVAPI_LIBRARY_NOT_FOUND;
    int status;
    voidfn f = (voidfn)function(nv_initialize, &status);
    return f ? f() : status;
}

int nvstereoenable(void)
{
    int status;
    voidfn f = (voidfn)function(nv_stereoenable, &status);
    return f ? f() : status;
}

int nvstereosetdrivermode(int mode)
{
    int status;
    modefn f = (modefn)function(nv_setdrivermode, &status);
    return f ? f(mode) : status;
}

int nvstereocreatehandle(IUnknown *device, void **handle)
{
    int status;
    createhandlefn f = (createhandlefn)function(nv_createhandle, &status);
    return f ? f(device, handle) : status;
}

int nvstereosetactiveeye(void *handle, int eye)
{
    int status;
    activeeyefn f = (activeeyefn)function(nv_setactiveeye, &status);
    return f ? f(handle, eye) : status;
}

int nvstereodestroyhandle(void *handle)
{
    int status;
    destroyhandlefn f = (destroyhandlefn)function(nv_destroyhandle, &status);
    return f ? f(handle) : status;
}
