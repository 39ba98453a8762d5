/*
 * voxwindow.h: the enhanced voice key's sliding window: the sum of the
 * sample magnitudes and the count of local extrema over the newest
 * samples.  One window per process, used by the voice-key thread during a
 * job and by the calibration dialog while it is open (never both at once:
 * the dialog runs only between jobs).  No lock.
 */
#ifndef INPUT_VOXWINDOW_H
#define INPUT_VOXWINDOW_H

#include <windows.h>

/* What callers read after each sample.  Once the ring has wrapped both
   cover the newest n - 1 samples. */
struct voxcounts {
    unsigned extrema;
    unsigned long long sum;     /* 64 bits: no window is too long for it */
};

/* n = 0 frees the window and returns the counts at once (the filter flag
   is not stored).  Another capacity frees the ring and allocates n pairs
   (failure: "Unable to allocate %d samples" box on owner, capacity 0,
   null; also for an n no allocation can hold) and empties the window;
   then the filter flag is stored. */
voxcounts *allocvoxwindow(HWND owner, unsigned long long n, int highfreqfilter);
void freevoxwindow(void);
/* Empties the window, keeping its capacity and filter flag. */
void resetvoxwindow(void);
/* Adds one sample; nothing without a window.  Samples are ordered as
   unsigned 32-bit numbers of their sign extension (0 < 32767 < -32768 <
   -1), equal neighbours are no extremum, and with the filter a run of
   extrema on consecutive samples counts once. */
void voxwindowsample(int x);
/* The window's capacity in samples, 0 without one. */
unsigned voxwindowcapacity(void);

#endif
