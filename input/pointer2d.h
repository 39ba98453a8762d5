/*
 * pointer2d.h: 2D pointer devices.  The screen is divided into named
 * regions; a press or release inside a region is signalled as "+name" or
 * "-name".  Kinds: the display window's mouse ("mouse"), Windows Touch on
 * the display window ("windowstouch"), positions the tcpip thread reports
 * ("tcpipreply"), and DirectInput devices with absolute axes, calibrated
 * by the TouchScreen key.  A device may also log pointer movement or
 * clicks while a response is awaited.
 */
#ifndef INPUT_POINTER2D_H
#define INPUT_POINTER2D_H

#include <windows.h>
#include <atomic>

struct inputdevice;

/* One log entry: ms after the clock on; screen pixels, or region-relative
   values in lm_relativeclick. */
struct datalogrec {
    double time;
    INT32 x, y;
};

enum { lm_movement, lm_click, lm_relativeclick };

#define TOUCHPOINTSMAX 10       /* touch points handled per message */
#define TCPIPKEYLEN 40          /* a tcpip key with its terminator */

/* The devices of the window kinds and of tcpipreply, null when none; the
   display window procedure and the tcpip thread read them. */
extern std::atomic<inputdevice *> mouse2d, touch2d, tcpipreply2d;
/* The keys the tcpip thread looks for in a reply line; main thread writes
   them at set-up, before the thread starts. */
extern char tcpipxkey[TCPIPKEYLEN], tcpipykey[TCPIPKEYLEN], tcpipmarkkey[TCPIPKEYLEN];

/* Opens the device the 2DINPUTDEVICE argument describes, with its options
   and regions; 1, or 0 after its diagnostics line or box.  Main thread. */
int setup2dinputdevice(const char *argument);

/* Signals a press or release for the regions that hold (x, y): the first
   one only, or every one with checkoverlapping.  Any thread that does not
   hold buttonlock. */
void hit2dregions(int x, int y, inputdevice *device, bool press);

/* Appends a movement (datalog2d) or click (clicklog2d) entry when the
   device logs that kind, a response is awaited, the log has room and the
   next grid point (count x interval after the clock on) has come. */
void datalog2d(inputdevice *device, int x, int y);
void clicklog2d(inputdevice *device, int x, int y);

/* "%d %d %d %d" of a TouchScreen key into origin x, y and range x, y; 0
   for fewer numbers or a range of 0 (such a device is not calibrated). */
int parsecalibration(const char *text, LONG calibration[4]);

/* (raw - origin) x size / range in 64 bits, truncated towards zero and
   held to the 32-bit range; range must not be 0. */
LONG calibrate2d(LONG raw, LONG origin, LONG range, LONG size);

/* The touch points of one WM_TOUCH message (count entries): at most
   TOUCHPOINTSMAX are handled, more give an overflow line; a point that
   went down presses and one that went up releases at its position in
   pixels (hundredths divided by 100); moves are ignored. */
void touch2dinput(inputdevice *device, const TOUCHINPUT *points, UINT count);

/* One batch of a DirectInput device's buffered records: push-button
   records mark a press (bit 7 set) or release, the x and y axis records
   update raw; then the calibrated position is logged and, after a press or
   release (or always with noclick), hit-tested, a batch with a press
   counting as a press.  A failed read re-acquires the device.  1, or 0
   when its thread must end.  The thread of the device. */
int pointerbatch2d(inputdevice *device, LONG raw[2]);

/* The display window's mouse messages for mouse2d: a move logs and, with
   noclick, presses; the left and right buttons press and release. */
void mouse2dinput(UINT msg, int x, int y);

/* Unregisters touch input, undoes the mouse's cursor show, frees every 2D
   log and forgets the window devices; from closeinputdevices, after the
   device threads stopped. */
void close2ddevices(void);

/* Test seam: the touch registration of the display window. */
extern BOOL(WINAPI *registertouchwindow)(HWND wnd, ULONG flags);
/* Test seam: the clock that stamps log entries and signals; mstime. */
extern double (*pointerclock)(void);

#endif
