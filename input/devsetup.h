/*
 * devsetup.h: input devices as the parameter line and the keyword handler
 * see them: the button tables, the signal lists and their lookups, the
 * device set-up and the device threads of the DirectInput button devices.
 *
 * setupinputdevices opens one device per INPUTDEVICE argument: a DirectInput
 * mouse, keyboard or joystick chosen by type ("#MOUSE", "#KEYBOARD",
 * "#JOYSTIC...", buttons named "#" and the object's instance number) or by
 * its instance name (buttons named by their object names), read buffered or
 * polled by its own thread at the highest priority.  The digital I/O cards
 * are opened by input/diocard.h; recordvocal and zeriduzade start the one
 * voice-key thread (input/voicekey.h); the 2D pointer devices by
 * input/pointer2d.h.  The tcpip device is reported as not available yet.
 * Without a DirectInput root object (unit tests only: the program does not
 * start without one) KEYBOARD gets a built-in table of the key names and no
 * device.
 *
 * A device's button table is built with addbutton (input/signals.h) into
 * newbuttontable and then moved into its inputdevice record; button k of
 * the table is byte k of the device state and offset k of its buffered
 * records.
 *
 * Main thread only, apart from the signal lists and the device records: the
 * input threads read the lists, so every change of a list's membership is
 * made under buttonlock (shell/job/job.h); a device thread reads only its
 * own inputdevice, whose running flag is the one word shared with the main
 * thread (interlocked).  Button tables are built at job open and freed by
 * closeinputdevices; button events (pointers to a buttonrec's names) stay
 * valid until then.
 */
#ifndef INPUT_DEVSETUP_H
#define INPUT_DEVSETUP_H

#include <windows.h>

struct IDirectInputDevice8W;

#define BUTTONNAMELEN 261       /* sign, at most 259 characters, NUL */

/* One button of a device; a button event is the address of pressname or
   releasename, and buttons are compared by that address. */
struct buttonrec {
    buttonrec *next;
    char pressname[BUTTONNAMELEN];      /* "+name" */
    char releasename[BUTTONNAMELEN];    /* "-name" */
    LONG left, top, right, bottom;      /* 2D regions only */
};

/* One entry of a signal list; a null button is a slot an UNMAP cleared. */
struct signalnode {
    signalnode *next;
    const char *button;
};

/* One opened device, in the order the devices were opened.  Written by the
   main thread before the thread starts and after it has stopped; the
   device thread reads it and alone writes overflowed. */
struct datalogrec;

struct inputdevice {
    inputdevice *next;
    volatile LONG running;              /* interlocked; the thread loops while set */
    HANDLE thread;
    HANDLE wake;                        /* DirectInput notification or poll event */
    buttonrec *buttons;
    int objectcount;                    /* push buttons in the data format */
    DWORD statesize;                    /* polled devices: bytes of state */
    BYTE *state;                        /* polled devices: GlobalAlloc */
    IDirectInputDevice8W *didevice;
    char name[BUTTONNAMELEN];           /* as INPUTDEVICE named it */
    int overflowed;                     /* an overflow episode is logged */
    /* 2D pointer devices (pointer2d.h) */
    LONG calx, caly, calwidth, calheight;   /* raw axis origin and range */
    DWORD dataoffset;                   /* x axis in the data format; y 4 later */
    datalogrec *datalog;                /* capacity entries, malloc */
    LONG logcapacity;
    volatile LONG logcount;             /* interlocked: appended off the main thread */
    double loginterval;                 /* ms */
    int logmode;                        /* lm_* */
    int normalizedata, noclick, checkoverlapping;
};

extern inputdevice *inputdevices;

/* Cuts the next device-name token out of text in place: a double-quoted
   name (which may hold blanks and commas; RTF codes stripped) or a run up
   to white space, a comma or the end.  *rest is what follows.  Null after
   "Missing quote in input device name <%s>". */
char *nextdevicetoken(char *text, char **rest);

/* Up to three integers after a device name (" %d , %d , %d", one leading
   comma skipped); returns how many were read. */
int readdevicenumbers(const char *rest, int numbers[3]);

/* The DirectInput root object (directinput, vorn.h), made once at
   start-up; 0 after a box.  releasedirectinput releases it. */
int makedirectinput(HINSTANCE instance);
void releasedirectinput(void);

/* "{xxxxxxxx-xxxx-...}" in a static buffer; main thread. */
const char *guidtext(const GUID &guid);

/* Sets the running flag and starts procedure on device at the highest
   priority; 1, or 0 after an error box. */
int startinputthread(unsigned(__stdcall *procedure)(void *), inputdevice *device);

/* Takes every record the device has buffered, one at a time, and hands
   each press (bit 7 of the data) or release of button k (offset k) to
   signalresponse with the mstime of its read.  An overflow is logged once
   per episode (until a drain sees none).  1, or 0 after posterror when a
   read fails.  The buffered thread's work between waits. */
int readbufferedinput(inputdevice *device);

/* One pass of a polled device: Poll, GetDeviceState, then each button
   whose bit 7 differs from its mark in pressed (objectcount bytes) is
   signalled as a press or release and its mark changed.  1, or 0 after
   posterror. */
int pollinputdevice(inputdevice *device, BYTE *pressed);

/* Opens the device the INPUTDEVICE argument names, maps its default
   buttons and starts its thread.  1, or 0 after its message. */
int setupinputdevices(const char *argument);

/* Stops every device thread (the tcpip, voice-key, DirectInput and card
   threads), so that nothing but the main thread touches the job any more;
   the devices, their events and tables stay for closeinputdevices.  From
   the job's release, while the timer may still run. */
void stopinputthreads(void);

/* Stops every device thread, releases the DirectInput devices, frees every
   device's button table, the dispatcher's tables, the output buttons, the
   signal lists and the early inputs, and stops the sound thread; after the
   run (and before a job whose devices were never run). */
void closeinputdevices(void);

/* A button event by name with its sign, any case; null when no device has
   it.  findbutton also tries the aliases ("+left shift" -> "+shift"). */
const char *findbuttonname(const char *name);
const char *findbutton(const char *name);

/* Cleans name in place (cleanargument) and adds its button to the list at
   head; returns the button, or null after a diagnostics line. */
const char *mapbutton(signalnode **head, char *name);
/* Cleans name in place and clears the first entry whose button name equals
   it (any case); no alias lookup. */
void unmapbutton(signalnode **head, char *name);
bool isinbuttonlist(const char *button, const signalnode *list);
/* "request buttons", "negative response buttons", "positive response
   buttons" or "unknown buttons", by the list's head address. */
const char *signallistname(signalnode **head);
/* Empties a signal list under buttonlock. */
void emptysignallist(signalnode **head);

/* Keys that type a character in zillion and typed responses: DirectInput
   scan code and the character, ended by a zero scan code. */
struct scancodekey {
    int scancode;
    char character;
};
extern const scancodekey zillionkeytable[];

#endif
