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
                || TerminateThread(*thread, THREADTERMINATED);
    CloseHandle(*thread);
    *thread = NULL;
    return ended;
}

/* Messages that other threads send to this thread's windows are handled
   while it waits: the thread waited for may be showing a box that one of
   them owns, and it waits for this thread's answer. */
int awaitthread(HANDLE *thread, DWORD waitms)
{
    if (!*thread)
        return 1;
    ULONGLONG until = GetTickCount64() + waitms;
    for (;;) {
        DWORD left = INFINITE;
        if (waitms != INFINITE) {
            ULONGLONG now = GetTickCount64();
            left = now >= until ? 0 : (DWORD)(until - now);
        }
        DWORD woke = MsgWaitForMultipleObjects(1, thread, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_TIMEOUT)
            return 0;
        if (woke != WAIT_OBJECT_0 + 1)
            break;      /* the thread ended, or the handle is no use to wait on */
        MSG msg;
        /* after this, the sent messages that woke the wait are handled */
        PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(*thread);
    *thread = NULL;
    return 1;
}
