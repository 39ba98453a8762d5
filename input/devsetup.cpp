/*
 * devsetup.cpp: the DirectInput root object (made at start-up for
 * WinMain), the input-device set-up, the threads of the DirectInput
 * button devices and their close, with the button lookups and signal lists
 * they need.
 *
 * A DirectInput device is found by EnumDevices (by type for the "#" names,
 * else by instance name, falling back to the system GUIDs), gets a data
 * format of its push buttons alone, one state byte per button in
 * enumeration order, and is read either buffered (DirectInput signals the
 * wake event; one record per read so that every event gets its own stamp)
 * or polled (the millisecond timer's poll event; each edge reported once).
 * Every DirectInput record size comes from sizeof: the 64-bit layouts
 * differ from the 32-bit byte counts.
 *
 * Threads: set-up and close on the main thread; one thread per opened
 * device, at the highest priority, which reads only its own inputdevice and
 * enters the job only through signalresponse (responselock).  The running
 * flag is set and cleared interlocked.  Signal-list membership and the
 * output-button list change under buttonlock (the input threads walk the
 * lists); the early inputs are freed under the job's responselock, after
 * every device thread has stopped.  See devsetup.h.
 */
#include "input/devsetup.h"
#include "itemlang/argtext.h"
#include "input/diocard.h"
#include "input/diformat.h"
#include "input/pointer2d.h"
#include "present/sound.h"
#include "present/textseg.h"
#include "present/video.h"
#include "input/responses.h"
#include "input/signals.h"
#include "input/voicekey.h"
#include "input/tcpip.h"
#include "itemlang/itemcompile.h"
#include "itemlang/paramkeyword.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/job/msclock.h"
#include "common/tables.h"
#include "common/errtext.h"
#include "common/releasecom.h"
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

#define INPUTBUFFERRECORDS 8    /* DirectInput's buffer, in records */
#define INPUTSTACK 4096         /* device thread stack, bytes */
#define NAMEBYTES (4 * MAX_PATH)  /* a converted DirectInput name, never cut */
#define IDLEPOLL 10             /* ms between polls of an idle polled device */
#define AWAITPOLL 3             /* ms between polls while a response is awaited */
#define VOXIDLEPOLL 100000000   /* ms: the voice key sleeps while no response is awaited */

/* ---- the device argument ---- */

char *nextdevicetoken(char *text, char **rest)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        text++;
    if (*text == '"') {
        char *token = text + 1;
        char *close = strchr(token, '"');
        if (!close) {
            diaglog("Missing quote in input device name <%s>", token);
            return NULL;
        }
        *close = 0;
        *rest = close + 1;
        striprtf(token);
        if (!narrowname(token))
            return NULL;
        return token;
    }
    char *end = text + strcspn(text, " \t\r\n,");
    if (*end) {
        *end = 0;
        *rest = end + 1;
    } else {
        *rest = end;
    }
    return text;
}

int makedirectinput(HINSTANCE instance)
{
    HRESULT hr = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    (void **)&directinput, NULL);
    if (FAILED(hr)) {
        msgbox(boxowner, failurecaption, "DirectInputCreate failed %s", dierror(hr));
        directinput = NULL;
        return 0;
    }
    return 1;
}

void releasedirectinput(void)
{
    releasecom(&directinput);
}

int readdevicenumbers(const char *rest, int numbers[3])
{
    /* After a quoted name (or a blank) the separating comma is still
       there; without skipping it the numbers would be lost. */
    rest += strspn(rest, " \t\r\n");
    if (*rest == ',')
        rest++;
    int read = sscanf(rest, " %d , %d , %d", &numbers[0], &numbers[1], &numbers[2]);
    return read < 0 ? 0 : read;
}

const char *guidtext(const GUID &guid)
{
    static char text[40];
    snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
             (unsigned long)guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
             guid.Data4[7]);
    return text;
}

/* ---- kinds of device ---- */

/* The "#" names choose a device type and number its buttons. */
static DWORD devicetype(const char *name)
{
    if (_stricmp(name, "#MOUSE") == 0)
        return DI8DEVTYPE_MOUSE;
    if (_stricmp(name, "#KEYBOARD") == 0)
        return DI8DEVTYPE_KEYBOARD;
    if (_strnicmp(name, "#JOYSTIC", 8) == 0)
        return DI8DEVTYPE_JOYSTICK;
    return DI8DEVCLASS_ALL;
}

