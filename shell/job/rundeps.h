/*
 * rundeps.h: what the run loop and the job step call in the presentation
 * engine and the input devices, in MINIMAL versions
 * for now (rundeps.cpp).  Each comes with its own part later, which then
 * takes its declaration from here into its own header: the frame lists and
 * the display queue walk.
 * Sound playback's own calls (soundsbusy, soundthreadhandle) are in
 * present/sound.h; the display mode and the drivers' names in
 * present/display.h; the per-retrace tick, the latest present's time and
 * the shift flag in present/scheduler.h: all three are included here for
 * the run loop, the job step and the Run dialog.
 *
 * Main thread, unless said; no locks of their own.
 */
#ifndef SHELL_JOB_RUNDEPS_H
#define SHELL_JOB_RUNDEPS_H

#include <winsock2.h>
#include <windows.h>
#include "present/displayrecords.h"
#include "present/display.h"
#include "present/scheduler.h"
#include "present/sound.h"

struct medianode;

/* Calls fn with the flag word of each element of the display queue, in
   order.  The caller holds queuelock. */
void foreachqueuedframe(void (*fn)(volatile LONG *flags));

/* Digital video's service and streaming audio's start and stop. */
#include "present/video.h"

#include "input/signals.h"
#include "input/rtscore.h"

#endif
