/*
 * hostcache.h: names of IPv4 hosts for messages, each looked up once.
 *
 * Owns the cache: a table of {address, name} rows filled by hostname and
 * emptied by freehostcache.  Any thread may call hostname; the cache is
 * guarded by one slim lock of its own.  freehostcache must run when no
 * other thread uses the cache.
 */
#ifndef COMMON_HOSTCACHE_H
#define COMMON_HOSTCACHE_H

/* The host name of an IPv4 address (network byte order).  A cached address
   gives its cached name; otherwise the resolver is asked, and a found name
   is cached.  When the resolver knows no name the dotted form is returned
   and nothing is cached.  The text stays valid until freehostcache or this
   thread's next call, whichever comes first. */
const char *hostname(unsigned long address);

/* Frees every cached name and the table. */
void freehostcache(void);

#endif
