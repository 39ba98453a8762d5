/*
 * tcpip.cpp: the tcpip input device, MINIMAL for now: no tcpip thread is
 * started, so its event stays null and no SEND text is taken.  The device
 * and its protocol come with the tcpip issue.
 *
 * See tcpip.h for the threads and the exchange.
 */
#include "input/tcpip.h"

HANDLE tcpipevent;
char *volatile tcpipsendtext;
