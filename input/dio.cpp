/*
 * dio.cpp: the digital I/O card libraries, loaded by name when present,
 * their stubs, and the card's settings in the calibration program's keys.
 *
 * Threads: the bindings are made once on the main thread at start-up and
 * only read afterwards; the stubs run on any thread (main, timer, the
 * card's input thread).  keithleydllname's buffer belongs to the caller's
 * thread for the moment it reads it (main thread, timer thread when the
 * output side first opens, the input threads as they start).
 */
#include "input/dio.h"
#include "shell/registry.h"
#include "common/msgbox.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NOTLOADED "library not loaded"
#define CBREVISION 5.22f

HMODULE(WINAPI *dioloadlibrary)(const char *name) = LoadLibraryA;

/* ---- binding ---- */

typedef int(WINAPI *cbrevisionfn)(float *);
typedef int(WINAPI *cberrhandlingfn)(int, int);
typedef int(WINAPI *cbdinfn)(int, int, unsigned short *);
typedef int(WINAPI *cbdconfigfn)(int, int, int);
typedef int(WINAPI *cbdoutfn)(int, int, unsigned short);
typedef int(WINAPI *cbboardnamefn)(int, char *);
typedef int(WINAPI *cberrmsgfn)(int, char *);
typedef HANDLE(WINAPI *dlxopenfn)(HWND, const char *);
typedef unsigned(WINAPI *dlxrequestfn)(void *);
typedef unsigned(WINAPI *dlxmessagefn)(HWND, unsigned, char *, unsigned);
typedef void(WINAPI *dlxclosefn)(HANDLE);
typedef void *(WINAPI *dlxgetlddfn)(HWND, unsigned short);
typedef void *(WINAPI *dlxlocklddfn)(void *);
typedef int(WINAPI *dlxlddfn)(void *);

/* An entry as bound; cast to its own type at the call. */
typedef void (*dioproc)(void);

/* One library: its name, its entries' names and where each is bound. */
struct dioentry {
    const char *name;
    dioproc *slot;
};
struct diolibrary {
    const char *name;
    const dioentry *entries;
    size_t count;
    int tried;
    bool bound;
};

static struct {
    dioproc declarerevision, errhandling, din, dconfigport, dout, getboardname, geterrmsg;
} cb;
static struct {
    dioproc open, message, request, getldd, lockldd, unlockldd, freeldd, close;
} dlx;

static const dioentry cbentries[] = {
    {"cbDeclareRevision", &cb.declarerevision}, {"cbErrHandling", &cb.errhandling},
    {"cbDIn", &cb.din}, {"cbDConfigPort", &cb.dconfigport}, {"cbDOut", &cb.dout},
    {"cbGetBoardName", &cb.getboardname}, {"cbGetErrMsg", &cb.geterrmsg},
};
static const dioentry dlxentries[] = {
    {"OpenDriverLINX", &dlx.open}, {"ReturnMessageString", &dlx.message},
    {"DriverLINX", &dlx.request}, {"GetLDD", &dlx.getldd}, {"LockLDD", &dlx.lockldd},
    {"UnlockLDD", &dlx.unlockldd}, {"FreeLDD", &dlx.freeldd},
    {"CloseDriverLINX", &dlx.close},
};
static diolibrary cbw32 = {"CBW32.DLL", cbentries, sizeof cbentries / sizeof cbentries[0]};
static diolibrary drvlnx32 = {"DRVLNX32.DLL", dlxentries, sizeof dlxentries / sizeof dlxentries[0]};

/* A library counts as bound only with every entry: a partial one would
   call some entries and stub others.  Its entries stay null otherwise. */
static bool bindlibrary(diolibrary *library)
{
    if (library->tried)
        return library->bound;
    library->tried = 1;
    HMODULE module = dioloadlibrary(library->name);
    if (!module)
        return false;
    dioproc found[16];
    for (size_t i = 0; i < library->count; i++)
        if ((found[i] = (dioproc)GetProcAddress(module, library->entries[i].name)) == NULL)
            return false;
    for (size_t i = 0; i < library->count; i++)
        *library->entries[i].slot = found[i];
    library->bound = true;
    return true;
}

static void forget(diolibrary *library)
{
    for (size_t i = 0; i < library->count; i++)
        *library->entries[i].slot = NULL;
    library->tried = 0;
    library->bound = false;
}

bool bindcbw32(void)
{
    return bindlibrary(&cbw32);
}

bool binddriverlinx(void)
{
    return bindlibrary(&drvlnx32);
}

void forgetdiolibraries(void)
{
    forget(&cbw32);
    forget(&drvlnx32);
}

/* ---- the Universal Library's stubs ---- */

#define CBFAILED 1

int cbDeclareRevision(float *revision)
{
    return bindcbw32() ? ((cbrevisionfn)cb.declarerevision)(revision) : CBFAILED;
}

int cbErrHandling(int reporting, int handling)
{
    return bindcbw32() ? ((cberrhandlingfn)cb.errhandling)(reporting, handling) : 0;
}

int cbDIn(int board, int port, unsigned short *value)
{
    return bindcbw32() ? ((cbdinfn)cb.din)(board, port, value) : CBFAILED;
}

int cbDConfigPort(int board, int port, int direction)
{
    return bindcbw32() ? ((cbdconfigfn)cb.dconfigport)(board, port, direction) : CBFAILED;
}

int cbDOut(int board, int port, unsigned short value)
{
    return bindcbw32() ? ((cbdoutfn)cb.dout)(board, port, value) : CBFAILED;
}

