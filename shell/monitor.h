/*
 * monitor.h: WinSock start-up and the link to a remote monitor, a program
 * on another computer that listens on a TCP port.  Vorn connects at
 * start-up as a client (the Monitor_Address setting: "a b c d port
 * disable"), sends every diagnostics line as ESC "<op>" line and a few
 * event messages (flash, end of flash, bell, the naming-task question), and
 * reads the monitor's answers to the naming-task question (ESC "<ntnaff>"
 * correct, ESC "<ntnneg>" wrong).  A link that fails is closed for good.
 */
#ifndef SHELL_MONITOR_H
#define SHELL_MONITOR_H

#include <winsock2.h>
#include <windows.h>

#define MONITORESC "\33"
#define MONITORREADLEN 519      /* bytes taken from the monitor per read */
#define MONITORSENDWAITMS 1000  /* a send that takes longer fails the link */

/* The connection attempt has ended (monitorready), and monitorsocket is the
   connected socket or INVALID_SOCKET.  Written by the main thread at
   start-up and by whichever sender closes a failed link, under the
   monitor's lock. */
extern volatile LONG monitorready;
extern SOCKET monitorsocket;

/* WinSock up, the update check started, then the monitor connected when
   Monitor_Address names one.  Main thread, once. */
void startmonitor(void);
/* Closes the link and WinSock.  Main thread, at exit. */
void closemonitor(void);

/* Connects to the monitor that a Monitor_Address text names, with the
   Retry/Cancel box while the connection fails; problems are shown as
   boxes.  monitorready is set once an attempt has ended, connected or
   given up (not for a setting that names no usable monitor).  Main
   thread. */
void connectmonitor(const char *value);

/* 1 while the link is up. */
int monitorconnected(void);
/* "Using remote Monitor host:port" when the link is up; the Run dialog's
   start. */
void announcemonitor(void);

/* One diagnostics line as ESC "<op>" line.  Called under the diagnostics
   lock: a failure closes the link and keeps its report for
   monitorreport. */
void sendmonitor(const char *text);
/* Logs the kept report of a failed link once; the diagnostics code calls
   it after leaving its lock. */
void monitorreport(void);

/* Sends a whole message (flash, bell, the question); 1 when it went out,
   0 without a link or when the send failed (the link is then closed and
   the failure logged).  Any thread not holding the diagnostics lock. */
int sendmonitormessage(const char *bytes, int len);

/* An event message (flash, end of flash, bell) when the link is up; a
   failed send adds the failure line.  Main thread. */
void sendmonitorevent(const char *message, const char *failure);

/* The run loop's look at the socket in state 8: what the monitor sent is
   read when there is any.  Main thread. */
void pollmonitor(void);
/* One readiness of a socket: the monitor's answers go to the naming-task
   question in order.  Main thread. */
void readmonitor(SOCKET socket, int event, int error);
/* The answers in what the monitor sent (len bytes, terminated) go to
   answer in order (+1 correct, -1 wrong); readmonitor passes
   namingtasknegation. */
void monitoranswers(const char *data, int len, void (*answer)(int));

#endif
