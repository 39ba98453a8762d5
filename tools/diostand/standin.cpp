/*
 * standin.cpp: the state of one stand-in DLL, mapped on its first call.
 * Any thread: the pointer is published by an interlocked exchange.
 */
#include "tools/diostand/standin.h"

static diostate *volatile shared;

diostate *standinstate(void)
{
    diostate *state = shared;
    if (state)
        return state;
    state = opendiostate((const void *)&standinstate, NULL, 0);
    if (state)
        InterlockedExchangePointer((void *volatile *)&shared, state);
    return state;
}
