/*
 * cbw32.cpp: a stand-in for the Universal Library's digital I/O calls,
 * "CBW32.DLL".  Ports 10 (A) and 11 (B) read the raw lines of the shared
 * state; every call is logged; an injected error code is returned in place
 * of the call's work.  Any thread.
 */
#include "tools/diostand/standin.h"

#include <stdio.h>
#include <string.h>

#define NOERRORS 0
#define BADBOARD 1              /* the library's own code for a missing board */

extern "C" {

int __stdcall cbDeclareRevision(float *revision)
{
    diostate *s = standinstate();
    if (!s)
        return BADBOARD;
    LONG bits = 0;
    memcpy(&bits, revision, sizeof bits);
    s->revision = bits;
    diolog(s, sc_cbDeclareRevision, bits);
    LONG fail = diofailure(s, sc_cbDeclareRevision);
    return fail ? fail : NOERRORS;
}

int __stdcall cbErrHandling(int reporting, int handling)
{
    diostate *s = standinstate();
    if (!s)
        return BADBOARD;
    diolog(s, sc_cbErrHandling, reporting, handling);
    LONG fail = diofailure(s, sc_cbErrHandling);
    return fail ? fail : NOERRORS;
}

int __stdcall cbDConfigPort(int board, int port, int direction)
{
    diostate *s = standinstate();
    if (!s)
        return BADBOARD;
    diolog(s, sc_cbDConfigPort, board, port, direction);
    LONG fail = diofailure(s, sc_cbDConfigPort);
    return fail ? fail : NOERRORS;
}

int __stdcall cbDOut(int board, int port, unsigned short value)
{
    diostate *s = standinstate();
    if (!s)
        return BADBOARD;
    diolog(s, sc_cbDOut, board, port, value);
    LONG fail = diofailure(s, sc_cbDOut);
    return fail ? fail : NOERRORS;
}

int __stdcall cbDIn(int board, int port, unsigned short *value)
{
    diostate *s = standinstate();
    if (!s)
        return BADBOARD;
    LONG fail = diofailure(s, sc_cbDIn);
    LONG raw = port == 11 ? s->portb : s->porta;
    if (!fail)
        *value = (unsigned short)(raw & 0xFF);
    diolog(s, sc_cbDIn, board, port, fail ? -1 : (raw & 0xFF));
    return fail ? fail : NOERRORS;
}

int __stdcall cbGetBoardName(int board, char *name)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_cbGetBoardName, board);
    strcpy(name, "Stand-in PIO board");
    return NOERRORS;
}

int __stdcall cbGetErrMsg(int code, char *message)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_cbGetErrMsg, code);
    sprintf(message, "Stand-in Universal Library error %d", code);
    return NOERRORS;
}

}