/* Default mappings by device name: request, negative, positive, tape
   pulse and voice key ("" none); the first matching row applies. */
struct defaultmapping {
    const char *name;
    int prefix;                 /* compare only the name's first 8 characters */
    const char *buttons[5];
};
static const defaultmapping defaultmappings[] = {
    {"PIO12", 0, {"+Bit0", "+Bit1", "+Bit2", "+Bit3", "+Bit4"}},
    {"qPIO12", 0, {"+Bit0", "+Bit1", "+Bit2", "+Bit3", "+Bit4"}},
    {"PIO12output16", 0, {"+Bit0", "+Bit1", "+Bit2", "+Bit3", "+Bit4"}},
    {"qPIO12output16", 0, {"+Bit0", "+Bit1", "+Bit2", "+Bit3", "+Bit4"}},
    {"rawjoystick", 0, {"+Switch1", "+Switch2", "+Switch3", "", "+Switch4"}},
    {"zeriduzade", 0, {"", "", "", "", "+ZeriduzADE"}},
    {"MOUSE", 0, {"+Button 2", "+Button 1", "+Button 0", "", ""}},
    {"KEYBOARD", 0, {"+Space", "+Left Shift", "+Right Shift", "", ""}},
    {"JOYSTICK", 1, {"+Button 0", "+Button 2", "+Button 1", "", ""}},
    {"#MOUSE", 0, {"+#5", "+#4", "+#3", "", ""}},
    {"#KEYBOARD", 0, {"+#57", "+#42", "+#54", "", ""}},
    {"#JOYSTIC", 1, {"+#0", "+#2", "+#1", "", ""}},
};

static void mapdefaults(const char *name)
{
    signalnode **lists[5] = {&job.requestbuttons, &job.negativebuttons, &job.positivebuttons,
                             &job.tapepulsebuttons, &job.voicekeybuttons};
    for (size_t i = 0; i < sizeof defaultmappings / sizeof defaultmappings[0]; i++) {
        const defaultmapping *row = &defaultmappings[i];
        if (row->prefix ? _strnicmp(name, row->name, 8) != 0 : _stricmp(name, row->name) != 0)
            continue;
        for (int list = 0; list < 5; list++) {
            if (!row->buttons[list][0])
                continue;
            char button[BUTTONNAMELEN];
            snprintf(button, sizeof button, "%s", row->buttons[list]);
            if (!mapbutton(lists[list], button) && list == 0
                && (_stricmp(name, "MOUSE") == 0 || _stricmp(name, "#MOUSE") == 0))
                diaglog("Ignoring missing button 2, mouse prob. only has two buttons");
        }
        return;
    }
}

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

/* ---- the keyboard without DirectInput ---- */

/* Unit tests run without a DirectInput root; the keyboard then gets the
   names DirectInput gives a US keyboard's keys, and no device. */
static int openkeyboardnames(const char *name)
{
    newbuttontable = NULL;
    for (size_t i = 0; i < KEYCOUNT; i++)
        if (!addbutton(keyboardkeys[i].name)) {
            freetbl(&newbuttontable);
            return 0;
        }
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        freetbl(&newbuttontable);
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    snprintf(device->name, sizeof device->name, "%s", name);
    device->buttons = newbuttontable;
    device->objectcount = (int)KEYCOUNT;
    newbuttontable = NULL;
    return 1;
}

/* ---- finding and creating the DirectInput device ---- */

struct devicelookup {
    const char *name;           /* as INPUTDEVICE named it */
    GUID guid;                  /* the device stopped at; null GUID: none */
};

/* A DirectInput name as narrow text in buffer (NAMEBYTES), UTF-8 in
   Unicode mode, else the ANSI code page; "" when it cannot be converted. */
static void narrowdiname(const WCHAR *name, char *buffer)
{
    if (!WideCharToMultiByte(unicodemode ? CP_UTF8 : CP_ACP, 0, name, -1, buffer, NAMEBYTES,
                             NULL, NULL))
        buffer[0] = 0;
}

/* The name without control characters, as a user would type it; each byte
   is classified as the 16-bit character it sign-extends to. */
