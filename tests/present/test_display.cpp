/*
 * Display device set-up under Wine: the video driver choice from the
 * calibration key or in auto mode, a Direct3D run full screen in the
 * desktop's mode with its frame bitmaps and display context, the device
 * kept across a PRESERVEVM chain and released after it, a box on the
 * retrace thread during a run, the DirectDraw flip chain, and the
 * back-buffer count.
 */
#include "present/display.h"
#include "present/displayrecords.h"
#include "present/textures.h"
#include "present/framequeue.h"
#include "present/scheduler.h"
#include "shell/job/jobblock.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "tests/present/displaytesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <string>

// Checks display set-up by running it for real with a false job in the middle. The displaytest
// fixture saves the globals, makes a window and puts fakerunjob in displayrunjob; setupdisplay
// then calls it once the display is ready, and it copies what it finds into the global seen. After
// setupdisplay returns, a test compares seen, the state during the run, with the globals, the
// state after it. The fields keep and tickthread go the other way: a test sets them before the
// call to steer the false job. The back-buffer count and the driver choice are tested by direct
// calls, without a run.
TEST(backbuffercount, FollowsTheRequestOrTheVideoMemory)
{
    const videomode m16 = {1024, 768, 16, 60, 0, 0};
    const videomode m32 = {1024, 768, 32, 60, 0, 0};
    // A 16-bit screen takes 1024 * 768 * 2 = 1,572,864 bytes, so 64 MiB hold 42, cut to the limit
    // of 24, and 4 MiB hold 2. At 32 bits a screen takes 3,145,728 bytes: 4 MiB hold 1, and 1 MiB
    // holds none but still gives 1.
    struct {
        const char *name;
        int requested, known;
        DWORD vidmem;
        const videomode *mode;
        int expect;
    } cases[] = {
        {"-buffer 40 is capped", 40, 1, 64u << 20, &m16, 24},
        {"-buffer 3", 3, 1, 64u << 20, &m16, 3},
        {"64 MiB hold 42 screens", 0, 1, 64u << 20, &m16, 24},
        {"4 MiB hold 2 screens of 16 bits", 0, 1, 4u << 20, &m16, 2},
        {"4 MiB hold 1 screen of 32 bits", 0, 1, 4u << 20, &m32, 1},
        {"less than a screen still gets one", 0, 1, 1u << 20, &m32, 1},
        {"unknown memory", 0, 0, 0, &m16, 24},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, backbuffercount(c.requested, c.known, c.vidmem, c.mode)) << c.name;
}

/* A box's text without the byte-order mark that boxes of plain text get. */
static std::string boxtext(const boxseen &b)
{
    std::string t = utf8of(b.text);
    // A text shorter than the three bytes of the mark compares unequal and comes back whole.
    return t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? t.substr(3) : t;
}

/* What the run saw of the display. */
struct runseen {
    int runs;
    // Kept only to compare addresses; no reference is added, so it must not be used once the run
    // is over.
    IDirect3DDevice9 *device;
    D3DPRESENT_PARAMETERS pp;
    HRESULT present;
    int contextok;
    int leftonly;
    int keep;                   /* the job chains with PRESERVEVM */
    int tickthread;             /* a box on the tick thread */
    // Stays 0 also when the thread could not be started or did not end in time.
    int windowedafterbox;
    int ddrawok;
    int ddrawbuffers;
};
// Global because the job callback takes no arguments. SetUp clears it before each test.
static runseen seen;

static void swapchainparameters(D3DPRESENT_PARAMETERS *pp)
{
    // Without a device the result stays zero, and a zero Windowed reads as full screen, so a test
    // must also check that there was a device.
    memset(pp, 0, sizeof *pp);
    IDirect3DSwapChain9 *chain = NULL;
    if (d3dcontext.d3ddevice && SUCCEEDED(d3dcontext.d3ddevice->GetSwapChain(0, &chain))) {
        chain->GetPresentParameters(pp);
        // GetSwapChain adds a reference, which has to be given back here.
        chain->Release();
    }
}

static DWORD WINAPI tickthenbox(LPVOID)
{
    // The tick comes first so that leavefullscreen is called from a thread that has already run
    // the retrace tick. No box is shown; the call is made directly.
    retracetick();
    leavefullscreen();
    return 0;
}

