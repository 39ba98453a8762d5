/*
 * tcpip.h: the "tcpip" input device.  Vorn connects as a TCP client to a
 * server the experiment provides; SEND texts go to it at the retrace of
 * their frame (the timer's action code 8 hands them over), and every line
 * the server sends back becomes the macro .tcpipreply., a "tcpip reply:"
 * diagnostics line and, with a "tcpipreply" 2D device, a position that is
 * hit-tested against the 2D regions.  One worker thread, woken by the
 * dispatcher at an interval that it adapts to the traffic.  The server is
 * another program: what it sends is bounded, parsed defensively and never
 * stalls the run: one wake reads and handles a bounded amount, an item
 * writes at most TCPIPITEMLINES lines, reply lines (to the diagnostics
 * and job1.zil) and notes of lines cut at TCPIPLINEMAX together (the rest
 * are counted, and lines say how many), NUL bytes are dropped, and the
 * text a reply puts into .tcpipreply. is filtered as typed text is.
 */
#ifndef INPUT_TCPIP_H
#define INPUT_TCPIP_H

#include <winsock2.h>
#include <windows.h>

#define TCPIPDEFAULTHOST "127.0.0.1"
#define TCPIPDEFAULTPORT "4242"
#define TCPIPPASSMAX 65536      /* bytes read in one wake */
#define TCPIPLINEMAX 8192       /* longest reply line; the rest is dropped */
#define TCPIPMACROLEN 506       /* characters of a line in .tcpipreply. */
#define TCPIPINTERVALSTART 128  /* ms between wakes at first */
#define TCPIPINTERVALFAST 2     /* ms after traffic, before the pass doubles it */
#define TCPIPINTERVALMAX 512    /* ms between wakes on a quiet line */
#define TCPIPWAKELINES 1024     /* reply lines handled in one wake; the rest wait */
#define TCPIPITEMLINES 10      /* reply lines written per item; the rest are counted */

/* The tcpip thread's auto-reset wake event, null when no tcpip device. */
extern HANDLE tcpipevent;
/* The SEND text the thread sends next (heap); the timer thread puts it
   there and the tcpip thread takes it, both by interlocked exchange. */
extern char *volatile tcpipsendtext;

/* Opens the device for INPUTDEVICE's argument text ("", "host",
   "host:port" or ":port"): its poll event, its device record and its
   thread.  1, or 0 after a box.  Main thread, at job open. */
int setuptcpip(const char *argument);
/* Stops the thread: clears its run flag, wakes it and waits for it to
   end, however long that takes (every wait and call of the thread is
   bounded, so it never has to be terminated); nothing when it has no
   thread.  The event stays, for the timer thread may still set it.  Main
   thread, from the job's release (before the macros and the response
   store go) and from closeinputdevices. */
void stoptcpipthread(void);
/* Stops the thread and lets go of the event and what waits to be sent.
   Main thread, from closeinputdevices, after the timer stopped. */
void stoptcpip(void);

/* A new item begins: the reply lines from now on count against its own
   written lines.  Main thread, at the next-item step. */
void tcpipnextitem(void);

/* Resolves the server's name; getaddrinfo, or a test's stand-in.  Set
   once before any device opens. */
struct addrinfo;
extern int(WSAAPI *tcpipresolve)(const char *host, const char *port,
                                  const struct addrinfo *hints, struct addrinfo **list);

/* Hands a SEND text (heap, now owned by the device) to the thread and
   wakes it; a text that was still waiting is replaced and freed.  Timer
   thread. */
void tcpiphandover(char *text);

/* Cuts an argument in place into host and port: an empty argument gives
   the default host and port, a missing ":" the default port. */
void tcpipaddress(char *argument, const char **host, const char **port);

/* Bytes received and not yet handled as lines.  data holds capacity bytes
   and a terminator. */
struct tcpiplines {
    char *data;
    int len;
    int capacity;
    int skipping;       /* the rest of a too-long line is being dropped */
};

/* 1, or 0 when the buffer cannot be had. */
int tcpiplinesopen(tcpiplines *lines);
void tcpiplinesclose(tcpiplines *lines);
/* Hands at most maxlines whole lines in order to handle (terminated; a
   carriage return ends it early, NUL bytes are dropped) and keeps the
   rest: further whole lines and the unterminated tail, which waits for
   its line feed.  With flush (the connection ended) and every whole line
   handled, the tail is a line too.  A line longer than TCPIPLINEMAX is
   handled at that length with cut set, and the rest of it dropped; the
   handler reports it.  Returns the count of lines handled. */
int tcpipcutlines(tcpiplines *lines, int flush, int maxlines,
                  void (*handle)(char *line, int cut, void *context), void *context);

/* The text a reply line gives .tcpipreply.: the line without the
   characters typed text entry refuses (proseinsertable), at most
   TCPIPMACROLEN of them; text holds TCPIPMACROLEN + 1 bytes. */
void tcpipmacrotext(const char *line, char *text);

/* The number after key in line (blanks, '=' and '"' skipped), as pixels:
   a value below 1.0 is a fraction of extent.  0 when the key or the number
   is missing, the number is not finite or its pixels do not fit an int. */
int tcpipcoordinate(const char *line, const char *key, int extent, int *value);

/* The wake interval after a pass: a few ms after traffic, otherwise
   doubling up to TCPIPINTERVALMAX. */
int tcpipinterval(int interval, int traffic);

/* Sends len bytes from data + *sent on, advancing *sent; 1 when all are
   out, 0 when a send fails (a debugger line says so) or, on a
   non-blocking socket, when the rest must wait for room. */
int tcpipsend(SOCKET socket, const char *data, int len, int flags, int *sent);

#endif
