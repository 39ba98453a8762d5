/*
 * update.cpp: the update check's thread, its request and its reply rules.
 *
 * Owns versionmessage.  The check thread writes it and the main thread
 * (About dialog, showversionmessage) takes it, both by interlocked
 * exchange; only the taker frees it.  The thread reads settings and the
 * run-mode globals the main thread set at start-up; it holds no locks.
 * Every failure of the check goes to the debugger output only.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "shell/monitor.h"
#include "shell/update.h"
#include "shell/registry.h"
#include "shell/rundlg.h"
#include "shell/vorn.h"
#include "shell/job/runjob.h"
#include "shell/job/sysinfo.h"
#include "input/tcpip.h"
#include "common/errtext.h"
#include "common/msgbox.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Asks the configured server for the current version on a worker thread and publishes its answer
// line when the version in it is not VORNVERSION. startupdatecheck checks the setting and hands a
// heap copy to the thread; askserver then connects, settles the installation stamp, waits for a
// DirectX root object, sends the request and judges the complete reply. The stamp is worked out
// only after a connection succeeds, so an unreachable server causes no registry write.
// versionmessage is the one result that passes back to the main thread.
char *volatile versionmessage;

#define WINDOWSVERSIONLEN 64
#define FILETIMEPERSECOND 10000000ULL
#define FILETIMETO1970 11644473600LL
// Room for the single letters plus the whole text of the relaxed setting.
#define LETTERSLEN (16 + REGVALUELEN)
#define REQUESTLEN 2048

char *takeversionmessage(void)
{
    return (char *)InterlockedExchangePointer((PVOID volatile *)&versionmessage, NULL);
}

// The caller's text is on its stack, so a heap copy is published. The exchange hands back an older
// text nobody took, which is freed here; if the copy fails, the older text stays.
static void publish(const char *text)
{
    char *copy = _strdup(text);
    if (!copy)
        return;
    free(InterlockedExchangePointer((PVOID volatile *)&versionmessage, copy));
}

/* ---- the request ---- */

static int settingnumber(const char *path)
{
    char text[REGVALUELEN];
    return getregstring(NULL, path, text) ? atoi(text) : 0;
}

void versionletters(char *out, size_t size)
{
    char relaxed[REGVALUELEN];
    char scratch[REGVALUELEN];
    int unicode = unicodeoption || settingnumber(UNICODEBOXKEY) != 0;
    // Only the presence of this setting counts; the text read into scratch is not used.
    int prompt = getregstring(NULL, UNICODEPROMPTKEY, scratch);
    int hasrelaxed = getregstring(NULL, RELAXEDRTKEY, relaxed);
    // The order of the letters is fixed, and A hides E when both modes are on. Automode with
    // Direct3D and a relaxed setting of "2", all else off, gives "A3X2".
    snprintf(out, size, "%s%s%s%s%s%s%s%s%s", automode ? "A" : ezmode ? "E" : "",
             used3d ? "3" : "", unicode ? "U" : "", prompt ? "8" : "",
             runfileoverride ? "R" : "", hasrelaxed ? "X" : "", hasrelaxed ? relaxed : "",
             monitorready ? "N" : "", secondarydisplay ? "M" : "");
}

// "Connection: close" matters to receivereply, which takes the server's closing as the end of the
// reply.
int buildversionrequest(char *out, size_t size, const char *server, const char *letters,
                        const char *windows, const char *computer, long long stamp)
{
    int n = snprintf(out, size,
                     "GET /cgi-bin/vorngetversion HTTP/1.1\r\nHost: %s:%s\r\n"
                     "User-Agent: Mozilla/5.0 VORN/%s %s Windows/%s (%s/%lld)\r\n"
                     "Content-Type: text/html\r\nConnection: close\r\n\r\n",
                     server, UPDATEPORT, VORNVERSION, letters, windows, computer, stamp);
    // snprintf returns the length it wanted to write, so n equal to size already means the last
    // character was lost to the terminator.
    return n < 0 || (size_t)n >= size ? -1 : n;
}

/* ---- the reply ---- */

static const char *findtext(const char *data, size_t len, const char *text)
{
    size_t n = strlen(text);
    // The data has no terminator, so the search is bounded by len; adding n on the left avoids an
    // unsigned wrap when the data is shorter than the text.
    for (size_t i = 0; i + n <= len; i++)
        if (memcmp(data + i, text, n) == 0)
            return data + i;
    return NULL;
}

