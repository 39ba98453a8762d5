/*
 * 3D Vision stereo against the NVAPI stand-in (tools/nvapistub, copied
 * beside this program, so the ordinary DLL search finds it): a stereo
 * Direct3D run sets the driver up in order and destroys its handle with
 * the device; each set-up failure shows its box and skips the run; a
 * stereo pair selects the left eye, then the right one, a mono frame the
 * mono eye; an eye that cannot be chosen is reported once and the frame
 * stays unpresented.  The stand-in's log (one line per call) is the
 * reference for what reached the library.
 */
#include "present/display.h"
#include "present/displayrecords.h"
#include "present/framequeue.h"
#include "present/nvapi.h"
#include "present/scheduler.h"
#include "shell/diag.h"
#include "shell/job/jobblock.h"
#include "shell/job/runjob.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "tests/present/displaytesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

static std::string logpath(void)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + "vorn-nvapistub.log";
}

/* The stand-in's lines, without the time stamps of the eye choices. */
static std::vector<std::string> stublog(void)
{
    std::vector<std::string> lines;
    std::ifstream in(logpath());
    std::string line;
    while (std::getline(in, line)) {
        size_t ms = line.find(" ms=");
        if (ms != std::string::npos)
            line.erase(ms);
        lines.push_back(line);
    }
    return lines;
}

static std::string boxtext(const boxseen &b)
{
    std::string t = utf8of(b.text);
    return t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? t.substr(3) : t;
}

/* What a run saw, and the frames it presented. */
struct stereoseen {
    int runs;
    void *handle;
    int righteyebitmap;
    int presents;               /* presentframe calls per frame */
    int keep;                   /* the job chains with PRESERVEVM */
    LONG pairflags, monoflags;
};
static stereoseen seen;

static void presenttimes(frameelem *frame, int times)
{
    for (int i = 0; i < times; i++) {
        currentframe = frame;
        nextretracetime = 1e12;     /* never late: no display errors */
        presentframe();
    }
}

/* A left eye, its right-eye partner presented as a pair, then a mono
   frame, each `presents` times, as successive ticks would. */
static void stereorun(void)
{
    seen.runs++;
    seen.handle = job.stereohandle;
    seen.righteyebitmap = framebitmaps[1] != NULL;
    frameelem left, right, mono;
    memset(&left, 0, sizeof left);
    memset(&right, 0, sizeof right);
    memset(&mono, 0, sizeof mono);
    left.stereorole = sr_lefteye;
    left.flags = ff_imageready | ff_zeroduration;
    right.stereorole = sr_righteye;
    right.partner = &left;
    right.flags = mono.flags = ff_imageready;
    presenttimes(&right, seen.presents);
    presenttimes(&mono, seen.presents);
    seen.pairflags = right.flags;
    seen.monoflags = mono.flags;
    preservevm = seen.keep;
}

class nvapitest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved.save();
        window = makedisplaywindow();
        displayrunjob = stereorun;
        memset(&seen, 0, sizeof seen);
        seen.presents = 1;
        preservevm = 0;
        secondarydisplay = 0;
        automode = 1;
        used3d = 1;
        job.jobstatus = js_stopped;
        job.testmode = 0;
        job.stereo = 1;
        opendxroots(1);
        modeok = requestdesktopmode(d3d);
        InitializeCriticalSection(&queuelock);
        InitializeCriticalSection(&lastpresentlock);
        InitializeCriticalSection(&latenesslock);
        queuelockalive = 1;
        DeleteFileA(logpath().c_str());
        SetEnvironmentVariableA("NVAPISTUB_LOG", logpath().c_str());
        SetEnvironmentVariableA("NVAPISTUB_FAIL", NULL);
        resumeretracetick();
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("NVAPISTUB_LOG", NULL);
        SetEnvironmentVariableA("NVAPISTUB_FAIL", NULL);
        DeleteFileA(logpath().c_str());
        if (d3dcontext.d3ddevice)
            d3dcontext.d3ddevice->Release();
        d3dcontext.d3ddevice = NULL;
        closedxroots();
        queuelockalive = 0;
        DeleteCriticalSection(&latenesslock);
        DeleteCriticalSection(&lastpresentlock);
        DeleteCriticalSection(&queuelock);
        DestroyWindow(window);
        job.stereo = 0;
        saved.restore();
        preservevm = 0;
        resumeretracetick();
    }

    HWND window;
    int modeok;
    displayglobals saved;
};

