/*
 * jobtesting.cpp: the shared folders, diagnostics capture and file helpers
 * of the job-engine tests.
 */
#include "tests/support/jobtesting.h"
#include "itemlang/macros.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "input/responses.h"
#include "present/framequeue.h"
#include "shell/job/output.h"
#include "shell/job/sysinfo.h"
#include "shell/diag.h"
#include "shell/vorn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Gives job-engine tests a disposable surrounding: a temporary folder, a list box that collects
// diagnostics lines, and the global job record and frame queue set up by hand. The fixture objects
// change process-wide state in their constructors, such as the current folder and diaglistbox, and
// restore or clear it in their destructors. The open and close functions must be called in pairs,
// because they create and delete the critical sections themselves. Expected files go through
// readfile and placeholder replacement before a test compares them with real output.
std::string readfile(const std::string &name)
{
    std::string bytes;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f)
        return bytes;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    fclose(f);
    return bytes;
}

void writefile(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

bool fileexists(const std::string &name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/* The job tests' data folder, tests/shell/job/data, found from this
   source's place; a Unix path (a cross build run under Wine) is reached
   through Wine's Z: drive. */
static std::string datafolder(void)
{
    std::string src = __FILE__;
    if (!src.empty() && src[0] == '/')
        src = "Z:" + src;
    for (char &c : src)
        if (c == '/')
            c = '\\';
    // Keeps the folder with its trailing backslash, then steps sideways:
    // T:\tests\support\jobtesting.cpp gives T:\tests\support\..\shell\job\data\.
    return src.substr(0, src.find_last_of('\\') + 1) + "..\\shell\\job\\data\\";
}

static void replaceall(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // placeholder cannot make the loop run forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string expectedfile(const char *name)
{
    std::string text = readfile(datafolder() + name);
    char machine[COMPUTERNAMELEN], windows[64];
    replaceall(text, "@MACHINE@", readcomputername(machine, unicodemode, 0));
    replaceall(text, "@WINDOWS@", windowsversion(windows));
    return text;
}

static LRESULT CALLBACK diagproc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DIAGLINE) {
        diagdeliver(lp);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

diaglines::diaglines()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = diagproc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"jobdiagtest";
    RegisterClassW(&wc);
    top = CreateWindowExW(0, L"jobdiagtest", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, NULL, NULL,
                          wc.hInstance, NULL);
    list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | LBS_HASSTRINGS, 0, 0, 200, 200, top,
                           NULL, wc.hInstance, NULL);
    diaglistbox = list;
    // The constructing thread owns the windows, so it is the one named here and the one that has
    // to call pump.
    setdiagthread(GetCurrentThreadId());
}

diaglines::~diaglines()
{
    // Destroying top destroys the child list box with it, so the global is cleared first and never
    // names a dead window.
    diaglistbox = NULL;
    DestroyWindow(top);
}

void diaglines::pump()
{
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

int diaglines::count()
{
    return (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
}

std::wstring diaglines::line(int i)
{
    WCHAR buf[1100];
    SendMessageW(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
    return buf;
}

std::vector<std::string> diaglines::lines()
{
    pump();
    std::vector<std::string> out;
    int n = count();
    for (int i = 0; i < n; i++) {
        std::wstring text = line(i);
        const WCHAR *from = text.c_str() + (text[0] == 0xFEFF ? 1 : 0);
        // The line buffer holds 1100 UTF-16 units and each takes at most three bytes in UTF-8,
        // hence 3300. The length -1 below converts the terminator too.
        char utf8[3300];
        WideCharToMultiByte(CP_UTF8, 0, from, -1, utf8, sizeof utf8, NULL, NULL);
        out.push_back(utf8);
    }
    return out;
}

bool diaglines::has(const std::string &line)
{
    for (const std::string &l : lines())
        if (l == line)
            return true;
    return false;
}

static void deletetree(const std::string &dir)
{
    // dir must end in a backslash, since the pattern and the names are appended directly; the
    // recursive call adds one for the same reason.
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following "." would recurse without end, and ".." would climb out and delete the
            // parent's contents.
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                deletetree(dir + name + "\\");
            else
                DeleteFileA((dir + name).c_str());
        } while (FindNextFileA(h, &found));
        // The search handle is closed before the removal, because an open one can keep the folder
        // in place. RemoveDirectoryA takes only an empty folder, so the contents had to go first.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

jobfolder::jobfolder(const char *subfolder)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string base = std::string(temp) + "vornjobtests\\";
    CreateDirectoryA(base.c_str(), NULL);
    dir = base + subfolder + "\\";
    // Clears what an interrupted earlier run left behind. When the folder does not exist, the
    // search and the removal just fail and nothing happens.
    deletetree(dir);
    CreateDirectoryA(dir.c_str(), NULL);
    GetCurrentDirectoryA(sizeof previous, previous);
    SetCurrentDirectoryA(dir.c_str());
    writefile(path("items.itm"), "<fd 18>\r\n1 \"one\";\r\n2 \"two\";\r\n");
}

jobfolder::~jobfolder()
{
    releasejob();
    // Windows does not remove a folder that is a process's current one, so the test leaves it
    // before deletetree.
    SetCurrentDirectoryA(previous);
    deletetree(dir);
}

driverfolder::driverfolder(const char *envname)
{
    // Saved before the attempt to enter, so the destructor has a valid folder to return to even
    // when entered is false.
    GetCurrentDirectoryA(sizeof previous, previous);
    const char *dir = getenv(envname);
    entered = dir && SetCurrentDirectoryA(dir);
}

driverfolder::~driverfolder()
{
    SetCurrentDirectoryA(previous);
}

static SYSTEMTIME fixedclock;

static void WINAPI fixedlocaltime(LPSYSTEMTIME t)
{
    *t = fixedclock;
}

void setsubjectclock(int month, int day, int year, int hour, int minute, int second)
{
    // The day of the week and the milliseconds have no argument and stay 0.
    memset(&fixedclock, 0, sizeof fixedclock);
    fixedclock.wMonth = (WORD)month;
    fixedclock.wDay = (WORD)day;
    fixedclock.wYear = (WORD)year;
    fixedclock.wHour = (WORD)hour;
    fixedclock.wMinute = (WORD)minute;
    fixedclock.wSecond = (WORD)second;
    subjectclock = fixedlocaltime;
}

bool openresponsejob(int capacity, int outputmode)
{
    // Zeroing comes first; done later it would wipe the critical sections initialised inside the
    // record.
    memset(&job, 0, sizeof job);
    InitializeCriticalSection(&job.responselock);
    InitializeCriticalSection(&job.responsetimelock);
    InitializeCriticalSection(&job.clockonlock);
    InitializeCriticalSection(&buttonlock);
    InitializeCriticalSection(&macrolock);
    job.responsecapacity = capacity;
    job.outputmode = outputmode;
    job.earlyinputs = (responserec *)calloc((size_t)capacity, sizeof(responserec));
    // A false result still leaves all five locks initialised, so closeresponsejob is needed then
    // as well.
    return inittimebase(NULL) == 1 && job.earlyinputs != NULL;
}

void closeresponsejob(void)
{
    DeleteCriticalSection(&job.responselock);
    DeleteCriticalSection(&job.responsetimelock);
    DeleteCriticalSection(&job.clockonlock);
    DeleteCriticalSection(&buttonlock);
    freemacros();
    DeleteCriticalSection(&macrolock);
    // This drops the earlyinputs pointer without freeing the store, so closeinputdevices has to
    // run before.
    memset(&job, 0, sizeof job);
}

std::vector<std::string> earlyinputnames(void)
{
    std::vector<std::string> names;
    for (LONG i = 0; i < job.earlyinputcount; i++)
        names.push_back(job.earlyinputs[i].button);
    return names;
}

void openframequeue(void)
{
    InitializeCriticalSection(&queuelock);
    // The flag is raised only once the lock exists, and closeframequeue lowers it before deleting
    // the lock, so it never vouches for a missing one.
    queuelockalive = 1;
    resetframelists();
}

void closeframequeue(void)
{
    EnterCriticalSection(&queuelock);
    releasequeue(1);
    LeaveCriticalSection(&queuelock);
    freeframelists();
    queuelockalive = 0;
    DeleteCriticalSection(&queuelock);
}

void runningjob(void)
{
    job.jobaborted = 0;
    setjobstatus(js_nextitem);
}
