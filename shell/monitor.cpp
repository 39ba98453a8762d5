/*
 * monitor.cpp: WinSock start-up and the remote monitor link.
 *
 * Main thread for start and close; sendmonitor is called from every thread
 * under the diagnostics lock.  No monitor connection is made yet: lines go
 * to the list and diagnostics.txt only.
 */
#include "shell/monitor.h"

#include <winsock2.h>

static int winsockup;

void startmonitor(void)
{
    WSADATA data;
    winsockup = WSAStartup(MAKEWORD(2, 2), &data) == 0;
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
