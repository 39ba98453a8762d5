/*
 * pointer2d.cpp: the 2D pointer devices: set-up from the 2DINPUTDEVICE
 * argument (options and regions), the region hit test, the movement and
 * click logs, the calibration arithmetic, the display window's mouse and
 * touch input, and the DirectInput touch screens and tablets with their
 * thread (pointerthread2d).
 *
 * Threads: set-up and close on the main thread.  hit2dregions runs on the
 * main thread (mouse, touch), a DirectInput device's thread (which alone
 * reads its device and keeps the raw axis values) or the tcpip thread; it walks the regions under buttonlock and leaves the lock before
 * it logs or signals, because signalresponse takes responselock and then
 * buttonlock.  A log is appended by the one thread that feeds its device
 * (the count interlocked) and emptied on the main thread between items.
 * mouse2d, touch2d and tcpipreply2d are atomic: the window procedure and
 * the tcpip thread read them while the main thread sets and clears them.
 */
#include "input/pointer2d.h"
#include "itemlang/argtext.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "itemlang/itemcompile.h"
#include "itemlang/paramkeyword.h"
#include "present/display.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "input/diformat.h"
#include "shell/registry.h"
#include "common/tables.h"
#include "common/msgbox.h"
#include "common/errtext.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Each pointer is null while no such device is set up. openwindowdevice stores it last, once the
// device has its regions, and close2ddevices clears it.
std::atomic<inputdevice *> mouse2d, touch2d, tcpipreply2d;
char tcpipxkey[TCPIPKEYLEN], tcpipykey[TCPIPKEYLEN], tcpipmarkkey[TCPIPKEYLEN];
BOOL(WINAPI *registertouchwindow)(HWND wnd, ULONG flags) = RegisterTouchWindow;
// Log entries and region signals take their times from this pointer. It has to run on the same
// clock as job.clockonstamp, because appendlog subtracts one from the other.
double (*pointerclock)(void) = mstime;

/* ---- calibration ---- */

int parsecalibration(const char *text, LONG calibration[4])
{
    // The numbers go into a local array first, so calibration is left untouched when the text is
    // null, too short or refused.
    int values[4];
    if (!text || sscanf(text, "%d %d %d %d", &values[0], &values[1], &values[2], &values[3]) != 4)
        return 0;
    // The third and fourth numbers are the divisors of calibrate2d, so zero is refused here. A
    // negative range passes and mirrors the axis: origin 4000, range -4000 and size 800 put raw
    // 100 at 780.
    if (values[2] == 0 || values[3] == 0)
        return 0;
    for (int i = 0; i < 4; i++)
        calibration[i] = values[i];
    return 1;
}

// Maps a raw axis value to 0 up to size over the calibrated range; range must not be 0. With
// origin 200, range 4000 and size 1024, raw 3000 gives 2800 * 1024 / 4000 = 716, the fraction
// dropped.
LONG calibrate2d(LONG raw, LONG origin, LONG range, LONG size)
{
    // The product is formed in 64 bits, since a 32-bit one would overflow on large raw values.
    // Values outside the calibrated range are not limited to the display, so the result may be
    // negative or above size.
    int64_t value = ((int64_t)raw - origin) * size / range;
    // A small range can push the quotient beyond a LONG, and the cast would then wrap to a point
    // on the wrong side.
    if (value > LONG_MAX)
        return LONG_MAX;
    if (value < LONG_MIN)
        return LONG_MIN;
    return (LONG)value;
}

/* ---- logs ---- */

