/*
 * diag.cpp: diagnostics lines (the Run dialog's list, the remote monitor,
 * diagnostics.txt) and the job's one pending error.
 *
 * Every thread logs.  Only the thread that owns the windows (the main
 * thread, setdiagthread) touches the list; a line from any other thread is
 * posted to the list's window and added when that thread pumps, so no
 * worker ever waits on the main thread (which does not pump in some job
 * states).  For the same reason a failed write on another thread is
 * posted as the job's error rather than shown there.  diaglock keeps the
 * file write and the monitor's queueing of one line together, so the
 * monitor gets the lines in the file's order (the monitor is never waited
 * for under it); errorlock guards errorbuf, errorpending and
 * errormaycontinue, and the run flags that posterrorwhile tests (a worker
 * thread's flag is cleared under it by stoprunning, so a thread that was
 * stopped can no longer post).  Neither lock is held across a window
 * message or a box.  Both are leaves: nothing else is taken under them
 * (the monitor's queue lock aside), and the monitor's report of lost
 * lines is logged after diaglock is left, since it is a line itself.
 */
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/monitor.h"
#include "shell/registry.h"
#include "shell/job/sysinfo.h"
#include "shell/job/jobblock.h"
#include "shell/job/output.h"
#include "present/display.h"
#include "common/utf8file.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

HWND diaglistbox;
HANDLE diagfile = INVALID_HANDLE_VALUE;

static DWORD diagthread;        /* 0: the caller is taken as the owner */
static SRWLOCK diaglock = SRWLOCK_INIT;

static SRWLOCK errorlock = SRWLOCK_INIT;
static char errorbuf[ERRORLEN];
static int errorpending, errormaycontinue;

void setdiagthread(DWORD threadid)
{
    diagthread = threadid;
}

int onmainthread(void)
{
    return diagthread == 0 || GetCurrentThreadId() == diagthread;
}

/* In Unicode mode the list gets UTF-16 behind a U+FEFF unless the line
   starts with a non-ASCII character. */
static void listadd(const char *line)
{
    HWND list = diaglistbox;
    if (!list)
        return;
    LRESULT index;
    for (;;) {
        if (unicodemode) {
            WCHAR wide[DIAGLINELEN + 1];
            wide[0] = 0xFEFF;
            if (!MultiByteToWideChar(CP_UTF8, 0, line, -1, wide + 1, DIAGLINELEN))
                wide[1] = 0;
            const WCHAR *text = (unsigned)wide[1] >= 128 ? wide + 1 : wide;
            index = SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)text);
        } else {
            index = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line);
        }
        if (index == LB_ERR) {
            /* A failed add is tried again with the oldest line gone. */
            if (SendMessageA(list, LB_DELETESTRING, 0, 0) == LB_ERR)
                return;
            continue;
        }
        if (index == LB_ERRSPACE) {
            SendMessageA(list, LB_DELETESTRING, 0, 0);
            return;
        }
        if (index > DIAGLISTMAX) {
            SendMessageA(list, LB_DELETESTRING, 0, 0);
            index--;        /* the new line moved up with the others */
        }
        break;
    }
    SendMessageA(list, LB_SETCURSEL, (WPARAM)index, 0);
}

void diagdeliver(LPARAM line)
{
    listadd((const char *)line);
    free((void *)line);
}

static void listline(const char *line)
{
    if (!diaglistbox)
        return;
    if (onmainthread()) {
        listadd(line);
        return;
    }
    HWND owner = GetAncestor(diaglistbox, GA_ROOT);
    char *copy = _strdup(line);
    if (copy && (!owner || !PostMessageA(owner, WM_DIAGLINE, 0, (LPARAM)copy)))
        free(copy);
}

/* Returns 0 when the file write failed and the caller must report it. */
static int fileandmonitor(const char *line, int len)
{
    int ok = 1;
    AcquireSRWLockExclusive(&diaglock);
    sendmonitor(line);
    if (diagfile != INVALID_HANDLE_VALUE) {
        char out[DIAGLINELEN];
        memcpy(out, line, (size_t)len);
        out[len] = '\r';
        out[len + 1] = '\n';
        DWORD written;
        if (!WriteFile(diagfile, out, (DWORD)len + 2, &written, NULL) || written != (DWORD)len + 2) {
            diagfile = INVALID_HANDLE_VALUE;
            ok = 0;
        }
    }
    ReleaseSRWLockExclusive(&diaglock);
    monitorreport();
    return ok;
}

static void vdiaglog(const char *fmt, va_list ap)
{
    char line[DIAGLINELEN];
    /* Room is kept for the line end and the terminator. */
    int len = boundedvformat(line, DIAGLINELEN - 2, fmt, ap);
    listline(line);
    if (fileandmonitor(line, len))
        return;
    /* The display and the boxes are the main thread's: another thread
       leaves the report to the job's next step. */
    if (onmainthread()) {
        resetdevice(1);
        msgbox(boxowner, errorcaption, "Write to diagnostics file failed");
    } else {
        posterror("Write to diagnostics file failed");
    }
}

void diaglog(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vdiaglog(fmt, ap);
    va_end(ap);
}

