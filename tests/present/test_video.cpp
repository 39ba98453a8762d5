/*
 * test_video.cpp: digital video's rectangles, its seek and play-time
 * arithmetic, and the allocator-presenter with a stand-in notify
 * interface on a real windowed Direct3D 9 device.  Test thread only.
 */
#include "tests/present/devicetesting.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "itemlang/paramkeyword.h"
#include "present/allocator.h"
#include "present/displayrecords.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/textures.h"
#include "present/video.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <control.h>
#include <string.h>
#include <string>

// Checks video placement, seeking and the allocator-presenter by running table cases or by calling
// the interfaces as a renderer would. The rectangle and timing tests are pure arithmetic on
// globals that they set and put back. The seek and allocator tests hand in small COM objects
// living on the stack or in the fixture, whose plain reference counts must be back at 1 once the
// code under test has let go. The allocator tests share one device for the suite, while each
// builds its own allocator around a fresh node and releases it at the end.
#define TPF30 333333.333333
// Both constants are the time of one frame in DirectShow's units of 100 ns: 10,000,000 / 30 and
// 10,000,000 / 25.
#define TPF25 400000.0

/* ---- rectangles ---- */

TEST(videorect, parserect)
{
    videomode saved = job.requestedmode;
    job.requestedmode.width = 800;
    job.requestedmode.height = 600;
    static const struct {
        const char *text;
        int count;
        RECT want;
    } cases[] = {
        {"0.5", 1, {400, -1, -1, -1}},
        {"0,0,0,0", 4, {0, 0, 800, 600}},
        {"100, 50, 300, 250", 4, {100, 50, 300, 250}},
        {"0.25,0.5", 2, {200, 300, -1, -1}},
        {"1,1,0.5,0.5", 4, {800, 600, 400, 300}},
        {"12.9 , 7.2", 2, {12, 7, -1, -1}},
        {"", 0, {-1, -1, -1, -1}},
        {"x", 0, {-1, -1, -1, -1}},
    };
    for (const auto &c : cases) {
        RECT r;
        EXPECT_EQ(c.count, parserect(c.text, &r)) << c.text;
        EXPECT_TRUE(EqualRect(&r, &c.want))
            << c.text << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    job.requestedmode = saved;
}

// With only a point given, the justification says which part of the picture sits on it: for a
// centred 200 by 100 picture at 400,300 the left edge is 400 - 100 = 300. With no point the
// picture is centred on the screen, (800 - 160) / 2 = 320.
TEST(videorect, justifyrect)
{
    videomode saved = displaymode;
    displaymode.width = 800;
    displaymode.height = 600;
    static const struct {
        int justification;
        RECT given;
        int w, h;
        float xm, ym;
        RECT want;
    } cases[] = {
        {1, {400, 300, -1, -1}, 200, 100, 1, 1, {300, 250, 500, 350}},       /* CENTER */
        {0, {400, 300, -1, -1}, 200, 100, 1, 1, {400, 300, 600, 400}},       /* LEFTTOP */
        {2, {400, 300, -1, -1}, 200, 100, 1, 1, {200, 200, 400, 300}},       /* RIGHTBOTTOM */
        {3, {400, 300, -1, -1}, 200, 100, 1, 1, {400, 200, 600, 300}},       /* LEFTBOTTOM */
        {4, {400, 300, -1, -1}, 200, 100, 1, 1, {200, 300, 400, 400}},       /* RIGHTTOP */
        {0, {-1, -1, -1, -1}, 160, 120, 1, 1, {320, 240, 480, 360}},         /* centred */
        {0, {-1, -1, 200, 100}, 160, 120, 1, 1, {300, 250, 500, 350}},       /* a size */
        {0, {-1, -1, -1, -1}, 160, 120, 2, 2, {240, 180, 560, 420}},         /* doubled */
        {0, {-1, -1, -1, -1}, 160, 120, 0, 2, {240, 180, 560, 420}},         /* x from y */
        {0, {700, 550, -1, -1}, 160, 120, 1, 1, {700, 550, 800, 600}},       /* clamped */
        {1, {10, 10, -1, -1}, 160, 120, 1, 1, {0, 0, 90, 70}},               /* clamped at 0 */
        {0, {0, 0, 800, 600}, 160, 120, 1, 1, {0, 0, 800, 600}},             /* whole screen */
    };
    for (const auto &c : cases) {
        RECT r = c.given;
        justifyrect(c.justification, &r, c.w, c.h, c.xm, c.ym);
        EXPECT_TRUE(EqualRect(&r, &c.want))
            << c.justification << " " << c.given.left << "," << c.given.top << ": " << r.left
            << "," << r.top << "," << r.right << "," << r.bottom;
    }
    displaymode = saved;
}

// Where left or top of the first rectangle is -1, x or y takes its place in the comparison. In the
// third case x supplies 100 for the left edge, but the top is given as 50, so the y of 7 is
// ignored. With explicit edges x and y play no part, and a single differing edge is enough for a
// mismatch.
TEST(videorect, samerect)
{
    static const struct {
        RECT rect, other;
        int x, y;
        bool same;
    } cases[] = {
        {{-1, -1, -1, -1}, {-1, -1, -1, -1}, -1, -1, true},
        {{-1, -1, -1, -1}, {100, 50, -1, -1}, 100, 50, true},
        {{-1, 50, -1, -1}, {100, 50, -1, -1}, 100, 7, true},
        {{-1, -1, -1, -1}, {-1, -1, -1, -1}, 100, -1, false},
        {{10, 20, 30, 40}, {10, 20, 30, 40}, 99, 99, true},
        {{10, 20, 30, 40}, {10, 20, 30, 41}, -1, -1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.same, samerect(&c.rect, &c.other, c.x, c.y))
            << c.rect.left << "," << c.rect.top << " x " << c.x << " y " << c.y;
}

/* ---- seek and play time ---- */

TEST(videotiming, playtime)
{
    // One retrace period at 60 Hz, which playtimems adds to the time of the frames. The table
    // leaves it out so that its figures stay round.
    const double period = 1000.0 / 60;
    static const struct {
        int from, to, expiration;
        double tpf, duration;
        double ms;          /* without the period */
        const char *line;   /* the diagnostics line, or null */
    } cases[] = {
        {30, 90, -1, TPF30, 100 * TPF30, 2000, NULL},
        {-1, -1, -1, TPF30, 60 * TPF30, 2000, NULL},
        {30, 90, -1, TPF30, 60 * TPF30, 1000, "\"to\" frame 90 beyond end of v.avi, resetting to 60"},
        {-1, 30, 45, TPF30, 60 * TPF30, 1000, "\"to\" frame 30 before expiration 45 in v.avi, resetting to 30"},
        {-1, -1, 45, TPF30, 60 * TPF30, 1500, NULL},
        {15, -1, 45, TPF30, 60 * TPF30, 1000, NULL},
        {25, 75, -1, TPF25, 100 * TPF25, 2000, NULL},
        {-1, -1, -1, TPF25, 50 * TPF25, 2000, NULL},
    };
    for (const auto &c : cases) {
        diaglines diag;
        double ms = playtimems(c.from, c.to, c.expiration, c.tpf, c.duration, period, "v.avi");
        EXPECT_NEAR(c.ms + period, ms, 0.01) << c.from << " " << c.to << " " << c.expiration;
        if (c.line)
            EXPECT_TRUE(diag.has(c.line)) << c.line;
        else
            EXPECT_TRUE(diag.lines().empty()) << c.from << " " << c.to;
    }
    EXPECT_NEAR(1.0, framepositions(30, TPF30), 1e-9);
    EXPECT_NEAR(3.0, framepositions(90, TPF30), 1e-9);
    EXPECT_NEAR(1.0, framepositions(25, TPF25), 1e-9);
    // A frame of -1, meaning none given, counts as the beginning of the file.
    EXPECT_NEAR(0.0, framepositions(-1, TPF25), 1e-9);
}

/* A graph that gives only its position interface; the position keeps the
   range it is given and counts its references. */
struct fakeposition : IMediaPosition {
    LONG refs = 1;
    REFTIME current = -1, stop = 2.0;
    HRESULT failstop = S_OK;
    // The interfaces form a single chain of inheritance, so the same address serves for IUnknown
    // and IMediaPosition. A successful query takes a reference, which the seek has to give back.
    STDMETHODIMP QueryInterface(REFIID riid, void **out)
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMediaPosition)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() { return (ULONG)++refs; }
    // Reaching 0 frees nothing, since the object is a local of the test; the count is there to be
    // compared.
    STDMETHODIMP_(ULONG) Release() { return (ULONG)--refs; }
    STDMETHODIMP GetTypeInfoCount(UINT *) { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *)
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_Duration(REFTIME *) { return E_NOTIMPL; }
    STDMETHODIMP put_CurrentPosition(REFTIME t) { current = t; return S_OK; }
    STDMETHODIMP get_CurrentPosition(REFTIME *t) { *t = current; return S_OK; }
    STDMETHODIMP get_StopTime(REFTIME *t) { *t = stop; return failstop; }
    STDMETHODIMP put_StopTime(REFTIME t) { stop = t; return S_OK; }
    STDMETHODIMP get_PrerollTime(REFTIME *) { return E_NOTIMPL; }
    STDMETHODIMP put_PrerollTime(REFTIME) { return E_NOTIMPL; }
    STDMETHODIMP put_Rate(double) { return E_NOTIMPL; }
    STDMETHODIMP get_Rate(double *) { return E_NOTIMPL; }
    STDMETHODIMP CanSeekForward(LONG *) { return E_NOTIMPL; }
    STDMETHODIMP CanSeekBackward(LONG *) { return E_NOTIMPL; }
};

/* Only QueryInterface and Release of a graph are used by the seek. */
struct fakegraph : IUnknown {
    fakeposition *position;
    STDMETHODIMP QueryInterface(REFIID riid, void **out)
    {
        return position->QueryInterface(riid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() { return 2; }
    STDMETHODIMP_(ULONG) Release() { return 1; }
};

// Video positions are frames, here at 30 to the second, so 75 is 2.5 s; streaming audio positions
// are milliseconds, so 250 is 0.25 s. A "to" of -1 leaves the stop time of the file. Start and
// stop must differ: 90 to 90 is refused. The length is stored for audio alone, (1.25 - 0.25) s =
// 1000 ms.
TEST(videotiming, seek)
{
    int saved = used3d;
    used3d = 1;
    static const struct {
        int kind, from, to;
        double filestop;
        double start, stop;
        int ok, lengthms;
        const char *error;
    } cases[] = {
        {mk_video, 30, 90, 4.0, 1.0, 3.0, 1, 0, NULL},
        {mk_video, -1, -1, 2.0, 0.0, 2.0, 1, 0, NULL},
        {mk_video, 90, 90, 4.0, 3.0, 3.0, 0, 0,
         "From time (3.000000s) must be before To time (3.000000s)"},
        {mk_video, 75, -1, 2.0, 2.5, 2.0, 0, 0,
         "From time (2.500000s) must be before To time (2.000000s)"},
        {mk_streamingaudio, 250, 1250, 3.0, 0.25, 1.25, 1, 1000, NULL},
        {mk_streamingaudio, -1, -1, 3.0, 0.0, 3.0, 1, 3000, NULL},
    };
    for (const auto &c : cases) {
        fakeposition position;
        position.stop = c.filestop;
        fakegraph graph;
        graph.position = &position;
        medianode node;
        memset(&node, 0, sizeof node);
        node.kind = c.kind;
        node.playfrom = c.from;
        node.playto = c.to;
        // The cast only reinterprets the pointer. Just the three IUnknown entries exist behind it,
        // so a call to a real IGraphBuilder method through this pointer would run past the
        // object's function table.
        node.graph = (IGraphBuilder *)(IUnknown *)&graph;
        boxrecorder boxes;
        // Cleared for each case so that js_finished after an error can only come from this seek.
        job.jobstatus = 0;
        EXPECT_EQ(c.ok, seekdigitalvideo(&node)) << c.from << " " << c.to;
        // The expected start is compared in the refused cases too: both times have already been
        // written to the graph when the order is found wrong.
        EXPECT_NEAR(c.start, position.current, 1e-9) << c.from;
        EXPECT_NEAR(c.stop, position.stop, 1e-9) << c.to;
        EXPECT_EQ(1, position.refs) << "the position is released";
        EXPECT_EQ(c.lengthms, node.lengthms);
        if (c.error) {
            EXPECT_EQ(js_finished, job.jobstatus);
            ASSERT_EQ(1u, boxes.boxes.size());
            EXPECT_EQ(c.error, recordedtext(boxes.boxes[0]));
        } else {
            EXPECT_TRUE(boxes.boxes.empty()) << recordedtexts(boxes);
        }
    }
    job.jobstatus = 0;
    used3d = saved;
}

/* ---- the allocator-presenter ---- */

#define SCREENW 640
#define SCREENH 480

/* The renderer's notify interface: allocates real surfaces on the test
   device, as a texture when asked unless refusetextures, and keeps what it
   was last asked for. */
struct fakenotify : IVMRSurfaceAllocatorNotify9 {
    LONG refs = 1;
    int refusetextures = 0;
    int allocations = 0;
    VMR9AllocationInfo last = {};
    IDirect3DDevice9 *device = NULL;
    IVMRSurfaceAllocator9 *advised = NULL;
    STDMETHODIMP QueryInterface(REFIID riid, void **out)
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IVMRSurfaceAllocatorNotify9)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() { return (ULONG)++refs; }
    STDMETHODIMP_(ULONG) Release() { return (ULONG)--refs; }
    // Neither this nor SetD3DDevice takes a reference on what it is given; the pointers are kept
    // just for comparison.
    STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9 *allocator)
    {
        advised = allocator;
        return S_OK;
    }
    STDMETHODIMP SetD3DDevice(IDirect3DDevice9 *d, HMONITOR)
    {
        device = d;
        return S_OK;
    }
    STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9 *, HMONITOR) { return S_OK; }
    STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo *info, DWORD *count,
                                       IDirect3DSurface9 **surface)
    {
        allocations++;
        // A copy, so later changes to the caller's structure do not alter what the tests see.
        // After a refused texture it is overwritten by the second request.
        last = *info;
        *surface = NULL;
        if (info->dwFlags & VMR9AllocFlag_TextureSurface) {
            if (refusetextures)
                return E_FAIL;
            IDirect3DTexture9 *texture = NULL;
            HRESULT hr = d3dcontext.d3ddevice->CreateTexture(info->dwWidth, info->dwHeight, 1,
                                                  D3DUSAGE_DYNAMIC, info->Format,
                                                  D3DPOOL_DEFAULT, &texture, NULL);
            if (FAILED(hr))
                return hr;
            hr = texture->GetSurfaceLevel(0, surface);
            // The surface keeps its parent texture alive, so the local reference can go and the
            // caller owns the pair through the surface alone.
            texture->Release();
            return hr;
        }
        *count = 1;
        return d3dcontext.d3ddevice->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, info->Format,
                                                      D3DPOOL_DEFAULT, surface, NULL);
    }
    STDMETHODIMP NotifyEvent(LONG, LONG_PTR, LONG_PTR) { return S_OK; }
};