static void filtername(const char *name, char *filtered)
{
    size_t n = 0;
    for (; *name; name++) {
        WCHAR c = (WCHAR)(short)(signed char)*name;
        WORD type = 0;
        GetStringTypeW(CT_CTYPE1, &c, 1, &type);
        if (type & (C1_ALPHA | C1_DIGIT | C1_SPACE | C1_PUNCT))
            filtered[n++] = *name;
    }
    filtered[n] = 0;
}

static BOOL CALLBACK enumdevice(LPCDIDEVICEINSTANCEW instance, LPVOID context)
{
    devicelookup *lookup = (devicelookup *)context;
    char name[NAMEBYTES], filtered[NAMEBYTES];
    narrowdiname(instance->tszInstanceName, name);
    filtername(name, filtered);
    diaglog("Available DI device <%s> (%s) %s", name, filtered,
            job.testmode == tm_inputdevices ? guidtext(instance->guidInstance) : "");
    if (lookup->name[0] == '#' || _stricmp(lookup->name, name) == 0
        || _stricmp(lookup->name, filtered) == 0) {
        lookup->guid = instance->guidInstance;
        return DIENUM_STOP;
    }
    return DIENUM_CONTINUE;
}

int finddevice(const char *name, GUID *guid)
{
    devicelookup lookup;
    lookup.name = name;
    lookup.guid = GUID_NULL;
    HRESULT hr = directinput->EnumDevices(devicetype(name), enumdevice, &lookup,
                                          DIEDFL_ATTACHEDONLY);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI EnumDevices failed %s", dierror(hr));
        return 0;
    }
    *guid = lookup.guid;
    return 1;
}

HRESULT trydevice(const GUID &guid, IDirectInputDevice8W **device)
{
    if (job.testmode == tm_inputdevices)
        diaglog("Trying %s", guidtext(guid));
    *device = NULL;
    HRESULT hr = directinput->CreateDevice(guid, device, NULL);
    if (FAILED(hr))
        *device = NULL;
    return hr;
}

/* The device found, else the system device the name suggests; null after
   an error box. */
static IDirectInputDevice8W *createdevice(const char *name)
{
    GUID guid;
    if (!finddevice(name, &guid))
        return NULL;
    IDirectInputDevice8W *device;
    HRESULT hr = trydevice(guid, &device);
    if (SUCCEEDED(hr))
        return device;
    diaglog("DI CreateDevice failed %s\nFalling back to system GUIDs", dierror(hr));
    if (_stricmp(name, "keyboard") == 0 || _stricmp(name, "#keyboard") == 0)
        hr = trydevice(GUID_SysKeyboard, &device);
    else if (_stricmp(name, "mouse") == 0 || _stricmp(name, "#mouse") == 0)
        hr = trydevice(GUID_SysMouse, &device);
    else
        hr = trydevice(GUID_Joystick, &device);
    if (SUCCEEDED(hr))
        return device;
    msgbox(NULL, errorcaption, "DI CreateDevice of <%s> failed %s", name, dierror(hr));
    return NULL;
}

/* ---- the data format: push buttons, one byte each ---- */

BOOL CALLBACK countobjects(LPCDIDEVICEOBJECTINSTANCEW, LPVOID counter)
{
    (*(int *)counter)++;
    return DIENUM_CONTINUE;
}

BOOL addobjectformat(LPCDIDEVICEOBJECTINSTANCEW object, formatbuild *format)
{
    /* A device may report more objects the second time; never past the
       array counted for. */
    if (format->count >= format->capacity) {
        format->failed = 1;
        return DIENUM_STOP;
    }
    int type = 0;
    while (type < format->typecount && !IsEqualGUID(format->types[type], object->guidType))
        type++;
    if (type == format->typecount)
        format->types[format->typecount++] = object->guidType;
    DIOBJECTDATAFORMAT *entry = &format->objects[format->count];
    entry->pguid = &format->types[type];
    entry->dwOfs = (DWORD)format->count;
    entry->dwType = object->dwType;
    entry->dwFlags = object->dwFlags;
    if (object->dwType & DIDFT_ABSAXIS) {
        if (_wcsnicmp(object->tszName, L"x axis", 6) == 0)
            format->xaxisindex = format->count;
        else if (_wcsnicmp(object->tszName, L"y axis", 6) == 0)
            format->yaxisindex = format->count;
    }
    format->count++;
    return DIENUM_CONTINUE;
}