int parseversionreply(const char *reply, size_t len, char *answer)
{
    if (len > MAXREPLY || findtext(reply, len, "HTTP/1.1 500"))
        return vr_refused;
    size_t lastdot = len;
    // Testing before the decrement lets the unsigned index reach 0 and stop without wrapping.
    for (size_t i = len; i-- > 0;)
        if (reply[i] == '.') {
            lastdot = i;
            break;
        }
    if (lastdot == len)
        return vr_refused;
    // The line must be complete; a reply that ends before its newline is refused.
    const char *cut = (const char *)memchr(reply + lastdot, '\n', len - lastdot);
    if (!cut)
        return vr_refused;
    size_t start = lastdot;
    while (start > 0 && reply[start - 1] != '\n')
        start--;
    // No newline before the line means it is the reply's first, where HTTP has its status line,
    // not an answer.
    if (start == 0)
        return vr_refused;
    const char *line = reply + start;
    size_t linelen = (size_t)(cut - line);
    // Cannot be null: the last dot lies between line and cut, so the line holds at least one.
    const char *dot = (const char *)memchr(line, '.', linelen);
    const char *token = dot;
    while (token > line && isdigit((unsigned char)token[-1]))
        token--;
    const char *blank = (const char *)memchr(dot, ' ', (size_t)(cut - dot));
    if (!blank)
        return vr_refused;
    size_t tokenlen = (size_t)(blank - token);
    if (tokenlen == strlen(VORNVERSION) && memcmp(token, VORNVERSION, tokenlen) == 0)
        return vr_current;
    // A longer line is cut to 519 bytes to leave room for the terminator.
    if (linelen >= ANSWERLEN)
        linelen = ANSWERLEN - 1;
    memcpy(answer, line, linelen);
    answer[linelen] = 0;
    return vr_differs;
}

/* ---- the installation time stamp ---- */

long long filetimetounix(unsigned long long filetime)
{
    // The division comes first and the subtraction is signed, so times before 1970 turn out
    // negative. 116444736000000000 / 10000000 is 11644473600, which gives 0.
    return (long long)(filetime / FILETIMEPERSECOND) - FILETIMETO1970;
}

static long long keystamp(void)
{
    char text[REGVALUELEN];
    return getregstring(NULL, TIMESTAMPKEY, text) ? _strtoi64(text, NULL, 10) : 0;
}

/* The program folder's creation time, when the folder's path says Vorn. */
static long long folderstamp(void)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return 0;
    char *slash = strrchr(path, '\\');
    if (!slash)
        return 0;
    *slash = 0;
    // The file name is already cut off, so this tests the folder's path, and with case. Without a
    // trailing backslash FindFirstFileA returns the entry of the folder itself, creation time
    // included.
    if (!strstr(path, "\\Vorn"))
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(path, &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(h);
    ULARGE_INTEGER t;
    t.LowPart = found.ftCreationTime.dwLowDateTime;
    t.HighPart = found.ftCreationTime.dwHighDateTime;
    return filetimetounix(t.QuadPart);
}

/* A value of Windows' CurrentVersion key: 0 with the failure's line. */
static unsigned long long windowsvalue(const char *name, DWORD *type, const char *failure)
{
    HKEY key;
    // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view of the registry too.
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                            0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (rc != ERROR_SUCCESS) {
        dbgprintf("reg fail %s\r\n", syserrortext((unsigned long)rc));
        return 0;
    }
    unsigned long long value = 0;
    DWORD size = sizeof value;
    rc = RegQueryValueExA(key, name, NULL, type, (BYTE *)&value, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        // failure serves as the format, so each caller's text must hold exactly one %s.
        dbgprintf(failure, syserrortext((unsigned long)rc));
        return 0;
    }
    // A DWORD fills only the low four bytes, so the upper half is cleared.
    if (*type == REG_DWORD)
        value &= 0xFFFFFFFFULL;
    return value;
}

static long long installtimestampvalue(void)
{
    DWORD type = 0;
    unsigned long long v = windowsvalue("InstallTime", &type, "reg time fail %s\r\n");
    // The test for zero is needed because filetimetounix(0) is -11644473600, which
    // installtimestamp would accept as a stamp. type stays 0 when the key cannot be opened.
    return type == REG_QWORD && v ? filetimetounix(v) : 0;
}

