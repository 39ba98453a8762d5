/*
 * monitor.cpp: WinSock start-up and the remote monitor link.
 *
 * Start, connect and close run on the main thread; so do pollmonitor and
 * readmonitor.  Senders are every thread: diaglog's sendmonitor (under the
 * diagnostics lock), and the main thread's flash, bell and naming-task
 * question.  monitorlock, a leaf, serialises every send with the close of
 * a failed link and the receive, so a message goes out whole and a failed
 * link is closed once; the socket is read once under it.  A send carries a
 * time-out (MONITORSENDWAITMS): a monitor that stops reading costs a
 * sender at most that long, once, and then the link is gone.  The report
 * of a failure is logged after monitorlock is left (and, for diaglog's
 * lines, after the diagnostics lock), since the report is itself a
 * diagnostics line.  The update check's thread is started here and never
 * waited for.
 */
#include "shell/monitor.h"

#include <ws2tcpip.h>
#include <stdio.h>
#include <string.h>

#include "common/errtext.h"
#include "common/hostcache.h"
#include "common/msgbox.h"
#include "input/rtscore.h"
#include "shell/diag.h"
#include "shell/registry.h"
#include "shell/update.h"
#include "shell/vorn.h"

volatile LONG monitorready;
SOCKET monitorsocket = INVALID_SOCKET;

static int winsockup;
static unsigned long monitoraddress;    /* network byte order */
static int monitorport;
static SRWLOCK monitorlock = SRWLOCK_INIT;

/* The failure of the latest send, kept for monitorreport. */
static volatile LONG failurepending;
static int failureerror, closeerror;

#define OPCODE MONITORESC "<op>"
#define OPCODELEN 5
#define LOWESTPORT 1024

/* ---- start-up ---- */

static void closeboxed(SOCKET s)
{
    if (closesocket(s) != 0)
        msgbox(boxowner, errorcaption, "Close socket failed %s", winsockerror(WSAGetLastError()));
}

/* A TCP socket without Nagle's delay and with the send time-out; or
   INVALID_SOCKET after its box. */
static SOCKET newmonitorsocket(void)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        msgbox(boxowner, errorcaption, "Cannot create listen socket %s",
               winsockerror(WSAGetLastError()));
        return INVALID_SOCKET;
    }
    BOOL nodelay = TRUE;
    DWORD wait = MONITORSENDWAITMS;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&nodelay, sizeof nodelay) != 0
        || setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, (const char *)&wait, sizeof wait) != 0) {
        msgbox(boxowner, errorcaption, "setsockopt failed %s", winsockerror(WSAGetLastError()));
        closeboxed(s);
        return INVALID_SOCKET;
    }
    return s;
}

/* The address and port of a Monitor_Address text; 0 when there is no
   monitor (disabled, or after the box of a bad value). */
static int monitorsetting(const char *value, const char *key)
{
    int n[6];
    if (sscanf(value, "%d %d %d %d %d %d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) < 6) {
        msgbox(boxowner, failurecaption, "Invalid value <%s> for Registry Key <%s>", value, key);
        return 0;
    }
    if (n[5] != 0)
        return 0;
    char dotted[64];
    snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    unsigned long address = inet_addr(dotted);
    if (address == INADDR_NONE) {
        msgbox(boxowner, failurecaption, "Invalid Internet address <%s>", dotted);
        return 0;
    }
    if (n[4] < LOWESTPORT || n[4] > 65535) {
        msgbox(boxowner, failurecaption, "Invalid port %d, < %d is reserved, > 65535 is invalid",
               n[4], LOWESTPORT);
        return 0;
    }
    monitoraddress = address;
    monitorport = n[4];
    return 1;
}

/* 1 when the user asks for another attempt. */
static int askretry(int error)
{
    char text[MSGBOXLEN];
    boundedformat(text, sizeof text, "Connect to %s:%d failed %s", hostname(monitoraddress),
                  monitorport, winsockerror(error));
    return msgboxtask(failurecaption, MB_RETRYCANCEL, text) == IDRETRY;
}

void connectmonitor(const char *value)
{
    char key[REGPATHLEN];
    ristelkeyname(rk_monitoraddress, key, sizeof key);
    if (!monitorsetting(value, key))
        return;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = monitoraddress;
    to.sin_port = htons((u_short)monitorport);
    for (;;) {
        /* A socket whose connect failed is not reused: each attempt gets
           a new one. */
        SOCKET s = newmonitorsocket();
        if (s == INVALID_SOCKET)
            break;
        if (connect(s, (const struct sockaddr *)&to, sizeof to) == 0) {
            AcquireSRWLockExclusive(&monitorlock);
            monitorsocket = s;
            ReleaseSRWLockExclusive(&monitorlock);
            break;
        }
        int error = WSAGetLastError();
        closeboxed(s);
        if (!askretry(error))
            break;
    }
    InterlockedExchange(&monitorready, 1);
}

void startmonitor(void)
{
    WSADATA data;
    int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        msgbox(boxowner, failurecaption, "Unable to start winsock %s", winsockerror(rc));
        return;
    }
    winsockup = 1;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        msgbox(boxowner, failurecaption,
               "Unable to locate version 2.2 (or greater) Windows Sockets DLL");
        return;
    }
    HANDLE check = startupdatecheck();
    if (check)
        CloseHandle(check);
    char key[REGPATHLEN], value[REGVALUELEN];
    ristelkeyname(rk_monitoraddress, key, sizeof key);
    if (!getregstring(boxowner, key, value))
        return;
    connectmonitor(value);
}

