/*
 * devsetup.h: input devices as the parameter line and the keyword handler
 * see them: the button tables, the signal lists and their lookups, and the
 * device set-up.
 *
 * KEYBOARD-ONLY SET-UP FOR NOW: setupinputdevices opens the system
 * keyboard through DirectInput (buffered, non-exclusive background) with a
 * built-in table of key names indexed by scan code, and starts its device
 * thread, which hands every press and release to signalresponse.  Without
 * a DirectInput root object (unit tests) the keyboard gets its button table
 * and no device.  Mice, joysticks, named devices, the digital I/O cards,
 * the voice key, the tcpip device and the 2D pointer devices come later.
 *
 * A device's button table is built with addbutton (input/signals.h) into
 * newbuttontable and then moved into its inputdevice record.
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

struct IDirectInputDevice8A;
struct DIDEVICEOBJECTDATA;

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

#define KEYCODES 256            /* DirectInput keyboard offsets 0..255 */

/* One opened device, in the order the devices were opened. */
struct inputdevice {
    inputdevice *next;
    char name[BUTTONNAMELEN];
    buttonrec *buttons;
    volatile LONG running;              /* the thread loops while set */
    HANDLE thread;
    HANDLE wake;                        /* DirectInput notification event */
    IDirectInputDevice8A *didevice;
    buttonrec *bycode[KEYCODES];        /* button of each buffered offset */
    int overflowed;                     /* an overflow episode is logged */
};

extern inputdevice *inputdevices;

/* How a device thread reads buffered records; GetDeviceData of the device
   unless a test sets another reader. */
typedef HRESULT (*devicedatareader)(IDirectInputDevice8A *device, DWORD recordsize,
                                    DIDEVICEOBJECTDATA *records, DWORD *count, DWORD flags);
extern devicedatareader getdevicedata;

/* Takes every record the device has buffered, one at a time, and hands
   each press (bit 7 of the data) or release of a known offset to
   signalresponse with the mstime of its read.  An overflow is logged once
   per episode (until a drain sees none).  1, or 0 after posterror when a
   read fails. */
int readbufferedinput(inputdevice *device);

/* Opens the device the INPUTDEVICE argument names.  For now only KEYBOARD
   (any case), whose default mappings are +Space request, +Left Shift
   negative and +Right Shift positive response.  1, or 0 after a
   diagnostics line. */
int setupinputdevices(const char *argument);

/* Opens a 2D pointer device; none exists yet, so 0 after a diagnostics
   line. */
int setup2dinputdevice(const char *argument);

/* Stops every device thread, releases the DirectInput devices, frees
   every device's button table, the signal lists and the early inputs; after the run (and before a job whose devices were never run). */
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

/* The recording's length after a TIMEOUT: nothing to do until recorded
   vocal responses exist; 1. */
int resetrecordvocal(void);

/* Keys that type a character in zillion and typed responses: DirectInput
   scan code and the character, ended by a zero scan code. */
struct scancodekey {
    int scancode;
    char character;
};
extern const scancodekey zillionkeytable[];

#endif