/* Waits for a thread while serving the window messages it may send. */
static int waitpumping(HANDLE thread)
{
    // Gives up after 20 seconds, so a thread that hangs makes the test fail instead of blocking
    // it.
    DWORD until = GetTickCount() + 20000;
    while (GetTickCount() < until) {
        // Waking at least every 100 ms lets the loop look at its deadline. Input and time-out both
        // fall through to the message loop, in which messages sent by the other thread to a window
        // of this one are delivered; a plain wait could leave both threads waiting for each other.
        DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            return 1;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return 0;
}

static void fakerunjob(void)
{
    seen.runs++;
    seen.device = d3dcontext.d3ddevice;
    swapchainparameters(&seen.pp);
    // The context must name the same objects as the globals. The stride is the row of 3 bytes per
    // pixel rounded up to four: a width of 1366 gives 4098 and so 4100.
    seen.contextok = d3dcontext.d3d == d3d
                     && d3dcontext.window == displaywnd && d3dcontext.mode == &displaymode
                     && d3dcontext.framebitmap == framebitmaps[0] && d3dcontext.bits == framebits[0]
                     && framebits[0] != NULL
                     && d3dcontext.stride == ((3 * displaymode.width + 3) & ~3);
    seen.leftonly = framebitmaps[0] != NULL && framebitmaps[1] == NULL;
    // An empty record presents a frame with nothing to draw, which is enough to show that the
    // device works. A DirectDraw run has no device and gets E_FAIL instead.
    texturerecord empty = {NULL, NULL, NULL};
    seen.present = d3dcontext.d3ddevice ? presenttrianglesandtextures(0, &d3dcontext, &empty, 0xFF000000)
                             : E_FAIL;
    if (seen.tickthread) {
        // The status says that an item is running only while the thread is at work and goes back
        // to stopped below.
        job.jobstatus = js_itemrunning;
        HANDLE thread = CreateThread(NULL, 0, tickthenbox, NULL, 0, NULL);
        if (thread && waitpumping(thread)) {
            D3DPRESENT_PARAMETERS after;
            swapchainparameters(&after);
            seen.windowedafterbox = after.Windowed;
        }
        if (thread)
            CloseHandle(thread);
        job.jobstatus = js_stopped;
    }
    if (!used3d) {
        seen.ddrawbuffers = backbuffers;
        int ok = primarysurface && primarysurface2 && memorysurface && memorysurface1;
        for (int i = 0; i < backbuffers; i++)
            ok = ok && backbuffersurfaces[i] != NULL;
        // The entries up to backbuffers must be filled and the one after them empty. When the
        // array is full there is no next entry to look at.
        seen.ddrawok = ok && backbuffers < MAXBACKBUFFERS ? backbuffersurfaces[backbuffers] == NULL
                                                          : ok;
    }
    // Set last, as a job does that chains to another: setupdisplay reads it after the run to
    // decide whether the device stays.
    preservevm = seen.keep;
}

class displaytest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved.save();
        window = makedisplaywindow();
        displayrunjob = fakerunjob;
        memset(&seen, 0, sizeof seen);
        preservevm = 0;
        secondarydisplay = 0;
        job.stereo = 0;
        job.jobstatus = js_stopped;
        d3dcontext.mode = NULL;
        automode = 1;
        ezmode = 0;
        displayindex = -1;
        // Cleared after save() has kept the old values, so that each test opens its own DirectX
        // objects.
        d3d = NULL;
        directdraw = NULL;
        directdraw2 = NULL;
        InitializeCriticalSection(&queuelock);
        queuelockalive = 1;
    }
    void TearDown() override
    {
        // A test that stopped early or kept the device leaves one here. It is released before the
        // Direct3D object that made it.
        if (d3dcontext.d3ddevice)
            d3dcontext.d3ddevice->Release();
        d3dcontext.d3ddevice = NULL;
        closedxroots();
        // The flag drops before the lock is deleted, so code that looks at the flag does not enter
        // a deleted critical section.
        queuelockalive = 0;
        DeleteCriticalSection(&queuelock);
        DestroyWindow(window);
        saved.restore();
        preservevm = 0;
        // The test of a box on the retrace thread halts the tick; without this the next test would
        // start with it halted.
        resumeretracetick();
    }

    /* Direct3D on adapter 0, the job asking for the desktop's mode. */
    int startdirect3d(void)
    {
        // Set before the roots are opened, so that the renderer flag and the kind of root agree.
        used3d = 1;
        opendxroots(1);
        return requestdesktopmode(d3d);
    }

    // The registry key that holds the driver choice: 1 asks for the Direct3D one, 0 for the
    // DirectDraw one.
    std::string videokey(int d3dflag)
    {
        char key[REGPATHLEN];
        ristelkeyname(rk_videodriver, key, sizeof key, d3dflag);
        return key;
    }

    HWND window;
    displayglobals saved;
};

