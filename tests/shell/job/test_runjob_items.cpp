/*
 * A tiny item text run through a syntax check (no display): the states the
 * job step visits, the diagnostics lines, job1.zil at the end, and Esc
 * during the check answered with "Abort the Job?".
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/jobstep.h"
#include "shell/job/runjob.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"

#include <gtest/gtest.h>

struct syntaxrun : ::testing::Test {
    void SetUp() override { syntaxcheck = 1; }
    void TearDown() override { syntaxcheck = 0; }
};

/* Each item is read (2) and checked (4); the end of the text ends the
   check (11), which the next step aborts (1): a check is never saved. */
TEST_F(syntaxrun, statesvisited)
{
    diaglines diag;
    jobfolder f("syntaxstates");
    boxrecorder boxes;
    ASSERT_EQ(1, openjob("items.itm", 1, "s", f.path("items.rtf").c_str()));
    std::vector<LONG> seen;
    for (int i = 0; i < 50 && job.jobstatus != js_stopped; i++) {
        seen.push_back((LONG)job.jobstatus);
        jobstep();
    }
    seen.push_back((LONG)job.jobstatus);
    std::vector<LONG> want = {2, 4, 2, 4, 11, 1};
    EXPECT_EQ(want, seen);
    EXPECT_TRUE(boxes.boxes.empty());
    std::vector<std::string> lines = {"Temporary job output data file <job1.zil>",
                                      "EXPERIMENT READY", "1 \"one\";", "2 \"two\";",
                                      "JOB ABORTED"};
    EXPECT_EQ(lines, diag.lines());
    EXPECT_EQ(0, job.jobcompleted);
    std::string zil = readfile(f.path("job1.zil"));
    EXPECT_NE(std::string::npos, zil.find("\r\nABORTED\r\n"));
    EXPECT_FALSE(fileexists(f.path("items.qeb")));
}

/* Esc pressed as the check starts is answered after the first item has
   been read; Yes ends the check there. */
TEST_F(syntaxrun, escabortsafterfirstitem)
{
    diaglines diag;
    jobfolder f("syntaxesc");
    WNDCLASSW wc = {};
    wc.lpfnWndProc = displaywnd_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"syntaxrundisplay";
    RegisterClassW(&wc);
    HWND display = CreateWindowExW(0, wc.lpszClassName, L"d", 0, 0, 0, 10, 10, NULL, NULL,
                                   wc.hInstance, NULL);
    HWND savedfront = frontwindow, saveddisplay = displaywnd;
    displaywnd = display;
    boxrecorder boxes(IDYES);
    ASSERT_EQ(1, openjob("items.itm", 1, "s", f.path("items.rtf").c_str()));
    PostMessageW(display, WM_KEYDOWN, VK_ESCAPE, 0);
    runjob();
    DestroyWindow(display);
    frontwindow = savedfront;
    displaywnd = saveddisplay;
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("Abort the Job?", utf8of(boxes.boxes[0].text));
    EXPECT_EQ(js_stopped, job.jobstatus);
    EXPECT_TRUE(diag.has("1 \"one\";"));
    EXPECT_FALSE(diag.has("2 \"two\";"));
    EXPECT_TRUE(diag.has("JOB ABORTED"));
    EXPECT_NE(std::string::npos, readfile(f.path("job1.zil")).find("\r\nABORTED\r\n"));
}
