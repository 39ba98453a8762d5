/*
 * jobtesting.h: what the job-engine tests share: a fresh folder that holds
 * an item text and is the current folder while a test runs, the
 * diagnostics lines a test produced, file helpers, and the job record the
 * response tests start from.
 */
#ifndef TESTS_SUPPORT_JOBTESTING_H
#define TESTS_SUPPORT_JOBTESTING_H

#include <windows.h>
#include <string>
#include <vector>

std::string readfile(const std::string &name);     /* "" when missing */
void writefile(const std::string &name, const std::string &bytes);
bool fileexists(const std::string &name);

/* A hand-written expected file of tests/shell/job/data, with @MACHINE@ and
   @WINDOWS@ replaced by this machine's texts. */
std::string expectedfile(const char *name);

/* Collects diaglog lines in a list box for the object's lifetime, as the
   Run dialog's list takes them: lines of other threads arrive when the
   messages are pumped.  lines() pumps first and gives UTF-8 without the
   Unicode-mode mark; count() and line() read the list as it stands. */
struct diaglines {
    diaglines();
    ~diaglines();
    std::vector<std::string> lines();
    bool has(const std::string &line);
    void pump();
    int count();
    std::wstring line(int i);
    HWND top, list;
};

/* A fresh folder (ending in a backslash) made current, with an item text
   "items.itm" in it; the previous folder comes back at the end, and any
   job still open is released. */
struct jobfolder {
    explicit jobfolder(const char *subfolder = "job");
    ~jobfolder();
    std::string path(const char *name) const { return dir + name; }
    std::string dir;
    char previous[MAX_PATH];
};

/* The folder of a driver test that a script outside runs (it names the
   folder in the environment variable envname), made current for the
   object's lifetime; entered is false, and the test is skipped, when the
   variable is not set or the folder cannot be entered. */
struct driverfolder {
    explicit driverfolder(const char *envname);
    ~driverfolder();
    bool entered;
    char previous[MAX_PATH];
};

/* A zeroed job record with the locks the response path takes, a running
   timebase and an early-input store of capacity slots (which
   closeinputdevices frees); false when the timebase cannot be set. */
bool openresponsejob(int capacity, int outputmode);
/* Deletes those locks and zeroes the record again. */
void closeresponsejob(void);
/* The buttons of the early inputs stored so far, in order. */
std::vector<std::string> earlyinputnames(void);

/* The display queue as a run has it: queuelock made and alive, empty
   lists.  closeframequeue releases every queued frame and the pool and
   deletes the lock. */
void openframequeue(void);
void closeframequeue(void);

/* The job back in state 2 with no error pending, after a test's report
   ended it. */
void runningjob(void);

/* Fixes the subject line's clock. */
void setsubjectclock(int month, int day, int year, int hour, int minute, int second);

#endif