static void appendlog(inputdevice *device, int x, int y)
{
    // Points that arrive while the job is not awaiting a response are dropped, as they are for a
    // device without a log.
    if (!device->datalog || job.jobstatus != js_awaitresponse)
        return;
    LONG count = device->logcount;
    // A full log keeps its first entries and drops the new ones.
    if (count >= device->logcapacity)
        return;
    double now = pointerclock();
    // Entry number count is due count intervals after clock-on, not one interval after the entry
    // before it. With interval 10 and one entry stored, a point at 35 ms is taken, and so are the
    // next two at once, since they were due at 20 and 30; the one after waits until 40. Click logs
    // have interval 0 and only need clock-on to have passed.
    if (now < job.clockonstamp + count * device->loginterval)
        return;
    datalogrec *entry = &device->datalog[count];
    entry->time = now - job.clockonstamp;
    entry->x = x;
    entry->y = y;
    // The count is raised only after the entry is filled, so a reader that goes by the count does
    // not meet a half-written entry.
    InterlockedExchange(&device->logcount, count + 1);
}

// Callers pass every movement; the mode test here makes it a no-op for devices that log clicks or
// nothing.
void datalog2d(inputdevice *device, int x, int y)
{
    if (device->logmode == lm_movement)
        appendlog(device, x, y);
}

// Stores the coordinates as given: display coordinates in lm_click mode, already converted by
// logrelative in lm_relativeclick mode.
void clicklog2d(inputdevice *device, int x, int y)
{
    if (device->logmode == lm_click || device->logmode == lm_relativeclick)
        appendlog(device, x, y);
}

/* ---- the hit test ---- */

/* Region-relative click: with normalizedata the region spans the display. */
static void logrelative(inputdevice *device, int x, int y, const RECT &region)
{
    if (!device->normalizedata) {
        clicklog2d(device, x - region.left, y - region.top);
        return;
    }
    // The divisions below are sound because logrelative is called only for a point inside the
    // region, which makes both sides at least 1. In a region from 100 to 300 on an 800 wide
    // display, x 150 is logged as 50 * 800 / 200 = 200.
    double width = (double)region.right - region.left;
    double height = (double)region.bottom - region.top;
    clicklog2d(device, (int)((x - region.left) * (double)displaymode.width / width),
               (int)((y - region.top) * (double)displaymode.height / height));
}

// Press and release are tested separately, each at its own point, so pressing in one region and
// letting go in another signals the first one's press name and the second one's release name.
void hit2dregions(int x, int y, inputdevice *device, bool press)
{
    EnterCriticalSection(&buttonlock);
    for (buttonrec *region = device->buttons; region; region = region->next) {
        // Left and top belong to the region, right and bottom do not. Regions 0 to 100 and 100 to
        // 200 therefore share no point, x 100 hits only the second, and a region of zero width is
        // not hit at all.
        if (x < region->left || x >= region->right || y < region->top || y >= region->bottom)
            continue;
        // The rectangle is copied while the lock is held. The name stays a pointer into the
        // record, and the loop later goes on from region->next, so the list must stay in place
        // while the lock is released.
        RECT rect = {region->left, region->top, region->right, region->bottom};
        const char *name = press ? region->pressname : region->releasename;
        LeaveCriticalSection(&buttonlock);
        // The mode is tested here because it decides the form of the coordinates; a movement log
        // gets nothing from a hit.
        if (device->logmode == lm_click)
            clicklog2d(device, x, y);
        else if (device->logmode == lm_relativeclick)
            logrelative(device, x, y, rect);
        signalresponse(name, pointerclock());
        EnterCriticalSection(&buttonlock);
        // Without checkoverlapping the first match in list order wins. With it, the walk goes on
        // and signals each region that contains the point.
        if (!device->checkoverlapping)
            break;
    }
    LeaveCriticalSection(&buttonlock);
}

/* ---- DirectInput touch screens and tablets ---- */

#define POINTERRECORDS 8        /* DirectInput's buffer, in records */

static int stillrunning(inputdevice *device)
{
    // Comparing with 0 and exchanging for 0 leaves the flag as it was, so this is an atomic read
    // with a full barrier.
    return InterlockedCompareExchange(&device->running, 0, 0) != 0;
}

/* A failed read: the device is unacquired and acquired again.  1 to read
   again, 0 when the thread must end. */