static int destroyed;

/* Counts its destruction. */
struct countedallocator : CAllocator {
    countedallocator(HRESULT *result, medianode *node) : CAllocator(result, node) {}
    // The count rises only if the last Release deletes the object through a virtual destructor, as
    // the pointers used are those of the base class.
    ~countedallocator() { destroyed++; }
};

// Reports a device that wants texture sizes in powers of two; everything else is zero. plaincaps
// lacks that bit, so sizes are passed on as requested.
static HRESULT pow2caps(D3DCAPS9 *caps)
{
    memset(caps, 0, sizeof *caps);
    caps->TextureCaps = D3DPTEXTURECAPS_POW2;
    return S_OK;
}

static HRESULT plaincaps(D3DCAPS9 *caps)
{
    memset(caps, 0, sizeof *caps);
    return S_OK;
}

class allocatortest : public ::testing::Test {
protected:
    static HWND window;
    static IDirect3D9 *direct3d;
    static IDirect3DDevice9 *device;

    // The handles are copied out of the local testdevice and handed back through another one in
    // TearDownTestSuite, so the device lasts for all the tests of the suite.
    static void SetUpTestSuite()
    {
        testdevice made;
        made.open("allocatortestwindow", SCREENW, SCREENH);
        window = made.window;
        direct3d = made.d3d;
        device = made.device;
    }

