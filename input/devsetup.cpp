/*
 * devsetup.cpp: the KEYBOARD-ONLY input-device set-up for now, with the
 * button tables and signal lists it needs.  A KEYBOARD device is the
 * system keyboard through DirectInput in the standard keyboard format, so
 * a buffered record's offset is the key's scan code; a built-in table
 * names the keys by scan code, and the device thread turns each record
 * into the key's "+name" or "-name" for signalresponse.  The other device
 * kinds come later.
 *
 * Threads: set-up and close on the main thread; one device thread per
 * opened keyboard, which reads only its own inputdevice and enters the job
 * through signalresponse (responselock).  The running flag is set and
 * cleared interlocked.  Signal-list membership changes under buttonlock
 * (the input threads walk the lists); the early inputs are freed under the
 * job's responselock.  See devsetup.h.
 */
#include "input/devsetup.h"
#include "present/sound.h"
#include "input/responses.h"
#include "input/signals.h"
#include "itemlang/paramkeyword.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/job/msclock.h"
#include "common/tables.h"
#include "common/errtext.h"
#include "common/endthread.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <process.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

inputdevice *inputdevices;

/* The keyboard's object names, as DirectInput names a US keyboard's keys,
   with their scan codes (the offsets of the standard keyboard format). */
struct keyname {
    unsigned char code;
    const char *name;
};
static const keyname keyboardkeys[] = {
    {DIK_ESCAPE, "Esc"}, {DIK_1, "1"}, {DIK_2, "2"}, {DIK_3, "3"}, {DIK_4, "4"},
    {DIK_5, "5"}, {DIK_6, "6"}, {DIK_7, "7"}, {DIK_8, "8"}, {DIK_9, "9"}, {DIK_0, "0"},
    {DIK_MINUS, "-"}, {DIK_EQUALS, "="}, {DIK_BACK, "Backspace"}, {DIK_TAB, "Tab"},
    {DIK_Q, "Q"}, {DIK_W, "W"}, {DIK_E, "E"}, {DIK_R, "R"}, {DIK_T, "T"}, {DIK_Y, "Y"},
    {DIK_U, "U"}, {DIK_I, "I"}, {DIK_O, "O"}, {DIK_P, "P"}, {DIK_LBRACKET, "["},
    {DIK_RBRACKET, "]"}, {DIK_RETURN, "Enter"}, {DIK_LCONTROL, "Ctrl"},
    {DIK_A, "A"}, {DIK_S, "S"}, {DIK_D, "D"}, {DIK_F, "F"}, {DIK_G, "G"}, {DIK_H, "H"},
    {DIK_J, "J"}, {DIK_K, "K"}, {DIK_L, "L"}, {DIK_SEMICOLON, ";"}, {DIK_APOSTROPHE, "'"},
    {DIK_GRAVE, "`"}, {DIK_LSHIFT, "Shift"}, {DIK_BACKSLASH, "\\"},
    {DIK_Z, "Z"}, {DIK_X, "X"}, {DIK_C, "C"}, {DIK_V, "V"}, {DIK_B, "B"}, {DIK_N, "N"},
    {DIK_M, "M"}, {DIK_COMMA, ","}, {DIK_PERIOD, "."}, {DIK_SLASH, "/"},
    {DIK_RSHIFT, "Right Shift"}, {DIK_MULTIPLY, "Num *"}, {DIK_LMENU, "Alt"},
    {DIK_SPACE, "Space"}, {DIK_CAPITAL, "Caps Lock"}, {DIK_F1, "F1"}, {DIK_F2, "F2"},
    {DIK_F3, "F3"}, {DIK_F4, "F4"}, {DIK_F5, "F5"}, {DIK_F6, "F6"}, {DIK_F7, "F7"},
    {DIK_F8, "F8"}, {DIK_F9, "F9"}, {DIK_F10, "F10"}, {DIK_NUMLOCK, "Num Lock"},
    {DIK_SCROLL, "Scroll Lock"}, {DIK_NUMPAD7, "Num 7"}, {DIK_NUMPAD8, "Num 8"},
    {DIK_NUMPAD9, "Num 9"}, {DIK_SUBTRACT, "Num -"}, {DIK_NUMPAD4, "Num 4"},
    {DIK_NUMPAD5, "Num 5"}, {DIK_NUMPAD6, "Num 6"}, {DIK_ADD, "Num +"},
    {DIK_NUMPAD1, "Num 1"}, {DIK_NUMPAD2, "Num 2"}, {DIK_NUMPAD3, "Num 3"},
    {DIK_NUMPAD0, "Num 0"}, {DIK_DECIMAL, "Num Del"}, {DIK_F11, "F11"}, {DIK_F12, "F12"},
    {DIK_NUMPADENTER, "Num Enter"}, {DIK_RCONTROL, "Right Ctrl"}, {DIK_DIVIDE, "Num /"},
    {DIK_RMENU, "Right Alt"}, {DIK_HOME, "Home"}, {DIK_UP, "Up"}, {DIK_PRIOR, "Page Up"},
    {DIK_LEFT, "Left"}, {DIK_RIGHT, "Right"}, {DIK_END, "End"}, {DIK_DOWN, "Down"},
    {DIK_NEXT, "Page Down"}, {DIK_INSERT, "Insert"}, {DIK_DELETE, "Delete"},
};
#define KEYCOUNT (sizeof keyboardkeys / sizeof keyboardkeys[0])