static int reacquire2d(inputdevice *device, HRESULT readresult, int *reacquired)
{
    // The flag is set by a successful re-acquire and cleared by the next good read, so a read that
    // fails straight after a re-acquire ends the thread instead of looping.
    if (*reacquired) {
        posterror("GetDeviceData after re-Acquire failed %s", dierror(readresult));
        return 0;
    }
    device->didevice->Unacquire();
    HRESULT hr = device->didevice->Acquire();
    if (FAILED(hr)) {
        diagprintf("GetDeviceData and re-Acquire failed %s", dierror(hr));
        // The device may be away for a while. The flag stays 0, so the caller retries about every
        // 100 ms until Acquire succeeds or the device is told to stop.
        Sleep(100);
        return stillrunning(device);
    }
    *reacquired = 1;
    return 1;
}

// Empties the device's buffer, then handles what it found as a single point: the last axis values
// read. Returns 0 when the thread must end.
int pointerbatch2d(inputdevice *device, LONG raw[2])
{
    int pressed = 0, released = 0, reacquired = 0;
    for (;;) {
        DIDEVICEOBJECTDATA record;
        DWORD count = 1;
        HRESULT hr = device->didevice->GetDeviceData(sizeof record, &record, &count, 0);
        if (FAILED(hr)) {
            if (!reacquire2d(device, hr, &reacquired))
                return 0;
            continue;
        }
        reacquired = 0;
        // Reading on until nothing is left matters because the thread then waits on an event that
        // is set by new input; records left behind would sit there until the next touch.
        if (count == 0)
            break;
        // Offsets below objectcount are the push buttons, whose high bit means down. The two axes
        // lie at dataoffset and dataoffset + 4, as placeaxes put them, and records of other axes
        // fall through unused.
        if (record.dwOfs < (DWORD)device->objectcount) {
            if (record.dwData & 0x80)
                pressed = 1;
            else
                released = 1;
        } else if (record.dwOfs == device->dataoffset)
            raw[0] = (LONG)record.dwData;
        else if (record.dwOfs == device->dataoffset + 4)
            raw[1] = (LONG)record.dwData;
    }
    // The device reports changes only, so an axis that did not move has no record and keeps its
    // earlier value in raw. The scaling goes to the requested display mode.
    LONG x = calibrate2d(raw[0], device->calx, device->calwidth, job.requestedmode.width);
    LONG y = calibrate2d(raw[1], device->caly, device->calheight, job.requestedmode.height);
    datalog2d(device, x, y);
    // With noclick, each batch counts as a press at its point, whether or not a button changed.
    if (pressed || released || device->noclick)
        hit2dregions(x, y, device, device->noclick || pressed);
    return 1;
}

/* Takes what is buffered before the first wait; the latest raw axis values
   carry over from batch to batch. */
static unsigned __stdcall pointerthread2d(void *argument)
{
    inputdevice *device = (inputdevice *)argument;
    LONG raw[2] = {0, 0};
    // The wait below has no time limit, so stopping this thread takes two steps in order: clear
    // running, then set wake.
    while (stillrunning(device)) {
        if (!pointerbatch2d(device, raw))
            return 0;
        if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
            posterror("WaitForSingleObject for 2D input failed");
            return 0;
        }
    }
    return 0;
}

static BOOL CALLBACK add2dobject(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID context)
{
    return addobjectformat(object, (formatbuild *)context);
}

/* The axes after the nb push buttons: x at base, y at base + 4, every
   other axis 4 bytes further on in enumeration order. */
static void placeaxes(formatbuild *format, int nb, DWORD base)
{
    // With 5 buttons and base 8, x goes to 8, y to 12 and further axes to 16, 20 and so on.
    // pointerbatch2d relies on x and y being neighbours, whatever order the device lists them in.
    DWORD next = base + 8;
    for (int i = nb; i < format->count; i++) {
        if (i == format->xaxisindex)
            format->objects[i].dwOfs = base;
        else if (i == format->yaxisindex)
            format->objects[i].dwOfs = base + 4;
        else {
            format->objects[i].dwOfs = next;
            next += 4;
        }
    }
}

