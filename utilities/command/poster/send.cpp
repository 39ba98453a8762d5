/*
 * send.cpp: the attempts to send the form: resolving, connecting over IPv6
 * or IPv4, the request through sendall and the answer to the standard
 * output or the -o file.
 *
 * Owns the retrysleep seam (set once by tests).  Single-threaded, no locks.
 * The socket of an attempt lives only inside that attempt; send and
 * receive time out, so a peer that stops reading or never closes fails the
 * attempt instead of holding the batch file up for ever.
 */
#include "utilities/command/poster/poster.h"

#include <ws2tcpip.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "common/errtext.h"
#include "utilities/common/utilcommon.h"

void(WINAPI *retrysleep)(DWORD ms) = Sleep;

/* The Host line's host: an IPv6 literal goes in brackets. */
static const char *hostopen(const char *host)
{
    return strchr(host, ':') != NULL && host[0] != '[' ? "[" : "";
}

static const char *hostclose(const char *host)
{
    return strchr(host, ':') != NULL && host[0] != '[' ? "]" : "";
}

char *requesthead(const postsettings *settings, const formdata *form)
{
    size_t size = strlen(settings->path) + strlen(settings->host) + strlen(settings->port)
                  + strlen(settings->agent) + 256;
    char *head = (char *)malloc(size);
    if (head == NULL)
        return NULL;
    if (form->text != NULL)
        snprintf(head, size,
                 "POST %s HTTP/1.1\r\nHost: %s%s%s:%s\r\nUser-Agent: %s/" POSTERVERSION
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: "
                 "close\r\nContent-Length: %llu\r\n\r\n",
                 settings->path, hostopen(settings->host), settings->host,
                 hostclose(settings->host), settings->port, settings->agent,
                 (unsigned long long)form->len);
    else
        snprintf(head, size,
                 "GET %s HTTP/1.1\r\nHost: %s%s%s:%s\r\nUser-Agent: %s/" POSTERVERSION
                 "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n",
                 settings->path, hostopen(settings->host), settings->host,
                 hostclose(settings->host), settings->port, settings->agent);
    return head;
}

int sendall(SOCKET sock, const char *data, uint64_t len)
{
    printf("SENT: ");
    fwrite(data, 1, (size_t)len, stdout);
    printf("\n");
    fflush(stdout);
    while (len > 0) {
        int piece = len > (1u << 30) ? 1 << 30 : (int)len;
        int sent = send(sock, data, piece, 0);
        if (sent == SOCKET_ERROR) {
            printf("\nCannot send http %s", winsockerror(WSAGetLastError()));
            return 0;
        }
        data += sent;
        len -= (uint64_t)sent;
    }
    return 1;
}

/* The resolver's name for the host without the brackets of an IPv6
   literal; false when it does not fit. */
static int resolvename(const char *host, char *out, size_t len)
{
    size_t n = strlen(host);
    if (host[0] == '[' && n >= 2 && host[n - 1] == ']') {
        host++;
        n -= 2;
    }
    if (n >= len)
        return 0;
    memcpy(out, host, n);
    out[n] = '\0';
    return 1;
}

static SOCKET connectserver(const postsettings *settings)
{
    char host[1024];
    struct addrinfo hints, *found = NULL;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    int rc = resolvename(settings->host, host, sizeof host)
                 ? getaddrinfo(host, settings->port, &hints, &found)
                 : WSAHOST_NOT_FOUND;
    if (rc != 0) {
        printf("\nCannot resolve address [%s] and port [%s], error %d: %s", settings->host,
               settings->port, rc, syserrortext((unsigned long)rc));
        return INVALID_SOCKET;
    }
    SOCKET sock = INVALID_SOCKET;
    for (struct addrinfo *a = found; a != NULL && sock == INVALID_SOCKET; a = a->ai_next) {
        printf("\nsocket call with family: %d socktype: %d, protocol: %d\n", a->ai_family,
               a->ai_socktype, a->ai_protocol);
        sock = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (sock == INVALID_SOCKET) {
            int err = WSAGetLastError();
            printf("\nError Opening socket, error %d: %s", err, syserrortext((unsigned long)err));
            continue;
        }
        if (connect(sock, a->ai_addr, (int)a->ai_addrlen) == 0)
            break;
        int err = WSAGetLastError();
        char numeric[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, (socklen_t)a->ai_addrlen, numeric, sizeof numeric, NULL, 0,
                        NI_NUMERICHOST)
            != 0)
            strcpy(numeric, "<unknown>");
        printf("\nconnect() to %s failed with error %d: %s", numeric, err,
               syserrortext((unsigned long)err));
        closesocket(sock);
        sock = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    if (sock == INVALID_SOCKET) {
        printf("\nFatal error: unable to connect to the server.");
        return INVALID_SOCKET;
    }
    DWORD timeout = RECVTIMEOUTMS;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, (const char *)&timeout, sizeof timeout);
    return sock;
}