#define INPUTBUFFERRECORDS 8    /* DirectInput's buffer, in records */
#define INPUTSTACK 4096         /* device thread stack, bytes */

static HRESULT devicegetdata(IDirectInputDevice8A *device, DWORD recordsize,
                             DIDEVICEOBJECTDATA *records, DWORD *count, DWORD flags)
{
    return device->GetDeviceData(recordsize, records, count, flags);
}

devicedatareader getdevicedata = devicegetdata;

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

/* Builds the key table into newbuttontable in scan-code order and fills
   the code index from it; the records keep the table's order. */
static int buildkeyboardbuttons(buttonrec **table, buttonrec *bycode[KEYCODES])
{
    newbuttontable = NULL;
    for (size_t i = 0; i < KEYCOUNT; i++)
        if (!addbutton(keyboardkeys[i].name)) {
            freetbl(&newbuttontable);
            return 0;
        }
    *table = newbuttontable;
    newbuttontable = NULL;
    size_t i = 0;
    for (buttonrec *button = *table; button && i < KEYCOUNT; button = button->next, i++)
        bycode[keyboardkeys[i].code] = button;
    return 1;
}

static void releasedevice(IDirectInputDevice8A **device, HANDLE *event)
{
    if (*device) {
        (*device)->Unacquire();
        (*device)->Release();
        *device = NULL;
    }
    if (*event) {
        CloseHandle(*event);
        *event = NULL;
    }
}

/* The system keyboard, buffered, with its notification event; 1, or 0
   after an error box with nothing left open. */