/* The push buttons and absolute axes as the device's data format; the
   object count and the x axis offset into the record.  0 after a box. */
static int set2dformat(IDirectInputDevice8W *di, inputdevice *device)
{
    // The first two enumerations only count, so that the arrays can be allocated once at full size
    // before the later two fill them.
    int nb = 0, na = 0;
    HRESULT hr = di->EnumObjects(countobjects, &nb, DIDFT_PSHBUTTON);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI 1st EnumObjects buttons failed %s", dierror(hr));
        return 0;
    }
    if (FAILED(hr = di->EnumObjects(countobjects, &na, DIDFT_ABSAXIS))) {
        msgbox(NULL, errorcaption, "DI 1st EnumObjects axes failed %s", dierror(hr));
        return 0;
    }
    if (nb == 0) {
        msgbox(NULL, failurecaption, "DI Device enumeration reports no push buttons");
        return 0;
    }
    if (na == 0) {
        msgbox(NULL, failurecaption, "DI Device enumeration reports no axes");
        return 0;
    }
    formatbuild format;
    memset(&format, 0, sizeof format);
    format.capacity = nb + na;
    // One zeroed block holds both arrays, the GUIDs behind the object formats, so a single
    // GlobalFree releases them.
    format.objects = (DIOBJECTDATAFORMAT *)GlobalAlloc(
        GPTR, (SIZE_T)format.capacity * (sizeof(DIOBJECTDATAFORMAT) + sizeof(GUID)));
    if (!format.objects) {
        msgbox(NULL, errorcaption, "DI GlobalAlloc failed of %d DIOBJECTDATAFORMAT", nb);
        return 0;
    }
    format.types = (GUID *)(format.objects + format.capacity);
    // The first two axes after the buttons are x and y to begin with.
    format.xaxisindex = nb;
    format.yaxisindex = nb + 1;
    // Buttons must be enumerated before axes: placeaxes treats every index from nb upwards as an
    // axis.
    hr = di->EnumObjects(add2dobject, &format, DIDFT_PSHBUTTON);
    if (SUCCEEDED(hr) && !format.failed)
        hr = di->EnumObjects(add2dobject, &format, DIDFT_ABSAXIS);
    if (FAILED(hr) || format.failed) {
        msgbox(NULL, errorcaption, "DI 2nd EnumObjects failed %s", dierror(hr));
        GlobalFree(format.objects);
        return 0;
    }
    // The next multiple of 4 above nb, which keeps the axis values aligned behind the one-byte
    // buttons: 3 buttons give 4, while 4 or 5 give 8.
    DWORD base = (DWORD)((nb + 4) / 4 * 4);
    placeaxes(&format, nb, base);
    DIDATAFORMAT data;
    data.dwSize = sizeof data;
    data.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
    data.dwFlags = 0;
    // Each axis takes 4 bytes, so 5 buttons and 2 axes make a record of 8 + 8 = 16 bytes.
    data.dwDataSize = base + 4 * (DWORD)na;
    data.dwNumObjs = (DWORD)format.count;
    data.rgodf = format.objects;
    hr = di->SetDataFormat(&data);
    GlobalFree(format.objects);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI SetDataFormat failed %s", dierror(hr));
        return 0;
    }
    // Only the buttons are counted here, because pointerbatch2d uses this number as the limit of
    // the button offsets.
    device->objectcount = nb;
    device->dataoffset = base;
    return 1;
}

/* Cooperation, the polling check, the notification event (into *wake,
   null until made), the buffer and the acquisition; 0 after a box. */
