/*
 * dio.h: the digital I/O card libraries, loaded by name: the Universal
 * Library ("CBW32.DLL") and DriverLINX ("DRVLNX32.DLL"), each bound once,
 * with one stub per entry that binds first and gives the entry's failure
 * result when the library or an entry is missing; and where the card and
 * its driver are set (Ristel's PIO_Address and KeithleyDLL).
 *
 * The stubs run on any thread.  Binding happens once, on the main thread
 * at start-up (declaredio, opendriverlinxonce), before any other thread
 * calls a stub.
 */
#ifndef INPUT_DIO_H
#define INPUT_DIO_H

#include <windows.h>

/* Loads a library by name; LoadLibraryA.  Tests point it elsewhere and
   then call forgetdiolibraries. */
extern HMODULE(WINAPI *dioloadlibrary)(const char *name);

/* True when every entry of the library was bound; tried once. */
bool bindcbw32(void);
bool binddriverlinx(void);
/* Forgets both bindings (the modules stay loaded); tests only. */
void forgetdiolibraries(void);

/* The Universal Library's ports and directions. */
enum { cb_porta = 10, cb_portb = 11, cb_portcl = 12, cb_portch = 13 };
enum { cb_out = 1, cb_in = 2 };

/* The stubs.  Unbound: 1 (cbErrHandling 0); the message stubs fill their
   buffer with "library not loaded". */
int cbDeclareRevision(float *revision);
int cbErrHandling(int reporting, int handling);
int cbDIn(int board, int port, unsigned short *value);
int cbDConfigPort(int board, int port, int direction);
int cbDOut(int board, int port, unsigned short value);
int cbGetBoardName(int board, char *name);
int cbGetErrMsg(int code, char *message);        /* message: ERRSTRLEN bytes */

#define ERRSTRLEN 256               /* the Universal Library's message size */
#define DLXMESSAGELEN 520           /* ReturnMessageString's buffer */
#define DLXREQUESTSIZE 184

/* Unbound: OpenDriverLINX null, DriverLINX 1, ReturnMessageString 1,
   GetLDD and LockLDD null, UnlockLDD and FreeLDD 1; CloseDriverLINX does
   nothing. */
HANDLE OpenDriverLINX(HWND window, const char *driver);
unsigned DriverLINX(void *request);
unsigned ReturnMessageString(HWND window, unsigned code, char *buffer, unsigned size);
void CloseDriverLINX(HANDLE driver);
void *GetLDD(HWND window, unsigned short device);
void *LockLDD(void *ldd);
int UnlockLDD(void *ldd);
int FreeLDD(void *ldd);

/* Ristel's KeithleyDLL setting, else "KPCIPIO.DLL"; a static buffer. */
const char *keithleydllname(HWND owner);

/* Kinds of card access (piokind). */
enum { pk_closed = -1, pk_none = 0, pk_instacal = 1, pk_driverlinx = 2, pk_inpout32 = 3 };

/* Parses Ristel's PIO_Address: the board (or DriverLINX device, or
   inpout32 output port), the inpout32 input port (-1 for none) and the
   kind.  1, or 0 after a "Failure" box owned by owner. */
int readpioaddress(HWND owner, int *board, int *inputport, int *kind);

/* Start-up: declares revision 5.22 and turns the library's own error
   reporting and stopping off. */
void declaredio(void);
/* Start-up: opens the DriverLINX driver with window and closes it again. */
void opendriverlinxonce(HWND window);

#endif
