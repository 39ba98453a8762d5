/*
 * datalog2d.cpp: writes the 2D devices' movement and click logs of an item
 * into job1.zil, one record per logging device, and keeps the last point
 * in the macros ".dataloggingx." and ".dataloggingy.".
 *
 * Main thread, between items: the device that appends a log (its thread,
 * the display window or the hit test) takes no entries outside state 6,
 * so the entries below the count are complete; the count is reset
 * interlocked.
 */
#include "input/datalog2d.h"
#include "input/devsetup.h"
#include "input/pointer2d.h"
#include "itemlang/macros.h"
#include "present/display.h"
#include "shell/job/jobblock.h"
#include "shell/job/output.h"

#include <stdio.h>

/* Entry x, y as written: a fraction of the display with normalizedata,
   else pixels. */
static void formatpoint(const inputdevice *device, int value, INT32 size, char *text, size_t len)
{
    if (device->normalizedata)
        snprintf(text, len, "%.6f", size ? (double)value / size : 0.0);
    else
        snprintf(text, len, "%d", value);
}

static void flushdevice(inputdevice *device)
{
    LONG count = device->logcount;
    char x[40] = "", y[40] = "";
    for (LONG i = 0; i < count; i++) {
        const datalogrec &entry = device->datalog[i];
        formatpoint(device, entry.x, displaymode.width, x, sizeof x);
        formatpoint(device, entry.y, displaymode.height, y, sizeof y);
        outputprintf("%s%.*f,%s,%s", i ? "," : "\n", job.outputprecision, entry.time, x, y);
    }
    char definition[80];
    snprintf(definition, sizeof definition, ".dataloggingx. %s", x);
    definemacro(definition, 1);
    snprintf(definition, sizeof definition, ".dataloggingy. %s", y);
    definemacro(definition, 1);
    InterlockedExchange(&device->logcount, 0);
}

void flushdatalog2d(void)
{
    for (inputdevice *device = inputdevices; device; device = device->next)
        if (device->datalog && device->logcount > 0)
            flushdevice(device);
}
