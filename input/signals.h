/*
 * signals.h: the one road of every input event into the job.  A device
 * thread, the 2D hit test or the job step hands signalresponse a button
 * event (the address of a buttonrec's "+name" or "-name") and its time
 * stamp; signalresponse fires output buttons, the abort-item and EXPIREIF
 * keys, records zillion responses, raises the request flag, records the
 * item's response, keeps early inputs and feeds the input test modes.
 * Also the building of a device's button table (addbutton) and the hex
 * dump of the test-mode-10 trace.
 *
 * Any thread calls signalresponse; the job's responselock serialises the
 * callers for the whole call, buttonlock is taken inside it only briefly.
 * A caller never holds buttonlock.  addbutton runs on the thread that sets
 * a device up (the main thread).
 */
#ifndef INPUT_SIGNALS_H
#define INPUT_SIGNALS_H

#include <windows.h>

struct buttonrec;

/* The table the device set-up in progress builds; addbutton appends to it
   and the set-up moves the finished table into its device record. */
extern buttonrec *newbuttontable;

/* One entry of the job's outputbuttonlist (the OUTPUT keyword): pressing
   the button writes value to the digital output at the next tick. */
struct outputbuttonnode {
    outputbuttonnode *next;
    const char *button;
    int value;
};

/* The last tape pulse DOUBLETAPEPULSE turned away (ms; kept across items
   and jobs) and the previous positive event of the timing test modes 6-8
   (0: none).  responselock. */
extern double lasttapepulse;
extern double lastpositivetime;

/* The response entry point; button may be null (the job step's call in
   state 6, which replays or drops the early inputs and flushes the test
   mode 10 trace).  Ignored until the job's early-input array exists. */
void signalresponse(const char *button, double time);

/* Keeps an input that arrived while no response is awaited; the caller
   holds responselock.  A full store drops the input with a diagnostics
   line. */
void bufferinput(const char *button, double time);

/* May a request be taken now: no request pending, no frames outstanding
   under AC, RS or DELAY, and the job between items. */
bool canacceptrequest(void);

/* Appends a button called name to newbuttontable; false after "Error
   building button table". */
bool addbutton(const char *name);

/* Test mode 10's trace of a button name being added. */
void logbuttonadd(const char *name);

/* A new heap text with each byte of text as "%02x "; null after a job
   error.  The caller frees it. */
char *hexdump(const char *text);

#endif