static long long installdatevalue(void)
{
    DWORD type = 0;
    unsigned long long v = windowsvalue("InstallDate", &type, "reg date fail %s\r\n");
    // The value is used as it is, already in seconds since 1970, unlike InstallTime.
    return type == REG_DWORD || type == REG_QWORD ? (long long)v : 0;
}

static long long nowstamp(void)
{
    return (long long)_time64(NULL);
}

const stampsources systemstampsources = {keystamp, folderstamp, installtimestampvalue,
                                         installdatevalue, nowstamp};

// A stamp from the setting is returned unchanged and not written back. Otherwise the sources run
// in array order until one gives a value other than 0, so later ones are not even called.
long long installtimestamp(const stampsources *s, int *store)
{
    *store = 0;
    long long stamp = s->key();
    if (stamp)
        return stamp;
    long long (*const later[])(void) = {s->folder, s->installtime, s->installdate, s->now};
    for (size_t i = 0; !stamp && i < sizeof later / sizeof later[0]; i++)
        stamp = later[i]();
    // This one value counts as no date and is replaced by the current time, whichever later source
    // gave it.
    if (stamp == UNUSABLEINSTALLDATE)
        stamp = s->now();
    *store = 1;
    return stamp;
}

// Writes decimal text, the form keystamp reads back. If the write fails, the next check has to
// work the stamp out again.
int storetimestamp(const char *path, long long stamp)
{
    char text[32];
    int opened;
    snprintf(text, sizeof text, "%lld", stamp);
    LONG rc = writeregstring(path, text, &opened);
    if (rc != ERROR_SUCCESS)
        dbgprintf("Could not set Registry Key <%s> Error Code %d\r\n", path, (int)rc);
    return rc == ERROR_SUCCESS;
}

/* ---- the thread ---- */

struct updatecheck {
    // Heap block that carries the server name into the thread, which frees it.
    char server[REGVALUELEN];
};

static SOCKET connectserver(const char *server)
{
    struct addrinfo hints, *list = NULL;
    memset(&hints, 0, sizeof hints);
    // Asks for IPv4 and IPv6 addresses alike; the loop below tries them in turn until one
    // connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    int rc = getaddrinfo(server, UPDATEPORT, &hints, &list);
    if (rc != 0) {
        dbgprintf("Cannot resolve address [%s] and port [%s], error %d: %s\r\n", server,
                  UPDATEPORT, rc, syserrortext((unsigned long)rc));
        return INVALID_SOCKET;
    }
    SOCKET s = INVALID_SOCKET;
    for (struct addrinfo *a = list; a && s == INVALID_SOCKET; a = a->ai_next) {
        dbgprintf("socket call with family: %d socktype: %d, protocol: %d\r\n", a->ai_family,
                  a->ai_socktype, a->ai_protocol);
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            int e = WSAGetLastError();
            dbgprintf("Error Opening socket, error %d: %s\r\n", e, syserrortext((unsigned long)e));
            continue;
        }
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) == SOCKET_ERROR) {
            // The error is saved before getnameinfo, which may replace it.
            int e = WSAGetLastError();
            char name[NI_MAXHOST] = "?";
            getnameinfo(a->ai_addr, (socklen_t)a->ai_addrlen, name, sizeof name, NULL, 0,
                        NI_NUMERICHOST);
            dbgprintf("connect() to %s failed with error %d: %s\r\n", name, e,
                      syserrortext((unsigned long)e));
            closesocket(s);
            // Resetting s keeps the loop going to the next address and lets the test after the
            // loop see the failure.
            s = INVALID_SOCKET;
        }
    }
    freeaddrinfo(list);
    if (s == INVALID_SOCKET)
        dbgprintf("Fatal error: unable to connect to the server.\r\n");
    return s;
}

/* The whole reply until the server closes, at most MAXREPLY bytes; its
   length, or 0 with the reason on the debugger output. */
