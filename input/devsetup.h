/*
 * devsetup.h: input devices as the parameter line and the keyword handler
 * see them: the button tables, the signal lists and their lookups, and the
 * device set-up.
 *
 * KEYBOARD-ONLY SET-UP FOR NOW: setupinputdevices opens one built-in
 * keyboard button table without DirectInput and without a thread, so that
 * jobs open; the DirectInput devices, the digital I/O cards, the voice key,
 * the tcpip device and the 2D pointer devices come with the input issue,
 * which replaces input/devsetup.cpp.
 *
 * A device's button table is built with addbutton (input/signals.h) into
 * newbuttontable and then moved into its inputdevice record.
 *
 * Main thread only, apart from the signal lists: the input threads read
 * them, so every change of a list's membership is made under buttonlock
 * (shell/job/job.h).  Button tables are built at job open and freed by
 * closeinputdevices; button events (pointers to a buttonrec's names) stay
 * valid until then.
 */
#ifndef INPUT_DEVSETUP_H
#define INPUT_DEVSETUP_H

#include <windows.h>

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

/* One opened device, in the order the devices were opened. */
struct inputdevice {
    inputdevice *next;
    char name[BUTTONNAMELEN];
    buttonrec *buttons;
};

extern inputdevice *inputdevices;

/* Opens the device the INPUTDEVICE argument names.  For now only KEYBOARD
   (any case), whose default mappings are +Space request, +Left Shift
   negative and +Right Shift positive response.  1, or 0 after a
   diagnostics line. */
int setupinputdevices(const char *argument);

/* Opens a 2D pointer device; none exists yet, so 0 after a diagnostics
   line. */
int setup2dinputdevice(const char *argument);

/* Frees every device's button table, the signal lists and the early
   inputs; after the run (and before a job whose devices were never run). */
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
