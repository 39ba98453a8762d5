/*
 * diooutput.h: the digital I/O card's access route and its output side:
 * the output functions that piooutput points at, the DriverLINX service
 * request, raw port I/O through inpout32.dll, and the close of the
 * DriverLINX output device after a run.
 */
#ifndef INPUT_DIOOUTPUT_H
#define INPUT_DIOOUTPUT_H

#include <windows.h>
#include <atomic>
#include "input/dio.h"

/* The opened card's access route (input/dio.h's pk_ values): written by the
   set-up on the main thread, then lowered to pk_none by a failing
   DriverLINX call on any thread or to pk_closed by closepiooutput; stored
   with release and read with acquire ordering. */
extern std::atomic<int> piokind;
/* The board, DriverLINX device or inpout32 output port, and the inpout32
   input port (-1: none); set before the card's threads start. */
extern int pioboard;
extern int pioinputport;

/* The DriverLINX request: the operations and the request's bytes. */
enum { dlx_initialise = 0, dlx_read = 3, dlx_write = 4 };
/* Fills request (DLXREQUESTSIZE bytes) for one operation: every byte 0
   but the size, the window's low 32 bits (window handles fit in them), the
   device, the operation's fixed fields, the channel and the data byte. */
void dlxrequest(unsigned char *request, HWND window, int device, int operation, int channel,
                int data);
/* The output side's request, which the samplers share on the timer
   thread. */
extern unsigned char driverlinxrequest[DLXREQUESTSIZE];
/* The result code of a failed request, and the data byte of a read. */
unsigned dlxresult(const unsigned char *request);
int dlxdata(const unsigned char *request);

/* The output functions of an 8-, 16- and 24-bit card: value's bits go to
   the card by piokind's route; nothing once the card is silent or closed.
   Timer thread, and the main thread before and after a run. */
void pio12output(int value);
void pio12output16(int value);
void pio12output24(int value);

/* Loads inpout32.dll and binds Inp32 and Out32, then writes the resting
   value to the output port; 1, or 0 after a diagnostics line.  Main
   thread.  unloadinpout32 lets it go (after the card's threads ended). */
int loadinpout32(void);
void unloadinpout32(void);
/* Reads an inpout32 port (its low byte); the library must be loaded. */
int pioinp32(int port);

/* Closes the DriverLINX output device when it is open; timer thread
   (dispatch code 7), or closepiooutput when the timer did not. */
void closedriverlinxoutput(void);
/* End of a run: a DriverLINX card's output side falls silent and is closed
   (through the timer, which may be writing to it); then the waiting window
   messages are dispatched.  Main thread. */
void closepiooutput(void);

/* The output side's own state back to a closed card: after the card's
   threads have stopped (closeinputdevices). */
void resetpiooutput(void);

#endif
