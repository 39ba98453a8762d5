/*
 * The control window's routing of menu commands, keys, timers and track-bar
 * moves to the open dialog, the minimal Run dialog, the display window's
 * keys and activation, and the experimenter signal's timing.
 */
#include "shell/wndproc.h"
#include "shell/dialogs.h"
#include "shell/rundlg.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/job/jobblock.h"
#include "common/utf8file.h"
#include "resources/resource.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/vornmodule.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {


static std::vector<int> codes;
static std::vector<std::pair<WPARAM, LPARAM>> words;
static int agreetoclose = 1;

static int recordingDlg_Proc(int code, WPARAM wp, LPARAM lp)
{
    codes.push_back(code);
    words.push_back({wp, lp});
    if (code == DLG_CLOSE && agreetoclose)
        killdlg();
    return 1;
}

/* A control window made without its creation message (which would open
   diagnostics.txt), then given the control window's procedure. */
class controlwindow : public ::testing::Test {
protected:
    HWND wnd;
    HMODULE vorn;
    void SetUp() override
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"wndproctestcontrol";
        RegisterClassW(&wc);
        wnd = CreateWindowExW(0, L"wndproctestcontrol", L"Control", WS_POPUP | WS_VISIBLE, 0, 0,
                              1000, 740, NULL, NULL, wc.hInstance, NULL);
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, (LONG_PTR)controlwnd_proc);
        controlwnd = wnd;
        vorn = loadvornmodule();
        ASSERT_NE((HMODULE)NULL, vorn) << "Vorn.exe is built beside the tests folder";
        dlgresourcemodule = vorn;
        codes.clear();
        words.clear();
        agreetoclose = 1;
        drain();
    }
    void TearDown() override
    {
        killdlg();
        dlgactive = 0;
        dlgcallback = NULL;
        dlgresourcemodule = NULL;
        /* Its own WM_DESTROY would post a quit message to the test thread. */
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, (LONG_PTR)DefWindowProcW);
        DestroyWindow(wnd);
        controlwnd = NULL;
        if (vorn)
            FreeLibrary(vorn);
        drain();
    }
    void command(int id, int notification = 0)
    {
        SendMessageW(wnd, WM_COMMAND, MAKEWPARAM(id, notification), 0);
    }
    std::wstring title()
    {
        WCHAR buf[300];
        GetWindowTextW(wnd, buf, 300);
        return buf;
    }
    int childcount()
    {
        int n = 0;
        for (HWND c = GetWindow(wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            n++;
        return n;
    }
    /* The messages posted to the control window, taken from the queue. */
    std::vector<std::pair<UINT, WPARAM>> drain()
    {
        std::vector<std::pair<UINT, WPARAM>> got;
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            if (m.hwnd == wnd && (m.message == WM_CLOSE || m.message == WM_COMMAND))
                got.push_back({m.message, m.wParam});
            else if (m.message != WM_QUIT)
                DispatchMessageW(&m);   /* paints, or they come back forever */   /* paints, or they come back forever */
        }
        return got;
    }
};

typedef std::vector<std::pair<UINT, WPARAM>> posted;

} // namespace

/* A menu command closes the open dialog before it opens its own; "Exit
   Dialog" only closes. */
TEST_F(controlwindow, menucommandsreplacetheopendialog)
{
    boxrecorder boxes;
    command(IDM_RUNITEMFILE);
    ASSERT_EQ(1, dlgactive);
    EXPECT_EQ((indlgcallback)runDlg_Proc, dlgcallback);
    EXPECT_EQ(L"Control : VORN", title());
    ASSERT_NE((HWND)NULL, dlgitem(rd_diaglist));
    EXPECT_EQ(dlgitem(rd_diaglist), diaglistbox);

    command(IDM_ABOUT);
    EXPECT_EQ(1, dlgactive);
    EXPECT_EQ(L"Control : About VORN", title());
    EXPECT_EQ((HWND)NULL, dlgitem(rd_diaglist));
    EXPECT_EQ((HWND)NULL, diaglistbox);
    EXPECT_NE((HWND)NULL, dlgitem(1004));

    command(IDM_EXITDIALOG);
    EXPECT_EQ(0, dlgactive);
    EXPECT_EQ(0, childcount());
    EXPECT_EQ(L"Control", title());
    command(IDM_EXITDIALOG);            /* none open: nothing */
    EXPECT_EQ(0, childcount());
    EXPECT_TRUE(IsWindow(wnd));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(drain().empty());
}