TEST_F(displaytest, Direct3DRunsFullScreenInTheDesktopModeAndReleasesTheDevice)
{
    ASSERT_TRUE(startdirect3d());
    boxrecorder boxes;
    setupdisplay();
    // A box means that set-up complained; its text is reported, so the failure shows the cause.
    for (const boxseen &b : boxes.boxes)
        ADD_FAILURE() << "box: " << utf8of(b.text);
    ASSERT_EQ(1, seen.runs);
    EXPECT_NE(nullptr, seen.device);
    EXPECT_FALSE(seen.pp.Windowed) << "the run is full screen";
    EXPECT_EQ((UINT)job.requestedmode.width, seen.pp.BackBufferWidth);
    EXPECT_EQ((UINT)job.requestedmode.height, seen.pp.BackBufferHeight);
    EXPECT_EQ((D3DFORMAT)job.requestedmode.d3dformat, seen.pp.BackBufferFormat);
    EXPECT_EQ(1u, seen.pp.BackBufferCount);
    EXPECT_TRUE(seen.contextok);
    EXPECT_TRUE(seen.leftonly) << "one frame bitmap without stereo";
    EXPECT_EQ(D3D_OK, seen.present);
    // Compares the whole record byte for byte, so displaymode has to be a plain copy of the
    // requested mode.
    EXPECT_EQ(0, memcmp(&displaymode, &job.requestedmode, sizeof displaymode));
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice) << "released after the run";
    EXPECT_EQ(nullptr, framebitmaps[0]);
    EXPECT_EQ(nullptr, framebits[0]);
}

