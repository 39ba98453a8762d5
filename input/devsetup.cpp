/*
 * devsetup.cpp: the KEYBOARD-ONLY input-device set-up for now, with the
 * button tables and signal lists it needs.  A KEYBOARD device gets a
 * built-in table of key names and no thread, so that a job can open and
 * map its buttons; no event ever arrives from it.  The DirectInput devices,
 * their threads and the other device kinds replace this file later.
 *
 * Main thread.  Signal-list membership changes under buttonlock (the input
 * threads walk the lists); the early inputs are freed under the job's
 * responselock.  See devsetup.h.
 */
#include "input/devsetup.h"
#include "present/sound.h"
#include "input/responses.h"
#include "input/signals.h"
#include "itemlang/paramkeyword.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "common/tables.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

inputdevice *inputdevices;

/* The keyboard's object names, as DirectInput names a US keyboard's keys. */
static const char *const keyboardkeys[] = {
    "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl",
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Shift", "\\",
    "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/", "Right Shift", "Num *", "Alt", "Space",
    "Caps Lock", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock",
    "Scroll Lock", "Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6", "Num +",
    "Num 1", "Num 2", "Num 3", "Num 0", "Num Del", "F11", "F12", "Num Enter", "Right Ctrl",
    "Num /", "Right Alt", "Home", "Up", "Page Up", "Left", "Right", "End", "Down",
    "Page Down", "Insert", "Delete",
};

/* Alias, without its sign, and the button name looked up instead; each row
   holds for the press and the release form alike. */
static const char *const buttonaliases[][2] = {
    {"left shift", "shift"}, {"left ctrl", "ctrl"}, {"up arrow", "up"},
    {"left arrow", "left"}, {"right arrow", "right"}, {"down arrow", "down"},
    {"Numpad *", "*"}, {"Numpad /", "/"}, {"Numpad +", "+"}, {"Numpad -", "-"},
    {"Numpad .", "Num Del"}, {"Numpad 0", "Num 0"}, {"Numpad 1", "Num 1"},
    {"Numpad 2", "Num 2"}, {"Numpad 3", "Num 3"}, {"Numpad 4", "Num 4"},
    {"Numpad 5", "Num 5"}, {"Numpad 6", "Num 6"}, {"Numpad 7", "Num 7"},
    {"Numpad 8", "Num 8"}, {"Numpad 9", "Num 9"}, {"Numpad Enter", "Num Enter"},
    {"left alt", "alt"}, {"CapsLock", "Caps Lock"}, {"NumLock", "Num Lock"},
    {"ScrollLock", "Scroll Lock"}, {"PgDn", "Page Down"}, {"PgUp", "Page Up"},
};

static int openkeyboard(void)
{
    newbuttontable = NULL;
    for (size_t i = 0; i < sizeof keyboardkeys / sizeof keyboardkeys[0]; i++)
        if (!addbutton(keyboardkeys[i])) {
            freetbl(&newbuttontable);
            return 0;
        }
    buttonrec *table = newbuttontable;
    newbuttontable = NULL;
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        freetbl(&table);
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    strcpy(device->name, "KEYBOARD");
    device->buttons = table;
    return 1;
}

/* The default mappings of a KEYBOARD; a missing key is only reported. */
static void mapkeyboarddefaults(void)
{
    char request[] = "+Space", negative[] = "+Left Shift", positive[] = "+Right Shift";
    mapbutton(&job.requestbuttons, request);
    mapbutton(&job.negativebuttons, negative);
    mapbutton(&job.positivebuttons, positive);
}

int setupinputdevices(const char *argument)
{
    char name[BUTTONNAMELEN];
    if (sscanf(argument, " %260[^ \t\r\n,]", name) != 1 || _stricmp(name, "KEYBOARD") != 0) {
        diaglog("Input device <%s> is not available (keyboard only)", argument);
        return 0;
    }
    if (!openkeyboard())
        return 0;
    mapkeyboarddefaults();
    return 1;
}

int setup2dinputdevice(const char *argument)
{
    diaglog("2D input device <%s> is not available (keyboard only)", argument);
    return 0;
}

void emptysignallist(signalnode **head)
{
    EnterCriticalSection(&buttonlock);
    freetbl(head);
    LeaveCriticalSection(&buttonlock);
}

