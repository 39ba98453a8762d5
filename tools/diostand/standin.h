/*
 * standin.h: what each stand-in DLL shares: its state, opened on the first
 * call from any thread (a racing second view is simply kept).
 */
#ifndef TOOLS_DIOSTAND_STANDIN_H
#define TOOLS_DIOSTAND_STANDIN_H

#include "tools/diostand/diostate.h"

/* The state beside this DLL; null when it cannot be mapped, in which case
   every call fails. */
diostate *standinstate(void);

#endif