static int prepare2d(IDirectInputDevice8W *di, HANDLE *wake)
{
    // Background access keeps input coming when the window is not in front, and non-exclusive
    // access leaves the device usable by other programs.
    HRESULT hr = di->SetCooperativeLevel(boxowner, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI SetCooperativeLevel failed %s", dierror(hr));
        return 0;
    }
    DIDEVCAPS caps;
    memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    if (FAILED(hr = di->GetCapabilities(&caps))) {
        msgbox(NULL, errorcaption, "DI GetCapabilities failed %s", dierror(hr));
        return 0;
    }
    // A polled device delivers data only when Poll is called. The thread sleeps on the event and
    // does not poll, so such a device would stay silent.
    if (caps.dwFlags & DIDC_POLLEDDEVICE) {
        msgbox(NULL, errorcaption, "Polled 2D input devices not supported");
        return 0;
    }
    // The event resets itself when a wait ends. Input arriving while a batch is being read sets it
    // again, so the next wait returns at once and nothing is missed.
    if ((*wake = CreateEventW(NULL, FALSE, FALSE, NULL)) == NULL) {
        msgbox(NULL, errorcaption, "DI Event creation failed <%d>", (int)GetLastError());
        return 0;
    }
    // DirectInput accepts the event and the buffer size only while the device is not acquired, so
    // both come before Acquire.
    if (FAILED(hr = di->SetEventNotification(*wake))) {
        msgbox(NULL, errorcaption, "DI SetEventNotifictation failed %s", dierror(hr));
        return 0;
    }
    DIPROPDWORD buffer;
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    // DirectInput's default buffer size is 0, with which GetDeviceData cannot deliver buffered
    // records.
    buffer.dwData = POINTERRECORDS;
    if (FAILED(hr = di->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
        msgbox(NULL, errorcaption, "DI SetProperty failed %s", dierror(hr));
        return 0;
    }
    if (FAILED(hr = di->Acquire())) {
        msgbox(NULL, errorcaption, "DI Acquire failed %s", dierror(hr));
        return 0;
    }
    return 1;
}

/* The TouchScreen key of the calibration program; 0 after a box. */
static int readcalibration(inputdevice *device, const char *name)
{
    char key[REGPATHLEN], value[REGVALUELEN];
    LONG calibration[4];
    ristelkeyname(rk_touchscreen, key, sizeof key, name);
    // A missing key and an unusable value end in the same box. Once this passes, calwidth and
    // calheight are not 0, as calibrate2d needs.
    if (!getregstring(NULL, key, value) || !parsecalibration(value, calibration)) {
        msgbox(NULL, failurecaption, "Device %s must be calibrated before it can be used", name);
        return 0;
    }
    device->calx = calibration[0];
    device->caly = calibration[1];
    device->calwidth = calibration[2];
    device->calheight = calibration[3];
    return 1;
}

// The device goes before its event, so it cannot signal a handle that is already closed. wake is
// null when prepare2d failed before making it.
static void release2d(IDirectInputDevice8W *di, HANDLE wake)
{
    di->Unacquire();
    di->Release();
    if (wake)
        CloseHandle(wake);
}

/* A touch screen or tablet by instance name, with its thread; the regions
   in newbuttontable become its buttons.  0 after a box. */
static int open2ddevice(inputdevice *device, const char *name)
{
    GUID guid;
    if (!directinput) {
        msgbox(NULL, errorcaption, "DI EnumDevices failed %s", dierror(E_POINTER));
        return 0;
    }
    if (!finddevice(name, &guid))
        return 0;
    IDirectInputDevice8W *di = NULL;
    HRESULT hr = trydevice(guid, &di);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI CreateDevice of <%s> failed %s", name, dierror(hr));
        return 0;
    }
    HANDLE wake = NULL;
    // The order counts: the data format must be set before prepare2d acquires the device.
    // Whichever step fails, wake is either null or an event to close, and release2d takes both.
    if (!set2dformat(di, device) || !prepare2d(di, &wake) || !readcalibration(device, name)) {
        release2d(di, wake);
        return 0;
    }
    // All that the thread reads must be in the record before it starts, since it takes its first
    // batch at once.
    device->wake = wake;
    device->didevice = di;
    device->buttons = newbuttontable;
    // The list now belongs to the device; clearing the pointer keeps setup2d's later freetbl from
    // freeing it.
    newbuttontable = NULL;
    if (!startinputthread(pointerthread2d, device)) {
        release2d(di, wake);
        // The record stays in inputdevices after a failure, so its pointers to the released
        // objects are cleared.
        device->wake = NULL;
        device->didevice = NULL;
        freetbl(&device->buttons);
        return 0;
    }
    return 1;
}

