/*
 * endthread.cpp: waits for, or ends, a worker thread.  Called by the
 * thread's owner on the main thread; no state, no locks.
 */
#include "common/endthread.h"

int awaitthread(HANDLE *thread, DWORD waitms)
{
    if (!*thread)
        return 1;
    if (WaitForSingleObject(*thread, waitms) == WAIT_TIMEOUT)
        return 0;
    CloseHandle(*thread);
    *thread = NULL;
    return 1;
}

int endthread(HANDLE *thread, DWORD waitms)
{
    if (awaitthread(thread, waitms))
        return 1;
    int ended = TerminateThread(*thread, 0) != 0;
    CloseHandle(*thread);
    *thread = NULL;
    return ended;
}
