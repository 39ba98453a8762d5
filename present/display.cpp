/*
 * display.cpp: choice of the video, sound and capture drivers and the
 * switch between full screen and windowed.
 *
 * Main thread only.  For now every choice is the system's default device
 * and there is no full-screen device to leave, so the resets do nothing.
 *
 * setupdisplay and enddisplay are MINIMAL for now: no display device is
 * made, so a run goes straight to the run loop and a kept display has
 * nothing to release; the full-screen display comes with its own issue.
 */
#include "present/display.h"
#include "shell/job/jobblock.h"
#include "shell/job/rundeps.h"
#include "shell/job/runjob.h"
#include "shell/wndproc.h"
#include "shell/vorn.h"
#include "itemlang/paramdeps.h"

int choosevideodriver(void)
{
    return 1;
}

GUID *videodriverguid(void)
{
    return NULL;
}

GUID *choosesounddriver(int *chosen)
{
    *chosen = 1;
    return NULL;
}

GUID *choosecapturedriver(void)
{
    return NULL;
}

void resetdevice(int windowed)
{
}

void leavefullscreen(void)
{
}

void setupdisplay(void)
{
    displaymode = job.requestedmode;
    runjob();
}

void enddisplay(void)
{
    if (!preservevm)
        return;
    preservevm = 0;
    focuscontrolwnd();
    InvalidateRect(controlwnd, NULL, TRUE);
    UpdateWindow(controlwnd);
}