static size_t receivereply(SOCKET s, char **reply)
{
    // The limit holds for each recv, not for the reply as a whole.
    DWORD timeout = RECEIVETIMEOUTMS;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
    size_t len = 0;
    char *buf = (char *)calloc(1, RECEIVECHUNK + 1);
    if (!buf) {
        dbgprintf("rcv buffer calloc failure\r\n");
        return 0;
    }
    for (;;) {
        // buf always has RECEIVECHUNK + 1 bytes free behind len, so recv cannot overrun it. As a
        // full chunk must still fit, reading stops once len passes 65536 - 519 = 65017.
        if (len + RECEIVECHUNK > MAXREPLY) {
            dbgprintf("rcv reply longer than %d bytes\r\n", MAXREPLY);
            break;
        }
        int n = recv(s, buf + len, RECEIVECHUNK, 0);
        // The server has closed, so the reply is complete. Only here does the buffer pass to the
        // caller, even when len is 0; the other exits free it.
        if (n == 0) {
            *reply = buf;
            return len;
        }
        if (n == SOCKET_ERROR) {
            int e = WSAGetLastError();
            dbgprintf("rcv failed, error %d: %s\r\n", e, syserrortext((unsigned long)e));
            break;
        }
        len += (size_t)n;
        char *grown = (char *)realloc(buf, len + RECEIVECHUNK + 1);
        // A failed realloc leaves the old block allocated, so buf is kept for the free below.
        if (!grown) {
            dbgprintf("rcv buffer realloc failure\r\n");
            break;
        }
        buf = grown;
    }
    free(buf);
    return 0;
}

// Polls until the main thread has created a Direct3D or DirectDraw object, and keeps waiting as
// long as neither exists.
static void waitforroot(void)
{
    while (!d3d && !directdraw)
        Sleep(50);
    Sleep(50);
}

static void askserver(const char *server)
{
    SOCKET s = connectserver(server);
    if (s == INVALID_SOCKET)
        return;
    int store;
    long long stamp = installtimestamp(&systemstampsources, &store);
    if (store)
        storetimestamp(TIMESTAMPKEY, stamp);
    waitforroot();
    char letters[LETTERSLEN], windows[WINDOWSVERSIONLEN], computer[COMPUTERNAMELEN];
    char request[REQUESTLEN];
    versionletters(letters, sizeof letters);
    windowsversion(windows);
    readcomputername(computer, strchr(letters, 'U') != NULL, 0);
    int len = buildversionrequest(request, sizeof request, server, letters, windows, computer,
                                  stamp);
    char *reply = NULL;
    size_t replylen = 0;
    int sent = 0;
    // A request that did not fit has len -1 and is not sent; reply then stays null, which free
    // accepts.
    if (len > 0 && tcpipsend(s, request, len, 0, &sent))
        replylen = receivereply(s, &reply);
    if (replylen > 0) {
        char answer[ANSWERLEN];
        int verdict = parseversionreply(reply, replylen, answer);
        if (verdict == vr_refused)
            dbgprintf("rcv data format failure\r\n");
        else if (verdict == vr_differs)
            publish(answer);
    }
    free(reply);
    closesocket(s);
}

static DWORD WINAPI getversionthread(LPVOID param)
{
    updatecheck *check = (updatecheck *)param;
    askserver(check->server);
    free(check);
    return 0;
}

/* A host name or address: printable, no blanks (it goes into a header). */
static int plainhostname(const char *text)
{
    if (!text[0])
        return 0;
    // One blank or control character refuses the whole name, since a line break would end the Host
    // header early.
    for (const char *p = text; *p; p++)
        if (!isgraph((unsigned char)*p))
            return 0;
    return 1;
}

HANDLE startupdatecheck(void)
{
    char server[REGVALUELEN];
    if (!getregstring(NULL, UPDATESERVERKEY, server) || !server[0])
        return NULL;
    if (!plainhostname(server)) {
        dbgprintf("Update server setting is not a host name: %s\r\n", server);
        return NULL;
    }
    updatecheck *check = (updatecheck *)calloc(1, sizeof *check);
    if (!check)
        return NULL;
    // Both arrays are REGVALUELEN bytes, so the whole array is copied. The local one is gone once
    // this function returns, while the thread may still be reading its name.
    memcpy(check->server, server, sizeof check->server);
    HANDLE thread = CreateThread(NULL, 0, getversionthread, check, 0, NULL);
    // Without a thread nobody else would free the block; after a successful start it belongs to
    // the thread and must not be touched here.
    if (!thread)
        free(check);
    return thread;
}

int readinstallerurl(char *buf)
{
    return getregstring(NULL, INSTALLERURLKEY, buf) && buf[0];
}
