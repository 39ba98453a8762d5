/*
 * nvapi.h: NVIDIA 3D Vision stereo through the driver's NVAPI library,
 * which is loaded at run time (nvapi64.dll, or nvapi.dll in a 32-bit
 * build) and reached through its query-interface entry point.  Each call
 * returns an NVAPI status: NVAPI_OK, the library's own failure, or
 * NVAPI_LIBRARY_NOT_FOUND / NVAPI_NO_IMPLEMENTATION when the library or
 * the function is missing.
 *
 * Threads: nvinitialize loads the library on the main thread while no run
 * is going; afterwards the function table is only read, so the retrace
 * thread may select eyes while the main thread does nothing here.  The
 * library stays loaded for the program's life.  No locks.
 */
#ifndef PRESENT_NVAPI_H
#define PRESENT_NVAPI_H

#include <windows.h>
#include <unknwn.h>

#define NVAPI_OK 0
#define NVAPI_LIBRARY_NOT_FOUND (-2)
#define NVAPI_NO_IMPLEMENTATION (-3)
#define NVAPI_API_NOT_INITIALIZED (-4)

/* NVAPI_STEREO_DRIVER_MODE_DIRECT: the application chooses each eye. */
#define NVSTEREO_DIRECTMODE 2

/* NV_STEREO_ACTIVE_EYE. */
enum { nveye_right = 1, nveye_left = 2, nveye_mono = 3 };

/* Loads the library when it is not loaded yet, then NvAPI_Initialize. */
int nvinitialize(void);
int nvstereoenable(void);
int nvstereosetdrivermode(int mode);
/* A stereo handle for a Direct3D device into *handle. */
int nvstereocreatehandle(IUnknown *device, void **handle);
int nvstereosetactiveeye(void *handle, int eye);
int nvstereodestroyhandle(void *handle);

#endif
