/*
 * diooutput.cpp: the digital I/O card's access route and output side:
 * piokind, the port numbers, the output functions by route, the DriverLINX
 * output device and its service request, and inpout32.dll.
 *
 * Threads: the output functions run on the timer thread (dispatch codes 2
 * and 6) and on the main thread before and after a run (set-up, REVERTOUTPUT,
 * job release); the samplers share driverlinxrequest with them on the timer
 * thread.  piokind is atomic (release stores, acquire loads) since the
 * card's input thread reads and may lower it.  driverlinxhandle is taken
 * by an interlocked exchange, so the timer's close (code 7) and
 * closepiooutput's own close cannot both close it.  inpout32's bindings
 * are set on the main thread before the card's thread starts and cleared
 * after it has stopped.
 */
#include "input/diooutput.h"
#include "input/dio.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/runjob.h"
#include "shell/diag.h"

#include <stdio.h>
#include <string.h>

std::atomic<int> piokind(pk_none);
int pioboard;
int pioinputport = -1;

/* The output side's DriverLINX device and the request it and the samplers
   use; timer thread, apart from closepiooutput's last close. */
static HANDLE volatile driverlinxhandle;
unsigned char driverlinxrequest[DLXREQUESTSIZE];

typedef short(WINAPI *inp32fn)(short);
typedef void(WINAPI *out32fn)(short, short);
static HMODULE inpout32module;
static inp32fn inp32;
static out32fn out32;

#define CLOSEDELAY 2            /* ms until the timer closes the output device */
#define CLOSEWAIT 100           /* ms given to the timer to do so */

/* ---- the DriverLINX request ---- */

static void put16(unsigned char *request, int offset, unsigned value)
{
    request[offset] = (unsigned char)value;
    request[offset + 1] = (unsigned char)(value >> 8);
}

static void put32(unsigned char *request, int offset, unsigned long value)
{
    put16(request, offset, (unsigned)(value & 0xFFFF));
    put16(request, offset + 2, (unsigned)(value >> 16));
}

static unsigned get16(const unsigned char *request, int offset)
{
    return (unsigned)request[offset] | (unsigned)request[offset + 1] << 8;
}

void dlxrequest(unsigned char *request, HWND window, int device, int operation, int channel,
                int data)
{
    memset(request, 0, DLXREQUESTSIZE);
    put32(request, 0, DLXREQUESTSIZE);
    put32(request, 4, (unsigned long)((ULONG_PTR)window & 0xFFFFFFFFu));
    put16(request, 8, (unsigned)device);
    put32(request, 10, (unsigned long)operation);
    int digital = operation != dlx_initialise;
    put32(request, 14, digital ? 1 : 0);
    put32(request, 18, digital ? 0 : 4);
    put32(request, 30, (unsigned long)(data & 0xFF));
    put16(request, 160, digital ? 1 : 0);
    put16(request, 172, (unsigned)channel);
}

unsigned dlxresult(const unsigned char *request)
{
    return get16(request, 22);
}

int dlxdata(const unsigned char *request)
{
    return (int)(get16(request, 30) & 0xFF);
}

/* ---- the DriverLINX output side ---- */

/* The channels an output of so many bits is written to, in order, and
   the shift of each channel's byte. */
struct dlxchannels {
    int count;
    int channel[3];
    const char *text;       /* the channels to configure as outputs */
};
static const dlxchannels *channelsof(int bits)
{
    static const dlxchannels eight = {1, {2}, "channel 2 as OUTPUT for pio12."};
    static const dlxchannels sixteen = {2, {1, 2}, "channels 1 and 2 as OUTPUT for pio12output16."};
    static const dlxchannels twentyfour = {3, {0, 1, 2}, "all channels as OUTPUT for pio12output24."};
    return bits == 8 ? &eight : bits == 16 ? &sixteen : &twentyfour;
}

static int channelshift(int channel)
{
    return channel == 2 ? 0 : channel == 1 ? 8 : 16;
}

static void dlxmessage(unsigned code, char *text)
{
    ReturnMessageString(GetDesktopWindow(), code, text, DLXMESSAGELEN);
}

/* Writes value's bytes to the channels; 1, or 0 after posterror with the
   card made silent. */
static int dlxwrite(int bits, int value)
{
    const dlxchannels *channels = channelsof(bits);
    for (int i = 0; i < channels->count; i++) {
        int channel = channels->channel[i];
        dlxrequest(driverlinxrequest, GetDesktopWindow(), pioboard, dlx_write, channel,
                   value >> channelshift(channel));
        if (DriverLINX(driverlinxrequest) == 0)
            continue;
        unsigned code = dlxresult(driverlinxrequest);
        char text[DLXMESSAGELEN];
        dlxmessage(code, text);
        piokind.store(pk_none, std::memory_order_release);
        posterror("Error %d using DriverLINX device\n%s\n\nThe DriverLINX device needs to be "
                  "configured manually\nto have %s",
                  (int)code, text, channels->text);
        return 0;
    }
    return 1;
}

