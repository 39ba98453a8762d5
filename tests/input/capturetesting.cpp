/*
 * capturetesting.cpp: the job the capture and voice key tests run in (see
 * capturetesting.h).  Test thread only.
 */
#include "tests/input/capturetesting.h"
#include "tests/support/jobtesting.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"

#include <stdlib.h>
#include <string.h>

// Kept in static storage because the job holds the node's address and the node holds the address
// of the press name until closevoxjob.
static buttonrec voxbutton;
static signalnode voxlist;

// Gives the very address the voice-key list holds, so it matches by pointer as well as by text.
const char *voxpress(void)
{
    return voxbutton.pressname;
}

bool openvoxjob(void)
{
    if (!openresponsejob(32, 2))
        return false;
    InitializeCriticalSection(&job.captureendlock);
    responses = (responserec *)calloc(32, sizeof(responserec));
    responsecount = 0;
    strcpy(voxbutton.pressname, "+ZeriduzADE");
    strcpy(voxbutton.releasename, "-ZeriduzADE");
    voxlist.button = voxbutton.pressname;
    job.voicekeybuttons = &voxlist;
    job.zeriduzadeon = 1;
    return responses != NULL;
}

void closevoxjob(void)
{
    // The capture is closed while its lock, the button list and the response store still exist;
    // these go afterwards.
    closecapture();
    job.voicekeybuttons = NULL;
    free(responses);
    responses = NULL;
    responsecount = 0;
    freedispatchtables();
    DeleteCriticalSection(&job.captureendlock);
    closeresponsejob();
}
