/*
 * startup.cpp: command line, renderer choice, Priorities and the program
 * folder; the program record's option globals live here.
 *
 * Main thread only, during start-up, before any other thread exists.
 */
#include "shell/startup.h"
#include "shell/vorn.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "common/msgbox.h"
#include "common/strutil.h"

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Turns the command line, two registry settings and the Windows version into the globals the
// program runs by. parsecmdline must run before chooserenderer, which reads used3d and automode
// and may replace requestedbackbuffers. Parsing failures come back as cl_ codes, which
// startupfailure turns into boxes. The two override texts are heap copies owned by their globals,
// and resetoptions frees them. readpriorities, setprogramfolder and inprogramfiles stand apart
// from the parsing and leave things as they are when their source cannot be read.
int used3d, unicodemode, unicodeoption, nosmartquotes, ignoreunknownrtf;
int ezmode, automode, soldieron = 1, requestedbackbuffers, displayindex = -1;
char *subjectidoverride, *runfileoverride;
const char *rendererwarning;
int preservevm, secondarydisplay;
int flushflag, timecriticalretrace, soundpriorityindex;
int cursorcount;

HINSTANCE vorninstance;
HWND displaywnd, controlwnd, boxowner, frontwindow;
char windowtitle[TITLELEN] = VORNTITLE;

IDirect3D9 *d3d;
IDirectDraw *directdraw;
IDirectDraw2 *directdraw2;
IDirectSound *directsound;
IDirectInput8W *directinput;

BOOL (WINAPI *setpriorityclass)(HANDLE, DWORD) = SetPriorityClass;

static const char warningtext[] =
    "WARNING: VORN is using the legacy emulated DirectDraw renderer, use Ristel's File / "
    "Change Renderer command to rectify this.";

// Works at any time, since free accepts null, and nulling both pointers keeps a second call from
// freeing them twice. The window, DirectX and priority globals are not touched.
void resetoptions(void)
{
    used3d = unicodemode = unicodeoption = nosmartquotes = ignoreunknownrtf = 0;
    ezmode = automode = requestedbackbuffers = 0;
    soldieron = 1;
    displayindex = -1;
    free(subjectidoverride);
    free(runfileoverride);
    subjectidoverride = runfileoverride = NULL;
    rendererwarning = NULL;
}

