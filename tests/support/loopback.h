/*
 * loopback.h: a TCP listener on 127.0.0.1 that stands in for a server
 * Vorn connects to, for the tests of the network clients.  WinSock is
 * started for the object's lifetime.
 */
#ifndef TESTS_SUPPORT_LOOPBACK_H
#define TESTS_SUPPORT_LOOPBACK_H

#include <winsock2.h>
#include <string>

struct loopbackserver {
    loopbackserver();           /* listening, or port 0 when it failed */
    ~loopbackserver();
    /* Takes the client's connection within ms; false when none came. */
    bool acceptpeer(int ms = 10000);
    /* What the peer receives within ms, until want bytes or its close. */
    std::string receive(size_t want, int ms = 5000);
    void peersends(const std::string &bytes);
    /* Stops listening, so that connections are refused. */
    void stoplistening();
    SOCKET listener, peer;
    int port;
};

#endif
