/*
 * monitor.cpp: WinSock start-up and the remote monitor link.
 *
 * Start, connect and close run on the main thread; so do pollmonitor and
 * readmonitor, with the part of a message the monitor has sent so far
 * (heard), which only the main thread touches.
 *
 * Every thread sends (diaglog's sendmonitor under the diagnostics lock,
 * the main thread's flash, bell and question) on a socket that is
 * non-blocking once connected: with nothing queued, what the socket takes
 * at once goes out at once, and the rest is queued for the sender thread,
 * which alone waits for room on the socket, holding no lock.  A message
 * goes out or is queued whole, or not at all, so the stream never holds
 * part of one.  A diagnostics line that finds the queue full is lost and
 * counted, never waited for: a monitor that does not keep up costs lines,
 * not the job's time.  The count is logged once, when the queue takes
 * lines again or a run ends (flushmonitorlosses).
 *
 * Locks: sendqueuelock guards the queue and the lost counts (taken under
 * the diagnostics lock), and a direct send happens inside it so nothing
 * overtakes what is queued; monitorlock, a leaf taken inside it or alone,
 * guards the changes of monitorsocket, senderror and every send, receive
 * and close on the socket, so a failed or closed link is closed once and
 * no send meets a socket being closed.  Reports (a failed send, a closed
 * link, lost lines) are logged holding neither, since they are
 * diagnostics lines themselves.  The update check's thread is started
 * here and never waited for.
 */
#include "shell/monitor.h"

#include <ws2tcpip.h>
#include <process.h>
#include <stdio.h>
#include <string.h>

#include "common/endthread.h"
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

#define OPCODE MONITORESC "<op>"
#define OPCODELEN 5
#define LOWESTPORT 1024
#define SENDCHUNK 8192          /* bytes the sender takes from the queue per send */
#define ROOMWAITMS 100          /* the sender's look at its run flag while it waits for room */
#define CLOSINGWAITMS 500       /* what is still queued at exit gets this long */

/* The bytes waiting for the socket, a ring; lost counts the diagnostics
   lines that found no room since the last report, lostreport those that
   wait for monitorreport. */
static struct {
    char bytes[MONITORQUEUELEN];
    size_t head, used;
    long lost, lostreport;
} sendqueue;
static SRWLOCK sendqueuelock = SRWLOCK_INIT;

static HANDLE senderthread, senderwake;
static volatile LONG senderrun;
static int senderror;           /* a direct send's failure, for the sender; monitorlock */
static char sendchunk[SENDCHUNK];       /* the sender thread's */

/* What the monitor has sent of a message whose rest is still to come. */
static char heard[MONITORREADLEN];
static int heardlen;

/* ---- start-up ---- */

static void closeboxed(SOCKET s)
{
    if (closesocket(s) != 0)
        msgbox(boxowner, errorcaption, "Close socket failed %s", winsockerror(WSAGetLastError()));
}