/* ---- set-up ---- */

static const char *skipspace(const char *text)
{
    return text + strspn(text, " \t\r\n");
}

/* Past a rectangle or numbers: digits, signs, white space, commas and points. */
static const char *skipnumbers(const char *text)
{
    return text + strspn(text, "0123456789 \t\r\n,.-");
}

/* Does a number follow, past white space and commas? */
static int startsnumber(const char *text)
{
    text += strspn(text, " \t\r\n,");
    if (*text == '-' || *text == '+')
        text++;
    if (*text == '.')
        text++;
    return *text >= '0' && *text <= '9';
}

/* "datalogging %d, %lf", "clicklogging %d" or "relativeclicklogging %d". */
static int logoption(inputdevice *device, const char *devicename, int mode, const char **rest)
{
    // %n does not count towards sscanf's result, so a full match is 2 for movement and 1 for
    // clicks. A click log takes no interval: "clicklogging 100, 5" is refused because a second
    // number follows.
    int capacity = 0, used = 0;
    double interval = 0;
    int read;
    if (mode == lm_movement)
        read = sscanf(*rest, " %d , %lf%n", &capacity, &interval, &used) == 2;
    else
        read = sscanf(*rest, " %d%n", &capacity, &used) == 1 && !startsnumber(*rest + used);
    // Written as a negated comparison so that an interval that is not a number is refused along
    // with negative ones.
    if (!read || capacity <= 0 || !(interval >= 0)) {
        diaglog("Missing or bad data logging specification in 2D input device <%s>", devicename);
        return 0;
    }
    // A later logging option replaces an earlier one, so a device has one log and one mode.
    free(device->datalog);
    device->datalog = NULL;
    // The size is checked by division first, because a wrapped product would allocate too little
    // for the stated capacity.
    if ((size_t)capacity > SIZE_MAX / sizeof(datalogrec)
        || (device->datalog = (datalogrec *)malloc((size_t)capacity * sizeof(datalogrec)))
               == NULL) {
        msgbox(NULL, errorcaption, "Error allocating data log of %d entries", capacity);
        return 0;
    }
    device->logcapacity = capacity;
    device->logcount = 0;
    device->loginterval = interval;
    device->logmode = mode;
    *rest = skipnumbers(*rest);
    return 1;
}

/* A region: its name, one optional comma and four values of parserect. */
static int regionoption(const char *name, const char **rest)
{
    // The two extra characters are the sign and the terminating null, so the longest name accepted
    // still fits both fields uncut.
    if (strlen(name) + 2 > BUTTONNAMELEN) {
        diaglog("Missing or bad region in 2D input device button <%s>", name);
        return 0;
    }
    // The record joins newbuttontable before its rectangle is read. When the rectangle is bad,
    // setup2d frees the whole list.
    buttonrec *button = (buttonrec *)buildtbl(&newbuttontable, sizeof(buttonrec));
    if (!button) {
        diaglog("Error building 2dinputdevice button table");
        return 0;
    }
    const char *text = skipspace(*rest);
    if (*text == ',')
        text++;
    RECT region;
    if (parserect(text, &region) != 4) {
        diaglog("Missing or bad region in 2D input device button <%s>", name);
        return 0;
    }
    button->left = region.left;
    button->top = region.top;
    button->right = region.right;
    button->bottom = region.bottom;
    *rest = skipnumbers(text);
    // A region named left answers to "+left" when pressed and "-left" when released.
    snprintf(button->pressname, sizeof button->pressname, "+%s", name);
    snprintf(button->releasename, sizeof button->releasename, "-%s", name);
    logbuttonadd(button->pressname);
    logbuttonadd(button->releasename);
    return 1;
}

