/*
 * diostate.h: the state the digital I/O stand-ins (CBW32.DLL, DRVLNX32.DLL,
 * inpout32.dll) share with whatever drives them: the raw input lines, the
 * errors to inject, what was declared and opened, and a log of every call.
 *
 * It lives in a file "diostate.bin" beside the DLL, mapped shared under a
 * name made from the file's full path, so every process that maps the
 * same file (Vorn, the test driver, a unit test) sees one state.  The
 * layout has fixed sizes and no pointers: 32- and 64-bit programs share it.
 *
 * Any thread of any process.  Words change by interlocked operations; a
 * log entry is claimed by an interlocked increment of `logged` and
 * published by storing its seq (its index + 1) last.
 */
#ifndef TOOLS_DIOSTAND_DIOSTATE_H
#define TOOLS_DIOSTAND_DIOSTATE_H

#include <windows.h>

#define DIOSTATEFILE "diostate.bin"
#define DIOSTATEMAGIC 0x56444931
#define DIOLOGSIZE 65536            /* entries; the log wraps */
#define DIONAMELEN 260

/* The calls, as logged and as errors are injected. */
enum {
    sc_none,
    sc_cbDeclareRevision, sc_cbErrHandling, sc_cbDConfigPort, sc_cbDOut, sc_cbDIn,
    sc_cbGetBoardName, sc_cbGetErrMsg,
    sc_OpenDriverLINX, sc_DriverLINX, sc_ReturnMessageString, sc_CloseDriverLINX,
    sc_GetLDD, sc_LockLDD, sc_UnlockLDD, sc_FreeLDD,
    sc_Inp32, sc_Out32,
    sc_count
};

/* One call.  Arguments by call:
   cbDeclareRevision: the float's bits; cbErrHandling: reporting, handling;
   cbDConfigPort: board, port, direction; cbDOut: board, port, value;
   cbDIn: board, port, value returned; cbGetErrMsg: code;
   OpenDriverLINX: window (low 32 bits), handle returned;
   DriverLINX: operation (offset 10), channel, data byte, device, window,
   result (0, the injected code, or 98 when the request is malformed);
   CloseDriverLINX: handle; Inp32: port, value returned; Out32: port, value. */
struct diologentry {
    LONGLONG stamp;                 /* QueryPerformanceCounter at the call */
    volatile LONG seq;              /* index + 1 once the entry is complete */
    LONG call;
    LONG arg[6];
};

struct diostate {
    LONG magic;
    volatile LONG porta;            /* raw input lines, active low: port A, */
    volatile LONG portb;            /* DriverLINX channel 0 and every Inp32 port; B, channel 1 */
    volatile LONG failcode[sc_count];   /* error code a call of this kind returns */
    volatile LONG failcount[sc_count];  /* calls left to fail; -1 every call */
    volatile LONG failafter[sc_count];  /* calls that still succeed before those */
    LONG revision;                  /* the declared revision's float bits */
    volatile LONG opened;           /* OpenDriverLINX calls */
    char drivername[DIONAMELEN];    /* the latest OpenDriverLINX name */
    volatile LONG logged;           /* entries ever claimed */
    LONG reserved[7];
    diologentry log[DIOLOGSIZE];
};

/* The state beside the module that holds address (the DLL itself), or
   in folder when folder is not null; created and initialised (lines
   released, no failures, empty log) when the file is new or reset is set.
   Null when the file cannot be mapped. */
diostate *opendiostate(const void *address, const char *folder, int reset);

/* Appends one entry; returns it for arguments found later. */
diologentry *diolog(diostate *state, int call, LONG a0 = 0, LONG a1 = 0, LONG a2 = 0,
                    LONG a3 = 0, LONG a4 = 0, LONG a5 = 0);

/* The injected error code this call returns, or 0: once failafter calls
   have passed, failcount calls fail with failcode. */
LONG diofailure(diostate *state, int call);

/* The call's name, "?" when unknown. */
const char *diocallname(int call);

#endif
