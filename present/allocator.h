/*
 * allocator.h: the video allocator-presenter of the Direct3D renderer.
 * The Video Mixing Renderer 9, in renderless mode, asks a CAllocator for
 * the one surface it decodes each picture into and hands it every
 * finished picture; the allocator publishes the picture's texture in the
 * node's frame record and holds the renderer's streaming thread until the
 * main thread has presented it (vmr9event, 66 ms at most).
 *
 * Threads: the renderer calls GetSurface and PresentImage on its
 * streaming thread and the rest during its set-up and state changes; the
 * main thread (video.cpp) reads the node's flags and the frame record.
 * Locks: the object lock (recursive) guards the surfaces, the render
 * target, the notify interface and each publish; it is taken before
 * queuelock, never after.  The frame record's texture is written only
 * under queuelock.
 */
#ifndef PRESENT_ALLOCATOR_H
#define PRESENT_ALLOCATOR_H

#include <windows.h>
#include <d3d9.h>
#include <strmif.h>
#include <vmr9.h>

struct medianode;

/* The renderer's name for the allocator. */
#define ALLOCATORUSERID 1234
/* ms the renderer's thread waits for the present of a picture. */
#define PRESENTWAIT 66

/* Auto-reset, unnamed: after each present of a video frame (and when
   the video stops) the main thread sets vmr9event; a presenter whose
   node is stopped sets vmr9stopevent instead of waiting.  Made by the
   first CAllocator of a run, closed by closevideoevents. */
extern HANDLE vmr9event, vmr9stopevent;

struct CAllocator : public IVMRSurfaceAllocator9, public IVMRImagePresenter9 {
    CAllocator(HRESULT *result, medianode *node);
    virtual ~CAllocator();

    /* IUnknown, for both interfaces */
    STDMETHODIMP QueryInterface(REFIID riid, void **out);
    STDMETHODIMP_(ULONG) AddRef();
    STDMETHODIMP_(ULONG) Release();

    /* IVMRSurfaceAllocator9 */
    STDMETHODIMP InitializeDevice(DWORD_PTR userid, VMR9AllocationInfo *info, DWORD *buffers);
    STDMETHODIMP TerminateDevice(DWORD_PTR userid);
    STDMETHODIMP GetSurface(DWORD_PTR userid, DWORD index, DWORD flags,
                            IDirect3DSurface9 **surface);
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9 *notify);

    /* IVMRImagePresenter9 */
    STDMETHODIMP StartPresenting(DWORD_PTR userid);
    STDMETHODIMP StopPresenting(DWORD_PTR userid);
    STDMETHODIMP PresentImage(DWORD_PTR userid, VMR9PresentationInfo *info);

    HRESULT getrendertarget();
    void releasesurfaces();
    HRESULT publishframe(VMR9PresentationInfo *info);

    CRITICAL_SECTION objectlock;
    volatile LONG refcount;
    IVMRSurfaceAllocatorNotify9 *notify;
    IDirect3DSurface9 *surface;
    IDirect3DSurface9 *rendertarget;
    IDirect3DTexture9 *privatetexture;
    medianode *node;
    volatile LONG presenting;   /* renderer threads inside PresentImage */

private:
    void forgettexture();
};

/* Main thread: marks the node stopped, lets a presenter that waits for a
   present go on, and waits at most ms until no presenter of the node is
   inside PresentImage; the last to leave confirms through vmr9stopevent.
   WAIT_OBJECT_0 when none is left (at once when no picture was pending),
   else WAIT_TIMEOUT or WAIT_FAILED. */
DWORD stoppresenter(medianode *node, DWORD ms);

/* How InitializeDevice reads the device's caps: d3dcontext.d3ddevice's GetDeviceCaps
   unless a test stands in caps of its own. */
extern HRESULT (*allocatorcaps)(D3DCAPS9 *caps);

/* Makes the node's allocator-presenter and hands it to the renderer
   (filter).  S_OK without one during a syntax check. */
HRESULT makeallocator(IBaseFilter *filter, medianode *node);

/* The node's frame record: one entry {next; texture}, made once and kept
   for the node's life (releasevideo frees it), so that the frames of every
   item that shows the video draw through the same record.  E_FAIL after
   the debugger line "buildtbl failed". */
HRESULT makeframerecord(medianode *node);

/* Both null, or the same object by their IUnknown; false when exactly one
   is null or either query fails. */
bool sameobject(IUnknown *a, IUnknown *b);

#endif