/* How an attempt ended. */
enum { attempt_failed, attempt_sent, attempt_writefailed };

/* The answer, printed or (with -o) split into the printed head and framing
   and the body for the file.  The transmission succeeded only when the
   answer came whole (chunkwhole): a body cut off by a close or a reset
   before its last chunk or its Content-Length fails the attempt, as does
   an error or the time-out before it was whole. */
static int receiveanswer(SOCKET sock, FILE *out)
{
    chunkdecoder dec;
    chunkstart(&dec);
    char piece[RECVPIECE];
    int closed = 0;
    for (;;) {
        int got = recv(sock, piece, sizeof piece, 0);
        if (got == 0) {
            closed = 1;
            break;
        }
        if (got == SOCKET_ERROR) {
            printf("\nCannot receive http %s", winsockerror(WSAGetLastError()));
            break;
        }
        for (int i = 0; i < got; i++) {
            int body = chunkbyte(&dec, (unsigned char)piece[i]);
            if (out != NULL && body)
                fputc(piece[i], out);
            else if (out != NULL)
                fputc(piece[i], stdout);
        }
        if (out == NULL)
            fwrite(piece, 1, (size_t)got, stdout);
    }
    if (out != NULL && (fflush(out) != 0 || ferror(out)))
        return attempt_writefailed;
    if (!chunkwhole(&dec, closed)) {
        if (closed)
            printf("\nThe connection closed before the answer was complete");
        return attempt_failed;
    }
    return attempt_sent;
}

/* A retry starts the output file afresh. */
static void restartoutput(FILE *out)
{
    if (out == NULL)
        return;
    fflush(out);
    _chsize_s(_fileno(out), 0);
    rewind(out);
}

static int attempt(const postsettings *settings, const formdata *form, const char *head)
{
    SOCKET sock = connectserver(settings);
    if (sock == INVALID_SOCKET)
        return attempt_failed;
    int result = attempt_failed;
    if (sendall(sock, head, strlen(head))
        && (form->text == NULL || sendall(sock, form->text, form->len))) {
        restartoutput(settings->out);
        result = receiveanswer(sock, settings->out);
    }
    closesocket(sock);
    fflush(stdout);
    return result;
}

int postform(postsettings *settings, const formdata *form)
{
    char *head = requesthead(settings, form);
    if (head == NULL) {
        printf("\nmalloc error");
        return 1;
    }
    int sent = attempt_failed;
    for (int i = 0; i < settings->retries && sent == attempt_failed; i++) {
        if (i == 1) {
            fflush(stdout);
            msgboxa("Failure",
                    "Attempts to send in your data have failed, it looks like\nyour Internet "
                    "connection is down.  Please try and connect to\nthe Internet now and "
                    "click OK");
        } else if (i > 1) {
            printf("\nSleeping for a minute before retrying again...");
            fflush(stdout);
            retrysleep(RETRYSLEEPMS);
        }
        sent = attempt(settings, form, head);
    }
    free(head);
    if (sent == attempt_writefailed) {
        /* Another attempt would send the data again for the same full disk. */
        printf("\ncannot write output %s", settings->outname);
        return 1;
    }
    if (sent == attempt_failed) {
        printf("\n\nData transmission failed\n\n");
        return 1;
    }
    return 0;
}
