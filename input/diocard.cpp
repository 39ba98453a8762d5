/*
 * diocard.cpp: the digital I/O card as an input device: set-up under the
 * five card names, the polling and queued threads, the samplers and the
 * polling FIFO, the edge rule, and the card's close.
 *
 * Threads: set-up and close on the main thread.  The polling thread
 * (pio_poll, pio_poll8) reads the card when the timer wakes it; the queued
 * thread (qpio_service, qpio_service8) takes the samples that the sampler
 * (piosample16, piosample8) put into the FIFO on the timer thread.  A
 * polling thread on DriverLINX has a device and request of its own; the
 * samplers use the output side's request, also on the timer thread.  The
 * FIFO has one writer (timer) and one reader (the card's thread); a slot
 * is handed over by its atomic full flag, fifooverflow is atomic too.
 * The card's button table and device record are built before its thread
 * starts and freed after it stopped (closeinputdevices).
 */
#include "input/diocard.h"
#include "input/dio.h"
#include "input/diooutput.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <new>
#include <stdio.h>
#include <string.h>

#define IDLEPOLL 10             /* ms between reads while no response is awaited */
#define AWAITPOLL 1             /* ms between reads while one is */
#define FIFOSIZE 16             /* samples */

static_assert(sizeof(fifoentry) == 16, "the dispatcher allocates 16-byte FIFO slots");

/* ---- the polling FIFO ---- */

static int fifowrite, fiforead;     /* timer thread; the card's thread */
static std::atomic<int> fifooverflow;

static fifoentry *fifoslot(int index)
{
    return (fifoentry *)pollingfifo + index;
}

void piofifoinit(void)
{
    for (int i = 0; i < fifoentries; i++)
        new (fifoslot(i)) fifoentry();
    fifowrite = fiforead = 0;
    fifooverflow.store(0, std::memory_order_release);
}

void piofifoput(int bits, double time)
{
    fifoentry *slot = fifoslot(fifowrite);
    if (slot->full.load(std::memory_order_acquire)) {
        fifooverflow.store(1, std::memory_order_release);
        return;
    }
    slot->bits = bits;
    slot->time = time;
    slot->full.store(1, std::memory_order_release);
    if (++fifowrite >= fifoentries)
        fifowrite = 0;
}

int piofifoget(int *bits, double *time)
{
    if (fifooverflow.exchange(0, std::memory_order_acq_rel))
        diaglog("PIO Polling FIFO full at time %.2fms", mstime());
    fifoentry *slot = fifoslot(fiforead);
    if (!slot->full.load(std::memory_order_acquire))
        return 0;
    *bits = slot->bits;
    *time = slot->time;
    slot->full.store(0, std::memory_order_release);
    if (++fiforead >= fifoentries)
        fiforead = 0;
    return 1;
}

/* ---- the edge rule ---- */

void pioedges(const buttonrec *buttons, int width, int method, int bits, int *state,
              double time, void (*signal)(const char *button, double time))
{
    unsigned signals = (unsigned)method;
    const buttonrec *button = buttons;
    for (int n = 0; n < width && button && (signals >> n) != 0; n++, button = button->next) {
        if (!(signals & (1u << n)))
            continue;
        int now = (bits >> n) & 1;
        if (now == ((*state >> n) & 1))
            continue;
        *state ^= 1 << n;
        signal(now ? button->pressname : button->releasename, time);
    }
}

/* ---- reading the card ---- */

enum { read_none, read_done, read_failed };

/* The card's input bits (8 or 16), inverted: read_done; read_none when
   there is nothing to read (a silent card, a library call that failed, an
   inpout32 card without an input port); read_failed when a DriverLINX
   request failed, with its result code in *code. */
