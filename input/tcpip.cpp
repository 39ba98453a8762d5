/*
 * tcpip.cpp: the tcpip input device: its set-up and stop, its thread, and
 * the pieces of the thread's work that tests reach (address forms, line
 * cutting, the macro's text, positions, the wake interval, whole sends).
 *
 * Threads: set-up and stop on the main thread; the timer thread hands SEND
 * texts over (tcpiphandover) by interlocked exchange of tcpipsendtext and
 * wakes the thread; the tcpip thread owns the socket, the line buffer and
 * the text it is sending, writes its poll event's intervals and countdown
 * by interlocked exchange, defines the macro under macrolock (setmacro)
 * and signals 2D responses through hit2dregions (buttonlock); it reads
 * job.itemnumber plainly for its summary lines.  A resolving thread of its
 * own shares only its resolution record (below).  tcpiprunning is set
 * interlocked and cleared under the diagnostics' error lock (stoprunning),
 * and the thread posts its errors only through posterrorwhile, which tests
 * it under that lock: a stopped device leaves no error pending for a later
 * job.  No lock of its own.
 *
 * What the server sends is untrusted: one wake reads at most
 * TCPIPPASSMAX bytes and handles at most TCPIPWAKELINES lines (the rest
 * wait in the buffer, and while it is full the server waits), a line is
 * at most TCPIPLINEMAX bytes and its tail is kept until its line feed,
 * NUL bytes are dropped from a line, only the first TCPIPITEMLINES lines
 * of an item are written, the notes of lines cut at TCPIPLINEMAX among
 * them (the others are counted and summed up when the item is over), the
 * macro's text is filtered as typed text is, numbers are checked before
 * they become pixels, and a closed or failed connection stops the reading
 * (one diagnostics line) while SEND texts are still served.
 *
 * The thread never blocks for long: the name is resolved by a thread of
 * its own that the device does not wait for once it stops, the socket is
 * non-blocking (the connect is watched in short slices, a send that finds
 * no room leaves the rest for the next wake, a receive only follows a
 * select that found data), and its one wait ends on its wake event, which
 * the stop sets.  So the stop waits for the thread to end and never
 * terminates it (a terminated thread could leave diaglock, outputlock,
 * macrolock or the heap's lock held for good).
 *
 * tcpipitemserial is raised by the main thread at every item and read by
 * the tcpip thread (interlocked); the written and counted lines of the
 * item are the tcpip thread's own.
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
#include "input/prose.h"
#include "itemlang/macros.h"
#include "present/display.h"
#include "shell/diag.h"
#include "shell/job/benchhook.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"

HANDLE tcpipevent;
char *volatile tcpipsendtext;
int(WSAAPI *tcpipresolve)(const char *host, const char *port, const struct addrinfo *hints,
                          struct addrinfo **list) = getaddrinfo;

static volatile LONG tcpiprunning;
static volatile LONG tcpipitemserial;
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

/* The line's len bytes, terminated: a carriage return ends its text, and
   NUL bytes are dropped (a C string would end at the first, cutting the
   line without a word). */
static void handleline(char *line, int len, int cut, void (*handle)(char *, int, void *),
                       void *context)
{
    int n = 0;
    for (int i = 0; i < len && line[i] != '\r'; i++)
        if (line[i] != 0)
            line[n++] = line[i];
    line[n] = 0;
    handle(line, cut, context);
}

int tcpipcutlines(tcpiplines *lines, int flush, int maxlines,
                  void (*handle)(char *line, int cut, void *context), void *context)
{
    char *start = lines->data;
    char *end = lines->data + lines->len;
    int handled = 0;
    while (handled < maxlines) {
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
            handleline(start, (int)(lf - start), 0, handle, context);
            handled++;
            start = lf + 1;
            continue;
        }
        if (end - start > TCPIPLINEMAX) {
            handleline(start, TCPIPLINEMAX, 1, handle, context);
            handled++;
            lines->skipping = 1;
            start += TCPIPLINEMAX;
            continue;
        }
        /* what is left is the tail of a line still to come */
        if (flush && start < end) {
            handleline(start, (int)(end - start), 0, handle, context);
            handled++;
            start = end;
        }
        break;
    }
    int rest = (int)(end - start);
    if (rest > 0 && start != lines->data)
        memmove(lines->data, start, (size_t)rest);
    lines->len = rest;
    return handled;
}