// Returns 0 for a word that is none of the flags, which readoptions then tries as an option with
// values or as a region.
static int flagoption(inputdevice *device, const char *token)
{
    if (_stricmp(token, "normalizedata") == 0)
        device->normalizedata = 1;
    else if (_stricmp(token, "noclick") == 0)
        device->noclick = 1;
    else if (_stricmp(token, "checkoverlapping") == 0)
        device->checkoverlapping = 1;
    else if (_stricmp(token, "cursoron") == 0) {
        // cursorcount moves in step with Windows' own show counter, here and wherever this code
        // calls ShowCursor, so it holds the net change.
        cursorcount++;
        ShowCursor(TRUE);
    } else if (_stricmp(token, "cursoroff") == 0) {
        cursorcount--;
        ShowCursor(FALSE);
    } else
        return 0;
    return 1;
}

/* The options and regions after the device name, to the end of text. */
static int readoptions(inputdevice *device, const char *devicename, char *text)
{
    for (;;) {
        text += strspn(text, " \t\r\n");
        if (!*text)
            return 1;
        char *rest = NULL;
        char *token = nextdevicetoken(text, &rest);
        if (!token)
            return 0;
        // A word that matches no option is taken as a region's name, so a misspelt option is
        // reported as a region without a rectangle.
        const char *after = rest;
        if (flagoption(device, token))
            after = skipspace(after);
        else if (_stricmp(token, "datalogging") == 0) {
            if (!logoption(device, devicename, lm_movement, &after))
                return 0;
        } else if (_stricmp(token, "clicklogging") == 0) {
            if (!logoption(device, devicename, lm_click, &after))
                return 0;
        } else if (_stricmp(token, "relativeclicklogging") == 0) {
            if (!logoption(device, devicename, lm_relativeclick, &after))
                return 0;
        } else if (_stricmp(token, "clipcursor") == 0) {
            // The clip rectangle belongs to the job and not to the device, so a later device's
            // clipcursor replaces it.
            if (parserect(after, &job.cliprect) != 4) {
                diaglog("Missing or bad clip cursor region in 2D input device <%s>", devicename);
                return 0;
            }
            job.clipcursor = 1;
            after = skipnumbers(after);
        } else if (!regionoption(token, &after))
            return 0;
        text = (char *)after;
    }
}

/* tcpipreply's three keys, each at most TCPIPKEYLEN - 1 characters. */
static int tcpipkeys(char **text)
{
    // The order here is the order of the argument: x, y, then mark. text moves on after each key,
    // which leaves it at the options once all three are read.
    char *keys[] = {tcpipxkey, tcpipykey, tcpipmarkkey};
    for (int i = 0; i < 3; i++) {
        char *rest = NULL;
        char *token = nextdevicetoken(*text, &rest);
        if (!token || !*token)
            return 0;
        snprintf(keys[i], TCPIPKEYLEN, "%s", token);
        convertescapes(keys[i]);
        *text = rest;
    }
    return 1;
}

static int openwindowdevice(inputdevice *device, const char *name)
{
    // The regions are attached before the device is published below, because the window procedure
    // or the tcpip thread may use it from that moment.
    device->buttons = newbuttontable;
    newbuttontable = NULL;
    if (_stricmp(name, "tcpipreply") == 0) {
        tcpipreply2d = device;
        return 1;
    }
    if (_stricmp(name, "windowstouch") == 0) {
        // The window is registered first, so touch2d stays null when registration fails and
        // close2ddevices has nothing to undo.
        if (!registertouchwindow(displaywnd, TWF_FINETOUCH)) {
            msgbox(NULL, errorcaption, "Windows Touch setup failed");
            return 0;
        }
        touch2d = device;
        return 1;
    }
    mouse2d = device;
    // The mouse needs a visible cursor; close2ddevices takes this one step back.
    cursorcount++;
    ShowCursor(TRUE);
    return 1;
}

