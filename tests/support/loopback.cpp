/*
 * loopback.cpp: the tests' loopback server (see loopback.h).  Test
 * thread only.
 */
#include "tests/support/loopback.h"

#include <windows.h>

// Plays the server for one client connection at a time. The constructor listens and publishes the
// port; a test connects its client there, calls acceptpeer, then exchanges bytes through receive
// and peersends. The destructor closes both sockets before it ends WinSock.
loopbackserver::loopbackserver() : listener(INVALID_SOCKET), peer(INVALID_SOCKET), port(0)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof at;
    // sin_port is still 0, so bind takes a free port and getsockname writes its number back into
    // at.
    if (listener == INVALID_SOCKET || bind(listener, (sockaddr *)&at, sizeof at) != 0
        || listen(listener, 1) != 0 || getsockname(listener, (sockaddr *)&at, &len) != 0)
        return;
    port = ntohs(at.sin_port);
}

loopbackserver::~loopbackserver()
{
    if (peer != INVALID_SOCKET)
        closesocket(peer);
    stoplistening();
    WSACleanup();
}

void loopbackserver::stoplistening()
{
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    // Marks it closed, so the destructor's own call does not close it twice.
    listener = INVALID_SOCKET;
}

bool loopbackserver::acceptpeer(int ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    // Seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval wait = {ms / 1000, (ms % 1000) * 1000};
    if (select(0, &set, NULL, NULL, &wait) != 1)
        return false;
    peer = accept(listener, NULL, NULL);
    return peer != INVALID_SOCKET;
}

std::string loopbackserver::receive(size_t want, int ms)
{
    std::string got;
    ULONGLONG until = GetTickCount64() + (ULONGLONG)ms;
    while (got.size() < want && GetTickCount64() < until) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(peer, &set);
        // Slices of 50 ms let the loop recheck its deadline while the peer is silent.
        timeval slice = {0, 50000};
        if (select(0, &set, NULL, NULL, &slice) == 1) {
            char buf[4096];
            int n = recv(peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
    }
    return got;
}

void loopbackserver::peersends(const std::string &bytes)
{
    send(peer, bytes.data(), (int)bytes.size(), 0);
}
