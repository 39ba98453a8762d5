/*
 * tcpip.cpp: the tcpip input device: its set-up and stop, its thread, and
 * the pieces of the thread's work that tests reach (address forms, line
 * cutting, positions, the wake interval, whole sends).
 *
 * Threads: set-up and stop on the main thread; the timer thread hands SEND
 * texts over (tcpiphandover) by interlocked exchange of tcpipsendtext and
 * wakes the thread; the tcpip thread owns the socket, the line buffer and
 * the text it is sending, writes its poll event's intervals and countdown
 * by interlocked exchange, defines the macro under macrolock (setmacro)
 * and signals 2D responses through hit2dregions (buttonlock).  tcpiprunning
 * is set and cleared interlocked.  No lock of its own.
 *
 * What the server sends is untrusted: one wake reads at most
 * TCPIPPASSMAX bytes, a line is at most TCPIPLINEMAX bytes, numbers are
 * checked before they become pixels, and a closed or failed connection
 * stops the reading (one diagnostics line) while SEND texts are still
 * served.  Sends carry a time-out, and the connect is given up when the
 * device stops, so the thread always ends within the stop's wait.
 */
#include "input/tcpip.h"

#include <ws2tcpip.h>
#include <process.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/errtext.h"
#include "common/endthread.h"
#include "common/msgbox.h"
#include "common/tables.h"
#include "input/devsetup.h"
#include "input/pointer2d.h"
#include "itemlang/macros.h"
#include "present/display.h"
#include "shell/diag.h"
#include "shell/job/benchhook.h"
#include "shell/job/msclock.h"

HANDLE tcpipevent;
char *volatile tcpipsendtext;

static volatile LONG tcpiprunning;
static HANDLE tcpipthreadhandle;

#define TCPIPSTACK 4096
#define RECEIVECHUNK 8192       /* bytes asked of one recv */
#define CONNECTSLICEMS 100      /* the connect looks at the run flag this often */

/* ---- the pieces ---- */

void tcpipaddress(char *argument, const char **host, const char **port)
{
    if (!argument || !*argument) {
        *host = TCPIPDEFAULTHOST;
        *port = TCPIPDEFAULTPORT;
        return;
    }
    char *colon = strchr(argument, ':');
    *host = argument;
    if (!colon) {
        *port = TCPIPDEFAULTPORT;
        return;
    }
    *colon = 0;
    *port = colon + 1;
}

int tcpiplinesopen(tcpiplines *lines)
{
    memset(lines, 0, sizeof *lines);
    lines->capacity = TCPIPLINEMAX + TCPIPPASSMAX;
    lines->data = (char *)malloc((size_t)lines->capacity + 1);
    return lines->data != NULL;
}

void tcpiplinesclose(tcpiplines *lines)
{
    free(lines->data);
    memset(lines, 0, sizeof *lines);
}

/* A carriage return ends the line's text. */
static void handleline(char *line, void (*handle)(char *, void *), void *context)
{
    char *cr = strchr(line, '\r');
    if (cr)
        *cr = 0;
    handle(line, context);
}

void tcpipcutlines(tcpiplines *lines, int flush, void (*handle)(char *line, void *context),
                   void *context)
{
    char *start = lines->data;
    char *end = lines->data + lines->len;
    for (;;) {
        char *lf = (char *)memchr(start, '\n', (size_t)(end - start));
        if (lines->skipping) {
            /* the dropped rest of a long line ends at its line feed */
            if (!lf) {
                start = end;
                break;
            }
            lines->skipping = 0;
            start = lf + 1;
            continue;
        }
        if (lf && lf - start <= TCPIPLINEMAX) {
            *lf = 0;
            handleline(start, handle, context);
            start = lf + 1;
            continue;
        }
        if (end - start > TCPIPLINEMAX) {
            char keep = start[TCPIPLINEMAX];
            start[TCPIPLINEMAX] = 0;
            handleline(start, handle, context);
            start[TCPIPLINEMAX] = keep;
            diaglog("tcpip reply longer than %d bytes, the rest of it is dropped", TCPIPLINEMAX);
            lines->skipping = 1;
            start += TCPIPLINEMAX;
            continue;
        }
        break;
    }
    int tail = (int)(end - start);
    if (tail > 0 && flush) {
        start[tail] = 0;
        handleline(start, handle, context);
        tail = 0;
    }
    if (tail > 0 && start != lines->data)
        memmove(lines->data, start, (size_t)tail);
    lines->len = tail;
}