    static void TearDownTestSuite()
    {
        testdevice made = {window, direct3d, device};
        made.close();
        device = NULL;
        direct3d = NULL;
        window = NULL;
    }

    IDirect3DDevice9 *saveddevice;
    IDirect3D9 *savedd3d;
    videomode savedmode;
    HRESULT (*savedcaps)(D3DCAPS9 *);
    medianode node;
    fakenotify notify;

    // Skipping leaves SetUp before anything is saved, yet GoogleTest still runs TearDown, which is
    // why that checks the device first.
    void SetUp() override
    {
        if (!device)
            GTEST_SKIP() << "no Direct3D device";
        saveddevice = d3dcontext.d3ddevice;
        savedd3d = d3d;
        savedmode = displaymode;
        savedcaps = allocatorcaps;
        d3dcontext.d3ddevice = device;
        d3d = direct3d;
        // Placement is worked out from this mode, not from the 640 by 480 window, which lets a 640
        // by 480 picture have visible margins.
        displaymode.width = 800;
        displaymode.height = 600;
        memset(&node, 0, sizeof node);
        node.kind = mk_video;
        node.requestedrect.left = node.requestedrect.top = -1;
        node.requestedrect.right = node.requestedrect.bottom = -1;
        node.multipliers[0] = node.multipliers[1] = 1;
        allocatorcaps = plaincaps;
        destroyed = 0;
        // The lock exists before queuelockalive is set, and TearDown clears the flag before
        // deleting the lock, so the flag is never set without a lock behind it.
        InitializeCriticalSection(&queuelock);
        queuelockalive = 1;
    }

