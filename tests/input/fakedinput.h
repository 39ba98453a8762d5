/*
 * fakedinput.h: a fake DirectInput root and device for the input tests.
 * They stand in for DirectInput through the program's own seam, the
 * directinput root pointer: the root enumerates and creates the attached
 * devices it is given; a device enumerates its push buttons and absolute
 * axes, records what set-up handed it and the methods called, fails the
 * method it is told to on the call it is told to, and answers its reads
 * from scripts.  The scripts are guarded by the device's own lock for the
 * device threads the code under test starts.
 */
#ifndef TESTS_INPUT_FAKEDINPUT_H
#define TESTS_INPUT_FAKEDINPUT_H

#ifndef DIRECTINPUT_VERSION
/* Has to stand before dinput.h is included: the header reads it to choose which interfaces it
   declares, and the IDirectInputDevice8W and IDirectInput8W derived from below need at least
   0x0800. */
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <dinput.h>
#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

#include "shell/job/msclock.h"

/* One button or axis as EnumObjects reports it. Objects are reported in the order of the device's
   list, and the name is only pointed to, so it must outlive the device. */
struct fakeobject {
    const wchar_t *name;
    DWORD instance;             /* DirectInput's instance number */
    GUID type;
    DWORD kind = DIDFT_PSHBUTTON;       /* or DIDFT_ABSAXIS */
};

/* One answer of GetDeviceData: its result and the record it hands out
   (none when count is 0). */
struct fakeread {
    /* Returned whatever count is, so a script can pair a failure with a record or with none. */
    HRESULT result;
    /* Copied to the caller's count, while at most one record is written, so scripts keep it at 0
       or 1. */
    DWORD count;
    DWORD offset;
    DWORD data;
};

#define FAKEFAIL DIERR_GENERIC

/* The test owns the device: the reference count is only recorded, and reaching 0 deletes nothing,
   so the recorded calls and values can still be read after the code under test has released it. */
struct fakedevice : IDirectInputDevice8W {
    LONG refs = 1;
    std::vector<fakeobject> objects;
    bool polled = false;
    /* The method that fails, and on which of its calls (1 = first). */
    std::string failmethod;
    /* Counted per method, and only that one call fails: with failmethod "Acquire" and failcall 2,
       the first Acquire succeeds, the second gives FAKEFAIL and the third succeeds again. */
    int failcall = 1;
    std::vector<std::string> calls;
    /* What set-up handed over. */
    DIDATAFORMAT format = {};
    /* Copies made by SetDataFormat; entry i of formattypes is the GUID that entry i of
       formatobjects pointed to. */
    std::vector<DIOBJECTDATAFORMAT> formatobjects;
    std::vector<GUID> formattypes;
    HWND coopwindow = NULL;
    DWORD coopflags = 0;
    HANDLE notification = NULL;
    DWORD buffersize = 0;
    /* Scripts of the reads; the device thread reads them too. */
    CRITICAL_SECTION lock;
    std::vector<fakeread> reads;
    size_t readpos = 0;
    /* Gets its entry only as a read ends, so while a read is in progress it can be one shorter
       than recordsizes and askedcounts. */
    std::vector<double> readtimes;      /* mstime as each read returns */
    std::vector<DWORD> recordsizes, askedcounts;
    std::vector<std::vector<BYTE>> states;
    size_t statepos = 0;
    std::vector<DWORD> statesizes;

