/*
 * endthread.cpp: waits for, or ends, a worker thread.  Called by the
 * thread's owner on the main thread; no state, no locks.
 */
#include "common/endthread.h"

int endthread(HANDLE *thread, DWORD waitms)
{
    if (!*thread)
        return 1;
    int ended = WaitForSingleObject(*thread, waitms) != WAIT_TIMEOUT
                || TerminateThread(*thread, 0);
    CloseHandle(*thread);
    *thread = NULL;
    return ended;
}