    void TearDown() override
    {
        if (!device)
            return;
        // The record is freed while the test's device and the queue lock are still in place.
        freetbl(&node.framerecord);
        queuelockalive = 0;
        DeleteCriticalSection(&queuelock);
        allocatorcaps = savedcaps;
        d3dcontext.d3ddevice = saveddevice;
        d3d = savedd3d;
        displaymode = savedmode;
    }

    /* An allocator told of the notify interface. */
    CAllocator *make()
    {
        // Starting from a failure code shows that the constructor itself wrote the result. The
        // caller owns the one reference the new allocator starts with and must release it.
        HRESULT hr = E_FAIL;
        CAllocator *a = new countedallocator(&hr, &node);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(S_OK, a->AdviseNotify(&notify));
        EXPECT_EQ(device, notify.device);
        return a;
    }

    static VMR9AllocationInfo request(DWORD w, DWORD h, D3DFORMAT format)
    {
        VMR9AllocationInfo info = {};
        info.dwFlags = VMR9AllocFlag_TextureSurface;
        info.dwWidth = w;
        info.dwHeight = h;
        info.Format = format;
        info.MinBuffers = 1;
        return info;
    }

    // Gives NULL both when there is no record yet and when the record holds no texture.
    static IDirect3DTexture9 *recordtexture(medianode *n)
    {
        return n->framerecord ? ((texturenode *)n->framerecord)->texture : NULL;
    }
};