static int readinputs(int width, unsigned char *request, HWND window, int *bits,
                      unsigned *code)
{
    int mask = width == 16 ? 0xFFFF : 0xFF;
    int raw = 0xFFFF;
    switch (piokind.load(std::memory_order_acquire)) {
    case pk_instacal: {
        unsigned short a = 0xFF, b = 0xFF;
        if (cbDIn(pioboard, cb_porta, &a) || (width == 16 && cbDIn(pioboard, cb_portb, &b)))
            return read_none;
        raw = (a & 0xFF) | (b & 0xFF) << 8;
        break;
    }
    case pk_driverlinx:
        for (int channel = 0; channel < width / 8; channel++) {
            dlxrequest(request, window, pioboard, dlx_read, channel, 0);
            if (DriverLINX(request)) {
                *code = dlxresult(request);
                return read_failed;
            }
            raw = (raw & ~(0xFF << 8 * channel)) | dlxdata(request) << 8 * channel;
        }
        break;
    case pk_inpout32:
        /* One byte: the high lines of a 16-bit card stay released. */
        if (pioinputport < 0)
            return read_none;
        raw = 0xFF00 | pioinp32(pioinputport);
        break;
    default:
        return read_none;
    }
    *bits = ~raw & mask;
    return read_done;
}

static void reportreadfailure(unsigned code, HWND window)
{
    char text[DLXMESSAGELEN];
    ReturnMessageString(window, code, text, DLXMESSAGELEN);
    posterror("Error %d reading DriverLINX Device %d\n%s", (int)code, pioboard, text);
}

/* ---- the samplers (timer thread) ---- */

static void piosample(int width, double time)
{
    int bits;
    unsigned code = 0;
    HWND desktop = GetDesktopWindow();
    int read = readinputs(width, driverlinxrequest, desktop, &bits, &code);
    if (read == read_failed) {
        piokind.store(pk_none, std::memory_order_release);
        reportreadfailure(code, desktop);
    } else if (read == read_done) {
        piofifoput(bits, time);
    }
}

static void piosample16(double time)
{
    piosample(16, time);
}

static void piosample8(double time)
{
    piosample(8, time);
}

/* ---- the card's threads ---- */

static int stillrunning(inputdevice *device)
{
    return InterlockedCompareExchange(&device->running, 0, 0) != 0;
}

/* A DriverLINX device of the thread's own; 1 (also for the other routes),
   or 0 after posterror with the card made silent. */
static int openinputside(HANDLE *driver, unsigned char *request)
{
    *driver = NULL;
    if (piokind.load(std::memory_order_acquire) != pk_driverlinx)
        return 1;
    *driver = OpenDriverLINX(displaywnd, keithleydllname(displaywnd));
    dlxrequest(request, displaywnd, pioboard, dlx_initialise, 0, 0);
    if (DriverLINX(request) == 0)
        return 1;
    unsigned code = dlxresult(request);
    char text[DLXMESSAGELEN];
    ReturnMessageString(displaywnd, code, text, DLXMESSAGELEN);
    piokind.store(pk_none, std::memory_order_release);
    posterror("Error %d setting up DriverLINX Device %d\n%s", (int)code, pioboard, text);
    return 0;
}

/* Waits for the timer's wake-up; 0 when the thread is to end. */
static int waitwake(inputdevice *device, const char *failure)
{
    if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
        posterror("%s", failure);
        return 0;
    }
    return stillrunning(device);
}

static void polldevice(inputdevice *device, int width, const char *waitfailure)
{
    unsigned char request[DLXREQUESTSIZE];
    HANDLE driver;
    int state = 0;          /* every line released */
    if (!openinputside(&driver, request)) {
        InterlockedExchange(&device->running, 0);
        if (driver)
            CloseDriverLINX(driver);
        return;
    }
    while (stillrunning(device)) {
        if (!waitwake(device, waitfailure))
            break;
        int bits;
        unsigned code = 0;
        int read = readinputs(width, request, displaywnd, &bits, &code);
        double time = mstime();
        if (read == read_failed) {
            reportreadfailure(code, displaywnd);
            InterlockedExchange(&device->running, 0);
            break;
        }
        if (read == read_done)
            pioedges(device->buttons, width, job.methodofinput, bits, &state, time,
                     signalresponse);
    }
    if (driver)
        CloseDriverLINX(driver);
}