static int setup2d(char *text)
{
    char *rest = NULL;
    char *name = nextdevicetoken(text, &rest);
    if (!name)
        return 0;
    // The record enters inputdevices before anything is checked. After a failed set-up it stays
    // there, and close2ddevices frees a log it may already have.
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        msgbox(NULL, errorcaption, "Error building 2D input device thread table");
        return 0;
    }
    // Regions left from an earlier set-up would otherwise become this device's.
    freetbl(&newbuttontable);
    snprintf(device->name, sizeof device->name, "%s", name);
    bool tcpip = _stricmp(name, "tcpipreply") == 0;
    // The three keys stand between the device name and the options, so they must be taken before
    // readoptions sees the text.
    if (tcpip && !tcpipkeys(&rest))
        return 0;
    // These three names, in any case, are served without a thread of their own; another name is
    // looked up as a DirectInput device.
    bool window = tcpip || _stricmp(name, "windowstouch") == 0 || _stricmp(name, "mouse") == 0;
    if (!readoptions(device, device->name, rest)) {
        freetbl(&newbuttontable);
        return 0;
    }
    if (window)
        return openwindowdevice(device, name);
    int opened = open2ddevice(device, device->name);
    // Frees the regions when open2ddevice failed before taking them; after a success the list is
    // already empty.
    freetbl(&newbuttontable);
    return opened;
}

int setup2dinputdevice(const char *argument)
{
    // The parsing works through non-const pointers, so it gets a private copy. A null argument is
    // treated as an empty one.
    char *text = _strdup(argument ? argument : "");
    if (!text) {
        msgbox(NULL, errorcaption, "Error building 2D input device thread table");
        return 0;
    }
    int opened = setup2d(text);
    free(text);
    return opened;
}

/* ---- the display window's input ---- */

void touch2dinput(inputdevice *device, const TOUCHINPUT *points, UINT count)
{
    UINT handled = count;
    // The first TOUCHPOINTSMAX points are still handled, and the rest are dropped after the log
    // line.
    if (count > TOUCHPOINTSMAX) {
        diaglog("Touch input overflow, %u messages when %d is max", count, TOUCHPOINTSMAX);
        handled = TOUCHPOINTSMAX;
    }
    for (UINT i = 0; i < handled; i++) {
        const TOUCHINPUT &point = points[i];
        // Touch coordinates come in hundredths of a pixel, so 51250 becomes 512. Points that are
        // neither down nor up, such as moves, are passed over.
        if (point.dwFlags & TOUCHEVENTF_DOWN)
            hit2dregions(point.x / 100, point.y / 100, device, true);
        else if (point.dwFlags & TOUCHEVENTF_UP)
            hit2dregions(point.x / 100, point.y / 100, device, false);
    }
}

void mouse2dinput(UINT msg, int x, int y)
{
    // Read once into a local, so a close in between cannot turn the pointer null after the test.
    inputdevice *device = mouse2d;
    if (!device)
        return;
    switch (msg) {
    case WM_MOUSEMOVE:
        datalog2d(device, x, y);
        // With noclick, moving inside a region signals its press name on each move message,
        // without a button.
        if (device->noclick)
            hit2dregions(x, y, device, true);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        hit2dregions(x, y, device, true);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        hit2dregions(x, y, device, false);
        break;
    }
}

void close2ddevices(void)
{
    // The exchange hands out the old pointer once, so a repeated close does not unregister the
    // window or lower the cursor count again.
    if (touch2d.exchange(NULL) && displaywnd)
        UnregisterTouchWindow(displaywnd);
    if (mouse2d.exchange(NULL)) {
        cursorcount--;
        ShowCursor(FALSE);
    }
    tcpipreply2d = NULL;
    // The walk covers every input device, and those without a log pass through unharmed since free
    // accepts null. A thread that appends to one of these logs must have ended before this point.
    for (inputdevice *device = inputdevices; device; device = device->next) {
        free(device->datalog);
        device->datalog = NULL;
        device->logcapacity = 0;
        device->logcount = 0;
    }
}