void closemonitor(void)
{
    AcquireSRWLockExclusive(&monitorlock);
    SOCKET s = monitorready ? monitorsocket : INVALID_SOCKET;
    monitorsocket = INVALID_SOCKET;
    ReleaseSRWLockExclusive(&monitorlock);
    if (s != INVALID_SOCKET)
        closeboxed(s);
    freehostcache();
    if (winsockup)
        WSACleanup();
    winsockup = 0;
}

int monitorconnected(void)
{
    return monitorready && monitorsocket != INVALID_SOCKET;
}

void announcemonitor(void)
{
    if (monitorconnected())
        diaglog("Using remote Monitor %s:%d", hostname(monitoraddress), monitorport);
}

/* ---- sending ---- */

/* Loops over partial sends; 0 on a failure or the time-out. */
static int sendwhole(SOCKET s, const char *bytes, int len)
{
    while (len > 0) {
        int sent = send(s, bytes, len, 0);
        if (sent <= 0)
            return 0;
        bytes += sent;
        len -= sent;
    }
    return 1;
}

/* Sends under monitorlock; a failure closes the link (the socket is
   forgotten first, so the lines that report it are not sent) and keeps
   the report.  1 sent, 0 not. */
static int lockedsend(const char *bytes, int len)
{
    AcquireSRWLockExclusive(&monitorlock);
    SOCKET s = monitorsocket;
    int sent = 0;
    if (monitorready && s != INVALID_SOCKET) {
        sent = sendwhole(s, bytes, len);
        if (!sent) {
            failureerror = WSAGetLastError();
            monitorsocket = INVALID_SOCKET;
            closeerror = closesocket(s) != 0 ? WSAGetLastError() : 0;
            InterlockedExchange(&failurepending, 1);
        }
    }
    ReleaseSRWLockExclusive(&monitorlock);
    return sent;
}

void sendmonitor(const char *text)
{
    if (!monitorready || monitorsocket == INVALID_SOCKET)
        return;
    char message[OPCODELEN + DIAGLINELEN];
    size_t len = strlen(text);
    if (len > sizeof message - OPCODELEN)
        len = sizeof message - OPCODELEN;
    memcpy(message, OPCODE, OPCODELEN);
    memcpy(message + OPCODELEN, text, len);
    lockedsend(message, (int)(OPCODELEN + len));
}

void monitorreport(void)
{
    if (!failurepending || !InterlockedExchange(&failurepending, 0))
        return;
    diaglog("### Send to %s:%d failed %s", hostname(monitoraddress), monitorport,
            winsockerror(failureerror));
    if (closeerror)
        diaglog("### Close socket failed %s", winsockerror(closeerror));
}

int sendmonitormessage(const char *bytes, int len)
{
    int sent = lockedsend(bytes, len);
    monitorreport();
    return sent;
}

void sendmonitorevent(const char *message, const char *failure)
{
    if (monitorconnected() && !sendmonitormessage(message, (int)strlen(message)))
        diaglog("%s", failure);
}

/* ---- receiving ---- */

void monitoranswers(const char *data, int len, void (*answer)(int))
{
    const char *host = hostname(monitoraddress);
    if (len <= 0 || data[0] != '\33') {
        diaglog("### Unknown packet from %s:%d, \"%s\"", host, monitorport, data);
        return;
    }
    const char *end = data + len;
    const char *piece = data + 1;
    while (piece <= end) {
        const char *next = (const char *)memchr(piece, '\33', (size_t)(end - piece));
        int size = (int)((next ? next : end) - piece);
        if (size == 0)
            break;
        if (size >= 8 && memcmp(piece, "<ntnaff>", 8) == 0)
            answer(1);
        else if (size >= 8 && memcmp(piece, "<ntnneg>", 8) == 0)
            answer(-1);
        else
            diaglog("### Unknown escape code from %s:%d \"%.*s\"", host, monitorport, size, piece);
        if (!next)
            break;
        piece = next + 1;
    }
}

void readmonitor(SOCKET socket, int event, int error)
{
    if (monitorsocket == INVALID_SOCKET)
        return;
    if (socket != monitorsocket) {
        diaglog("socket not ours in message");
        return;
    }
    if (error) {
        diaglog("### Error on socket connected to %s:%d %s", hostname(monitoraddress),
                monitorport, winsockerror(error));
        return;
    }
    if (event != FD_READ) {
        diaglog("message %d other than requested on socket", event);
        return;
    }
    char data[MONITORREADLEN + 1];
    AcquireSRWLockExclusive(&monitorlock);
    int got = monitorsocket == socket ? recv(socket, data, MONITORREADLEN, 0) : 0;
    int failure = got < 0 ? WSAGetLastError() : 0;
    ReleaseSRWLockExclusive(&monitorlock);
    if (got < 0) {
        diaglog("### recv() on socket connected to %s:%d failed %s", hostname(monitoraddress),
                monitorport, winsockerror(failure));
        return;
    }
    if (got == 0)
        return;     /* the monitor closed its end; the next send says so */
    data[got] = 0;
    monitoranswers(data, got, namingtasknegation);
}

void pollmonitor(void)
{
    SOCKET s = monitorsocket;
    if (s == INVALID_SOCKET)
        return;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    struct timeval none = {0, 0};
    int ready = select(0, &readable, NULL, NULL, &none);
    if (ready < 0)
        diaglog("### Socket select error");
    else if (ready > 0)
        readmonitor(s, FD_READ, 0);
}