TEST_F(nvapitest, StereoRunSetsTheDriverUpChoosesEachEyeAndEndsTheHandle)
{
    ASSERT_TRUE(modeok);
    boxrecorder boxes;
    setupdisplay();
    for (const boxseen &b : boxes.boxes)
        ADD_FAILURE() << "box: " << boxtext(b);
    ASSERT_EQ(1, seen.runs);
    EXPECT_NE(nullptr, seen.handle) << "the run's record holds the stereo handle";
    EXPECT_TRUE(seen.righteyebitmap);
    EXPECT_TRUE(seen.pairflags & ff_presented);
    EXPECT_TRUE(seen.monoflags & ff_presented);
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
    const std::vector<std::string> want = {
        "NvAPI_Initialize status=0",
        "NvAPI_Stereo_Enable status=0",
        "NvAPI_Stereo_SetDriverMode status=0 mode=2",
        "NvAPI_Stereo_CreateHandleFromIUnknown status=0",
        "NvAPI_Stereo_SetActiveEye status=0 eye=2",
        "NvAPI_Stereo_SetActiveEye status=0 eye=1",
        "NvAPI_Stereo_SetActiveEye status=0 eye=3",
        "NvAPI_Stereo_DestroyHandle status=0",
    };
    EXPECT_EQ(want, stublog());
}

TEST_F(nvapitest, PreserveVMKeepsTheHandleForTheChainedJob)
{
    ASSERT_TRUE(modeok);
    boxrecorder boxes;
    seen.keep = 1;
    setupdisplay();
    ASSERT_NE(nullptr, d3dcontext.d3ddevice);
    void *first = seen.handle;
    job.stereohandle = NULL;    /* the chained job's record starts empty */
    seen.keep = 0;
    setupdisplay();
    EXPECT_EQ(2, seen.runs);
    EXPECT_EQ(first, seen.handle);
    EXPECT_TRUE(seen.pairflags & ff_presented) << "the chained job still chooses eyes";
    EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
    EXPECT_TRUE(boxes.boxes.empty());
    std::vector<std::string> log = stublog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("NvAPI_Stereo_DestroyHandle status=0", log.back());
    EXPECT_EQ(1, (int)std::count(log.begin(), log.end(), "NvAPI_Initialize status=0"));
}

TEST_F(nvapitest, EachSetUpFailureShowsItsBoxAndSkipsTheRun)
{
    ASSERT_TRUE(modeok);
    struct {
        const char *function;
        int status;
        size_t callsbefore;     /* log lines before the failing one */
    } cases[] = {
        {"NvAPI_Initialize", -2, 0},
        {"NvAPI_Stereo_Enable", -144, 1},
        {"NvAPI_Stereo_SetDriverMode", -5, 2},
        {"NvAPI_Stereo_CreateHandleFromIUnknown", -146, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        DeleteFileA(logpath().c_str());
        std::string fail = std::string(c.function) + "=" + std::to_string(c.status);
        SetEnvironmentVariableA("NVAPISTUB_FAIL", fail.c_str());
        seen.runs = 0;
        boxrecorder boxes;
        setupdisplay();
        EXPECT_EQ(0, seen.runs);
        EXPECT_EQ(nullptr, d3dcontext.d3ddevice);
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(std::string("Error initializing NVIDIA 3D Vision ") + c.function + " "
                      + nvapierror(c.status),
                  boxtext(boxes.boxes[0]));
        std::vector<std::string> log = stublog();
        ASSERT_EQ(c.callsbefore + 1, log.size()) << "nothing is called after the failure";
        EXPECT_EQ(std::string(c.function) + " status=" + std::to_string(c.status),
                  log.back().substr(0, log.back().find(" mode=")));
    }
}

TEST_F(nvapitest, AnEyeThatCannotBeChosenIsReportedOnceAndTheFramesArePassedOver)
{
    ASSERT_TRUE(modeok);
    SetEnvironmentVariableA("NVAPISTUB_FAIL", "NvAPI_Stereo_SetActiveEye=-140");
    seen.presents = 5;
    boxrecorder boxes;
    setupdisplay();
    ASSERT_EQ(1, seen.runs);
    EXPECT_TRUE(boxes.boxes.empty()) << "no box on the presenting thread";
    /* Passed over, so the item reaches its end and the report is shown. */
    EXPECT_TRUE(seen.pairflags & ff_presented);
    EXPECT_TRUE(seen.monoflags & ff_presented);
    std::vector<std::string> log = stublog();
    EXPECT_EQ(1, (int)std::count(log.begin(), log.end(),
                                 "NvAPI_Stereo_SetActiveEye status=-140 eye=2"))
        << "five presents of the pair, one attempt";
    EXPECT_EQ(0, (int)std::count(log.begin(), log.end(),
                                 "NvAPI_Stereo_SetActiveEye status=-140 eye=3"));
    int aborted = job.jobaborted;
    showerror();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(std::string("NvAPI_Stereo_SetActiveEye failed ") + nvapierror(-140),
              boxtext(boxes.boxes[0]));
    EXPECT_EQ(1, job.jobaborted) << "the report ends the job";
    job.jobaborted = aborted;
    job.jobstatus = js_stopped;
    showerror();
    EXPECT_EQ(1u, boxes.boxes.size()) << "reported once";
}