int cbGetBoardName(int board, char *name)
{
    return bindcbw32() ? ((cbboardnamefn)cb.getboardname)(board, name) : CBFAILED;
}

/* The message is printed after a failure, so it is never left unset. */
int cbGetErrMsg(int code, char *message)
{
    if (bindcbw32())
        return ((cberrmsgfn)cb.geterrmsg)(code, message);
    snprintf(message, ERRSTRLEN, "%s", NOTLOADED);
    return CBFAILED;
}

/* ---- DriverLINX's stubs ---- */

HANDLE OpenDriverLINX(HWND window, const char *driver)
{
    return binddriverlinx() ? ((dlxopenfn)dlx.open)(window, driver) : NULL;
}

unsigned DriverLINX(void *request)
{
    return binddriverlinx() ? ((dlxrequestfn)dlx.request)(request) : 1;
}

unsigned ReturnMessageString(HWND window, unsigned code, char *buffer, unsigned size)
{
    if (binddriverlinx())
        return ((dlxmessagefn)dlx.message)(window, code, buffer, size);
    if (size)
        snprintf(buffer, size, "%s", NOTLOADED);
    return 1;
}

void CloseDriverLINX(HANDLE driver)
{
    if (binddriverlinx())
        ((dlxclosefn)dlx.close)(driver);
}

void *GetLDD(HWND window, unsigned short device)
{
    return binddriverlinx() ? ((dlxgetlddfn)dlx.getldd)(window, device) : NULL;
}

void *LockLDD(void *ldd)
{
    return binddriverlinx() ? ((dlxlocklddfn)dlx.lockldd)(ldd) : NULL;
}

int UnlockLDD(void *ldd)
{
    return binddriverlinx() ? ((dlxlddfn)dlx.unlockldd)(ldd) : 1;
}

int FreeLDD(void *ldd)
{
    return binddriverlinx() ? ((dlxlddfn)dlx.freeldd)(ldd) : 1;
}

/* ---- settings ---- */

const char *keithleydllname(HWND owner)
{
    static char name[REGVALUELEN];
    char path[REGPATHLEN];
    ristelkeyname(rk_keithleydll, path, sizeof path);
    if (!getregstring(owner, path, name))
        snprintf(name, sizeof name, "%s", "KPCIPIO.DLL");
    return name;
}

/* A decimal number that is the rest of the text (blanks around it
   allowed); 0 when there is none or something else follows. */
static int decimalnumber(const char *text, int *number)
{
    char *end;
    while (*text == ' ')
        text++;
    if (*text < '0' || *text > '9')
        return 0;
    long value = strtol(text, &end, 10);
    while (*end == ' ')
        end++;
    if (*end || value > 0x7FFFFFFFL)
        return 0;
    *number = (int)value;
    return 1;
}

/* The value's meaning; 0 when it is none of the three forms. */
static int parsepioaddress(const char *value, int *board, int *inputport, int *kind)
{
    static const char instacal[] = "InstaCal Board", driverlinx[] = "DriverLINX Device",
                      inpout32[] = "inpout32.dll";
    if (strncmp(value, instacal, sizeof instacal - 1) == 0) {
        if (value[sizeof instacal - 1] != ' ' || !decimalnumber(value + sizeof instacal, board))
            return 0;
        *kind = pk_instacal;
        return 1;
    }
    if (strncmp(value, driverlinx, sizeof driverlinx - 1) == 0) {
        if (value[sizeof driverlinx - 1] != ' '
            || !decimalnumber(value + sizeof driverlinx, board))
            return 0;
        *kind = pk_driverlinx;
        return 1;
    }
    if (strncmp(value, inpout32, sizeof inpout32 - 1) == 0) {
        unsigned output, input;
        char extra;
        int n = sscanf(value + sizeof inpout32 - 1, "%x %x %c", &output, &input, &extra);
        if (n < 1 || n > 2 || output > 0xFFFF || (n == 2 && input > 0xFFFF))
            return 0;
        *board = (int)output;
        *inputport = n == 2 ? (int)input : -1;
        *kind = pk_inpout32;
        return 1;
    }
    return 0;
}

int readpioaddress(HWND owner, int *board, int *inputport, int *kind)
{
    char path[REGPATHLEN], value[REGVALUELEN + 1];
    ristelkeyname(rk_pioaddress, path, sizeof path);
    *kind = pk_none;
    *inputport = -1;
    HKEY key;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) {
        msgbox(owner, failurecaption,
               "Could not Open Registry Key <%s> Error Code %d\n"
               "You need to run Ristel and setup the PIO address",
               path, (int)rc);
        return 0;
    }
    DWORD size = REGVALUELEN, type = 0;
    rc = RegQueryValueExA(key, NULL, NULL, &type, (BYTE *)value, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        msgbox(owner, failurecaption, "Could not Query Registry Key <%s> Error Code %d", path,
               (int)rc);
        return 0;
    }
    value[size < REGVALUELEN ? size : REGVALUELEN] = 0;
    if (type != REG_SZ || !parsepioaddress(value, board, inputport, kind)) {
        *kind = pk_none;
        msgbox(owner, failurecaption, "Invalid default value <%s> for Registry Key <%s>",
               type == REG_SZ ? value : "", path);
        return 0;
    }
    return 1;
}

/* ---- start-up ---- */

void declaredio(void)
{
    float revision = CBREVISION;
    cbDeclareRevision(&revision);
    cbErrHandling(0, 0);
}

void opendriverlinxonce(HWND window)
{
    HANDLE driver = OpenDriverLINX(window, keithleydllname(window));
    if (driver)
        CloseDriverLINX(driver);
}
