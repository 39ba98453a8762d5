/*
 * tcpip.h: the tcpip input device, as the 1 ms timer sees it.
 */
#ifndef INPUT_TCPIP_H
#define INPUT_TCPIP_H

#include <windows.h>

/* The tcpip thread's auto-reset wake event, null when no tcpip device. */
extern HANDLE tcpipevent;
/* The SEND text the thread sends next; exchanged by interlocked pointer
   exchange between the timer thread and the tcpip thread. */
extern char *volatile tcpipsendtext;

#endif
