/*
 * errtext.h: readable texts of the codes that platform calls return.
 *
 * Every failure report names the call and appends one of these texts, as in
 * "DI SetDataFormat failed %s".  Each table function looks the code up in a
 * built-in table of its platform family and returns "\n" name, code and
 * description, or an "Unknown ... Error" line when no row matches.
 *
 * Callable from any thread, no locks: every function formats into a buffer
 * of its own that belongs to the calling thread, so the text stays valid
 * until the same thread calls the same function again.  A caller appends it
 * to its own message at once.
 */
#ifndef COMMON_ERRTEXT_H
#define COMMON_ERRTEXT_H

/* Direct3D 9 HRESULTs, matched on the whole code. */
const char *d3derror(long code);

/* DirectDraw HRESULTs, matched on the low 16 bits. */
const char *dderror(long code);

/* DirectInput 8 HRESULTs, matched on the low 16 bits. */
const char *dierror(long code);

/* DirectSound HRESULTs, matched on the low 16 bits. */
const char *dserror(long code);

/* DirectShow and ActiveX control HRESULTs, matched on the low 16 bits; a
   code that none of them knows is looked up as a DirectSound code. */
const char *dshowerror(long code);

/* NVAPI status values (0 and negative), matched on the whole value. */
const char *nvapierror(int code);

/* WinSock error numbers, matched on the low 16 bits. */
const char *winsockerror(int code);

/* The system's one-line message for a system or WinSock error code, in the
   user's default language.  When the system has no message for the code,
   the calling thread's previous text is returned unchanged (empty before
   the first message). */
const char *syserrortext(unsigned long code);

#endif