int tcpipcoordinate(const char *line, const char *key, int extent, int *value)
{
    if (!*key)
        return 0;
    const char *at = strstr(line, key);
    if (!at)
        return 0;
    at += strlen(key);
    at += strspn(at, " \t=\"");
    char *after = NULL;
    double number = strtod(at, &after);
    if (after == at || !isfinite(number))
        return 0;
    if (number < 1.0)
        number *= extent;
    /* Truncation must land in the int range, or the pixel is undefined. */
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return 0;
    *value = (int)number;
    return 1;
}

int tcpipinterval(int interval, int traffic)
{
    if (traffic)
        return TCPIPINTERVALFAST * 2;
    return interval < TCPIPINTERVALMAX ? interval * 2 : interval;
}

int tcpipsend(SOCKET socket, const char *data, int len, int flags, int *sent)
{
    while (*sent < len) {
        int n = send(socket, data + *sent, len - *sent, flags);
        if (n <= 0) {
            dbgprintf("Cannot send http %s\r\n", syserrortext((unsigned long)WSAGetLastError()));
            return 0;
        }
        *sent += n;
    }
    return 1;
}

/* ---- the handover ---- */

void tcpiphandover(char *text)
{
    if (!tcpipevent) {
        free(text);
        return;
    }
    benchstamp(bp_tcpiphanded, 0, 0);
    free(InterlockedExchangePointer((void *volatile *)&tcpipsendtext, text));
    SetEvent(tcpipevent);
}

/* ---- the thread ---- */

static int running(void)
{
    return InterlockedCompareExchange(&tcpiprunning, 0, 0) != 0;
}

/* What the thread keeps between wakes. */
struct tcpiplink {
    SOCKET socket;
    pollevent *event;
    int interval;
    int reading;        /* 0 once the server closed or a receive failed */
    char *sending;      /* the SEND text being sent, owned */
    int sent;           /* its bytes already out */
    tcpiplines lines;
};

static pollevent *findtcpipevent(void)
{
    for (pollevent *p = eventlist; p; p = p->next)
        if (p->wakeevent == tcpipevent)
            return p;
    return NULL;
}

/* Connects without blocking past the device's stop; 0 with the error. */
static int connectaddress(SOCKET s, const struct addrinfo *address, int *error)
{
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    int connected = connect(s, address->ai_addr, (int)address->ai_addrlen) == 0;
    *error = connected ? 0 : WSAGetLastError();
    while (!connected && *error == WSAEWOULDBLOCK && running()) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        struct timeval slice = {0, CONNECTSLICEMS * 1000};
        int ready = select(0, NULL, &writable, &failed, &slice);
        if (ready < 0) {
            *error = WSAGetLastError();
        } else if (FD_ISSET(s, &failed)) {
            int len = sizeof *error;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)error, &len) != 0 || *error == 0)
                *error = WSAECONNREFUSED;
        } else if (FD_ISSET(s, &writable)) {
            connected = 1;
        }
    }
    nonblocking = 0;
    ioctlsocket(s, FIONBIO, &nonblocking);
    return connected;
}

/* The first address of the list that takes the connection. */
static SOCKET connectfirst(const struct addrinfo *list)
{
    for (const struct addrinfo *a = list; a && running(); a = a->ai_next) {
        dbgprintf("socket call with family: %d socktype: %d, protocol: %d\r\n", a->ai_family,
                  a->ai_socktype, a->ai_protocol);
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            int error = WSAGetLastError();
            dbgprintf("Error Opening socket, error %d: %s\r\n", error,
                      syserrortext((unsigned long)error));
            continue;
        }
        int error = 0;
        if (connectaddress(s, a, &error))
            return s;
        char host[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, (int)a->ai_addrlen, host, sizeof host, NULL, 0,
                        NI_NUMERICHOST) != 0)
            strcpy(host, "<unknown>");
        dbgprintf("connect() to %s failed with error %d: %s\r\n", host, error,
                  syserrortext((unsigned long)error));
        closesocket(s);
    }
    return INVALID_SOCKET;
}