    fakedevice() { InitializeCriticalSection(&lock); }
    /* Threads that read the device must have ended by now, since their calls enter this lock. */
    ~fakedevice() { DeleteCriticalSection(&lock); }
    /* Records the call and decides its result. The name is added before counting, so the first
       call counts as 1; an empty failmethod matches no name. failmethod and failcall are read
       outside the lock and so are to be set before a device thread starts. */
    HRESULT called(const char *method)
    {
        EnterCriticalSection(&lock);
        calls.push_back(method);
        int n = (int)std::count(calls.begin(), calls.end(), std::string(method));
        LeaveCriticalSection(&lock);
        return failmethod == method && n == failcall ? FAKEFAIL : DI_OK;
    }
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **out) { *out = NULL; return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() { return (ULONG)InterlockedIncrement(&refs); }
    STDMETHOD_(ULONG, Release)() { return (ULONG)InterlockedDecrement(&refs); }
    STDMETHOD(GetCapabilities)(LPDIDEVCAPS caps)
    {
        /* As in DirectInput, the caller fills in dwSize first. A call refused here is not recorded
           in calls. */
        if (caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        caps->dwFlags = DIDC_ATTACHED | (polled ? DIDC_POLLEDDEVICE : 0);
        caps->dwButtons = (DWORD)objects.size();
        return called("GetCapabilities");
    }
    STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID context, DWORD flags)
    {
        /* A scripted failure returns before any callback, so the caller sees no objects at all. */
        HRESULT hr = called("EnumObjects");
        if (FAILED(hr))
            return hr;
        /* Takes exactly one kind per call; combined flags are refused, though the call has been
           recorded by then. */
        if (flags != DIDFT_PSHBUTTON && flags != DIDFT_ABSAXIS)
            return DIERR_INVALIDPARAM;
        for (const fakeobject &object : objects) {
            if (object.kind != flags)
                continue;
            DIDEVICEOBJECTINSTANCEW instance;
            memset(&instance, 0, sizeof instance);
            instance.dwSize = sizeof instance;
            instance.guidType = object.type;
            /* Packs kind and instance number as DirectInput does, the number starting at bit 8: a
               push button (4) with instance 3 gives 0x304. */
            instance.dwType = object.kind | DIDFT_MAKEINSTANCE(object.instance);
            instance.dwFlags = 0x400;
            /* The copy stops one short of the array, and the memset above has zeroed the last
               element, so even a cut name is terminated. */
            wcsncpy(instance.tszName, object.name, MAX_PATH - 1);
            if (callback(&instance, context) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }
    STDMETHOD(GetProperty)(REFGUID, LPDIPROPHEADER) { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(REFGUID property, LPCDIPROPHEADER header)
    {
        /* DIPROP_BUFFERSIZE is a small number dressed up as a GUID reference, not a real GUID, so
           it is compared by address; reading through it would fault. Headers with other sizes
           leave buffersize as it was, while the call still counts as made. */
        if (&property == &DIPROP_BUFFERSIZE && header->dwSize == sizeof(DIPROPDWORD)
            && header->dwHeaderSize == sizeof(DIPROPHEADER))
            buffersize = ((const DIPROPDWORD *)header)->dwData;
        return called("SetProperty");
    }
    STDMETHOD(Acquire)() { return called("Acquire"); }
    /* Recorded, but succeeds even when failmethod names it. */
    STDMETHOD(Unacquire)() { called("Unacquire"); return DI_OK; }
    /* Each call uses up one scripted state, even a call told to fail. A state shorter than size is
       padded with zeros (3 bytes for a size of 8 leave 5 zero), a longer one is cut, and once the
       script has run out the state is all zero. */
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data)
    {
        HRESULT hr = called("GetDeviceState");
        EnterCriticalSection(&lock);
        statesizes.push_back(size);
        memset(data, 0, size);
        if (statepos < states.size()) {
            const std::vector<BYTE> &state = states[statepos++];
            memcpy(data, state.data(), std::min((size_t)size, state.size()));
        }
        LeaveCriticalSection(&lock);
        return hr;
    }
    STDMETHOD(GetDeviceData)(DWORD recordsize, LPDIDEVICEOBJECTDATA records, LPDWORD count, DWORD)
    {
        /* The result is dropped: a failing read is scripted through fakeread's result, not through
           failmethod. */
        called("GetDeviceData");
        EnterCriticalSection(&lock);
        recordsizes.push_back(recordsize);
        /* The count goes both ways, so the number asked for is saved before the answer overwrites
           it. */
        askedcounts.push_back(*count);
        fakeread answer = {DI_OK, 0, 0, 0};
        /* Past the end of the script the answer stays DI_OK with no records, so a thread may go on
           reading for as long as it likes. */
        if (readpos < reads.size())
            answer = reads[readpos++];
        LeaveCriticalSection(&lock);
        *count = answer.count;
        if (answer.count) {
            /* Clears a single record of the caller's stated size, then fills in the fields below. */
            memset(records, 0, recordsize);
            records->dwOfs = answer.offset;
            records->dwData = answer.data;
            records->dwTimeStamp = 12345;       /* DirectInput's own stamp is not used */
        }
        /* Slept outside the lock, so the test can get at the scripts meanwhile, and a thread
           reading in a loop is slowed to one read in about 2 ms or more. */
        Sleep(2);
        EnterCriticalSection(&lock);
        readtimes.push_back(mstime());
        LeaveCriticalSection(&lock);
        return answer.result;
    }
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT data)
    {
        /* The format's arrays are freed once it is set: copy them now. */
        format = *data;
        /* The copied format still points to the caller's array, so tests look at formatobjects
           instead. Its pguid pointers go stale in the same way, hence the separate GUID copies;
           each object must therefore come with a pguid that is not null. */
        formatobjects.assign(data->rgodf, data->rgodf + data->dwNumObjs);
        formattypes.clear();
        for (const DIOBJECTDATAFORMAT &object : formatobjects)
            formattypes.push_back(*object.pguid);
        return called("SetDataFormat");
    }
    STDMETHOD(SetEventNotification)(HANDLE event)
    {
        /* Only stored: no method here signals the event, so that is left to the test. */
        notification = event;
        return called("SetEventNotification");
    }
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD flags)
    {
        coopwindow = window;
        coopflags = flags;
        return called("SetCooperativeLevel");
    }
    /* This and the other methods answering E_NOTIMPL leave no entry in calls. */
    STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) { return E_NOTIMPL; }
    STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEW) { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) { return E_NOTIMPL; }
    STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT *, LPUNKNOWN)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) { return E_NOTIMPL; }
    STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOW, REFGUID) { return E_NOTIMPL; }
    STDMETHOD(GetForceFeedbackState)(LPDWORD) { return E_NOTIMPL; }
    STDMETHOD(SendForceFeedbackCommand)(DWORD) { return E_NOTIMPL; }
    STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Escape)(LPDIEFFESCAPE) { return E_NOTIMPL; }
    /* Moves neither script on; only the two read methods do that. */
    STDMETHOD(Poll)() { return called("Poll"); }
    STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) { return E_NOTIMPL; }
    STDMETHOD(EnumEffectsInFile)(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(WriteEffectToFile)(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) { return E_NOTIMPL; }
    STDMETHOD(BuildActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) { return E_NOTIMPL; }
    STDMETHOD(SetActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) { return E_NOTIMPL; }
    STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERW) { return E_NOTIMPL; }
};