/* The voice-key calibration needs a capture device, which the tests have
   not: its box, and no dialog. */
TEST_F(controlwindow, testvoxwithoutsounddevice)
{
    boxrecorder boxes;
    command(IDM_TESTVOX);
    EXPECT_EQ(0, dlgactive);
    EXPECT_EQ(0, childcount());
    EXPECT_EQ(L"Control", title());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("\xEF\xBB\xBF" "DirectSoundCaptureCreate Failed no DirectSound device",
              utf8of(boxes.boxes[0].text));
}

TEST_F(controlwindow, dialogthatstaysopenblocksthemenucommand)
{
    dlgcallback = recordingDlg_Proc;
    ASSERT_EQ(1, makedlg(wnd, IDD_ABOUT, recordingDlg_Proc, &dlgactive, 0));
    agreetoclose = 0;
    command(IDM_EXIT);
    EXPECT_TRUE(IsWindow(wnd));
    EXPECT_EQ(1, dlgactive);
    command(IDM_RUNITEMFILE);
    EXPECT_EQ(L"Control : About VORN", title());
    EXPECT_EQ((std::vector<int>{DLG_INIT, DLG_CLOSE, DLG_CLOSE}), codes);
}

TEST_F(controlwindow, routestheopendialogsmessages)
{
    dlgcallback = recordingDlg_Proc;
    ASSERT_EQ(1, makedlg(wnd, IDD_ABOUT, recordingDlg_Proc, &dlgactive, 0));
    agreetoclose = 0;
    command(104, EN_CHANGE);
    command(DLG_MAXCONTROLID);
    SendMessageW(wnd, WM_TIMER, 7, 0);
    SendMessageW(wnd, WM_HSCROLL, 5, 0x1234);
    command(DLG_MAXCONTROLID + 1);      /* beyond the controls: a menu command */
    std::vector<int> want = {DLG_INIT, 104, DLG_MAXCONTROLID, 7, DLG_HSCROLL, DLG_CLOSE};
    EXPECT_EQ(want, codes);
    ASSERT_EQ(want.size(), words.size());
    EXPECT_EQ((std::pair<WPARAM, LPARAM>(5, 0x1234)), words[4]);

    /* Without a dialog nothing is routed. */
    agreetoclose = 1;
    ASSERT_EQ(1, killdlg());
    codes.clear();
    SendMessageW(wnd, WM_TIMER, 7, 0);
    SendMessageW(wnd, WM_HSCROLL, 5, 0);
    command(104);
    EXPECT_TRUE(codes.empty());
}

