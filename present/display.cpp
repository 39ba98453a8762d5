/*
 * display.cpp: choice of the video, sound and capture drivers and the
 * switch between full screen and windowed.
 *
 * Main thread only.  For now every choice is the system's default device
 * and there is no full-screen device to leave, so the resets do nothing.
 */
#include "present/display.h"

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
