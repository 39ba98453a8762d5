/*
 * capture.cpp: sound capture, MINIMAL for now: no capture device is ever
 * opened, so there is nothing to close or write.  The capture thread, the
 * voice key and the WAV files come with the capture issue.
 *
 * captureevent: stays null until capture exists; no locks.
 */
#include "input/capture.h"

HANDLE captureevent;

void closecapture(void)
{
}

int writerecordvocal(void)
{
    return 1;
}