HWND allocatortest::window;
IDirect3D9 *allocatortest::direct3d;
IDirect3DDevice9 *allocatortest::device;

TEST_F(allocatortest, interfacesandcounts)
{
    CAllocator *a = make();
    IVMRSurfaceAllocator9 *first = a;
    void *out = NULL;
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ((void *)first, out);
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IVMRSurfaceAllocator9, &out));
    EXPECT_EQ((void *)first, out);
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IVMRImagePresenter9, &out));
    // The presenter is a second base of the class and lies at another address, so QueryInterface
    // must convert the pointer. Returning the first one would make calls land in the wrong
    // function table.
    EXPECT_EQ((void *)static_cast<IVMRImagePresenter9 *>(a), out);
    EXPECT_NE((void *)first, out);
    // A non-null start value shows that the failed query clears the pointer. It takes no
    // reference, and neither does the call with a null pointer.
    out = (void *)1;
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_IMediaControl, &out));
    EXPECT_EQ(NULL, out);
    EXPECT_EQ(E_POINTER, first->QueryInterface(IID_IUnknown, NULL));
    /* 1 at construction, 3 taken by the queries above. */
    EXPECT_EQ(5u, first->AddRef());
    IVMRImagePresenter9 *second = a;
    // Both interfaces share one count: three releases through the second bring 5 down to 2, and
    // the two through the first end the object.
    for (int i = 0; i < 3; i++)
        second->Release();
    EXPECT_EQ(1u, first->Release());
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(1, notify.refs) << "the notify interface is let go";
}