/* The argument's server, connected; INVALID_SOCKET after the posted error
   (or when the device stopped first).  Frees the argument. */
static SOCKET connectserver(char *argument)
{
    const char *host, *port;
    tcpipaddress(argument, &host, &port);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = NULL;
    int rc = getaddrinfo(host, port, &hints, &list);
    if (rc != 0) {
        posterror("Cannot resolve address [%s] and port [%s], error %d: %s", host, port, rc,
                  syserrortext((unsigned long)rc));
        free(argument);
        return INVALID_SOCKET;
    }
    free(argument);
    SOCKET s = connectfirst(list);
    freeaddrinfo(list);
    if (s == INVALID_SOCKET && running())
        posterror("Fatal error: unable to connect to the tcpip server.");
    return s;
}

/* A reply line: the diagnostics, the macro, and the position when it is
   one. */
static void replyline(char *line, void *context)
{
    (void)context;
    diagprintf("tcpip reply: %s", line);
    char definition[sizeof ".tcpipreply. " + TCPIPMACROLEN];
    snprintf(definition, sizeof definition, ".tcpipreply. %.*s", TCPIPMACROLEN, line);
    setmacro(definition, 1, 0);
    inputdevice *device = tcpipreply2d;
    if (!device || !strstr(line, tcpipmarkkey))
        return;
    int x, y;
    if (tcpipcoordinate(line, tcpipxkey, displaymode.width, &x)
        && tcpipcoordinate(line, tcpipykey, displaymode.height, &y))
        hit2dregions(x, y, device, true);
}

/* The newest SEND text replaces one not yet out; then as much as the
   server takes.  1 when a text went out whole. */
static int sendpending(tcpiplink *link)
{
    char *newer = (char *)InterlockedExchangePointer((void *volatile *)&tcpipsendtext, NULL);
    if (newer) {
        benchstamp(bp_tcpiptaken, 0, 0);
        free(link->sending);
        link->sending = newer;
        link->sent = 0;
    }
    if (!link->sending)
        return 0;
    benchstamp(bp_tcpipcalled, 0, 0);
    if (!tcpipsend(link->socket, link->sending, (int)strlen(link->sending), 0, &link->sent))
        return 0;
    benchstamp(bp_tcpipsent, 0, 0);
    free(link->sending);
    link->sending = NULL;
    return 1;
}

static int readable(SOCKET s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    struct timeval none = {0, 0};
    return select(0, &set, NULL, NULL, &none) > 0;
}

/* Reads what waits, at most TCPIPPASSMAX bytes; returns the count. */
static int readpass(tcpiplink *link)
{
    int total = 0;
    tcpiplines *lines = &link->lines;
    while (link->reading && total < TCPIPPASSMAX && readable(link->socket)) {
        int room = TCPIPPASSMAX - total;
        if (room > RECEIVECHUNK)
            room = RECEIVECHUNK;
        int got = recv(link->socket, lines->data + lines->len, room, 0);
        if (got > 0) {
            lines->len += got;
            total += got;
            continue;
        }
        link->reading = 0;
        if (got == 0)
            diaglog("tcpip server closed the connection");
        else
            diaglog("tcpip receive failed %s", winsockerror(WSAGetLastError()));
    }
    return total;
}

static void setinterval(tcpiplink *link)
{
    pollevent *p = link->event;
    InterlockedExchange((volatile LONG *)&p->awaitinterval, link->interval);
    InterlockedExchange((volatile LONG *)&p->idleinterval, link->interval);
    InterlockedExchange(&p->countdown, link->interval);
}