static int createkeyboard(IDirectInputDevice8A **device, HANDLE *event)
{
    *device = NULL;
    *event = NULL;
    HRESULT hr = directinput->CreateDevice(GUID_SysKeyboard, device, NULL);
    if (FAILED(hr)) {
        *device = NULL;
        msgbox(NULL, errorcaption, "DI CreateDevice of <%s> failed %s", "KEYBOARD", dierror(hr));
        return 0;
    }
    const char *failure = NULL;
    if (FAILED(hr = (*device)->SetDataFormat(&c_dfDIKeyboard)))
        failure = "DI SetDataFormat failed %s";
    else if (FAILED(hr = (*device)->SetCooperativeLevel(boxowner,
                                                       DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
        failure = "DI SetCooperativeLevel failed %s";
    if (!failure && (*event = CreateEvent(NULL, FALSE, FALSE, NULL)) == NULL) {
        msgbox(NULL, errorcaption, "DI Event creation failed <%d>", (int)GetLastError());
        releasedevice(device, event);
        return 0;
    }
    DIPROPDWORD size;
    memset(&size, 0, sizeof size);
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = INPUTBUFFERRECORDS;
    if (failure)
        ;
    else if (FAILED(hr = (*device)->SetEventNotification(*event)))
        failure = "DI SetEventNotifictation failed %s";
    else if (FAILED(hr = (*device)->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))
        failure = "DI SetProperty failed %s";
    else if (FAILED(hr = (*device)->Acquire()))
        failure = "DI Acquire failed %s";
    if (failure) {
        msgbox(NULL, errorcaption, failure, dierror(hr));
        releasedevice(device, event);
        return 0;
    }
    return 1;
}

int readbufferedinput(inputdevice *device)
{
    int overflow = 0;
    for (;;) {
        DIDEVICEOBJECTDATA record;
        DWORD count = 1;
        HRESULT hr = getdevicedata(device->didevice, sizeof record, &record, &count, 0);
        if (FAILED(hr)) {
            posterror("GetDeviceData failed %s", dierror(hr));
            return 0;
        }
        double time = mstime();
        if (hr == DI_BUFFEROVERFLOW) {
            overflow = 1;
            if (!device->overflowed)
                diaglog("Input buffer of <%s> overflowed: key events were lost", device->name);
            device->overflowed = 1;
        }
        if (count == 0)
            break;
        buttonrec *button = record.dwOfs < KEYCODES ? device->bycode[record.dwOfs] : NULL;
        if (button)
            signalresponse((record.dwData & 0x80) ? button->pressname : button->releasename,
                           time);
    }
    if (!overflow)
        device->overflowed = 0;
    return 1;
}

/* Takes what is buffered before the first wait, so that keys queued before
   the thread started are not held back until the next one. */
static unsigned __stdcall bufferedinputthread(void *argument)
{
    inputdevice *device = (inputdevice *)argument;
    while (InterlockedCompareExchange(&device->running, 0, 0)) {
        if (!readbufferedinput(device))
            return 0;
        if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
            posterror("WaitForSingleObject for input failed");
            return 0;
        }
    }
    return 0;
}

static int startinputthread(unsigned(__stdcall *procedure)(void *), inputdevice *device)
{
    InterlockedExchange(&device->running, 1);
    uintptr_t thread = _beginthreadex(NULL, INPUTSTACK, procedure, device, 0, NULL);
    if (thread == 0) {
        msgbox(NULL, errorcaption, "Could not create Input Thread");
        InterlockedExchange(&device->running, 0);
        return 0;
    }
    device->thread = (HANDLE)thread;
    if (!SetThreadPriority(device->thread, THREAD_PRIORITY_HIGHEST))
        msgbox(NULL, failurecaption, "Could not set Input Thread Priority [%d]",
               (int)GetLastError());
    return 1;
}

/* Stops the device's thread and lets go of its DirectInput device; the
   thread may have ended by itself after a failed read. */
static void stopinputdevice(inputdevice *device)
{
    InterlockedExchange(&device->running, 0);
    if (device->thread) {
        if (device->wake)
            SetEvent(device->wake);
        if (!endthread(&device->thread, THREADSTOPWAIT))
            diaglog("Wait for input thread to die failed");
    }
    releasedevice(&device->didevice, &device->wake);
}

static int openkeyboard(void)
{
    buttonrec *table = NULL;
    buttonrec *bycode[KEYCODES];
    memset(bycode, 0, sizeof bycode);
    if (!buildkeyboardbuttons(&table, bycode))
        return 0;
    IDirectInputDevice8A *didevice = NULL;
    HANDLE event = NULL;
    /* The program does not start without DirectInput; only unit tests open
       a keyboard without it, and they feed its records themselves. */
    if (!directinput)
        dbgprintf("No DirectInput: the keyboard's keys are named but deliver no events");
    else if (!createkeyboard(&didevice, &event)) {
        freetbl(&table);
        return 0;
    }
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        freetbl(&table);
        releasedevice(&didevice, &event);
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    strcpy(device->name, "KEYBOARD");
    device->buttons = table;
    memcpy(device->bycode, bycode, sizeof bycode);
    device->didevice = didevice;
    device->wake = event;
    if (didevice && !startinputthread(bufferedinputthread, device)) {
        releasedevice(&device->didevice, &device->wake);
        return 0;
    }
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
    for (inputdevice *device = inputdevices; device; device = device->next) {
        stopinputdevice(device);
        freetbl(&device->buttons);
    }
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