static BOOL CALLBACK enumnamedbutton(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID context)
{
    char name[NAMEBYTES];
    narrowdiname(object->tszName, name);
    if (!addbutton(name)) {
        ((formatbuild *)context)->failed = 1;
        return DIENUM_STOP;
    }
    return addobjectformat(object, (formatbuild *)context);
}

static BOOL CALLBACK enumnumberedbutton(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID context)
{
    char name[16];
    snprintf(name, sizeof name, "#%u", (unsigned)DIDFT_GETINSTANCE(object->dwType));
    if (!addbutton(name)) {
        ((formatbuild *)context)->failed = 1;
        return DIENUM_STOP;
    }
    return addobjectformat(object, (formatbuild *)context);
}

/* Names the device's push buttons into newbuttontable and sets the data
   format; 1 with the object count and the state size, or 0 after an error
   box (the buttons freed). */
static int setbuttonformat(IDirectInputDevice8W *device, const char *name, int *objectcount,
                           DWORD *statesize)
{
    int n = 0;
    HRESULT hr = device->EnumObjects(countobjects, &n, DIDFT_PSHBUTTON);
    if (FAILED(hr)) {
        msgbox(NULL, errorcaption, "DI 1st EnumObjects failed %s", dierror(hr));
        return 0;
    }
    if (n == 0) {
        msgbox(NULL, failurecaption, "DI Device enumeration reports no push buttons");
        return 0;
    }
    formatbuild format;
    memset(&format, 0, sizeof format);
    format.xaxisindex = format.yaxisindex = -1;
    format.capacity = n;
    format.objects = (DIOBJECTDATAFORMAT *)GlobalAlloc(
        GPTR, (SIZE_T)n * (sizeof(DIOBJECTDATAFORMAT) + sizeof(GUID)));
    if (!format.objects) {
        msgbox(NULL, errorcaption, "DI GlobalAlloc failed of %d DIOBJECTDATAFORMAT", n);
        return 0;
    }
    format.types = (GUID *)(format.objects + n);
    newbuttontable = NULL;
    hr = device->EnumObjects(name[0] == '#' ? enumnumberedbutton : enumnamedbutton, &format,
                             DIDFT_PSHBUTTON);
    if (FAILED(hr))
        msgbox(NULL, errorcaption, "DI 2nd EnumObjects failed %s", dierror(hr));
    DIDATAFORMAT data;
    data.dwSize = sizeof data;
    data.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
    data.dwFlags = 0;
    data.dwDataSize = (DWORD)((format.count + 4) / 4 * 4);
    data.dwNumObjs = (DWORD)format.count;
    data.rgodf = format.objects;
    if (SUCCEEDED(hr) && !format.failed && FAILED(hr = device->SetDataFormat(&data)))
        msgbox(NULL, errorcaption, "DI SetDataFormat failed %s", dierror(hr));
    GlobalFree(format.objects);
    if (FAILED(hr) || format.failed) {
        freetbl(&newbuttontable);
        return 0;
    }
    *objectcount = format.count;
    *statesize = data.dwDataSize;
    return 1;
}

/* ---- reading the devices ---- */

static buttonrec *buttonat(inputdevice *device, DWORD index)
{
    buttonrec *button = device->buttons;
    for (; button && index; index--)
        button = button->next;
    return button;
}

int readbufferedinput(inputdevice *device)
{
    int overflow = 0;
    for (;;) {
        DIDEVICEOBJECTDATA record;
        DWORD count = 1;
        HRESULT hr = device->didevice->GetDeviceData(sizeof record, &record, &count, 0);
        if (FAILED(hr)) {
            posterror("GetDeviceData failed %s", dierror(hr));
            return 0;
        }
        double time = mstime();
        /* DirectInput reports the loss as a success; the records it still
           holds are good, the ones it dropped are gone. */
        if (hr == DI_BUFFEROVERFLOW) {
            overflow = 1;
            if (!device->overflowed)
                diaglog("Input buffer of <%s> overflowed: events were lost", device->name);
            device->overflowed = 1;
        }
        if (count == 0)
            break;
        buttonrec *button = record.dwOfs < (DWORD)device->objectcount
                                ? buttonat(device, record.dwOfs) : NULL;
        if (button)
            signalresponse((record.dwData & 0x80) ? button->pressname : button->releasename,
                           time);
    }
    if (!overflow)
        device->overflowed = 0;
    return 1;
}