static int iswhite(WCHAR c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Windows file names cannot hold '"': a quoted name loses its quotes, and
   blanks after it go, so a path with blanks opens. */
static void unquote(const WCHAR **start, const WCHAR **end)
{
    // Works on a range and writes nothing into the text: the caller's two pointers move inwards.
    // Leading blanks are skipped only to look for a quote, so an unquoted name keeps them.
    const WCHAR *s = *start, *e = *end;
    while (e > s && iswhite(e[-1]))
        e--;
    const WCHAR *q = s;
    while (q < e && iswhite(*q))
        q++;
    // Two characters at least, so that a single '"' is not taken as both the opening and the
    // closing quote. For "a b " in quotes the range ends up as a b, without the inner trailing
    // blank.
    if (e - q >= 2 && *q == '"' && e[-1] == '"') {
        s = q + 1;
        e--;
        while (e > s && iswhite(e[-1]))
            e--;
    }
    *start = s;
    *end = e;
}

/* UTF-8 copy of [s, e) into an allocated text of its converted size. */
static int takename(const WCHAR *s, const WCHAR *e, char **out)
{
    // WideCharToMultiByte fails on a length of 0, so an empty range skips it and still yields an
    // allocated empty text. With an explicit length n leaves out the terminator, hence the n + 1
    // here and the name[n] = 0 below; 519 bytes is the longest name accepted.
    int len = (int)(e - s);
    int n = len ? WideCharToMultiByte(CP_UTF8, 0, s, len, NULL, 0, NULL, NULL) : 0;
    if (n + 1 > RUNNAMELEN)
        return cl_toolong;
    char *name = (char *)malloc((size_t)n + 1);
    if (!name)
        return cl_runalloc;
    if (n)
        WideCharToMultiByte(CP_UTF8, 0, s, len, name, n, NULL, NULL);
    name[n] = 0;
    *out = name;
    return cl_ok;
}

// The name runs to the end of the line, so it may hold blanks without quotes, but a switch written
// after it becomes part of the name.
static int runoption(const WCHAR *wide)
{
    const WCHAR *at = wcsstr(wide, L"-run");
    if (!at)
        return cl_ok;
    const WCHAR *end = wide + wcslen(wide);
    // Skips the four characters of -run and one separator. When -run ends the line, end - at is 4
    // and the name is empty.
    const WCHAR *s = end - at >= 5 ? at + 5 : end;
    unquote(&s, &end);
    return takename(s, end, &runfileoverride);
}

// Unlike the -run name, the ID stops at the first blank, so other switches may follow it: "-subjid
// S01 -d3d" gives S01. Quotes are kept and there is no length limit.
static int subjidoption(const WCHAR *wide)
{
    const WCHAR *at = wcsstr(wide, L"-subjid");
    if (!at)
        return cl_ok;
    const WCHAR *end = wide + wcslen(wide);
    const WCHAR *s = end - at >= 8 ? at + 8 : end;
    const WCHAR *e = s;
    while (e < end && !iswhite(*e))
        e++;
    int len = (int)(e - s);
    int n = len ? WideCharToMultiByte(CP_UTF8, 0, s, len, NULL, 0, NULL, NULL) : 0;
    subjectidoverride = (char *)malloc((size_t)n + 1);
    if (!subjectidoverride)
        return cl_subjidalloc;
    if (n)
        WideCharToMultiByte(CP_UTF8, 0, s, len, subjectidoverride, n, NULL, NULL);
    subjectidoverride[n] = 0;
    return cl_ok;
}

static int bareargument(const WCHAR *wide)
{
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(wide, &argc);
    if (!argv)
        return cl_argv;
    int rc = cl_ok;
    // argv[0] is the program, so a file needs argc of 2 or more; further arguments are ignored.
    // The name is copied before LocalFree releases the whole array.
    if (argc >= 2) {
        const WCHAR *s = argv[1], *e = argv[1] + wcslen(argv[1]);
        unquote(&s, &e);
        rc = takename(s, e, &runfileoverride);
    }
    LocalFree(argv);
    return rc;
}

// Switches are found as substrings anywhere in the line, so their order there does not matter. The
// order of the tests here does: later ones override what the mode switches set.
int parsecmdline(const char *ansi, const WCHAR *wide, int inprogfiles)
{
    const char *at;
    if (strstr(ansi, "-d3d"))
        used3d = 1;
    if (strstr(ansi, "-unicode"))
        unicodemode = unicodeoption = 1;
    if (strstr(ansi, "-nosmartquotes"))
        nosmartquotes = 1;
    if (strstr(ansi, "-ignoreunknownrtf"))
        ignoreunknownrtf = 1;
    if (strstr(ansi, "-ez") || strstr(ansi, "-easy")) {
        ezmode = soldieron = 1;
        requestedbackbuffers = 2;
    }
    if (strstr(ansi, "-auto") || !inprogfiles) {
        automode = soldieron = 1;
        requestedbackbuffers = 2;
    }
    // Must follow the -ez and -auto tests, which both set soldieron to 1.
    if (strstr(ansi, "-nosoldieron"))
        soldieron = 0;
    int rc = cl_ok;
    if (strstr(ansi, "-run"))
        rc = runoption(wide);
    if (rc != cl_ok)
        return rc;
    // Replaces the 2 that easy and automatic mode ask for, so it has to come after them.
    if ((at = strstr(ansi, "-buffer")) != NULL)
        requestedbackbuffers = atoi(nextword(at));
    if ((at = strstr(ansi, "-display")) != NULL)
        displayindex = atoi(nextword(at));
    if (strstr(ansi, "-subjid"))
        rc = subjidoption(wide);
    if (rc != cl_ok)
        return rc;
    // A line without '-' matched no switch above, so -run cannot have set runfileoverride in this
    // call.
    if (ansi[0] && !strchr(ansi, '-'))
        rc = bareargument(wide);
    return rc;
}

void startupfailure(int code)
{
    switch (code) {
    case cl_runalloc:
        msgbox(NULL, errorcaption, "runfileoverride malloc failed");
        break;
    case cl_subjidalloc:
        msgbox(NULL, errorcaption, "subjectidoverride malloc failed");
        break;
    case cl_argv:
        msgbox(NULL, errorcaption, "CommandLineToArgvW failed");
        break;
    case cl_toolong:
        msgbox(NULL, errorcaption, "Item file name on the command line is longer than %d bytes",
               RUNNAMELEN - 1);
        break;
    }
}

// The first source that decides wins: -d3d, -ddoverride, the stored setting, then the Windows
// version. The question appears only on Windows 8 or later, with no stored setting and outside
// automode.
void chooserenderer(const char *ansi, DWORD major, DWORD minor)
{
    if (used3d)
        return;
    if (strstr(ansi, "-ddoverride"))
        return;
    // Windows 8 is version 6.2, so 6.1 gives 0 while 6.2 and 10.0 give 1.
    int win8 = major > 6 || (major == 6 && minor >= 2);
    char key[REGPATHLEN], value[REGVALUELEN];
    ristelkeyname(rk_used3d, key, sizeof key);
    if (getregstring(boxowner, key, value)) {
        used3d = atoi(value);
        if (used3d == 0 && win8) {
            rendererwarning = warningtext;
            if (automode)
                requestedbackbuffers = 1;
        }
        return;
    }
    if (!win8)
        return;
    // An automatic run must not stop at a question; the choice is not stored either.
    if (automode) {
        used3d = 1;
        return;
    }
    used3d = msgboxyesno("Use Direct3D?",
                         "It appears that you have Windows 8 (or later), it is strongly "
                         "recommended that you use Direct3D for rendering instead of the classic "
                         "and now emulated DirectDraw renderer that is likely to produce display "
                         "errors that VORN can't detect.\n\nDo you wish to do so?");
    // With the answer stored, the next start takes the branch above and does not ask again.
    setregstring(boxowner, key, used3d ? "1" : "0");
}

// All four numbers are read into locals first, so a short or malformed value changes no global. "1
// 0 2 3" sets flushflag to 1, timecriticalretrace to 0, the realtime class and sound index 3.
void readpriorities(void)
{
    static const DWORD classes[] = {NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS,
                                    REALTIME_PRIORITY_CLASS};
    static const int soundlevels = 4;   /* normal, above normal, highest, time critical */
    char key[REGPATHLEN], value[REGVALUELEN];
    int flush, timecritical, priority, sound;
    if (!getregstring(boxowner, ristelkeyname(rk_priorities, key, sizeof key), value))
        return;
    if (sscanf(value, "%d %d %d %d", &flush, &timecritical, &priority, &sound) != 4)
        return;
    flushflag = flush;
    timecriticalretrace = timecritical;
    /* The calibration program writes these indexes; one outside its table
       is ignored and said, rather than read past the table's end. */
    if (priority >= 0 && priority < (int)(sizeof classes / sizeof classes[0])) {
        if (!setpriorityclass(GetCurrentProcess(), classes[priority]))
            msgbox(controlwnd, failurecaption, "Could not SetPriorityClass [%d]", (int)GetLastError());
    } else {
        diaglog("Priorities: process priority %d out of range, not applied", priority);
    }
    if (sound >= 0 && sound < soundlevels)
        soundpriorityindex = sound;
    else
        diaglog("Priorities: sound priority %d out of range, normal used", sound);
}

void setprogramfolder(void)
{
    WCHAR path[MAX_PATH], full[MAX_PATH];
    WCHAR *filepart = NULL;
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    // A path that does not fit returns MAX_PATH, so that case is given up along with failure.
    if (n == 0 || n >= MAX_PATH)
        return;
    // filepart points at the file name inside full; ending the text there leaves the folder with
    // its trailing backslash.
    DWORD m = GetFullPathNameW(path, MAX_PATH, full, &filepart);
    if (m == 0 || m >= MAX_PATH || !filepart)
        return;
    *filepart = 0;
    SetCurrentDirectoryW(full);
}

// Ignores case and matches anywhere in the path, so "Program Files (x86)" counts too. An
// unreadable path gives 0, which parsecmdline takes as a reason for automode.
int inprogramfiles(void)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    static const char needle[] = "Program Files";
    size_t len = sizeof needle - 1;
    for (size_t i = 0; i + len <= n; i++)
        if (_strnicmp(path + i, needle, len) == 0)
            return 1;
    return 0;
}