/* The first output opens the device on the calling (timer) thread, so the
   driver's start-up stall falls outside any timed frame; the resting value
   goes out first.  1, or 0 after posterror with the card made silent. */
static int dlxopen(int bits)
{
    HWND desktop = GetDesktopWindow();
    HANDLE driver = OpenDriverLINX(desktop, keithleydllname(NULL));
    dlxrequest(driverlinxrequest, desktop, pioboard, dlx_initialise, 0, 0);
    if (DriverLINX(driverlinxrequest) != 0 || !driver) {
        unsigned code = dlxresult(driverlinxrequest);
        char text[DLXMESSAGELEN];
        dlxmessage(code, text);
        if (driver)
            CloseDriverLINX(driver);
        piokind.store(pk_none, std::memory_order_release);
        posterror("Error %d setting up DriverLINX Device %d\n%s", (int)code, pioboard, text);
        return 0;
    }
    InterlockedExchangePointer((void *volatile *)&driverlinxhandle, driver);
    return dlxwrite(bits, job.pioresting);
}

/* ---- the output functions ---- */

/* The Universal Library takes the low four bits of CL and CH. */
static void cbwrite(int bits, int value)
{
    cbDOut(pioboard, cb_portcl, (unsigned short)(value & 0xFF));
    cbDOut(pioboard, cb_portch, (unsigned short)((value >> 4) & 0xFF));
    if (bits >= 16)
        cbDOut(pioboard, cb_portb, (unsigned short)((value >> 8) & 0xFF));
    if (bits >= 24)
        cbDOut(pioboard, cb_porta, (unsigned short)((value >> 16) & 0xFF));
}

static void piowrite(int bits, int value)
{
    switch (piokind.load(std::memory_order_acquire)) {
    case pk_instacal:
        cbwrite(bits, value);
        break;
    case pk_driverlinx:
        if (!driverlinxhandle && !dlxopen(bits))
            break;
        dlxwrite(bits, value);
        break;
    case pk_inpout32:
        if (out32)
            out32((short)pioboard, (short)value);
        break;
    default:
        break;
    }
}

void pio12output(int value)
{
    piowrite(8, value);
}

void pio12output16(int value)
{
    piowrite(16, value);
}

void pio12output24(int value)
{
    piowrite(24, value);
}

/* ---- inpout32.dll ---- */

int loadinpout32(void)
{
    if (!inpout32module && (inpout32module = dioloadlibrary("inpout32.dll")) == NULL) {
        diaglog("LoadLibrary inpout32.dll Failed.");
        return 0;
    }
    inp32fn input = (inp32fn)(void (*)(void))GetProcAddress(inpout32module, "Inp32");
    if (!input) {
        diaglog("GetProcAddress for Inp32 Failed");
        unloadinpout32();
        return 0;
    }
    out32fn output = (out32fn)(void (*)(void))GetProcAddress(inpout32module, "Out32");
    if (!output) {
        diaglog("GetProcAddress for Out32 Failed.");
        unloadinpout32();
        return 0;
    }
    inp32 = input;
    out32 = output;
    out32((short)pioboard, (short)(job.pioresting & 0xFFFF));
    return 1;
}

void unloadinpout32(void)
{
    inp32 = NULL;
    out32 = NULL;
    if (inpout32module)
        FreeLibrary(inpout32module);
    inpout32module = NULL;
}

int pioinp32(int port)
{
    return inp32 ? inp32((short)port) & 0xFF : 0xFF;
}

/* ---- the close ---- */

void closedriverlinxoutput(void)
{
    HANDLE driver = InterlockedExchangePointer((void *volatile *)&driverlinxhandle, NULL);
    if (driver)
        CloseDriverLINX(driver);
}

void closepiooutput(void)
{
    if (driverlinxhandle) {
        piokind.store(pk_closed, std::memory_order_release);
        adddispatch(dc_closeoutput, mstime() + CLOSEDELAY, NULL);
        Sleep(CLOSEWAIT);
        closedriverlinxoutput();
    }
    drainmessages();
}

void resetpiooutput(void)
{
    closedriverlinxoutput();
    unloadinpout32();
    piokind.store(pk_none, std::memory_order_release);
    pioboard = 0;
    pioinputport = -1;
}
