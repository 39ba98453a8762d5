/*
 * inpout32.cpp: a stand-in for raw port I/O, "inpout32.dll".  Every port
 * reads the raw lines A of the shared state; writes are logged.  Any
 * thread.
 */
#include "tools/diostand/standin.h"

extern "C" {

short __stdcall Inp32(short port)
{
    diostate *s = standinstate();
    if (!s)
        return (short)0xFF;
    LONG raw = s->porta & 0xFF;
    diolog(s, sc_Inp32, (unsigned short)port, raw);
    return (short)raw;
}

void __stdcall Out32(short port, short value)
{
    diostate *s = standinstate();
    if (s)
        diolog(s, sc_Out32, (unsigned short)port, (unsigned short)value);
}

}