TEST_F(displaytest, PreserveVMKeepsTheDeviceForTheChainedJob)
{
    ASSERT_TRUE(startdirect3d());
    boxrecorder boxes;
    seen.keep = 1;
    setupdisplay();
    ASSERT_NE(nullptr, d3dcontext.d3ddevice) << "kept for the next job";
    IDirect3DDevice9 *first = seen.device;
    EXPECT_EQ(nullptr, framebitmaps[0]) << "the bitmaps go all the same";
    seen.keep = 0;
    setupdisplay();
    // The first device was alive until this run, so an equal address can only mean the same
    // device.
    EXPECT_EQ(first, seen.device) << "no new device for the chained job";
    EXPECT_FALSE(seen.pp.Windowed);
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(displaytest, EndDisplayReleasesAKeptDevice)
{
    ASSERT_TRUE(startdirect3d());
    boxrecorder boxes;
    seen.keep = 1;
    setupdisplay();
    ASSERT_NE(nullptr, d3dcontext.d3ddevice);
    int cursor = cursorcount;
    enddisplay();
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
    EXPECT_EQ(0, preservevm);
    EXPECT_EQ(cursor + 1, cursorcount);
    // Undoes what enddisplay did to the cursor, both the program's count and the system's, so the
    // second call can be checked against the starting value.
    cursorcount--;
    ShowCursor(FALSE);
    enddisplay();
    EXPECT_EQ(cursor, cursorcount) << "nothing kept, nothing to end";
}

TEST_F(displaytest, ABoxOnTheRetraceThreadMakesTheDisplayWindowedAndHaltsTheTick)
{
    ASSERT_TRUE(startdirect3d());
    boxrecorder boxes;
    seen.tickthread = 1;
    setupdisplay();
    ASSERT_EQ(1, seen.runs);
    EXPECT_TRUE(seen.windowedafterbox) << "the thread came back and the device is windowed";
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
}

TEST_F(displaytest, StereoIsReportedAndTheJobNotRun)
{
    ASSERT_TRUE(startdirect3d());
    boxrecorder boxes;
    /* The stereo library missing, whether or not the stand-in is found. */
    SetEnvironmentVariableA("NVAPISTUB_FAIL", "NvAPI_Initialize=-2");
    job.stereo = 1;
    setupdisplay();
    // Both settings are taken back before the first check, since a failing ASSERT leaves the test
    // at once.
    job.stereo = 0;
    SetEnvironmentVariableA("NVAPISTUB_FAIL", NULL);
    EXPECT_EQ(0, seen.runs);
    ASSERT_EQ(1u, boxes.boxes.size());
    // Position 0 means that the box starts with this text; what follows it is left open.
    EXPECT_EQ(0u, boxtext(boxes.boxes[0])
                      .find("Error initializing NVIDIA 3D Vision NvAPI_Initialize"));
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
}

TEST_F(displaytest, Direct3DDriverChoice)
{
    ASSERT_TRUE(startdirect3d());
    std::string key = videokey(1);
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
    // A driver is named by its adapter number, a space and the card's description, the same form
    // as in the registry.
    std::string expected = std::string("0 ") + id.Description;

    boxrecorder boxes;
    // Without auto mode the key is required, and it has just been deleted: the choice fails with
    // one box.
    automode = 0;
    EXPECT_EQ(0, choosevideodriver());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Could not open Registry Key <" + key + ">\nYou need to run Ristel before using VORN.",
              boxtext(boxes.boxes[0]));
    EXPECT_EQ(L"Failure", boxes.boxes[0].caption);

    automode = 1;
    EXPECT_EQ(1, choosevideodriver());
    EXPECT_EQ(expected, videodrivername());
    EXPECT_EQ(0u, chosenadapter());
    EXPECT_EQ(0, secondarydisplay);

    automode = 0;
    ASSERT_TRUE(setregstring(boxowner, key.c_str(), expected.c_str()));
    EXPECT_EQ(1, choosevideodriver());
    EXPECT_EQ(expected, videodrivername());

    ASSERT_TRUE(setregstring(boxowner, key.c_str(), "0 Some Other Card"));
    // The earlier box is dropped so that the count below covers this call alone.
    boxes.boxes.clear();
    EXPECT_EQ(0, choosevideodriver());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Invalid DD Video Driver Name <0 Some Other Card> from Registry Key <" + key + ">",
              boxtext(boxes.boxes[0]));
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(displaytest, DirectDrawAutoModeTakesThePrimaryDriver)
{
    used3d = 0;
    RegDeleteKeyA(HKEY_CURRENT_USER, videokey(0).c_str());
    boxrecorder boxes;
    ASSERT_EQ(1, choosevideodriver());
    // A null GUID is how DirectDraw names the primary display driver.
    EXPECT_EQ(nullptr, videodriverguid());
    EXPECT_EQ(0, strncmp(videodrivername(), "0 ", 2)) << videodrivername();
    EXPECT_EQ(0, secondarydisplay);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(displaytest, DirectDrawRunsOnAFlipChainAndReleasesIt)
{
    used3d = 0;
    ASSERT_TRUE(opendxroots(0));
    // The mode is filled in by hand from the screen's size, because requestdesktopmode works on
    // the Direct3D object, which this run does not have.
    job.requestedmode.width = GetSystemMetrics(SM_CXSCREEN);
    job.requestedmode.height = GetSystemMetrics(SM_CYSCREEN);
    job.requestedmode.bitsperpixel = 32;
    job.requestedmode.refreshhz = 0;
    job.requestedmode.d3dformat = 0;
    job.requestedmode.freesync = 0;
    requestedbackbuffers = 2;
    boxrecorder boxes;
    setupdisplay();
    for (const boxseen &b : boxes.boxes)
        ADD_FAILURE() << "box: " << utf8of(b.text);
    ASSERT_EQ(1, seen.runs);
    EXPECT_EQ(2, seen.ddrawbuffers);
    EXPECT_TRUE(seen.ddrawok);
    // The pointers must be null after the run, not just released, so that a later clean-up does
    // not release them again.
    EXPECT_EQ(nullptr, primarysurface);
    EXPECT_EQ(nullptr, primarysurface2);
    EXPECT_EQ(nullptr, memorysurface);
    EXPECT_EQ(nullptr, memorysurface1);
    EXPECT_EQ(nullptr, backbuffersurfaces[0]);
    EXPECT_EQ(0, backbuffers);
}
