/*
 * drvlnx32.cpp: a stand-in for DriverLINX, "DRVLNX32.DLL".  A service
 * request is read at the offsets Vorn fills (the rest must be zero, else
 * the request fails with code 98); reads of channel 0 and 1 return the raw
 * lines A and B of the shared state, writes are logged; a failure puts its
 * code at offset 22.  The LDD calls are never expected: they only log.
 * Any thread.
 */
#include "tools/diostand/standin.h"

#include <stdio.h>
#include <string.h>

// Plays the driver's entry points against the shared state that standinstate returns. The main
// path is DriverLINX: it decodes the caller's request block byte by byte, has wellformed judge it,
// fills in the data for a read, logs the outcome and returns the result code. OpenDriverLINX also
// obeys injected errors and counts its successes to make handles. The remaining functions log when
// there is a state and return fixed results.
#define REQUESTSIZE 184
#define MALFORMED 98
#define NOSTATE 99

// Low byte first: bytes 0x34, 0x12 give 0x1234. Reading single bytes also avoids unaligned access,
// as fields start at offsets such as 10 and 14.
static unsigned get16(const unsigned char *request, int offset)
{
    return (unsigned)request[offset] | (unsigned)request[offset + 1] << 8;
}

static unsigned long get32(const unsigned char *request, int offset)
{
    return (unsigned long)get16(request, offset) | (unsigned long)get16(request, offset + 2) << 16;
}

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

/* The fixed fields of each operation: 14, 18 and 160. */
static int wellformed(const unsigned char *request)
{
    if (get32(request, 0) != REQUESTSIZE)
        return 0;
    unsigned long operation = get32(request, 10);
    unsigned long f14 = get32(request, 14), f18 = get32(request, 18);
    unsigned f160 = get16(request, 160), channel = get16(request, 172);
    // Operation 0 must name channel 0 and carry no data; 3, the read, and 4 share one pattern and
    // take channels 0 to 2.
    if (operation == 0) {
        if (f14 != 0 || f18 != 4 || f160 != 0 || channel != 0 || get32(request, 30) != 0)
            return 0;
    } else if (operation == 3 || operation == 4) {
        if (f14 != 1 || f18 != 0 || f160 != 1 || channel > 2)
            return 0;
    } else {
        return 0;
    }
    // Byte ranges that may be nonzero. Those at 4, 8 and 22 are accepted with any value; a byte
    // outside the table, such as 26, must be zero.
    static const struct { int offset, size; } used[] = {
        {0, 4}, {4, 4}, {8, 2}, {10, 4}, {14, 4}, {18, 4}, {22, 2}, {30, 4}, {160, 2}, {172, 2}};
    for (int i = 0; i < REQUESTSIZE; i++) {
        int set = 0;
        for (size_t u = 0; u < sizeof used / sizeof used[0]; u++)
            if (i >= used[u].offset && i < used[u].offset + used[u].size)
                set = 1;
        if (!set && request[i])
            return 0;
    }
    return 1;
}

extern "C" {

HANDLE __stdcall OpenDriverLINX(HWND window, const char *driver)
{
    diostate *s = standinstate();
    if (!s)
        return NULL;
    // The name is recorded before the failure check, so a refused open still shows it. A null
    // driver is stored as an empty name, and a long one is cut to fit.
    snprintf(s->drivername, sizeof s->drivername, "%s", driver ? driver : "");
    LONG fail = diofailure(s, sc_OpenDriverLINX);
    // The first successful open returns 0x4D01, the next 0x4D02. A failed one returns null and
    // leaves the count alone.
    LONG handle = fail ? 0 : 0x4D00 + InterlockedIncrement(&s->opened);
    diolog(s, sc_OpenDriverLINX, (LONG)(ULONG_PTR)window, handle);
    return (HANDLE)(ULONG_PTR)handle;
}

unsigned __stdcall DriverLINX(void *servicerequest)
{
    unsigned char *request = (unsigned char *)servicerequest;
    diostate *s = standinstate();
    unsigned result = NOSTATE;
    LONG operation = (LONG)get32(request, 10), channel = (LONG)get16(request, 172);
    LONG data = (LONG)get32(request, 30);
    if (s) {
        // The failure is drawn before the request is checked, so a malformed request uses up one
        // injected failure yet still reports 98.
        LONG fail = diofailure(s, sc_DriverLINX);
        if (!wellformed(request))
            result = MALFORMED;
        else if (fail)
            result = (unsigned)fail;
        else
            result = 0;
        // Only a successful read changes the data field. Channel 2 has no line in the state and
        // reads 0xFF; a raw value of 0x1FE on the others comes back as 0xFE.
        if (result == 0 && operation == 3) {
            LONG raw = channel == 0 ? s->porta : channel == 1 ? s->portb : 0xFF;
            data = raw & 0xFF;
            put32(request, 30, (unsigned long)data);
        }
        diolog(s, sc_DriverLINX, operation, channel, data, (LONG)get16(request, 8),
               (LONG)get32(request, 4), (LONG)result);
    }
    // On success offset 22 keeps whatever the caller left there, so the return value is what tells
    // success. Without a state, 99 is stored and returned.
    if (result)
        put16(request, 22, result);
    return result;
}

unsigned __stdcall ReturnMessageString(HWND window, unsigned code, char *buffer,
                                       unsigned size)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_ReturnMessageString, (LONG)(ULONG_PTR)window, (LONG)code, (LONG)size);
    // A size of 0 leaves the buffer untouched; otherwise the text is cut to fit and terminated.
    if (size)
        snprintf(buffer, size, "Stand-in DriverLINX error %u", code);
    return 0;
}

void __stdcall CloseDriverLINX(HANDLE driver)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_CloseDriverLINX, (LONG)(ULONG_PTR)driver);
}

void *__stdcall GetLDD(HWND window, unsigned short device)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_GetLDD, (LONG)(ULONG_PTR)window, device);
    return NULL;
}

void *__stdcall LockLDD(void *ldd)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_LockLDD);
    return NULL;
}

// Reports 1 whether or not there is a state, and does not look at the pointer; FreeLDD does the
// same.
int __stdcall UnlockLDD(void *ldd)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_UnlockLDD);
    return 1;
}

int __stdcall FreeLDD(void *ldd)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_FreeLDD);
    return 1;
}

}