/* One wake: the SEND text, then the replies.  The tail of a line is
   handled when a wake brings nothing more, or when the reading stops. */
static void servewake(tcpiplink *link)
{
    int traffic = sendpending(link);
    int got = link->reading ? readpass(link) : 0;
    if (got > 0 || link->lines.len > 0)
        tcpipcutlines(&link->lines, got == 0 || !link->reading, replyline, NULL);
    link->interval = tcpipinterval(link->interval, traffic || got > 0);
    setinterval(link);
}

static unsigned __stdcall tcpipthread(void *argument)
{
    tcpiplink link;
    memset(&link, 0, sizeof link);
    link.event = findtcpipevent();
    if (!link.event) {
        posterror("Cannot find tcpip event");
        free(argument);
        return 0;
    }
    if (!tcpiplinesopen(&link.lines)) {
        posterror("rcv buffer calloc failure");
        free(argument);
        return 0;
    }
    link.socket = connectserver((char *)argument);
    if (link.socket == INVALID_SOCKET) {
        tcpiplinesclose(&link.lines);
        return 0;
    }
    BOOL nodelay = TRUE;
    if (setsockopt(link.socket, IPPROTO_TCP, TCP_NODELAY, (const char *)&nodelay, sizeof nodelay))
        diaglog("setsockopt failed %s", winsockerror(WSAGetLastError()));
    DWORD wait = TCPIPSENDWAITMS;
    setsockopt(link.socket, SOL_SOCKET, SO_SNDTIMEO, (const char *)&wait, sizeof wait);
    link.reading = 1;
    link.interval = TCPIPINTERVALSTART;
    while (running()) {
        if (WaitForSingleObject(tcpipevent, INFINITE) != WAIT_OBJECT_0) {
            posterror("tcpip wfso failed");
            InterlockedExchange(&tcpiprunning, 0);
            break;
        }
        benchstamp(bp_tcpipwoke, 0, 0);
        if (!running())
            break;
        servewake(&link);
    }
    closesocket(link.socket);
    free(link.sending);
    tcpiplinesclose(&link.lines);
    return 0;
}

/* ---- set-up and stop ---- */

int setuptcpip(const char *argument)
{
    if (tcpipevent) {
        msgbox(NULL, errorcaption, "Only one tcpip device may be used");
        return 0;
    }
    const char *text = argument ? argument : "";
    text += strspn(text, " \t\r\n,");
    size_t len = strcspn(text, " \t\r\n");
    char *copy = (char *)malloc(len + 1);
    inputdevice *device = copy ? (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice)) : NULL;
    if (!device) {
        free(copy);
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    memcpy(copy, text, len);
    copy[len] = 0;
    snprintf(device->name, sizeof device->name, "%s", "tcpip");
    if (!addevent(TCPIPINTERVALSTART, TCPIPINTERVALSTART, &tcpipevent)) {
        free(copy);
        return 0;
    }
    InterlockedExchange(&tcpiprunning, 1);
    uintptr_t thread = _beginthreadex(NULL, TCPIPSTACK, tcpipthread, copy, 0, NULL);
    if (thread == 0) {
        InterlockedExchange(&tcpiprunning, 0);
        free(copy);
        msgbox(NULL, errorcaption, "Could not create tcpip thread");
        return 0;
    }
    tcpipthreadhandle = (HANDLE)thread;
    return 1;
}

void stoptcpip(void)
{
    if (!tcpipevent)
        return;
    InterlockedExchange(&tcpiprunning, 0);
    if (tcpipthreadhandle) {
        SetEvent(tcpipevent);
        if (!endthread(&tcpipthreadhandle, THREADSTOPWAIT))
            diaglog("Wait for tcpip thread to die failed");
    }
    for (pollevent *p = eventlist; p; p = p->next)
        if (p->wakeevent == tcpipevent)
            p->wakeevent = NULL;
    CloseHandle(tcpipevent);
    tcpipevent = NULL;
    free(InterlockedExchangePointer((void *volatile *)&tcpipsendtext, NULL));
}