void tcpipmacrotext(const char *line, char *text)
{
    int n = 0;
    for (const unsigned char *c = (const unsigned char *)line; *c && n < TCPIPMACROLEN; c++)
        if (proseinsertable(*c))
            text[n++] = (char)*c;
    text[n] = 0;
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
            int error = WSAGetLastError();
            /* no room on a non-blocking socket: not a failure */
            if (error != WSAEWOULDBLOCK)
                dbgprintf("Cannot send http %s\r\n", syserrortext((unsigned long)error));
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

void tcpipnextitem(void)
{
    InterlockedIncrement(&tcpipitemserial);
}

/* ---- the thread ---- */

static int running(void)
{
    return InterlockedCompareExchange(&tcpiprunning, 0, 0) != 0;
}

/* The reply lines of one item: the first TCPIPITEMLINES are written, the
   others only counted.  The note that a line was cut at TCPIPLINEMAX is a
   written line too, within the same limit; past it the cut lines are
   counted.  Lines past the limit set the macro once per wake, with the
   last of them (latest). */
struct replycount {
    LONG serial;        /* tcpipitemserial of the item */
    int item;           /* its number when the first line was counted */
    int written;        /* reply lines and notes */
    long counted;
    long cutcounted;    /* lines cut whose note was not written */
    int haslatest;
    char latest[TCPIPMACROLEN + 1];
};

/* What the thread keeps between wakes. */
struct tcpiplink {
    SOCKET socket;
    pollevent *event;
    int interval;
    int reading;        /* 0 once the server closed or a receive failed */
    char *sending;      /* the SEND text being sent, owned */
    int sent;           /* its bytes already out */
    tcpiplines lines;
    replycount replies;
};

static pollevent *findtcpipevent(void)
{
    for (pollevent *p = eventlist; p; p = p->next)
        if (p->wakeevent == tcpipevent)
            return p;
    return NULL;
}

/* The server's name and port, resolved by a thread of its own, since
   getaddrinfo cannot be interrupted and may wait on a name server for a
   long time.  The tcpip thread and the resolving thread each hold it; the
   last to let go frees it, so a device that stops first need not wait. */
struct resolution {
    volatile LONG holders;
    HANDLE done;            /* manual reset; after this, error and list hold */
    char *argument;         /* owned; host and port point into it */
    const char *host, *port;
    int error;
    struct addrinfo *list;
};

static void letgoresolution(resolution *r)
{
    if (InterlockedDecrement(&r->holders) != 0)
        return;
    if (r->list)
        freeaddrinfo(r->list);
    CloseHandle(r->done);
    free(r->argument);
    free(r);
}

static unsigned __stdcall resolvethread(void *argument)
{
    resolution *r = (resolution *)argument;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    r->error = tcpipresolve(r->host, r->port, &hints, &r->list);
    /* after this, the tcpip thread may read error and list */
    SetEvent(r->done);
    letgoresolution(r);
    return 0;
}

/* Waits for the answer while the device runs (the timer's wakes are only
   looked at for the run flag; SEND texts stay for after the connect).  1
   when it came. */
static int awaitresolution(resolution *r)
{
    HANDLE waits[2] = {r->done, tcpipevent};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0)
            return 1;
        if (woke != WAIT_OBJECT_0 + 1) {
            posterrorwhile(&tcpiprunning, "tcpip wfso failed");
            return 0;
        }
        if (!running())
            return 0;
    }
}

/* The argument's addresses: r with its list, or null (the error posted,
   or the device stopped first).  Takes the argument. */
static resolution *resolveserver(char *argument)
{
    const char *host, *port;
    tcpipaddress(argument, &host, &port);
    resolution *r = (resolution *)calloc(1, sizeof *r);
    HANDLE done = r ? CreateEventA(NULL, TRUE, FALSE, NULL) : NULL;
    if (!done) {
        DWORD error = r ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        posterrorwhile(&tcpiprunning, "Cannot resolve address [%s] and port [%s], error %d: %s",
                       host, port, (int)error, syserrortext(error));
        free(r);
        free(argument);
        return NULL;
    }
    r->done = done;
    r->argument = argument;
    r->host = host;
    r->port = port;
    r->holders = 2;
    uintptr_t thread = _beginthreadex(NULL, TCPIPSTACK, resolvethread, r, 0, NULL);
    if (thread)
        CloseHandle((HANDLE)thread);
    else
        resolvethread(r);   /* no thread to spare: the answer is waited for here */
    if (!awaitresolution(r)) {
        letgoresolution(r);
        return NULL;
    }
    if (r->error != 0) {
        posterrorwhile(&tcpiprunning, "Cannot resolve address [%s] and port [%s], error %d: %s",
                       r->host, r->port, r->error, syserrortext((unsigned long)r->error));
        letgoresolution(r);
        return NULL;
    }
    return r;
}