static unsigned __stdcall pio_poll(void *device)
{
    polldevice((inputdevice *)device, 16, "pio_poll() wfso failed");
    return 0;
}

static unsigned __stdcall pio_poll8(void *device)
{
    polldevice((inputdevice *)device, 8, "pio_poll8() wfso failed");
    return 0;
}

/* The samples carry the times of the ticks that took them, not the time
   the thread got to run. */
static void servicequeue(inputdevice *device, int width, const char *waitfailure)
{
    int state = 0;
    while (stillrunning(device)) {
        if (!waitwake(device, waitfailure))
            break;
        int bits;
        double time;
        while (piofifoget(&bits, &time))
            pioedges(device->buttons, width, job.methodofinput, bits, &state, time,
                     signalresponse);
    }
}

static unsigned __stdcall qpio_service(void *device)
{
    servicequeue((inputdevice *)device, 16, "qpio_service() wfso failed");
    return 0;
}

static unsigned __stdcall qpio_service8(void *device)
{
    servicequeue((inputdevice *)device, 8, "qpio_service8() wfso failed");
    return 0;
}

/* ---- set-up ---- */

/* The five cards: Universal Library directions of A, B, CL and CH, the
   output function and its width, the input bits (0: none), and the
   polling thread, or the sampler and queued thread. */
struct piocard {
    const char *name;
    int direction[4];
    void (*output)(int value);
    int outputbits;
    int inputbits;
    unsigned(__stdcall *thread)(void *);
    void (*sampler)(double time);
};
static const piocard piocards[] = {
    {"PIO12", {cb_in, cb_in, cb_out, cb_out}, pio12output, 8, 16, pio_poll, NULL},
    {"qPIO12", {cb_in, cb_in, cb_out, cb_out}, pio12output, 8, 16, qpio_service, piosample16},
    {"PIO12output16", {cb_in, cb_out, cb_out, cb_out}, pio12output16, 16, 8, pio_poll8, NULL},
    {"qPIO12output16", {cb_in, cb_out, cb_out, cb_out}, pio12output16, 16, 8, qpio_service8,
     piosample8},
    {"PIO12output24", {cb_out, cb_out, cb_out, cb_out}, pio12output24, 24, 0, NULL, NULL},
};

static const piocard *findcard(const char *name)
{
    for (size_t i = 0; i < sizeof piocards / sizeof piocards[0]; i++)
        if (_stricmp(name, piocards[i].name) == 0)
            return &piocards[i];
    return NULL;
}

int ispiocard(const char *name)
{
    return findcard(name) != NULL;
}

/* A Universal Library board: ports configured, the resting value written
   to the output ports, each input port read once; 1, or 0 after a line. */
static int setupinstacal(const piocard *card, int board)
{
    static const int ports[4] = {cb_porta, cb_portb, cb_portcl, cb_portch};
    char message[ERRSTRLEN];
    for (int i = 0; i < 4; i++) {
        int rc = cbDConfigPort(board, ports[i], card->direction[i]);
        if (rc) {
            cbGetErrMsg(rc, message);
            diaglog("Error %d Setting up InstaCal Board %d\n%s", rc, board, message);
            return 0;
        }
    }
    int resting = job.pioresting;
    struct {
        int port, value;
    } outputs[4] = {{cb_portcl, resting & 0xFF}, {cb_portch, (resting >> 4) & 0xFF},
                    {cb_portb, (resting >> 8) & 0xFF}, {cb_porta, (resting >> 16) & 0xFF}};
    int count = card->outputbits == 8 ? 2 : card->outputbits == 16 ? 3 : 4;
    for (int i = 0; i < count; i++) {
        int rc = cbDOut(board, outputs[i].port, (unsigned short)outputs[i].value);
        if (rc) {
            cbGetErrMsg(rc, message);
            diaglog("Error %d Outputting data to InstaCal Board %d\n%s", rc, board, message);
            return 0;
        }
    }
    for (int i = 0; i < 2 && i < card->inputbits / 8; i++) {
        unsigned short value;
        int rc = cbDIn(board, ports[i], &value);
        if (rc) {
            cbGetErrMsg(rc, message);
            diaglog("Error %d Inputting data from InstaCal Board %d\n%s", rc, board, message);
            return 0;
        }
    }
    return 1;
}