TEST_F(allocatortest, initializedevice)
{
    CAllocator *a = make();
    DWORD buffers = 1;
    VMR9AllocationInfo info = request(640, 480, D3DFMT_X8R8G8B8);
    allocatorcaps = pow2caps;
    EXPECT_EQ(S_OK, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    // 640 and 480 are rounded up to the next powers of two, 1024 and 512, for the surface only.
    // The node keeps the true picture size, and the placement uses it: (800 - 640) / 2 = 80 and
    // (600 - 480) / 2 = 60.
    EXPECT_EQ(1024u, notify.last.dwWidth);
    EXPECT_EQ(512u, notify.last.dwHeight);
    EXPECT_EQ(640, node.picturewidth);
    EXPECT_EQ(480, node.pictureheight);
    RECT centred = {80, 60, 720, 540};
    EXPECT_TRUE(EqualRect(&centred, &node.placedrect));
    ASSERT_NE((void *)NULL, node.framerecord);
    tblnode *record = node.framerecord;

    /* Two buffers are refused, the former surface released. */
    allocatorcaps = plaincaps;
    buffers = 2;
    info = request(320, 240, D3DFMT_X8R8G8B8);
    EXPECT_EQ(E_FAIL, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    EXPECT_EQ(NULL, a->surface);
    EXPECT_EQ(E_POINTER, a->InitializeDevice(ALLOCATORUSERID, &info, NULL));

    /* The record is made once and kept. */
    buffers = 1;
    EXPECT_EQ(S_OK, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    EXPECT_EQ(320u, notify.last.dwWidth);
    EXPECT_EQ(record, node.framerecord);
    a->Release();

    /* Without a notify interface nothing is allocated. */
    HRESULT hr;
    CAllocator *lone = new CAllocator(&hr, &node);
    EXPECT_EQ(E_FAIL, lone->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    lone->Release();
}

TEST_F(allocatortest, getsurface)
{
    CAllocator *a = make();
    // An impossible pointer, so that NULL afterwards proves GetSurface cleared it on failure.
    IDirect3DSurface9 *s = (IDirect3DSurface9 *)1;
    EXPECT_EQ(E_FAIL, a->GetSurface(ALLOCATORUSERID, 0, 0, &s)) << "nothing allocated yet";
    EXPECT_EQ(NULL, s);
    DWORD buffers = 1;
    VMR9AllocationInfo info = request(64, 64, D3DFMT_X8R8G8B8);
    ASSERT_EQ(S_OK, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    EXPECT_EQ(E_POINTER, a->GetSurface(ALLOCATORUSERID, 0, 0, NULL));
    // There is a single buffer, so 0 is the one valid index.
    EXPECT_EQ(E_FAIL, a->GetSurface(ALLOCATORUSERID, 1, 0, &s));
    ASSERT_EQ(S_OK, a->GetSurface(ALLOCATORUSERID, 0, 0, &s));
    EXPECT_EQ(a->surface, s);
    // GetSurface hands out a reference of its own, separate from the one the allocator holds.
    s->Release();
    a->StopPresenting(ALLOCATORUSERID);
    EXPECT_EQ(E_FAIL, a->GetSurface(ALLOCATORUSERID, 0, 0, &s));
    // With the flags cleared, the refusal after TerminateDevice can no longer come from a stop
    // recorded in them and must be due to the released surface.
    node.flags = 0;
    EXPECT_EQ(S_OK, a->TerminateDevice(ALLOCATORUSERID));
    s = (IDirect3DSurface9 *)1;
    EXPECT_EQ(E_FAIL, a->GetSurface(ALLOCATORUSERID, 0, 0, &s)) << "after TerminateDevice";
    EXPECT_EQ(NULL, s);
    a->Release();
}

TEST_F(allocatortest, presentimage)
{
    CAllocator *a = make();
    // The allocator's constructor sees to these events. Their handles are kept to compare with
    // what the second allocator finds at the end.
    HANDLE event = vmr9event, stopevent = vmr9stopevent;
    ASSERT_NE((HANDLE)NULL, event);
    DWORD buffers = 1;
    VMR9AllocationInfo info = request(64, 64, D3DFMT_X8R8G8B8);
    ASSERT_EQ(S_OK, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    VMR9PresentationInfo picture = {};
    picture.lpSurf = a->surface;

    /* Published into the record; with nobody presenting, the wait ends
       after its time with the diagnostics line. */
    {
        diaglines diag;
        EXPECT_EQ(S_OK, a->PresentImage(ALLOCATORUSERID, &picture));
        EXPECT_TRUE(diag.has("VMR9 signalling failure, video might have had a glitch"));
    }
    IDirect3DTexture9 *container = NULL;
    // The surface is a level of a texture, and that very texture must be in the record: no copy is
    // made on this path. GetContainer adds a reference, hence the Release below.
    ASSERT_EQ(S_OK, a->surface->GetContainer(IID_IDirect3DTexture9, (void **)&container));
    EXPECT_EQ(container, recordtexture(&node));
    container->Release();
    EXPECT_TRUE(node.flags & vf_published);
    EXPECT_EQ(1, node.framesplayed);

    /* A stopped node signals the stop event instead of waiting. */
    ResetEvent(stopevent);
    node.flags |= vf_stopped;
    {
        diaglines diag;
        EXPECT_EQ(S_OK, a->PresentImage(ALLOCATORUSERID, &picture));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopevent, 0));
        EXPECT_TRUE(diag.lines().empty());
    }
    EXPECT_EQ(E_POINTER, a->PresentImage(ALLOCATORUSERID, NULL));

    /* Releasing the surfaces first takes the texture out of the record. */
    a->TerminateDevice(ALLOCATORUSERID);
    EXPECT_EQ(NULL, recordtexture(&node));

    /* The next allocator of the run uses the same events. */
    HRESULT hr;
    CAllocator *b = new CAllocator(&hr, &node);
    EXPECT_EQ(event, vmr9event);
    EXPECT_EQ(stopevent, vmr9stopevent);
    b->Release();
    a->Release();
}

TEST_F(allocatortest, formatsnottexturesgothroughaprivatetexture)
{
    CAllocator *a = make();
    // The first request, for a texture, now fails, and InitializeDevice must ask again for an
    // offscreen surface. Such a surface cannot be drawn from as a texture, so pictures go through
    // privatetexture.
    notify.refusetextures = 1;
    static const D3DFORMAT formats[] = {D3DFMT_R8G8B8, (D3DFORMAT)MAKEFOURCC('Y', 'V', '1', '2'),
                                        D3DFMT_X8R8G8B8};
    for (D3DFORMAT format : formats) {
        DWORD buffers = 1;
        VMR9AllocationInfo info = request(64, 48, format);
        HRESULT hr = a->InitializeDevice(ALLOCATORUSERID, &info, &buffers);
        if (FAILED(hr))
            continue;   /* no offscreen surface of the format on this device */
        EXPECT_TRUE(notify.last.dwFlags & VMR9AllocFlag_OffscreenSurface) << format;
        EXPECT_FALSE(notify.last.dwFlags & VMR9AllocFlag_TextureSurface) << format;
        ASSERT_NE((void *)NULL, a->privatetexture) << format;
        VMR9PresentationInfo picture = {};
        picture.lpSurf = a->surface;
        // Nobody presents in this test; marking the node stopped spares PresentImage its wait.
        node.flags |= vf_stopped;
        EXPECT_EQ(S_OK, a->PresentImage(ALLOCATORUSERID, &picture)) << format;
        EXPECT_EQ(a->privatetexture, recordtexture(&node)) << format;
        node.flags = 0;
        a->TerminateDevice(ALLOCATORUSERID);
        EXPECT_EQ(NULL, a->privatetexture);
        EXPECT_EQ(NULL, recordtexture(&node));
    }
    a->Release();
}

/* A renderer filter of which makeallocator asks only QueryInterface: it
   gives the notify interface and counts the questions. */
struct fakefilter : IUnknown {
    fakenotify *notify;
    int queries = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void **out)
    {
        queries++;
        return notify->QueryInterface(riid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() { return 2; }
    STDMETHODIMP_(ULONG) Release() { return 1; }
};

TEST_F(allocatortest, makeallocator)
{
    int saved = syntaxcheck;
    static const struct {
        int syntaxcheck, filter;
        HRESULT hr;
        int made;
    } cases[] = {
        {0, 0, E_FAIL, 0},
        {0, 1, S_OK, 1},
        /* A syntax check has no device: nothing is asked or made. */
        {1, 0, S_OK, 0},
        {1, 1, S_OK, 0},
    };
    for (const auto &c : cases) {
        fakenotify fresh;
        fakefilter filter;
        filter.notify = &fresh;
        syntaxcheck = c.syntaxcheck;
        // As with the graph in the seek test, only the IUnknown entries can be called through this
        // pointer.
        IBaseFilter *f = c.filter ? (IBaseFilter *)(IUnknown *)&filter : NULL;
        EXPECT_EQ(c.hr, makeallocator(f, &node)) << c.syntaxcheck << " " << c.filter;
        // Put back straight after the call, so the checks and the Release below run in the
        // ordinary mode.
        syntaxcheck = saved;
        EXPECT_EQ(c.made != 0, node.allocator != NULL) << c.syntaxcheck << " " << c.filter;
        if (c.syntaxcheck) {
            EXPECT_EQ(0, filter.queries) << c.filter;
        }
        if (node.allocator) {
            // The notify interface holds the pointer to the allocator's first base, so the
            // comparison needs the conversion.
            EXPECT_EQ(static_cast<IVMRSurfaceAllocator9 *>(node.allocator), fresh.advised);
            EXPECT_EQ(device, fresh.device);
            EXPECT_NE((void *)NULL, node.allocator->rendertarget);
            node.allocator->Release();
            // The next case reads this field to see whether an allocator was made, so it must not
            // keep the released one.
            node.allocator = NULL;
        }
        EXPECT_EQ(1, fresh.refs) << "the notify interface is let go";
    }

    /* Made during a syntax check all the same, an allocator reads no
       render target. */
    syntaxcheck = 1;
    HRESULT hr = E_FAIL;
    CAllocator *a = new CAllocator(&hr, &node);
    syntaxcheck = saved;
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(NULL, a->rendertarget);
    a->Release();
}

// Carries the arguments into the thread and the result back. It lies on the stack of the test,
// which therefore waits for the thread before the round ends.
struct presentcall {
    CAllocator *allocator;
    VMR9PresentationInfo *picture;
    HRESULT hr;
};

static DWORD WINAPI presentthread(void *arg)
{
    presentcall *call = (presentcall *)arg;
    call->hr = call->allocator->PresentImage(ALLOCATORUSERID, call->picture);
    return 0;
}

/* An abort stops the graph once no presenter is held in it: with no
   picture pending at once, with one waiting for a present as soon as it
   is let go.  The time-outs here are far above what either takes; only
   their expiry would fail. */
TEST_F(allocatortest, stoppresenter)
{
    CAllocator *a = make();
    // stoppresenter is given only the node and finds the allocator through it.
    node.allocator = a;
    DWORD buffers = 1;
    VMR9AllocationInfo info = request(64, 64, D3DFMT_X8R8G8B8);
    ASSERT_EQ(S_OK, a->InitializeDevice(ALLOCATORUSERID, &info, &buffers));
    VMR9PresentationInfo picture = {};
    picture.lpSurf = a->surface;

    /* Nothing pending; a confirmation of an earlier stop does not count. */
    SetEvent(vmr9stopevent);
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, stoppresenter(&node, 5000));
    EXPECT_TRUE(node.flags & vf_stopped);
    // The event set beforehand is no longer signalled, so a later stop cannot mistake it for its
    // own confirmation.
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(vmr9stopevent, 0));

    /* A presenter inside PresentImage (and no picture after it) is let
       go and confirms. */
    for (int round = 0; round < 20; round++) {
        // Takes back the stop of the previous round, which would otherwise let the presenter
        // through without waiting.
        node.flags = 0;
        presentcall call = {a, &picture, E_FAIL};
        HANDLE thread = CreateThread(NULL, 0, presentthread, &call, 0, NULL);
        ASSERT_NE((HANDLE)NULL, thread);
        /* Both orders: the stop before the presenter came in, or while
           it is inside. */
        while (round % 2 && InterlockedCompareExchange(&a->presenting, 0, 0) == 0)
            Sleep(0);
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, stoppresenter(&node, 5000)) << round;
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 5000)) << round;
        // Being let go by a stop is no failure to the renderer: PresentImage still returns S_OK,
        // and the counter of presenters is back at 0.
        EXPECT_EQ(S_OK, call.hr);
        EXPECT_EQ(0, a->presenting);
        CloseHandle(thread);
    }
    node.allocator = NULL;
    a->Release();
}

// Two null pointers count as the same object, one null pointer never matches, and two objects of
// one type differ. The counts checked last show that any reference taken for the comparison is
// given back.
TEST(sameobject, cases)
{
    fakeposition a, b;
    EXPECT_TRUE(sameobject(NULL, NULL));
    EXPECT_FALSE(sameobject(&a, NULL));
    EXPECT_FALSE(sameobject(NULL, &a));
    EXPECT_TRUE(sameobject(&a, &a));
    EXPECT_FALSE(sameobject(&a, &b));
    EXPECT_EQ(1, a.refs);
    EXPECT_EQ(1, b.refs);
}
