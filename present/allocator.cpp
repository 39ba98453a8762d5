/*
 * allocator.cpp: CAllocator, the allocator-presenter that the Video
 * Mixing Renderer 9 uses in renderless mode under the Direct3D renderer
 * (see allocator.h), and the two events that pace it.
 *
 * Owns: per object its surface (one, index 0), the private render-target
 * texture of formats that cannot be had as textures, the kept render
 * target and the notify interface.  The node's frame record is made by the
 * first InitializeDevice and kept for the node's life (video.cpp frees
 * it); its texture is a borrowed pointer, cleared under queuelock before
 * any surface or texture it may name is released, so the main thread
 * never draws a released texture.
 *
 * Threads: the renderer's streaming thread (GetSurface, PresentImage) and
 * its control thread (the rest).  Lock order: the object lock, then
 * queuelock.  The node's flag word changes by interlocked operations.
 */
#include "present/allocator.h"
#include "present/displayrecords.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/render.h"
#include "present/video.h"
#include "present/textures.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <new>
#include <stdlib.h>

HANDLE vmr9event, vmr9stopevent;

static HRESULT devicecaps(D3DCAPS9 *caps)
{
    return d3dcontext.d3ddevice->GetDeviceCaps(caps);
}

HRESULT (*allocatorcaps)(D3DCAPS9 *caps) = devicecaps;

bool sameobject(IUnknown *a, IUnknown *b)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    IUnknown *ua = NULL, *ub = NULL;
    bool same = SUCCEEDED(a->QueryInterface(IID_IUnknown, (void **)&ua))
                && SUCCEEDED(b->QueryInterface(IID_IUnknown, (void **)&ub)) && ua == ub;
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}

void closevideoevents(void)
{
    if (vmr9event)
        CloseHandle(vmr9event);
    if (vmr9stopevent)
        CloseHandle(vmr9stopevent);
    vmr9event = vmr9stopevent = NULL;
}

template <class T> static void releasefield(T **field)
{
    if (*field)
        (*field)->Release();
    *field = NULL;
}

static void makeevent(HANDLE *event, const char *failure)
{
    if (*event)
        return;
    *event = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!*event)
        posterror("%s", failure);
}

CAllocator::CAllocator(HRESULT *result, medianode *owner)
{
    InitializeCriticalSection(&objectlock);
    refcount = 1;
    notify = NULL;
    surface = NULL;
    rendertarget = NULL;
    privatetexture = NULL;
    node = owner;
    presenting = 0;
    EnterCriticalSection(&objectlock);
    *result = getrendertarget();
    makeevent(&vmr9event, "Error building vmr9event");
    makeevent(&vmr9stopevent, "Error building vmr9stopevent");
    LeaveCriticalSection(&objectlock);
}

CAllocator::~CAllocator()
{
    releasesurfaces();
    releasefield(&privatetexture);
    releasefield(&rendertarget);
    releasefield(&notify);
    DeleteCriticalSection(&objectlock);
}

HRESULT CAllocator::getrendertarget()
{
    releasefield(&rendertarget);
    if (!syntaxcheck && d3dcontext.d3ddevice)
        d3dcontext.d3ddevice->GetRenderTarget(0, &rendertarget);
    surface = NULL;
    return S_OK;
}

/* The main thread draws the frame record's texture under queuelock:
   after this it no longer names anything this object may release. */
void CAllocator::forgettexture()
{
    texturenode *entry = node ? (texturenode *)node->framerecord : NULL;
    if (!entry)
        return;
    if (queuelockalive)
        EnterCriticalSection(&queuelock);
    entry->texture = NULL;
    if (queuelockalive)
        LeaveCriticalSection(&queuelock);
}

void CAllocator::releasesurfaces()
{
    EnterCriticalSection(&objectlock);
    forgettexture();
    releasefield(&privatetexture);
    releasefield(&surface);
    LeaveCriticalSection(&objectlock);
}

STDMETHODIMP CAllocator::QueryInterface(REFIID riid, void **out)
{
    if (!out)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IVMRSurfaceAllocator9) || IsEqualIID(riid, IID_IUnknown)) {
        *out = static_cast<IVMRSurfaceAllocator9 *>(this);
    } else if (IsEqualIID(riid, IID_IVMRImagePresenter9)) {
        *out = static_cast<IVMRImagePresenter9 *>(this);
    } else {
        *out = NULL;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAllocator::AddRef()
{
    return (ULONG)InterlockedIncrement(&refcount);
}

STDMETHODIMP_(ULONG) CAllocator::Release()
{
    LONG count = InterlockedDecrement(&refcount);
    if (count == 0)
        delete this;
    return (ULONG)count;
}

STDMETHODIMP CAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9 *newnotify)
{
    EnterCriticalSection(&objectlock);
    if (newnotify)
        newnotify->AddRef();
    releasefield(&notify);
    notify = newnotify;
    HMONITOR monitor = d3d ? d3d->GetAdapterMonitor((UINT)atoi(videodrivername())) : NULL;
    HRESULT hr = notify ? notify->SetD3DDevice(d3dcontext.d3ddevice, monitor) : E_POINTER;
    LeaveCriticalSection(&objectlock);
    return hr;
}