/* Connects the non-blocking socket, watching the attempt in short slices
   so that the device's stop ends it; 0 with the error. */
static int connectaddress(SOCKET s, const struct addrinfo *address, int *error)
{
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
    return connected;
}

/* The first address of the list that takes the connection; the socket
   stays non-blocking. */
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
        u_long nonblocking = 1;
        int error = 0;
        if (ioctlsocket(s, FIONBIO, &nonblocking) != 0)
            error = WSAGetLastError();
        else if (connectaddress(s, a, &error))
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
   (or when the device stopped first).  Takes the argument. */
static SOCKET connectserver(char *argument)
{
    resolution *r = resolveserver(argument);
    if (!r)
        return INVALID_SOCKET;
    SOCKET s = connectfirst(r->list);
    letgoresolution(r);
    if (s == INVALID_SOCKET)
        posterrorwhile(&tcpiprunning, "Fatal error: unable to connect to the tcpip server.");
    return s;
}

static void setreplymacro(const char *text)
{
    char definition[sizeof ".tcpipreply. " + TCPIPMACROLEN];
    snprintf(definition, sizeof definition, ".tcpipreply. %s", text);
    setmacro(definition, 1, 0);
}

/* The summary of an item's counted lines, once the item is over. */
static void summarisereplies(replycount *c)
{
    if (c->counted > 0)
        diagprintf("tcpip replies of item %d: %ld more lines counted, not written", c->item,
                   c->counted);
    if (c->cutcounted > 0)
        diagprintf("tcpip replies of item %d: %ld more lines longer than %d bytes, the rest of "
                   "each dropped", c->item, c->cutcounted, TCPIPLINEMAX);
    c->written = 0;
    c->counted = 0;
    c->cutcounted = 0;
    c->haslatest = 0;
}

/* At each wake: when an item began since the last, the one before it is
   summed up and the new one may write its own lines.  (A wake lasts a few
   ms; lines of a wake in which the item changed count for the earlier.) */
static void followitem(replycount *c)
{
    LONG serial = InterlockedCompareExchange(&tcpipitemserial, 0, 0);
    if (serial == c->serial)
        return;
    summarisereplies(c);
    c->serial = serial;
}

/* 1 when a line is to be written: the item has not yet written its
   TCPIPITEMLINES; else *count counts it. */
static int takewrite(replycount *c, long *count)
{
    if (c->written < TCPIPITEMLINES) {
        c->written++;
        return 1;
    }
    if (c->counted == 0 && c->cutcounted == 0)
        c->item = job.itemnumber;
    (*count)++;
    return 0;
}

/* A reply line: the diagnostics and the macro (or only its count), the
   note when it was cut, and the position when it is one. */
static void replyline(char *line, int cut, void *context)
{
    replycount *c = &((tcpiplink *)context)->replies;
    if (takewrite(c, &c->counted)) {
        diagprintf("tcpip reply: %s", line);
        char text[TCPIPMACROLEN + 1];
        tcpipmacrotext(line, text);
        setreplymacro(text);
        c->haslatest = 0;
    } else {
        tcpipmacrotext(line, c->latest);
        c->haslatest = 1;
    }
    if (cut && takewrite(c, &c->cutcounted))
        diaglog("tcpip reply longer than %d bytes, the rest of it is dropped", TCPIPLINEMAX);
    inputdevice *device = tcpipreply2d;
    if (!device || !strstr(line, tcpipmarkkey))
        return;
    int x, y;
    if (tcpipcoordinate(line, tcpipxkey, displaymode.width, &x)
        && tcpipcoordinate(line, tcpipykey, displaymode.height, &y))
        hit2dregions(x, y, device, true);
}

