/*
 * monitor.h: WinSock start-up and the link to a remote monitor, a program
 * on another computer that listens on a TCP port.  Vorn connects at
 * start-up as a client (the Monitor_Address setting: "a b c d port
 * disable"), sends every diagnostics line as ESC "<op>" line and a few
 * event messages (flash, end of flash, bell, the naming-task question), and
 * reads the monitor's answers to the naming-task question (ESC "<ntnaff>"
 * correct, ESC "<ntnneg>" wrong).  A link that fails, or that the monitor
 * closes, is closed for good.
 */
#ifndef SHELL_MONITOR_H
#define SHELL_MONITOR_H

#include <winsock2.h>
#include <windows.h>

#define MONITORESC "\33"
#define MONITORREADLEN 519      /* bytes taken from the monitor per read */
#define MONITORQUEUELEN 65536   /* bytes queued for a monitor that does not keep up */
#define MONITORSTACK 4096

/* The connection attempt has ended (monitorready), and monitorsocket is the
   connected socket or INVALID_SOCKET.  Written by the main thread at
   start-up, by the sender thread when a send fails and by the main thread
   when the monitor closes the link, under the monitor's lock. */
extern volatile LONG monitorready;
extern SOCKET monitorsocket;

/* WinSock up, the update check started, then the monitor connected when
   Monitor_Address names one.  Main thread, once. */
void startmonitor(void);
/* Closes the link and WinSock.  Main thread, at exit. */
void closemonitor(void);

/* Connects to the monitor that a Monitor_Address text names, with the
   Retry/Cancel box while the connection fails, and starts the thread that
   sends; problems are shown as boxes.  monitorready is set once an attempt has ended, connected or
   given up (not for a setting that names no usable monitor).  Main
   thread. */
void connectmonitor(const char *value);

/* 1 while the link is up. */
int monitorconnected(void);
/* "Using remote Monitor host:port" when the link is up; the Run dialog's
   start. */
void announcemonitor(void);

/* One diagnostics line as ESC "<op>" line, sent at once as far as the
   socket takes it and queued for the sender thread otherwise; a line that
   finds the queue full is counted as lost.  Called under the diagnostics lock;
   never waits for the monitor. */
void sendmonitor(const char *text);
/* Logs the count of lost lines once the queue takes lines again; the
   diagnostics code calls it after leaving its lock. */
void monitorreport(void);
/* Logs the count of the lines lost so far even while they are still being
   lost; at the end of a run and at exit. */
void flushmonitorlosses(void);

/* A whole event message (flash, bell), sent or queued as above;
   1 when it was, 0 without a link or when the queue has no room for it.  Any
   thread not holding the diagnostics lock. */
int sendmonitormessage(const char *bytes, int len);

/* The naming-task question: 1 when it went on the socket whole at once;
   0 without a link or when the monitor is behind (the question is then
   asked on this computer).  Main thread. */
int sendmonitorquestion(const char *bytes, int len);

/* An event message (flash, end of flash, bell) when the link is up; one
   that can be neither sent nor queued adds the failure line.  Main
   thread. */
void sendmonitorevent(const char *message, const char *failure);

/* The run loop's look at the socket in state 8: what the monitor sent is
   read when there is any.  Main thread. */
void pollmonitor(void);
/* One readiness of a socket: the monitor's answers go to the naming-task
   question in order; a message split over receives waits for its rest.
   A closed or broken link is closed here too.  Main thread. */
void readmonitor(SOCKET socket, int event, int error);
/* The answers in what the monitor sent (len bytes, terminated) go to
   answer in order (+1 correct, -1 wrong); readmonitor passes
   namingtasknegation.  Returns the bytes used: the rest, a last message
   whose code has no closing '>' yet, waits for the next receive. */
int monitoranswers(const char *data, int len, void (*answer)(int));

#endif