static DWORD pow2above(DWORD n)
{
    DWORD p = 1;
    while (p < n && p < 0x80000000u)
        p <<= 1;
    return p;
}

HRESULT makeframerecord(medianode *node)
{
    if (node->framerecord)
        return S_OK;
    if (!buildtbl(&node->framerecord, sizeof(texturenode))) {
        dbgprintf("buildtbl failed\n");
        return E_FAIL;
    }
    return S_OK;
}

/* The first colour conversion on a software renderer takes a third of a
   second; paid here, before the first picture is due. */
static void warmup(IDirect3DSurface9 *source, IDirect3DTexture9 *texture)
{
    IDirect3DSurface9 *level = NULL;
    if (!source || !texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return;
    d3dcontext.d3ddevice->StretchRect(source, NULL, level, NULL, D3DTEXF_NONE);
    level->Release();
}

/* A surface the renderer decodes into that is not a texture (an
   offscreen plain surface of a format no texture here takes): each
   picture is converted into a render-target texture of the display's
   format, which the video frame draws. */
HRESULT CAllocator::InitializeDevice(DWORD_PTR, VMR9AllocationInfo *info, DWORD *buffers)
{
    if (!buffers)
        return E_POINTER;
    if (!info || sameobject(notify, NULL))
        return E_FAIL;
    node->placedrect = node->requestedrect;
    node->picturewidth = (int)info->dwWidth;
    node->pictureheight = (int)info->dwHeight;
    justifyrect(job.defaultjustification, &node->placedrect, (int)info->dwWidth,
                (int)info->dwHeight, node->multipliers[0], node->multipliers[1]);
    D3DCAPS9 caps;
    if (SUCCEEDED(allocatorcaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_POW2)) {
        info->dwWidth = pow2above(info->dwWidth);
        info->dwHeight = pow2above(info->dwHeight);
    }
    info->dwFlags |= VMR9AllocFlag_TextureSurface;
    releasesurfaces();
    if (*buffers > 1)
        return E_FAIL;
    DWORD count = 1;
    HRESULT hr = notify->AllocateSurfaceHelper(info, &count, &surface);
    if (FAILED(hr) && !(info->dwFlags & VMR9AllocFlag_3DRenderTarget)) {
        releasesurfaces();
        D3DDISPLAYMODE mode;
        HRESULT step = d3dcontext.d3ddevice->GetDisplayMode(0, &mode);
        if (FAILED(step))
            return step;
        step = d3dcontext.d3ddevice->CreateTexture(info->dwWidth, info->dwHeight, 1, D3DUSAGE_RENDERTARGET,
                                        mode.Format, D3DPOOL_DEFAULT, &privatetexture, NULL);
        if (FAILED(step)) {
            privatetexture = NULL;
            return step;
        }
        info->dwFlags = (info->dwFlags & ~VMR9AllocFlag_TextureSurface)
                        | VMR9AllocFlag_OffscreenSurface;
        count = 1;
        hr = notify->AllocateSurfaceHelper(info, &count, &surface);
        if (FAILED(hr)) {
            surface = NULL;
            return hr;
        }
        warmup(surface, privatetexture);
    }
    dbgprintf("video %s: %lux%lu format %lx, %s\n", node->name, (unsigned long)info->dwWidth,
              (unsigned long)info->dwHeight, (unsigned long)info->Format,
              privatetexture ? "converted into a texture of our own" : "a texture surface");
    HRESULT made = makeframerecord(node);
    if (FAILED(made))
        return made;
    *buffers = count;
    return hr;
}

STDMETHODIMP CAllocator::TerminateDevice(DWORD_PTR)
{
    releasesurfaces();
    return S_OK;
}

STDMETHODIMP CAllocator::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9 **out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (index >= 1 || (node->flags & vf_stopping))
        return E_FAIL;
    EnterCriticalSection(&objectlock);
    HRESULT hr = E_FAIL;
    if (surface) {
        surface->AddRef();
        *out = surface;
        hr = S_OK;
    }
    LeaveCriticalSection(&objectlock);
    return hr;
}

/* The picture's number in its play, from its sample time (which starts
   at 0 where the play starts); -1 when the renderer gave no time. */
static LONG picturenumber(const medianode *node, const VMR9PresentationInfo *info)
{
    if (!(info->dwFlags & VMR9Sample_TimeValid))
        return -1;
    double tpf = node->timeperframe > 0 ? node->timeperframe : DEFAULTTIMEPERFRAME;
    return picturenumberat((double)info->rtStart, tpf);
}