/* A TCP socket without Nagle's delay; or INVALID_SOCKET after its box. */
static SOCKET newmonitorsocket(void)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        msgbox(boxowner, errorcaption, "Cannot create listen socket %s",
               winsockerror(WSAGetLastError()));
        return INVALID_SOCKET;
    }
    BOOL nodelay = TRUE;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&nodelay, sizeof nodelay) != 0) {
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

static unsigned __stdcall monitorsender(void *unused);

/* The sender thread for a connected socket, which becomes non-blocking;
   0 after a box, the socket then closed. */
static int startsender(SOCKET s)
{
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
        msgbox(boxowner, errorcaption, "ioctlsocket failed %s", winsockerror(WSAGetLastError()));
        closeboxed(s);
        return 0;
    }
    if (!senderwake)
        senderwake = CreateEventA(NULL, FALSE, FALSE, NULL);
    InterlockedExchange(&senderrun, 1);
    uintptr_t thread = senderwake ? _beginthreadex(NULL, MONITORSTACK, monitorsender, NULL, 0, NULL) : 0;
    if (!thread) {
        msgbox(boxowner, errorcaption, "Cannot start the remote monitor's sender %s",
               syserrortext(GetLastError()));
        closeboxed(s);
        return 0;
    }
    senderthread = (HANDLE)thread;
    return 1;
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
            if (startsender(s)) {
                AcquireSRWLockExclusive(&monitorlock);
                monitorsocket = s;
                ReleaseSRWLockExclusive(&monitorlock);
            }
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

/* After this the sender puts what is still queued on the socket for at
   most CLOSINGWAITMS, then ends. */
static void stopsender(void)
{
    if (!senderthread)
        return;
    InterlockedExchange(&senderrun, 0);
    SetEvent(senderwake);
    endthread(&senderthread, THREADSTOPWAIT);
}

void closemonitor(void)
{
    flushmonitorlosses();
    stopsender();
    AcquireSRWLockExclusive(&monitorlock);
    SOCKET s = monitorready ? monitorsocket : INVALID_SOCKET;
    monitorsocket = INVALID_SOCKET;
    ReleaseSRWLockExclusive(&monitorlock);
    if (s != INVALID_SOCKET)
        closeboxed(s);
    AcquireSRWLockExclusive(&sendqueuelock);
    sendqueue.head = sendqueue.used = 0;
    sendqueue.lost = sendqueue.lostreport = 0;
    ReleaseSRWLockExclusive(&sendqueuelock);
    heardlen = 0;
    senderror = 0;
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

/* As much of a message as the socket takes at once, without waiting; 0
   when it takes nothing.  A failure is kept for the sender, which closes
   the link and says so.  Called under sendqueuelock with nothing queued,
   so the bytes go out in order. */
static size_t senddirect(const char *bytes, size_t len)
{
    AcquireSRWLockExclusive(&monitorlock);
    SOCKET s = monitorready && !senderror ? monitorsocket : INVALID_SOCKET;
    int sent = s != INVALID_SOCKET ? send(s, bytes, (int)len, 0) : 0;
    if (sent < 0) {
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            senderror = error;
        sent = 0;
    }
    ReleaseSRWLockExclusive(&monitorlock);
    return (size_t)sent;
}

/* What may wait in the queue: a diagnostics line (counted as lost when it
   finds no room), an event message, or the question, which must go out
   at once or be asked on this computer. */
enum { mk_line, mk_event, mk_question };

/* Sends a whole message, or queues what the socket does not take at once;
   1 when it went out, or for a line or an event was queued.  A question
   that finds the monitor behind (bytes queued, or a socket that takes
   none of it) is neither sent nor queued; one the socket takes only part
   of has its rest queued, so the stream stays whole, and still gives 0.
   The first line that fits after losses hands their count to
   monitorreport. */
static int sendorqueue(const char *bytes, size_t len, int kind)
{
    AcquireSRWLockExclusive(&sendqueuelock);
    size_t sent = sendqueue.used == 0 ? senddirect(bytes, len) : 0;
    size_t rest = len - sent;
    int fits = rest <= MONITORQUEUELEN - sendqueue.used;
    if (kind == mk_question && sent == 0)
        fits = 0;
    if (fits) {
        size_t tail = (sendqueue.head + sendqueue.used) % MONITORQUEUELEN;
        size_t first = rest < MONITORQUEUELEN - tail ? rest : MONITORQUEUELEN - tail;
        memcpy(sendqueue.bytes + tail, bytes + sent, first);
        memcpy(sendqueue.bytes, bytes + sent + first, rest - first);
        sendqueue.used += rest;
        if (kind == mk_line && sendqueue.lost) {
            sendqueue.lostreport += sendqueue.lost;
            sendqueue.lost = 0;
        }
    } else if (kind == mk_line) {
        sendqueue.lost++;
    }
    ReleaseSRWLockExclusive(&sendqueuelock);
    /* after this, the sender may put the rest on the socket */
    if (fits && rest)
        SetEvent(senderwake);
    return fits && (kind != mk_question || rest == 0);
}

/* The oldest queued bytes, at most SENDCHUNK, copied into sendchunk; they
   stay queued until sent. */
static size_t peekqueue(void)
{
    AcquireSRWLockExclusive(&sendqueuelock);
    size_t n = sendqueue.used < SENDCHUNK ? sendqueue.used : SENDCHUNK;
    size_t first = n < MONITORQUEUELEN - sendqueue.head ? n : MONITORQUEUELEN - sendqueue.head;
    memcpy(sendchunk, sendqueue.bytes + sendqueue.head, first);
    memcpy(sendchunk + first, sendqueue.bytes, n - first);
    ReleaseSRWLockExclusive(&sendqueuelock);
    return n;
}

/* Drops n sent bytes from the queue; n 0 and all set drops everything
   (the link is gone). */
static void dropqueued(size_t n, int all)
{
    AcquireSRWLockExclusive(&sendqueuelock);
    if (all)
        n = sendqueue.used;
    sendqueue.head = (sendqueue.head + n) % MONITORQUEUELEN;
    sendqueue.used -= n;
    ReleaseSRWLockExclusive(&sendqueuelock);
}

/* Forgets the link, so the lines that report its end are not sent, and
   closes it; under monitorlock.  The close's error, or 0. */
static int droplink(SOCKET s)
{
    monitorsocket = INVALID_SOCKET;
    return closesocket(s) != 0 ? WSAGetLastError() : 0;
}

static void reportclose(int closeerror)
{
    if (closeerror)
        diaglog("### Close socket failed %s", winsockerror(closeerror));
}

enum { sq_empty, sq_full, sq_gone };

/* Puts the queue on the socket until it is empty, the socket has no room
   or the link is gone; a failed send closes the link and says so. */
static int drainqueue(void)
{
    for (;;) {
        size_t n = peekqueue();
        if (n == 0)
            return sq_empty;
        AcquireSRWLockExclusive(&monitorlock);
        SOCKET s = monitorready ? monitorsocket : INVALID_SOCKET;
        int sent = 0, error = 0;
        if (s != INVALID_SOCKET) {
            /* a failure that a direct send met counts as this send's */
            error = senderror;
            senderror = 0;
            sent = error ? -1 : send(s, sendchunk, (int)n, 0);
            if (sent < 0 && !error)
                error = WSAGetLastError();
        }
        int closeerror = sent < 0 && error != WSAEWOULDBLOCK ? droplink(s) : 0;
        ReleaseSRWLockExclusive(&monitorlock);
        if (s == INVALID_SOCKET) {
            dropqueued(0, 1);
            return sq_gone;
        }
        if (sent == 0 || (sent < 0 && error == WSAEWOULDBLOCK))
            return sq_full;
        if (sent < 0) {
            dropqueued(0, 1);
            diaglog("### Send to %s:%d failed %s", hostname(monitoraddress), monitorport,
                    winsockerror(error));
            reportclose(closeerror);
            return sq_gone;
        }
        dropqueued((size_t)sent, 0);
    }
}

/* Waits at most ROOMWAITMS for room on the socket.  The socket is read
   once; should the link be closed meanwhile, the wait ends early and the
   next send finds it gone. */
static void waitforroom(void)
{
    SOCKET s = monitorsocket;
    if (s == INVALID_SOCKET)
        return;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    struct timeval wait = {0, ROOMWAITMS * 1000};
    select(0, NULL, &writable, NULL, &wait);
}

/* The sender thread: drains the queue whenever something is queued.
   Once senderrun is cleared it drains what is left for at most
   CLOSINGWAITMS and ends. */
static unsigned __stdcall monitorsender(void *unused)
{
    (void)unused;
    ULONGLONG deadline = 0;
    for (;;) {
        int running = senderrun;
        if (!running && !deadline)
            deadline = GetTickCount64() + CLOSINGWAITMS;
        int state = drainqueue();
        if (state == sq_full) {
            if (!running && GetTickCount64() >= deadline)
                break;
            waitforroom();
            continue;
        }
        if (!running)
            break;
        /* after this, something was queued or the thread is to end */
        WaitForSingleObject(senderwake, INFINITE);
    }
    return 0;
}

void sendmonitor(const char *text)
{
    if (!monitorconnected())
        return;
    char message[OPCODELEN + DIAGLINELEN];
    size_t len = strlen(text);
    if (len > sizeof message - OPCODELEN)
        len = sizeof message - OPCODELEN;
    memcpy(message, OPCODE, OPCODELEN);
    memcpy(message + OPCODELEN, text, len);
    sendorqueue(message, OPCODELEN + len, mk_line);
}

void monitorreport(void)
{
    AcquireSRWLockExclusive(&sendqueuelock);
    long lost = sendqueue.lostreport;
    sendqueue.lostreport = 0;
    ReleaseSRWLockExclusive(&sendqueuelock);
    if (lost)
        diaglog("### Remote monitor %s:%d did not keep up: %ld diagnostics lines not sent",
                hostname(monitoraddress), monitorport, lost);
}

void flushmonitorlosses(void)
{
    AcquireSRWLockExclusive(&sendqueuelock);
    sendqueue.lostreport += sendqueue.lost;
    sendqueue.lost = 0;
    ReleaseSRWLockExclusive(&sendqueuelock);
    monitorreport();
}

int sendmonitormessage(const char *bytes, int len)
{
    return monitorconnected() && sendorqueue(bytes, (size_t)len, mk_event);
}

int sendmonitorquestion(const char *bytes, int len)
{
    return monitorconnected() && sendorqueue(bytes, (size_t)len, mk_question);
}

void sendmonitorevent(const char *message, const char *failure)
{
    if (monitorconnected() && !sendmonitormessage(message, (int)strlen(message)))
        diaglog("%s", failure);
}

/* ---- receiving ---- */

/* A message that the next receive may still add to: the last piece, while
   its code has no closing '>' (a lone ESC included). */
static int unfinished(const char *piece, int size)
{
    return memchr(piece, '>', (size_t)size) == NULL;
}

int monitoranswers(const char *data, int len, void (*answer)(int))
{
    const char *host = hostname(monitoraddress);
    if (len <= 0 || data[0] != '\33') {
        diaglog("### Unknown packet from %s:%d, \"%.*s\"", host, monitorport, len, data);
        return len > 0 ? len : 0;
    }
    const char *end = data + len;
    const char *piece = data + 1;
    for (;;) {
        const char *next = (const char *)memchr(piece, '\33', (size_t)(end - piece));
        int size = (int)((next ? next : end) - piece);
        if (!next && unfinished(piece, size) && size + 1 < MONITORREADLEN)
            return (int)(piece - 1 - data);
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
    return len;
}

/* The monitor has closed its end, or the link broke: it is closed here
   too, and a question it was asked goes back to the subject's screen. */
static void linkclosed(SOCKET s)
{
    AcquireSRWLockExclusive(&monitorlock);
    int closeerror = monitorsocket == s ? droplink(s) : 0;
    ReleaseSRWLockExclusive(&monitorlock);
    heardlen = 0;
    diaglog("### Remote monitor %s:%d closed the link", hostname(monitoraddress), monitorport);
    reportclose(closeerror);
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
    /* What came before and is still unfinished leads the new bytes. */
    char data[2 * MONITORREADLEN + 1];
    memcpy(data, heard, (size_t)heardlen);
    AcquireSRWLockExclusive(&monitorlock);
    int ours = monitorsocket == socket;
    int got = ours ? recv(socket, data + heardlen, MONITORREADLEN, 0) : 0;
    int failure = got < 0 ? WSAGetLastError() : 0;
    ReleaseSRWLockExclusive(&monitorlock);
    /* A link the sender has just closed was reported there. */
    if (!ours || (got < 0 && failure == WSAEWOULDBLOCK))
        return;
    if (got < 0) {
        diaglog("### recv() on socket connected to %s:%d failed %s", hostname(monitoraddress),
                monitorport, winsockerror(failure));
        linkclosed(socket);
        return;
    }
    if (got == 0) {
        linkclosed(socket);
        return;
    }
    int len = heardlen + got;
    data[len] = 0;
    int used = monitoranswers(data, len, namingtasknegation);
    heardlen = len - used;
    memcpy(heard, data + used, (size_t)heardlen);
}

void pollmonitor(void)
{
    AcquireSRWLockExclusive(&monitorlock);
    SOCKET s = monitorsocket;
    int ready = 0;
    if (s != INVALID_SOCKET) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        struct timeval none = {0, 0};
        ready = select(0, &readable, NULL, NULL, &none);
    }
    ReleaseSRWLockExclusive(&monitorlock);
    if (ready < 0)
        diaglog("### Socket select error");
    else if (ready > 0)
        readmonitor(s, FD_READ, 0);
}
