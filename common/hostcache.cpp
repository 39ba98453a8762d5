/*
 * hostcache.cpp: the host-name cache behind hostname.
 *
 * Owns hostcache (a tblnode table of hostrow) and cachelock, the slim lock
 * that guards it: lookups, appends and freehostcache all take it, so the
 * main thread and a sender's failure path may both name hosts.  The
 * resolver is asked outside the lock, so one slow lookup does not hold up
 * the names already known.  The returned text is copied into a buffer of
 * the calling thread, since a cached name may be freed by freehostcache.
 */
#include "common/hostcache.h"

#include <winsock2.h>
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "common/tables.h"

struct hostrow {
    tblnode link;
    unsigned long address; /* network byte order */
    char *name;            /* heap text, owned */
};

static hostrow *hostcache;
static SRWLOCK cachelock = SRWLOCK_INIT;

enum { NAMEBYTES = 1026 }; /* the longest DNS name, its NUL and a spare */

static const char *keep(const char *name)
{
    static thread_local char text[NAMEBYTES];
    size_t n = strlen(name);
    if (n >= sizeof text)
        n = sizeof text - 1; /* resolver names are at most 255 bytes */
    memcpy(text, name, n);
    text[n] = '\0';
    return text;
}

static const char *cachedname(unsigned long address)
{
    for (hostrow *row = hostcache; row != NULL; row = (hostrow *)row->link.next)
        if (row->address == address)
            return keep(row->name);
    return NULL;
}

const char *hostname(unsigned long address)
{
    AcquireSRWLockExclusive(&cachelock);
    const char *known = cachedname(address);
    ReleaseSRWLockExclusive(&cachelock);
    if (known != NULL)
        return known;

    struct in_addr in;
    in.s_addr = address;
    struct hostent *host = gethostbyaddr((const char *)&in, sizeof in, AF_INET);
    if (host == NULL || host->h_name == NULL)
        return keep(inet_ntoa(in));
    const char *name = keep(host->h_name);

    AcquireSRWLockExclusive(&cachelock);
    if (cachedname(address) == NULL) {
        char *copy = _strdup(name);
        hostrow *row = copy != NULL ? (hostrow *)buildtbl(&hostcache, sizeof(hostrow)) : NULL;
        if (row != NULL) {
            row->address = address;
            row->name = copy;
        } else {
            free(copy);
        }
    }
    ReleaseSRWLockExclusive(&cachelock);
    return name;
}

void freehostcache(void)
{
    AcquireSRWLockExclusive(&cachelock);
    for (hostrow *row = hostcache; row != NULL; row = (hostrow *)row->link.next)
        free(row->name);
    freetbl(&hostcache);
    ReleaseSRWLockExclusive(&cachelock);
}
