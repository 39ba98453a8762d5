/*
 * capture.h: sound capture and recorded vocal responses, as the job sees
 * them.
 */
#ifndef INPUT_CAPTURE_H
#define INPUT_CAPTURE_H

#include <windows.h>

/* Wakes the capture thread at clock on (set by the 1 ms timer while a
   recordvocal or zeriduzade device exists); null without capture. */
extern HANDLE captureevent;

/* Stops and releases everything of capture; from releasejob. */
void closecapture(void);

/* Writes the current item's recording; 1 when there was nothing to write
   or it was written, 0 after a reported failure. */
int writerecordvocal(void);

#endif