/* The newest SEND text replaces one not yet out; then as much as the
   server takes.  1 when bytes went out. */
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
    int before = link->sent;
    if (!tcpipsend(link->socket, link->sending, (int)strlen(link->sending), 0, &link->sent))
        return link->sent > before;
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

/* Reads what waits, at most TCPIPPASSMAX bytes and no more than the
   buffer has room for; returns the count. */
static int readpass(tcpiplink *link)
{
    int total = 0;
    tcpiplines *lines = &link->lines;
    while (link->reading && total < TCPIPPASSMAX && lines->len < lines->capacity
           && readable(link->socket)) {
        int room = lines->capacity - lines->len;
        if (room > TCPIPPASSMAX - total)
            room = TCPIPPASSMAX - total;
        if (room > RECEIVECHUNK)
            room = RECEIVECHUNK;
        int got = recv(link->socket, lines->data + lines->len, room, 0);
        if (got > 0) {
            lines->len += got;
            total += got;
            continue;
        }
        if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            break;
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

/* One wake: the SEND text, then the replies.  The tail of a line waits
   for its line feed, or for the end of the connection. */
static void servewake(tcpiplink *link)
{
    followitem(&link->replies);
    int traffic = sendpending(link);
    int got = link->reading ? readpass(link) : 0;
    int handled = 0;
    if (link->lines.len > 0)
        handled = tcpipcutlines(&link->lines, !link->reading, TCPIPWAKELINES, replyline, link);
    if (link->replies.haslatest) {
        setreplymacro(link->replies.latest);
        link->replies.haslatest = 0;
    }
    /* lines left for the next wake are traffic too */
    traffic = traffic || got > 0 || handled == TCPIPWAKELINES;
    link->interval = tcpipinterval(link->interval, traffic);
    setinterval(link);
}

static void serve(tcpiplink *link)
{
    BOOL nodelay = TRUE;
    if (setsockopt(link->socket, IPPROTO_TCP, TCP_NODELAY, (const char *)&nodelay,
                   sizeof nodelay))
        diaglog("setsockopt failed %s", winsockerror(WSAGetLastError()));
    link->reading = 1;
    link->interval = TCPIPINTERVALSTART;
    link->replies.serial = InterlockedCompareExchange(&tcpipitemserial, 0, 0);
    /* the resolution's wait took the wakes: a SEND text handed over
       meanwhile goes out at once */
    SetEvent(tcpipevent);
    while (running()) {
        if (WaitForSingleObject(tcpipevent, INFINITE) != WAIT_OBJECT_0) {
            posterrorwhile(&tcpiprunning, "tcpip wfso failed");
            InterlockedExchange(&tcpiprunning, 0);
            break;
        }
        benchstamp(bp_tcpipwoke, 0, 0);
        if (!running())
            break;
        servewake(link);
    }
    summarisereplies(&link->replies);
}

static unsigned __stdcall tcpipthread(void *argument)
{
    tcpiplink link;
    memset(&link, 0, sizeof link);
    link.event = findtcpipevent();
    if (!link.event) {
        posterrorwhile(&tcpiprunning, "Cannot find tcpip event");
        free(argument);
        return 0;
    }
    if (!tcpiplinesopen(&link.lines)) {
        posterrorwhile(&tcpiprunning, "rcv buffer calloc failure");
        free(argument);
        return 0;
    }
    link.socket = connectserver((char *)argument);
    if (link.socket != INVALID_SOCKET) {
        serve(&link);
        closesocket(link.socket);
    }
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

void stoptcpipthread(void)
{
    stoprunning(&tcpiprunning);
    if (!tcpipthreadhandle)
        return;
    /* after this, the thread sees the cleared flag within one slice of its
       connect or at its next wait */
    if (tcpipevent)
        SetEvent(tcpipevent);
    if (!awaitthread(&tcpipthreadhandle, THREADSTOPWAIT)) {
        diaglog("Wait for tcpip thread to die failed");
        awaitthread(&tcpipthreadhandle, INFINITE);
    }
}

void stoptcpip(void)
{
    if (!tcpipevent)
        return;
    stoptcpipthread();
    for (pollevent *p = eventlist; p; p = p->next)
        if (p->wakeevent == tcpipevent)
            p->wakeevent = NULL;
    CloseHandle(tcpipevent);
    tcpipevent = NULL;
    free(InterlockedExchangePointer((void *volatile *)&tcpipsendtext, NULL));
}