int pollinputdevice(inputdevice *device, BYTE *pressed)
{
    HRESULT hr = device->didevice->Poll();
    if (FAILED(hr)) {
        posterror("polleddirectinput Poll failed %s", dierror(hr));
        return 0;
    }
    hr = device->didevice->GetDeviceState(device->statesize, device->state);
    if (FAILED(hr)) {
        posterror("polleddirectinput GetDeviceState failed %s", dierror(hr));
        return 0;
    }
    double time = mstime();
    buttonrec *button = device->buttons;
    for (int k = 0; k < device->objectcount && button; k++, button = button->next) {
        int down = (device->state[k] & 0x80) != 0;
        if (down == pressed[k])
            continue;
        pressed[k] = (BYTE)down;
        signalresponse(down ? button->pressname : button->releasename, time);
    }
    return 1;
}

static int stillrunning(inputdevice *device)
{
    return InterlockedCompareExchange(&device->running, 0, 0) != 0;
}

/* Takes what is buffered before the first wait, so that events queued
   before the thread started are not held back until the next one. */
static unsigned __stdcall bufferedinputthread(void *argument)
{
    inputdevice *device = (inputdevice *)argument;
    while (stillrunning(device)) {
        if (!readbufferedinput(device))
            return 0;
        if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
            posterror("WaitForSingleObject for input failed");
            return 0;
        }
    }
    return 0;
}

static unsigned __stdcall polleddirectinput(void *argument)
{
    inputdevice *device = (inputdevice *)argument;
    SIZE_T bytes = (SIZE_T)device->objectcount;
    BYTE *pressed = (BYTE *)GlobalAlloc(GPTR, bytes);
    if (!pressed) {
        posterror("polleddirectinput GlobalAlloc failed of %d BYTEs", (int)bytes);
        return 0;
    }
    while (stillrunning(device)) {
        if (WaitForSingleObject(device->wake, INFINITE) != WAIT_OBJECT_0) {
            posterror("polleddirectinput() wfso failed");
            break;
        }
        /* after this, closeinputdevices may release the device */
        if (!stillrunning(device) || !pollinputdevice(device, pressed))
            break;
    }
    GlobalFree(pressed);
    return 0;
}

int startinputthread(unsigned(__stdcall *procedure)(void *), inputdevice *device)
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

/* ---- opening a DirectInput device ---- */

/* What an opened device hands its inputdevice record. */
struct openeddevice {
    IDirectInputDevice8W *didevice;
    HANDLE wake;
    int objectcount;
    DWORD statesize;
    BYTE *state;
    unsigned(__stdcall *thread)(void *);
};

/* The poll event belongs to the dispatcher's list, which the timer walks:
   its record forgets the handle before the handle is closed. */
static void closewake(HANDLE *wake)
{
    if (!*wake)
        return;
    for (pollevent *event = eventlist; event; event = event->next)
        if (event->wakeevent == *wake)
            event->wakeevent = NULL;
    CloseHandle(*wake);
    *wake = NULL;
}

static void closeopened(openeddevice *opened)
{
    closewake(&opened->wake);
    if (opened->state) {
        GlobalFree(opened->state);
        opened->state = NULL;
    }
    if (opened->didevice) {
        opened->didevice->Unacquire();
        opened->didevice->Release();
        opened->didevice = NULL;
    }
}

/* A polled device wakes on the timer's poll event; the message of a
   failure, or null. */
static const char *openpolled(openeddevice *opened, const int numbers[3], int given,
                              HRESULT *hr)
{
    int idle = given > 0 ? numbers[0] : IDLEPOLL;
    int awaited = given > 1 ? numbers[1] : AWAITPOLL;
    if (!addevent(idle, awaited, &opened->wake))
        return "";
    if (FAILED(*hr = opened->didevice->Acquire()))
        return "DI Acquire failed %s";
    opened->state = (BYTE *)GlobalAlloc(GPTR, opened->statesize);
    if (!opened->state) {
        msgbox(NULL, errorcaption, "DI GlobalAlloc of %d byte buffer failed",
               (int)opened->statesize);
        return "";
    }
    opened->thread = polleddirectinput;
    return NULL;
}