/* An attached device: its instance name and GUID, its type, and the
   system GUID it also answers to (GUID_NULL: none). */
struct fakeattached {
    const wchar_t *name;
    GUID instance;
    /* The low byte is the device type that EnumDevices filters on; the whole value is passed to
       the callback. */
    DWORD type;
    GUID system;
    /* Not owned: the root only adds a reference when it hands the device out. */
    fakedevice *device;
};

/* The root's own reference counts are fixed numbers, so it lives as long as the test keeps it,
   whatever the code under test releases. */
struct fakeroot : IDirectInput8W {
    std::vector<fakeattached> attached;
    std::vector<DWORD> enumtypes, enumflags;
    std::vector<GUID> created;
    HRESULT enumresult = DI_OK;
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **out) { *out = NULL; return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() { return 2; }
    STDMETHOD_(ULONG, Release)() { return 1; }
    STDMETHOD(CreateDevice)(REFGUID guid, LPDIRECTINPUTDEVICE8W *out, LPUNKNOWN)
    {
        /* Recorded before the search, so requests for unknown devices show up too. */
        created.push_back(guid);
        for (fakeattached &device : attached)
            if (IsEqualGUID(guid, device.instance) || IsEqualGUID(guid, device.system)) {
                /* GUID_NULL marks a device without a system GUID, so a request for GUID_NULL would
                   match each of those; skipping them lets it end as not registered. */
                if (IsEqualGUID(guid, GUID_NULL))
                    continue;
                /* The caller gets a reference of its own, as COM requires: a fresh device goes
                   from 1 to 2, and the caller's Release brings it back to 1. */
                device.device->AddRef();
                *out = device.device;
                return DI_OK;
            }
        *out = NULL;
        return DIERR_DEVICENOTREG;
    }
    STDMETHOD(EnumDevices)(DWORD type, LPDIENUMDEVICESCALLBACKW callback,
                      LPVOID context, DWORD flags)
    {
        /* Type and flags are recorded even when enumresult makes the call fail; the flags do not
           affect which devices are listed. */
        enumtypes.push_back(type);
        enumflags.push_back(flags);
        if (FAILED(enumresult))
            return enumresult;
        for (const fakeattached &device : attached) {
            /* Only the low byte of the device's type is compared: 0x0412 is listed for 0x12, a
               mouse. Of the device classes only DI8DEVCLASS_ALL is understood; other values are
               taken as a type. */
            if (type != DI8DEVCLASS_ALL && GET_DIDEVICE_TYPE(device.type) != type)
                continue;
            DIDEVICEINSTANCEW instance;
            memset(&instance, 0, sizeof instance);
            instance.dwSize = sizeof instance;
            instance.guidInstance = device.instance;
            instance.dwDevType = device.type;
            wcsncpy(instance.tszInstanceName, device.name, MAX_PATH - 1);
            if (callback(&instance, context) == DIENUM_STOP)
                break;
        }
        /* Also the result when the callback stopped the listing early, since stopping is no
           failure. */
        return DI_OK;
    }
    STDMETHOD(GetDeviceStatus)(REFGUID) { return E_NOTIMPL; }
    STDMETHOD(RunControlPanel)(HWND, DWORD) { return E_NOTIMPL; }
    STDMETHOD(Initialize)(HINSTANCE, DWORD) { return E_NOTIMPL; }
    STDMETHOD(FindDevice)(REFGUID, LPCWSTR, LPGUID) { return E_NOTIMPL; }
    STDMETHOD(EnumDevicesBySemantics)(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW,
                                      LPVOID, DWORD)
    {
        return E_NOTIMPL;
    }
    STDMETHOD(ConfigureDevices)(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD,
                                LPVOID)
    {
        return E_NOTIMPL;
    }
};

#endif
