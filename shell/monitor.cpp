/*
 * monitor.cpp: WinSock start-up and the remote monitor link.
 *
 * Main thread for start and close; sendmonitor is called from every thread
 * under the diagnostics lock.  No monitor connection is made yet: lines go
 * to the list and diagnostics.txt only.  Once WinSock is up the update
 * check starts (when a server is set); its thread is never waited for.
 */
#include "shell/monitor.h"

#include <winsock2.h>
#include "shell/update.h"

static int winsockup;

void startmonitor(void)
{
    WSADATA data;
    winsockup = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    HANDLE check = winsockup ? startupdatecheck() : NULL;
    if (check)
        CloseHandle(check);
}

void closemonitor(void)
{
    if (winsockup)
        WSACleanup();
    winsockup = 0;
}

void sendmonitor(const char *text)
{
}