static const char *openbuffered(openeddevice *opened, HRESULT *hr)
{
    opened->wake = CreateEvent(NULL, FALSE, FALSE, NULL);
    if (!opened->wake) {
        msgbox(NULL, errorcaption, "DI Event creation failed <%d>", (int)GetLastError());
        return "";
    }
    if (FAILED(*hr = opened->didevice->SetEventNotification(opened->wake)))
        return "DI SetEventNotifictation failed %s";
    DIPROPDWORD size;
    memset(&size, 0, sizeof size);
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = INPUTBUFFERRECORDS;
    if (FAILED(*hr = opened->didevice->SetProperty(DIPROP_BUFFERSIZE, &size.diph)))
        return "DI SetProperty failed %s";
    if (FAILED(*hr = opened->didevice->Acquire()))
        return "DI Acquire failed %s";
    opened->thread = bufferedinputthread;
    return NULL;
}

/* Background access, so that the subject's input reaches the job whatever
   window has the focus; then polled or buffered by the capabilities. */
static int configuredevice(openeddevice *opened, const int numbers[3], int given)
{
    HRESULT hr = S_OK;
    const char *failure = NULL;
    DIDEVCAPS caps;
    memset(&caps, 0, sizeof caps);
    caps.dwSize = sizeof caps;
    if (FAILED(hr = opened->didevice->SetCooperativeLevel(boxowner,
                                                          DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
        failure = "DI SetCooperativeLevel failed %s";
    else if (FAILED(hr = opened->didevice->GetCapabilities(&caps)))
        failure = "DI GetCapabilities failed %s";
    else if (caps.dwFlags & DIDC_POLLEDDEVICE)
        failure = openpolled(opened, numbers, given, &hr);
    else
        failure = openbuffered(opened, &hr);
    if (!failure)
        return 1;
    if (failure[0])
        msgbox(NULL, errorcaption, failure, dierror(hr));
    return 0;
}

/* Builds the device's buttons (left in newbuttontable) and configures it;
   1, or 0 after its message with nothing left open. */
static int opendidevice(const char *name, const int numbers[3], int given,
                        openeddevice *opened)
{
    memset(opened, 0, sizeof *opened);
    if ((opened->didevice = createdevice(name)) == NULL)
        return 0;
    if (!setbuttonformat(opened->didevice, name, &opened->objectcount, &opened->statesize)) {
        closeopened(opened);
        return 0;
    }
    if (!configuredevice(opened, numbers, given)) {
        freetbl(&newbuttontable);
        closeopened(opened);
        return 0;
    }
    return 1;
}

/* Hands the opened device and newbuttontable to a new inputdevice record
   and starts its thread; 1, or 0 after its message with both let go. */
static int addinputdevice(const char *name, openeddevice *opened)
{
    inputdevice *device = (inputdevice *)buildtbl(&inputdevices, sizeof(inputdevice));
    if (!device) {
        msgbox(NULL, errorcaption, "Error building thread table");
        freetbl(&newbuttontable);
        closeopened(opened);
        return 0;
    }
    snprintf(device->name, sizeof device->name, "%s", name);
    device->buttons = newbuttontable;
    newbuttontable = NULL;
    device->objectcount = opened->objectcount;
    device->statesize = opened->statesize;
    device->state = opened->state;
    device->didevice = opened->didevice;
    device->wake = opened->wake;
    if (startinputthread(opened->thread, device))
        return 1;
    freetbl(&device->buttons);
    closeopened(opened);
    device->state = NULL;
    device->didevice = NULL;
    device->wake = NULL;
    return 0;
}

/* Stops the device's thread, which may have ended by itself after a
   failed read; its device and wake event stay (the timer may still set
   the event). */
static void stopdevicethread(inputdevice *device)
{
    InterlockedExchange(&device->running, 0);
    if (!device->thread)
        return;
    /* after this, the thread sees the cleared flag and ends */
    if (device->wake)
        SetEvent(device->wake);
    if (!endthread(&device->thread, THREADSTOPWAIT))
        diaglog("Wait for input thread to die failed");
}

/* Stops the device's thread and lets go of its DirectInput device. */
static void stopinputdevice(inputdevice *device)
{
    stopdevicethread(device);
    openeddevice opened;
    memset(&opened, 0, sizeof opened);
    opened.didevice = device->didevice;
    opened.wake = device->wake;
    opened.state = device->state;
    closeopened(&opened);
    device->didevice = NULL;
    device->wake = NULL;
    device->state = NULL;
}

/* recordvocal and zeriduzade: one voice-key thread, started by the first
   of them, serves both. */
static int isvoicekeyname(const char *name)
{
    return _stricmp(name, "recordvocal") == 0 || _stricmp(name, "zeriduzade") == 0;
}

static int openvoicekey(const char *name, const int numbers[3], int given)
{
    int running = 0;
    if (!setupvoicekeycapture(name, numbers, given, &running))
        return 0;
    if (running)
        return 1;
    if (!addbutton("ZeriduzADE")) {
        freetbl(&newbuttontable);
        return 0;
    }
    openeddevice opened;
    memset(&opened, 0, sizeof opened);
    if (!addevent(VOXIDLEPOLL, job.capturepoll, &opened.wake)) {
        freetbl(&newbuttontable);
        return 0;
    }
    job.voxevent = opened.wake;
    opened.thread = zeriduzade;
    if (!addinputdevice(name, &opened)) {
        job.voxevent = NULL;
        return 0;
    }
    inputdevice *device = inputdevices;
    while (device->next)
        device = device->next;
    setvoicekeydevice(device);
    return 1;
}

int setupinputdevices(const char *argument)
{
    char *text = _strdup(argument);
    if (!text) {
        msgbox(NULL, errorcaption, "Error building thread table");
        return 0;
    }
    char *rest = NULL;
    char *name = nextdevicetoken(text, &rest);
    int opened = 0;
    if (name) {
        int numbers[3] = {0, 0, 0};
        int given = readdevicenumbers(rest, numbers);
        freetbl(&newbuttontable);
        openeddevice device;
        if (strlen(name) >= BUTTONNAMELEN)
            diaglog("Input device name <%s> is longer than %d characters", name,
                    BUTTONNAMELEN - 1);
        else if (_stricmp(name, "tcpip") == 0)
            opened = setuptcpip(rest);
        else if (ispiocard(name))
            opened = setuppiocard(name, numbers, given);
        else if (isvoicekeyname(name))
            opened = openvoicekey(name, numbers, given);
        else if (!directinput && _stricmp(name, "KEYBOARD") == 0)
            opened = openkeyboardnames(name);
        else if (!directinput)
            diaglog("Input device <%s> is not available without DirectInput", name);
        else
            opened = opendidevice(name, numbers, given, &device) && addinputdevice(name, &device);
        if (opened)
            mapdefaults(name);
    }
    free(text);
    return opened;
}

void emptysignallist(signalnode **head)
{
    EnterCriticalSection(&buttonlock);
    freetbl(head);
    LeaveCriticalSection(&buttonlock);
}

void stopinputthreads(void)
{
    stoptcpipthread();
    stopvoicekey();
    for (inputdevice *device = inputdevices; device; device = device->next)
        stopdevicethread(device);
}

void closeinputdevices(void)
{
    stoptcpip();
    stopvoicekey();
    job.voxevent = NULL;
    for (inputdevice *device = inputdevices; device; device = device->next) {
        stopinputdevice(device);
        freetbl(&device->buttons);
    }
    close2ddevices();
    /* Every device thread has stopped: nothing walks the lists now. */
    closepiocard();
    freedispatchtables();
    freetbl(&inputdevices);
    EnterCriticalSection(&buttonlock);
    freetbl(&job.outputbuttonlist);
    LeaveCriticalSection(&buttonlock);
    signalnode **lists[] = {&job.requestbuttons, &job.negativebuttons, &job.positivebuttons,
                            &job.tapepulsebuttons, &job.voicekeybuttons, &job.zillionkeys,
                            &zillionenterkeys};
    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
        emptysignallist(lists[i]);
    /* The sound thread goes with the devices: the run is over. */
    stopsound();
    closevideoevents();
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
    if (job.testmode == tm_inputdevices) {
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
