/*
 * capture.h: sound capture and recorded vocal responses.
 *
 * One capture per process: a DirectSoundCapture object on the capture
 * driver the calibration program chose and one looping capture buffer
 * (PCM mono, 22050 samples/s, 16 bits), made for a recordvocal or
 * zeriduzade device at job open or by the voice-key calibration dialog.
 * At each clock on the capture thread marks the item's start in the
 * capture buffer; the voice-key thread (input/voicekey.h) takes what is
 * captured after the mark, analyses it and appends it to the record
 * buffer; at the start of the next item writerecordvocal writes the
 * recording as a WAV file with a cue point labelled "RT" at the item's RT.
 */
#ifndef INPUT_CAPTURE_H
#define INPUT_CAPTURE_H

#include <windows.h>
#include <stddef.h>

struct IDirectSoundCaptureBuffer;

#define CAPTURERATE 22050               /* samples per second */
#define CAPTUREBYTESPERSAMPLE 2
#define RECORDVOCALEXTRA 109            /* bytes of a WAV file beyond its samples */
#define CAPTUREMINMS 2000               /* the capture ring's least length */

/* Wakes the capture thread at clock on (set by the 1 ms timer while a
   recordvocal or zeriduzade device exists); null without capture. */
extern HANDLE captureevent;

/* The looping capture buffer and its size in bytes (even); null and 0
   without capture.  Main thread sets them; the capture thread, the
   voice-key thread and the calibration dialog read them. */
extern IDirectSoundCaptureBuffer *capturebuffer;
extern DWORD capturebuffersize;

/* Makes the capture objects that do not exist yet, the record buffer when
   a recordvocal device needs one, and starts the capture thread; 1, or 0
   after a "Failure" box.  Main thread. */
int setupcapture(void);

/* Stops the voice-key thread, then stops and releases everything of
   capture and frees the voice key's window; from releasejob and the
   calibration dialog. */
void closecapture(void);

/* Before a second recordvocal or zeriduzade device is set up: frees the
   record buffer, and releases the capture buffer (then waits 100 ms for
   the driver) so that setupcapture makes both for the new times. */
void releasecapturebufferforsetup(void);

/* After a change of the time limit: a record buffer that exists is made
   again for the new sum (setupcapture); 1, or 0 after a box. */
int resetrecordvocal(void);

/* Waits until the current item's recording is complete, then writes it;
   1 when there was nothing to write or it was written, 0 after a job
   error.  Main thread, before the item's result line. */
int writerecordvocal(void);

/* The recording of an item whose results are not written (item number
   0, binary output) is dropped: no later item writes it as its own. */
void droprecordvocal(void);

/* ---- sizes and the file, exposed for the tests ---- */

/* Record buffer: the whole of recordtime + capturepoll + timelimit ms,
   rounded up to a whole sample (0 for a sum of 0 or less).  Capture
   buffer: 3 x max(recordtime, capturepoll) ms, at least CAPTUREMINMS, in
   bytes, even.  64-bit arithmetic. */
unsigned long long recordbufferbytes(int recordtime, int capturepoll, int timelimit);
unsigned long long capturebufferbytes(int recordtime, int capturepoll);

/* (Re)allocates the record buffer for the job's times when recordvocalon
   is set and none exists; 1, or 0 after the "malloc of record vocal
   buffer failed, bytes %llu" box.  Main thread. */
int allocrecordbuffer(void);

/* The WAV file's name: the item file name cut at the last '.' of its
   file-name part, the subject ID, the item number, ".WAV"; "pathtoolong"
   in place of the cut name when the whole does not fit NAMELEN bytes.
   out holds NAMELEN; 0 when even that does not fit (nothing is cut
   short), -1 for a subject ID that is not a safe file-name part. */
int recordvocalname(char *out, const char *itemfile, const char *subjectid, int itemnumber);

/* The cue position: |trunc(rt)| ms in samples at rate, truncated. */
DWORD cueposition(double rt, DWORD rate);

/* Writes the WAV file of n sample bytes with its cue (format PCM mono
   16-bit at rate); 1, or 0 after a job error (the file is closed). */
int writerecordvocalfile(HANDLE file, const BYTE *samples, DWORD n, DWORD rate, DWORD cue);

/* ---- between the capture and the voice-key thread ---- */

/* The capture thread's work at a clock on with the capture position pos:
   the item's end time, the start mark and the pending recording. */
void markcapture(DWORD pos);

/* The latest start mark: its number (it changes at each clock on) and
   where in the capture buffer the data not yet taken begin. */
LONG capturemarkof(DWORD *start);
/* The data up to readpos are taken; 0 (nothing changed) when a newer mark
   came meanwhile. */
int advancecapture(LONG mark, DWORD readpos);

/* A new item's recording begins (one never written is dropped). */
void restartrecording(void);
/* Appends to the recording, never past the record buffer nor past the
   item's captureendtime; 1 when the recording reached its end. */
int appendrecording(const void *data, DWORD bytes);
/* The recording of the item with this mark is complete. */
void finishrecording(LONG mark);
/* Bytes of the current recording. */
size_t recordedbytes(void);

#endif