/* The access route opened and the resting value out; 1, or 0 after a
   line.  DriverLINX opens on the timer thread at the run's first tick. */
static int openroute(const piocard *card, int kind, int board)
{
    switch (kind) {
    case pk_none:
        diaglog("No selected PIO type, Use Ristel PIO Test.\n");
        return 0;
    case pk_instacal:
        return setupinstacal(card, board);
    case pk_driverlinx:
        adddispatch(dc_output, 0, &job.pioresting);
        return 1;
    case pk_inpout32:
        if (!loadinpout32())
            return 0;
        /* Without an input port every line would read as pressed. */
        if (card->inputbits && pioinputport < 0)
            diaglog("inpout32.dll card <%s> has no input port: its buttons report nothing",
                    card->name);
        return 1;
    default:
        diaglog("Unknown PIO type %d\n", kind);
        return 0;
    }
}

/* The card's device record, with newbuttontable, and its thread; 1, or 0
   after a box. */
static int startcard(const piocard *card, HANDLE wake)
{
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        freetbl(&newbuttontable);
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    snprintf(device->name, sizeof device->name, "%s", card->name);
    device->buttons = newbuttontable;
    newbuttontable = NULL;
    device->wake = wake;
    return startinputthread(card->thread, device);
}

int setuppiocard(const char *name, const int numbers[3], int given)
{
    const piocard *card = findcard(name);
    if (!card)
        return 0;
    if (job.piooutput) {
        diaglog("Multiple PIO devices not allowed.\n");
        return 0;
    }
    int board = 0, inputport = -1, kind = pk_none;
    if (!readpioaddress(boxowner, &board, &inputport, &kind))
        return 0;
    int idle = given > 0 ? numbers[0] : IDLEPOLL;
    int awaited = given > 1 ? numbers[1] : AWAITPOLL;
    int fifosize = given > 2 ? numbers[2] : FIFOSIZE;
    if (card->sampler && fifosize < 1) {
        diaglog("Invalid polling FIFO size %d for <%s>", fifosize, name);
        return 0;
    }
    pioboard = board;
    pioinputport = inputport;
    piokind.store(kind, std::memory_order_release);
    if (!openroute(card, kind, board)) {
        resetpiooutput();
        return 0;
    }
    job.piooutput = card->output;
    if (!card->inputbits)
        return 1;
    freetbl(&newbuttontable);
    for (int n = 0; n < card->inputbits; n++) {
        char bit[16];
        snprintf(bit, sizeof bit, "Bit%d", n);
        if (!addbutton(bit)) {
            diaglog("Error building pio12 button table");
            freetbl(&newbuttontable);
            return 0;
        }
    }
    HANDLE wake = NULL;
    if (card->sampler) {
        if (!addsamplerevent(idle, awaited, &wake, card->sampler, fifosize)) {
            freetbl(&newbuttontable);
            return 0;
        }
        piofifoinit();
    } else if (!addevent(idle, awaited, &wake)) {
        freetbl(&newbuttontable);
        return 0;
    }
    return startcard(card, wake);
}

void closepiocard(void)
{
    resetpiooutput();
    job.piooutput = NULL;
}
