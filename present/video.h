/*
 * video.h: digital video and streaming audio through DirectShow.  A
 * video or streaming-audio medianode (media.h) holds a multimedia stream
 * and its filter graph: under Direct3D the Video Mixing Renderer 9 with
 * our allocator-presenter (allocator.h), under DirectDraw a multimedia
 * stream's sample surface; streaming audio plays through the default
 * audio renderer.  The run loop serves playing videos once per pass;
 * the sound thread starts and stops streaming audio.
 *
 * Threads: the main thread opens, seeks, resets, serves and releases;
 * the sound thread calls startstreamingaudio and stopstreamingaudio; the
 * renderer's thread publishes pictures (allocator.cpp).  Node flag words
 * change by interlocked operations only.  servicedigitalvideo takes
 * queuelock to walk the queue and to present, never while it waits for
 * the renderer.
 */
#ifndef PRESENT_VIDEO_H
#define PRESENT_VIDEO_H

#include <windows.h>

struct medianode;

/* Time per frame while the file does not tell, and streaming audio's
   "frame" (1 ms), in 100 ns units. */
#define DEFAULTTIMEPERFRAME 333333.333333
#define AUDIOTIMEPERFRAME 10000.0

/* Builds the node's DirectShow objects and seeks its range; 1, or 0 after
   a job error with the node's objects released. */
int opendigitalvideo(medianode *node);

/* One pass of the video service (the run loop, in place of the band copy
   while video is in use). */
void servicedigitalvideo(void);

/* The job step's wait of ms while a video is in use: cut short as soon
   as the service has a Direct3D picture to take or to present, so that
   pictures go out right after their retrace; a plain Sleep otherwise. */
void videowait(DWORD ms);

/* Sets the node's start and stop positions; 1, or 0 after the error. */
int seekdigitalvideo(medianode *node);

/* Prepares a kept node to play again in a later item; 1, or 0. */
int resetdigitalvideo(medianode *node);

/* The node's time per frame (100 ns) and duration (100 ns); 0 after a
   diagnostics line when the duration is unknown. */
int getvideotiming(double *timeperframe, double *duration, medianode *node);

/* The item compiler's play time of a video frame in ms, the refresh
   period included; expiration is a DVFRAMEDURATION frame or -1.  -1.0
   when the timing is unknown. */
double dvplaytime(medianode *node, int expiration);

/* dvplaytime's arithmetic: from, to and expiration frames (-1 none) at
   timeperframe over a file of duration (both 100 ns), plus period ms;
   name is the file's, for the diagnostics lines. */
double playtimems(int from, int to, int expiration, double timeperframe, double duration,
                  double period, const char *name);

/* Seek positions in seconds of from (-1 the start) and to frames. */
double framepositions(int frame, double timeperframe);

/* The number of the picture whose sample starts at start (100 ns units),
   the nearest whole frame of timeperframe; -1 for a negative time. */
LONG picturenumberat(double start, double timeperframe);

/* EqualRect after an unset (-1) left of rect becomes x and an unset top
   becomes y. */
bool samerect(const RECT *rect, const RECT *other, int x, int y);

/* Releases the node's DirectShow objects and its frame record; the
   frames that still list the record let go of it first. */
void releasevideo(medianode *node);

/* Streaming audio from the sound thread: start (1, or 0 after a posted
   error) and stop. */
int startstreamingaudio(medianode *node);
void stopstreamingaudio(medianode *node);

/* The end of a run: closes and clears the allocator-presenter's events
   (allocator.cpp). */
void closevideoevents(void);

/* "Played %d frames of %d in %s" for each video that stopped since it
   was last reported. */
void reportplayedframes(void);

#endif
