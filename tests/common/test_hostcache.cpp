/*
 * The host-name cache: names agree with the resolver asked directly, and
 * two threads naming a host at once get the same name while the cache
 * fills; after freehostcache the name is asked for again.  (An address
 * the resolver cannot name is asked for on every call, which may wait on
 * a DNS time-out each time, so the test names only the loopback.)
 *
 * Test thread and two naming threads.
 */
#include "common/hostcache.h"

#include <winsock2.h>
#include <gtest/gtest.h>
#include <process.h>
#include <string>

static std::string resolvername(unsigned long address)
{
    in_addr in;
    in.s_addr = address;
    hostent *host = gethostbyaddr((const char *)&in, sizeof in, AF_INET);
    return host && host->h_name ? host->h_name : inet_ntoa(in);
}

struct namer {
    unsigned long addresses[2];
    std::string want[2];
    int mismatches;
};

static unsigned __stdcall namehosts(void *argument)
{
    namer *n = (namer *)argument;
    for (int i = 0; i < 500; i++) {
        int which = i % 2;
        if (hostname(n->addresses[which]) != n->want[which])
            n->mismatches++;
    }
    return 0;
}

TEST(hostcache, TwoThreadsGetTheResolversNames)
{
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    unsigned long loopback = htonl(INADDR_LOOPBACK);
    namer namers[2];
    for (namer &n : namers) {
        n.addresses[0] = loopback;
        n.addresses[1] = loopback;
        n.want[0] = n.want[1] = resolvername(loopback);
        n.mismatches = 0;
    }
    for (int round = 0; round < 2; round++) {
        HANDLE threads[2];
        for (int t = 0; t < 2; t++)
            threads[t] = (HANDLE)_beginthreadex(NULL, 0, namehosts, &namers[t], 0, NULL);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        for (HANDLE h : threads)
            CloseHandle(h);
        EXPECT_EQ(0, namers[0].mismatches) << "round " << round;
        EXPECT_EQ(0, namers[1].mismatches) << "round " << round;
        freehostcache();
    }
    EXPECT_EQ(namers[0].want[0], hostname(loopback)) << "asked again after the cache is freed";
    freehostcache();
    WSACleanup();
}
