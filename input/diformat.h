/*
 * diformat.h: the DirectInput pieces that the button devices (devsetup.cpp)
 * share with the 2D pointer devices (pointer2d.cpp): the attached-device
 * lookup by name, device creation, and the data-format builder.
 *
 * Main thread only, at job open; no state of its own.
 */
#ifndef INPUT_DIFORMAT_H
#define INPUT_DIFORMAT_H

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>

/* The object array being filled and its type GUIDs (at most one per
   object), which live until the format has been set. */
struct formatbuild {
    DIOBJECTDATAFORMAT *objects;
    GUID *types;
    int capacity;
    int count;
    int typecount;
    int failed;
    int xaxisindex, yaxisindex;         /* absolute axes named "x axis", "y axis" */
};

/* The instance GUID of the attached device the name asks for (the null
   GUID when none); 0 after an error box. */
int finddevice(const char *name, GUID *guid);

/* CreateDevice of one GUID, traced in test mode 10; *device is null on
   failure. */
HRESULT trydevice(const GUID &guid, IDirectInputDevice8W **device);

/* EnumObjects callback: counts the objects into the int at counter. */
BOOL CALLBACK countobjects(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID counter);

/* Appends the object to the format at offset = its index, noting the
   axes named "x axis" and "y axis"; DIENUM_STOP with failed set when the
   array is full. */
BOOL addobjectformat(LPCDIDEVICEOBJECTINSTANCEW object, formatbuild *format);

#endif