void closeinputdevices(void)
{
    /* The sound thread goes with the devices: the run is over. */
    stopsound();
    for (inputdevice *device = inputdevices; device; device = device->next)
        freetbl(&device->buttons);
    freetbl(&inputdevices);
    signalnode **lists[] = {&job.requestbuttons, &job.negativebuttons, &job.positivebuttons,
                            &job.tapepulsebuttons, &job.voicekeybuttons, &job.zillionkeys,
                            &zillionenterkeys};
    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
        emptysignallist(lists[i]);
    EnterCriticalSection(&job.responselock);
    free(job.earlyinputs);
    job.earlyinputs = NULL;
    LeaveCriticalSection(&job.responselock);
}

const char *findbuttonname(const char *name)
{
    for (inputdevice *device = inputdevices; device; device = device->next)
        for (buttonrec *button = device->buttons; button; button = button->next) {
            if (_stricmp(button->pressname, name) == 0)
                return button->pressname;
            if (_stricmp(button->releasename, name) == 0)
                return button->releasename;
        }
    return NULL;
}

const char *findbutton(const char *name)
{
    const char *button = findbuttonname(name);
    if (button || (name[0] != '+' && name[0] != '-'))
        return button;
    for (size_t i = 0; i < sizeof buttonaliases / sizeof buttonaliases[0]; i++) {
        if (_stricmp(name + 1, buttonaliases[i][0]) != 0)
            continue;
        char other[BUTTONNAMELEN];
        snprintf(other, sizeof other, "%c%s", name[0], buttonaliases[i][1]);
        if ((button = findbuttonname(other)) != NULL)
            return button;
    }
    return NULL;
}

bool isinbuttonlist(const char *button, const signalnode *list)
{
    for (; list; list = list->next)
        if (list->button == button)
            return true;
    return false;
}

const char *mapbutton(signalnode **head, char *name)
{
    cleanargument(name);
    if (job.testmode == 10) {
        char *dump = hexdump(name);
        diaglog("Mapping button <%s> %s", name, dump ? dump : "(null)");
        free(dump);
    }
    const char *button = findbutton(name);
    if (!button) {
        diaglog("Button name <%s> not found on input devices", name);
        return NULL;
    }
    if (isinbuttonlist(button, *head)) {
        diaglog("Button name <%s> already mapped", button);
        return button;
    }
    signalnode *slot = *head;
    while (slot && slot->button)
        slot = slot->next;
    EnterCriticalSection(&buttonlock);
    if (!slot && (slot = (signalnode *)buildtbl(head, sizeof(signalnode))) == NULL) {
        LeaveCriticalSection(&buttonlock);
        diaglog("Error building button table");
        return NULL;
    }
    slot->button = button;
    LeaveCriticalSection(&buttonlock);
    return button;
}

void unmapbutton(signalnode **head, char *name)
{
    cleanargument(name);
    EnterCriticalSection(&buttonlock);
    for (signalnode *node = *head; node; node = node->next)
        if (node->button && _stricmp(node->button, name) == 0) {
            node->button = NULL;
            break;
        }
    LeaveCriticalSection(&buttonlock);
}

const char *signallistname(signalnode **head)
{
    if (head == &job.requestbuttons)
        return "request buttons";
    if (head == &job.negativebuttons)
        return "negative response buttons";
    if (head == &job.positivebuttons)
        return "positive response buttons";
    return "unknown buttons";
}

int resetrecordvocal(void)
{
    return 1;
}

const scancodekey zillionkeytable[] = {
    {79, '1'}, {80, '2'}, {81, '3'}, {75, '4'}, {76, '5'}, {77, '6'}, {71, '7'}, {72, '8'},
    {73, '9'}, {82, '0'},
    {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}, {9, '8'}, {10, '9'},
    {11, '0'},
    {16, 'Q'}, {17, 'W'}, {18, 'E'}, {19, 'R'}, {20, 'T'}, {21, 'Y'}, {22, 'U'}, {23, 'I'},
    {24, 'O'}, {25, 'P'},
    {30, 'A'}, {31, 'S'}, {32, 'D'}, {33, 'F'}, {34, 'G'}, {35, 'H'}, {36, 'J'}, {37, 'K'},
    {38, 'L'},
    {44, 'Z'}, {45, 'X'}, {46, 'C'}, {47, 'V'}, {48, 'B'}, {49, 'N'}, {50, 'M'},
    {0, 0},
};
