/*
 * display.h: display device set-up, as the shell sees it.
 */
#ifndef PRESENT_DISPLAY_H
#define PRESENT_DISPLAY_H

#include <windows.h>

/* Driver choice at start-up; 0 from choosevideodriver ends start-up. */
int choosevideodriver(void);
GUID *videodriverguid(void);            /* DirectDraw driver, or null */
GUID *choosesounddriver(int *chosen);   /* *chosen 0: no sound device */
GUID *choosecapturedriver(void);

/* Between full screen and windowed: 1 to windowed, 0 back. */
void resetdevice(int windowed);
/* Before a box: makes it visible over a full-screen display. */
void leavefullscreen(void);

/* Sets the display up for the opened job, runs it (runjob) and takes the
   display down again.  Minimal for now: runs the job on the windows as
   they are. */
void setupdisplay(void);

/* Ends a display that a chained job was to keep (PRESERVEVM) when that job
   does not start. */
void enddisplay(void);

#endif