HRESULT CAllocator::publishframe(VMR9PresentationInfo *info)
{
    texturenode *entry = (texturenode *)node->framerecord;
    if (!info || !entry || !info->lpSurf)
        return E_POINTER;
    EnterCriticalSection(&objectlock);
    d3dcontext.d3ddevice->SetRenderTarget(0, rendertarget);
    HRESULT hr;
    if (privatetexture) {
        IDirect3DSurface9 *level = NULL;
        hr = privatetexture->GetSurfaceLevel(0, &level);
        if (SUCCEEDED(hr)) {
            EnterCriticalSection(&queuelock);
            hr = d3dcontext.d3ddevice->StretchRect(info->lpSurf, NULL, level, NULL, D3DTEXF_NONE);
            if (SUCCEEDED(hr))
                entry->texture = privatetexture;
            LeaveCriticalSection(&queuelock);
            level->Release();
        }
    } else {
        IDirect3DTexture9 *texture = NULL;
        hr = info->lpSurf->GetContainer(IID_IDirect3DTexture9, (void **)&texture);
        if (SUCCEEDED(hr)) {
            EnterCriticalSection(&queuelock);
            entry->texture = texture;
            LeaveCriticalSection(&queuelock);
            /* The renderer's surface keeps its container alive. */
            texture->Release();
        }
    }
    if (SUCCEEDED(hr)) {
        /* Told before the picture is: the main thread reads it once it
           took the published mark, while this picture is held. */
        InterlockedExchange(&node->picturenumber, picturenumber(node, info));
        InterlockedOr((volatile LONG *)&node->flags, vf_published);
        InterlockedIncrement(&node->framesplayed);
    }
    LeaveCriticalSection(&objectlock);
    return hr;
}

/* The stop handshake with stoppresenter: a presenter counts itself in
   presenting while it is here, and leaves the count before it looks at the
   stopped mark for the last time, so that of the two one always sees the
   other: either the main thread finds nobody inside and waits for nothing,
   or the presenter finds the mark and confirms through vmr9stopevent. */
STDMETHODIMP CAllocator::PresentImage(DWORD_PTR, VMR9PresentationInfo *info)
{
    InterlockedIncrement(&presenting);
    /* Only a present after this publish lets the renderer go on: reset
       before the main thread can see the picture, so that its present is
       never missed. */
    ResetEvent(vmr9event);
    EnterCriticalSection(&objectlock);
    HRESULT hr = publishframe(info);
    if (hr == D3DERR_DEVICELOST) {
        if (d3dcontext.d3ddevice->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
            clearsurfaces(1, 0);
            releasesurfaces();
            getrendertarget();
        }
        hr = S_OK;
    }
    LeaveCriticalSection(&objectlock);
    /* A stop marked after this test sets vmr9event, which ends the wait. */
    if (!(node->flags & vf_stopped)) {
        DWORD waited = WaitForSingleObject(vmr9event, PRESENTWAIT);
        if (waited == WAIT_TIMEOUT)
            diagprintf("%s", "VMR9 signalling failure, video might have had a glitch");
        else if (waited != WAIT_OBJECT_0)
            posterror("%s", "CAllocator::PresentImage() wfso failed");
    }
    InterlockedDecrement(&presenting);
    /* After this the main thread stops the graph. */
    if (node->flags & vf_stopped)
        SetEvent(vmr9stopevent);
    return hr;
}

DWORD stoppresenter(medianode *node, DWORD ms)
{
    /* A confirmation left over from an earlier stop is not this one. */
    if (vmr9stopevent)
        ResetEvent(vmr9stopevent);
    InterlockedOr((volatile LONG *)&node->flags, vf_stopped);
    if (vmr9event)
        SetEvent(vmr9event);
    CAllocator *a = node->allocator;
    if (!a || InterlockedCompareExchange(&a->presenting, 0, 0) == 0 || ms == 0)
        return WAIT_OBJECT_0;
    if (!vmr9stopevent)
        return WAIT_FAILED;
    return WaitForSingleObject(vmr9stopevent, ms);
}

STDMETHODIMP CAllocator::StartPresenting(DWORD_PTR)
{
    return S_OK;
}

STDMETHODIMP CAllocator::StopPresenting(DWORD_PTR)
{
    InterlockedOr((volatile LONG *)&node->flags, vf_stopping);
    return S_OK;
}

HRESULT makeallocator(IBaseFilter *filter, medianode *node)
{
    if (syntaxcheck)
        return S_OK;
    if (!filter)
        return E_FAIL;
    IVMRSurfaceAllocatorNotify9 *notify = NULL;
    HRESULT hr = filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, (void **)&notify);
    if (FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    CAllocator *made = new (std::nothrow) CAllocator(&result, node);
    if (!made) {
        notify->Release();
        return E_OUTOFMEMORY;
    }
    releasefield(&node->allocator);
    node->allocator = made;
    if (FAILED(result)) {
        releasefield(&node->allocator);
    } else {
        result = notify->AdviseSurfaceAllocator(ALLOCATORUSERID,
                                                static_cast<IVMRSurfaceAllocator9 *>(made));
        if (SUCCEEDED(result))
            result = made->AdviseNotify(notify);
    }
    notify->Release();
    return result;
}