TEST_F(controlwindow, escclosesthedialogthenthewindow)
{
    command(IDM_RUNITEMFILE);
    ASSERT_EQ(1, dlgactive);
    SendMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(0, dlgactive);
    EXPECT_EQ(0, childcount());
    EXPECT_TRUE(drain().empty());
    SendMessageW(wnd, WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(drain().empty());
    SendMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ((posted{{WM_CLOSE, 0}}), drain());
}

TEST_F(controlwindow, runexitbuttonendsvorn)
{
    command(IDM_RUNITEMFILE);
    command(rd_exit);
    EXPECT_EQ(0, dlgactive);
    EXPECT_EQ(0, childcount());
    EXPECT_EQ((posted{{WM_CLOSE, 0}}), drain());
}

TEST_F(controlwindow, runinitlogstherendererwarning)
{
    rendererwarning = "WARNING: the renderer";
    command(IDM_RUNITEMFILE);
    rendererwarning = NULL;
    HWND list = dlgitem(rd_diaglist);
    ASSERT_EQ(1, SendMessageW(list, LB_GETCOUNT, 0, 0));
    WCHAR line[100];
    SendMessageW(list, LB_GETTEXT, 0, (LPARAM)line);
    EXPECT_STREQ(L"WARNING: the renderer", line);
}

/* A run named on the command line: a wrong name is reported after the
   run's own lines, and Vorn exits after it either way. */
TEST_F(controlwindow, commandlinerunreportsandexits)
{
    char folder[MAX_PATH], logname[MAX_PATH], itemname[MAX_PATH];
    WCHAR cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    GetTempPathA(MAX_PATH, folder);
    snprintf(logname, sizeof logname, "%svorn_wndproc_diag.txt", folder);
    snprintf(itemname, sizeof itemname, "%svorn_wndproc_item.rtf", folder);
    FILE *item = fopen(itemname, "w");
    ASSERT_NE((FILE *)NULL, item);
    fclose(item);
    struct row {
        const char *name;
        std::string line;
    } rows[] = {
        {"nosuchfile.rtf", "Cannot open file <nosuchfile.rtf>\r\n"},
        {itemname, "Cannot create file mapping object\r\n"},     /* an empty file */
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        HANDLE log = CreateFileA(logname, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, log);
        diagfile = log;
        runfileoverride = _strdup(r.name);
        command(IDM_RUNITEMFILE);
        command(rd_run);
        free(runfileoverride);
        runfileoverride = NULL;
        diagfile = INVALID_HANDLE_VALUE;
        CloseHandle(log);
        EXPECT_EQ(0, dlgactive);
        EXPECT_EQ(0, childcount());
        EXPECT_EQ((posted{{WM_COMMAND, IDM_EXIT}}), drain());
        char got[600] = "";
        FILE *f = fopen(logname, "rb");
        ASSERT_NE((FILE *)NULL, f);
        size_t n = fread(got, 1, sizeof got - 1, f);
        fclose(f);
        got[n] = 0;
        EXPECT_EQ(std::string(windowtitle) + "\r\nItem File <" + r.name + "> \r\n" + r.line, got);
    }
    remove(logname);
    remove(itemname);
    RegDeleteKeyA(HKEY_CURRENT_USER, HISTORYKEY);
    SetCurrentDirectoryW(cwd);
}

/* Run without an item file: a box, and the dialog stays. */
TEST_F(controlwindow, runwithoutanamekeepsthedialog)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, HISTORYKEY);
    boxrecorder boxes;
    command(IDM_RUNITEMFILE);
    command(rd_run);
    EXPECT_EQ(1, dlgactive);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"You must select an item file first", boxes.boxes[0].text.substr(1));
    EXPECT_TRUE(drain().empty());
}

namespace {
static DWORD fakenow;
static DWORD fakeclock(void)
{
    return fakenow;
}
} // namespace

/* With period 0 the signal fires at the first call and then every 2500 ms. */
TEST(flash, signalsattheperiod)
{
    DWORD (*saved)(void) = flashclock;
    flashclock = fakeclock;
    job.signalexperimenter = signal_acoustic;
    job.signalperiod = 0;
    job.nextsignaltime = 0;
    struct step {
        DWORD now;
        int rings;
    } steps[] = {{1000, 1}, {1001, 0}, {3499, 0}, {3500, 1}, {5999, 0}, {6100, 1}, {8599, 0}};
    for (const step &s : steps) {
        SCOPED_TRACE(s.now);
        bellpending = 0;
        fakenow = s.now;
        flash();
        EXPECT_EQ(s.rings, bellpending);
    }
    EXPECT_EQ(2500, job.signalperiod);
    /* A set period is kept. */
    job.signalperiod = 400;
    fakenow = 9000;
    bellpending = 0;
    flash();
    EXPECT_EQ(1, bellpending);
    EXPECT_EQ(9400, job.nextsignaltime);
    /* No signal asked for: nothing. */
    job.signalexperimenter = 0;
    bellpending = 0;
    fakenow = 20000;
    flash();
    EXPECT_EQ(0, bellpending);
    EXPECT_EQ(9400, job.nextsignaltime);
    flashclock = saved;
    job.nextsignaltime = 0;
    job.signalperiod = 0;
}

TEST(displaywindow, keysandactivation)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"wndproctestdisplay";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowExW(0, L"wndproctestdisplay", L"d", WS_POPUP, 0, 0, 100, 100, NULL,
                               NULL, wc.hInstance, NULL);
    /* Esc never reaches the default procedure; the screen saver is kept off. */
    EXPECT_EQ(0, displaywnd_proc(wnd, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_EQ(0, displaywnd_proc(wnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0));
    EXPECT_EQ(0, displaywnd_proc(wnd, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0));

    HWND savedfront = frontwindow;
    frontwindow = NULL;
    displayactive = 1;
    displaywnd_proc(wnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(0, displayactive);        /* not the front window: no run shows */
    frontwindow = wnd;
    displaywnd_proc(wnd, WM_NCACTIVATE, TRUE, 0);
    EXPECT_EQ(1, displayactive);
    displaywnd_proc(wnd, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(0, displayactive);
    frontwindow = savedfront;
    DestroyWindow(wnd);
}