void diagprintf(const char *fmt, ...)
{
    char text[DIAGLINELEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, DIAGLINELEN - 2, fmt, ap);
    va_end(ap);
    diaglog("%s", text);
    if (responsefile)
        outputprintf("\n!  %s", text);
}

/* The caller holds errorlock. */
static void seterrorlocked(int maycontinue, const char *fmt, va_list ap)
{
    boundedvformat(errorbuf, sizeof errorbuf, fmt, ap);
    errorpending = 1;
    errormaycontinue = maycontinue;
}

static void seterror(int maycontinue, const char *fmt, va_list ap)
{
    AcquireSRWLockExclusive(&errorlock);
    seterrorlocked(maycontinue, fmt, ap);
    ReleaseSRWLockExclusive(&errorlock);
}

int posterrorwhile(volatile LONG *running, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    AcquireSRWLockExclusive(&errorlock);
    /* The test and the post are one step: a stop that clears the flag
       (stoprunning) comes wholly before or wholly after it. */
    int posted = *running != 0;
    if (posted)
        seterrorlocked(0, fmt, ap);
    ReleaseSRWLockExclusive(&errorlock);
    va_end(ap);
    return posted;
}

void stoprunning(volatile LONG *running)
{
    AcquireSRWLockExclusive(&errorlock);
    InterlockedExchange(running, 0);
    ReleaseSRWLockExclusive(&errorlock);
}

void clearerror(void)
{
    char text[ERRORLEN];
    AcquireSRWLockExclusive(&errorlock);
    int pending = errorpending;
    if (pending)
        memcpy(text, errorbuf, sizeof text);
    errorpending = 0;
    errormaycontinue = 0;
    ReleaseSRWLockExclusive(&errorlock);
    if (pending)
        diaglog("Error posted while no job ran, not shown: %s", text);
}

void posterror(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    seterror(0, fmt, ap);
    va_end(ap);
}

void threaderror(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    seterror(0, fmt, ap);
    va_end(ap);
    if (onmainthread())
        showerror();
}

void joberror(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    seterror(0, fmt, ap);
    va_end(ap);
    showerror();
}

int checkerror(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    seterror(1, fmt, ap);
    va_end(ap);
    showerror();
    return job.jobaborted == 1;
}

void showerror(void)
{
    char text[ERRORLEN];
    int maycontinue;
    AcquireSRWLockExclusive(&errorlock);
    if (!errorpending) {
        ReleaseSRWLockExclusive(&errorlock);
        return;
    }
    errorpending = 0;
    memcpy(text, errorbuf, sizeof text);
    maycontinue = errormaycontinue;
    errormaycontinue = 0;
    ReleaseSRWLockExclusive(&errorlock);

    resetdevice(1);
    cursorcount++;
    ShowCursor(TRUE);
    int goon = 0;
    if (syntaxcheck && maycontinue)
        goon = msgboxyesno(errorcaption, "%s\n\nContinue the syntax check?", text);
    else
        msgbox(boxowner, errorcaption, "%s", text);
    cursorcount--;
    ShowCursor(FALSE);
    diaglog("%s", text);
    if (!goon) {
        bellpending = 1;
        job.itemnumber = 0;
        job.jobaborted = 1;
        setjobstatus(js_finished);
        chainedfile[0] = 0;     /* no chained job follows a failed one */
    }
}

void opendiagnostics(void)
{
    DWORD disposition = CREATE_ALWAYS;
    int cumulative = 0;
    char value[REGVALUELEN], key[REGPATHLEN];
    if (getregstring(boxowner, ristelkeyname(rk_cumudiags, key, sizeof key), value)
        && sscanf(value, "%d", &cumulative) == 1 && cumulative != 0)
        disposition = OPEN_ALWAYS;

    HANDLE file = CreateFileA("diagnostics.txt", GENERIC_WRITE, 0, NULL, disposition,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const char *temp = temppath("diagnostics.txt");
        file = createfileutf8(temp, GENERIC_WRITE, 0, disposition, FILE_ATTRIBUTE_NORMAL);
        if (file == INVALID_HANDLE_VALUE) {
            msgbox(boxowner, errorcaption, "Cannot open diagnostics file <%s>", temp);
            return;
        }
    }
    setmsgboxdiagfile(file);
    printhook = diaglog;
    if (disposition == OPEN_ALWAYS)
        SetFilePointer(file, 0, NULL, FILE_END);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char computer[NAMELEN], version[64], header[DIAGLINELEN];
    int len = boundedformat(header, sizeof header,
                            "%s %02d/%02d/%d %02d:%02d:%02d on machine %s under Windows %s\r\n",
                            windowtitle, now.wMonth, now.wDay, now.wYear, now.wHour,
                            now.wMinute, now.wSecond,
                            readcomputername(computer, unicodemode, 0), windowsversion(version));
    DWORD written;
    if (!WriteFile(file, header, (DWORD)len, &written, NULL) || written != (DWORD)len) {
        diagfile = INVALID_HANDLE_VALUE;
        msgbox(boxowner, errorcaption, "header write to diagnostics file failed");
        return;
    }
    diagfile = file;
}
