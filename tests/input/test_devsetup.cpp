/*
 * Input-device set-up over a fake DirectInput: the device-name tokeniser,
 * named and typed device lookup with its fall-back to the system GUIDs,
 * the push-button data format (sizes from the structures, offset k for
 * button k), the default mappings, set-up failures, the buffered reader
 * (order, stamps, record size, overflow episodes, failures), polled edges,
 * and both device threads started and stopped for real.
 *
 * The fake root and device stand in for DirectInput through the program's
 * own seam, the directinput root pointer.  Test thread only, apart from the
 * device threads the code under test starts; the fake device's scripts are
 * guarded by its own lock for them.
 */
#include "common/endthread.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "tests/input/fakedinput.h"
#include "input/devsetup.h"
#include "input/signals.h"
#include "input/responses.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/tables.h"

#ifndef DIRECTINPUT_VERSION
// dinput.h reads this macro to choose which interface version it declares, so it has to be defined
// before that include. The guard keeps a value already given by the build.
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// Records in the early-input stores that the loops below allocate again after closeinputdevices
// has taken the last one away. The fixture passes the same number to openresponsejob.
#define CAPACITY 32

/* The first box's text without the byte-order mark boxes begin with. */
static std::string boxtext(const boxrecorder &boxes)
{
    // With no box recorded the text is empty, so a comparison fails plainly instead of indexing an
    // empty vector.
    std::wstring text = boxes.boxes.empty() ? L"" : boxes.boxes[0].text;
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

// The number goes into both the first field and the last byte, so device 1 is 5eed0001-... ending
// in 1. None of these equals a system GUID, which lets a test tell a device found by lookup from
// one opened by fall-back.
static GUID instanceguid(int n)
{
    GUID guid = {0x5eed0000u + (unsigned)n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, (BYTE)n}};
    return guid;
}

/* The objects of the attached devices, as DirectInput names them. */
static std::vector<fakeobject> keyboardobjects()
{
    // The middle value is the instance number, which "#" names use: "+#57" is Space. The place in
    // this list is the button's offset in the data format, so a scripted record for Space carries
    // offset 4, not 57.
    return {{L"Esc", 1, GUID_Key}, {L"A", 30, GUID_Key}, {L"Shift", 42, GUID_Key},
            {L"Right Shift", 54, GUID_Key}, {L"Space", 57, GUID_Key}};
}
static std::vector<fakeobject> mouseobjects(int buttons)
{
    std::vector<fakeobject> objects = {{L"Button 0", 3, GUID_Button}, {L"Button 1", 4, GUID_Button},
                                       {L"Button 2", 5, GUID_Button}};
    // Buttons are dropped from the end, so a two-button mouse lacks Button 2, the one the default
    // mapping uses for requests. Asking for more than three would add objects with no name.
    objects.resize(buttons);
    return objects;
}
static std::vector<fakeobject> joystickobjects()
{
    // Trigger has an unknown type on purpose: it must still become the fourth button, and its type
    // must reach the data format unchanged.
    return {{L"Button 0", 0, GUID_Button}, {L"Button 1", 1, GUID_Button},
            {L"Button 2", 2, GUID_Button}, {L"Trigger", 3, GUID_Unknown}};
}

// Three fake devices behind a fake root, put in place of directinput for the length of one test. A
// device's count of references starts at 1, so TearDown can prove that what set-up took was given
// back, whichever way the test ended.
struct devsetuptest : ::testing::Test {
    fakeroot root;
    fakedevice keyboard, mouse, joystick;
    void SetUp() override
    {
        ASSERT_TRUE(openresponsejob(CAPACITY, 2));
        keyboard.objects = keyboardobjects();
        mouse.objects = mouseobjects(3);
        joystick.objects = joystickobjects();
        // Sends the joystick down the polled path, with poll intervals and a state buffer. The
        // keyboard is left on the buffered path, with a notification event and queued records.
        joystick.polled = true;
        // Tests rename entries by index, so the order matters: 0 keyboard, 1 mouse, 2 joystick.
        // The keyboard's type also has a subtype in its second byte, so the whole value does not
        // equal DI8DEVTYPE_KEYBOARD.
        root.attached = {
            {L"Keyboard", instanceguid(1), DI8DEVTYPE_KEYBOARD | (DI8DEVTYPEKEYBOARD_PCENH << 8),
             GUID_SysKeyboard, &keyboard},
            {L"Mouse", instanceguid(2), DI8DEVTYPE_MOUSE, GUID_SysMouse, &mouse},
            {L"Logitech Dual Action, USB", instanceguid(3), DI8DEVTYPE_JOYSTICK, GUID_Joystick,
             &joystick},
        };
        savedinput = directinput;
        directinput = &root;
    }
    void TearDown() override
    {
        // Closing comes first because it stops the device threads, which use the fake devices and
        // the job. Only then may the root pointer be restored, the job closed and the reference
        // counts read.
        closeinputdevices();
        directinput = savedinput;
        closeresponsejob();
        EXPECT_EQ(1, keyboard.refs) << "the keyboard was released";
        EXPECT_EQ(1, mouse.refs) << "the mouse was released";
        EXPECT_EQ(1, joystick.refs) << "the joystick was released";
    }
    // Follows the device's own list, so the result also shows the buttons' order. A null device
    // gives an empty list rather than a crash.
    static std::vector<std::string> buttonnames(const inputdevice *device)
    {
        std::vector<std::string> names;
        for (buttonrec *b = device ? device->buttons : NULL; b; b = b->next)
            names.push_back(b->pressname);
        return names;
    }
    // A node whose button is null is listed as "(cleared)", so a mapping that was blanked cannot
    // pass for one that was never made.
    static std::vector<std::string> listed(const signalnode *list)
    {
        std::vector<std::string> names;
        for (; list; list = list->next)
            names.push_back(list->button ? list->button : "(cleared)");
        return names;
    }
    std::vector<std::string> seen() { return earlyinputnames(); }
    /* Every event lands in the early-input store: all buttons positive,
       no response awaited. */
    void mapallpositive(const inputdevice *device)
    {
        // Set-up may have mapped some of these buttons as request or negative. Those lists are
        // emptied first, or Space and Shift on the keyboard would still have a second meaning.
        emptysignallist(&job.requestbuttons);
        emptysignallist(&job.negativebuttons);
        for (buttonrec *b = device->buttons; b; b = b->next) {
            // mapbutton gets a writable copy, so the button's own name stays intact whatever is
            // done to the text. BUTTONNAMELEN has to hold the longest name and its terminator.
            char text[BUTTONNAMELEN];
            strcpy(text, b->pressname);
            mapbutton(&job.positivebuttons, text);
            strcpy(text, b->releasename);
            mapbutton(&job.positivebuttons, text);
        }
        setjobstatus(js_itemrunning);
    }
    IDirectInput8W *savedinput = NULL;
};

/* ---- the tokeniser ---- */

TEST(devicetoken, table)
{
    struct row {
        const char *text;
        const char *token;      /* null: refused */
        const char *rest;
        int numbers;            /* how many readdevicenumbers finds */
        int first, second;
    } rows[] = {
        {"KEYBOARD", "KEYBOARD", "", 0, 0, 0},
        {"  mouse", "mouse", "", 0, 0, 0},
        {"#JOYSTICK1, 20, 4", "#JOYSTICK1", " 20, 4", 2, 20, 4},
        {"joystick\t7", "joystick", "7", 1, 7, 0},
        {"pad ,5 , 6,7", "pad", ",5 , 6,7", 3, 5, 6},
        {"\"Logitech Dual Action, USB\", 12, 2", "Logitech Dual Action, USB", ", 12, 2", 2, 12, 2},
        {"\"My Pad\"", "My Pad", "", 0, 0, 0},
        {"\"\" 3", "", " 3", 1, 3, 0},
        {"tcpip 10.1.2.3:2001", "tcpip", "10.1.2.3:2001", 1, 10, 0},
        {"\"unclosed name, 3", NULL, NULL, 0, 0, 0},
        {"", "", "", 0, 0, 0},
    };
    for (const row &r : rows) {
        diaglines diag;
        char text[128];
        strcpy(text, r.text);
        char *rest = NULL;
        char *token = nextdevicetoken(text, &rest);
        // A refused row has no rest to inspect, so the loop moves on. The expected line is written
        // out for the single refused row in the table; a second one would need its own text.
        if (!r.token) {
            EXPECT_EQ(nullptr, token) << r.text;
            EXPECT_TRUE(diag.has("Missing quote in input device name <unclosed name, 3>"))
                << r.text;
            continue;
        }
        ASSERT_NE(nullptr, token) << r.text;
        EXPECT_STREQ(r.token, token) << r.text;
        EXPECT_STREQ(r.rest, rest) << r.text;
        // Starts at zero so that a number absent from the text shows as 0 in the row. Three slots
        // are needed because the "pad" row finds three numbers.
        int numbers[3] = {0, 0, 0};
        EXPECT_EQ(r.numbers, readdevicenumbers(rest, numbers)) << r.text;
        EXPECT_EQ(r.first, numbers[0]) << r.text;
        EXPECT_EQ(r.second, numbers[1]) << r.text;
    }
}

TEST(devicetoken, guidtext)
{
    // The last eight bytes are split two and six by the final hyphen, and the digits are lower
    // case with leading zeros kept. TestModeTenTracesEveryTry expects this same text for the
    // system keyboard.
    GUID guid = {0x6f1d2b61, 0xd5a0, 0x11cf, {0xbf, 0xc7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    EXPECT_STREQ("{6f1d2b61-d5a0-11cf-bfc7-444553540000}", guidtext(guid));
}

/* ---- finding the device ---- */

TEST_F(devsetuptest, NamesFindTheirDeviceByTypeOrInstanceName)
{
    // A plain name enumerates all device classes and is compared with the instance name without
    // regard to case. A "#" name asks DirectInput for one type instead. There the tail is loose:
    // "#JOYSTICK2" with its digit and "#joystic" without its last letter both reach the joystick.
    struct row {
        const char *argument;
        DWORD enumtype;
        fakedevice *device;
        GUID created;           /* the first CreateDevice */
    } rows[] = {
        {"keyboard", DI8DEVCLASS_ALL, &keyboard, instanceguid(1)},
        {"KEYBOARD", DI8DEVCLASS_ALL, &keyboard, instanceguid(1)},
        {"Mouse", DI8DEVCLASS_ALL, &mouse, instanceguid(2)},
        {"\"logitech dual action, usb\"", DI8DEVCLASS_ALL, &joystick, instanceguid(3)},
        {"#MOUSE", DI8DEVTYPE_MOUSE, &mouse, instanceguid(2)},
        {"#keyboard", DI8DEVTYPE_KEYBOARD, &keyboard, instanceguid(1)},
        {"#JOYSTICK2", DI8DEVTYPE_JOYSTICK, &joystick, instanceguid(3)},
        {"#joystic", DI8DEVTYPE_JOYSTICK, &joystick, instanceguid(3)},
    };
    for (const row &r : rows) {
        diaglines diag;
        // The root outlives the rows and keeps adding to these lists, while the checks below
        // expect exactly one entry in each.
        root.enumtypes.clear();
        root.enumflags.clear();
        root.created.clear();
        ASSERT_EQ(1, setupinputdevices(r.argument)) << r.argument;
        ASSERT_EQ(1u, root.enumtypes.size()) << r.argument;
        EXPECT_EQ(r.enumtype, root.enumtypes[0]) << r.argument;
        EXPECT_EQ((DWORD)DIEDFL_ATTACHEDONLY, root.enumflags[0]) << r.argument;
        ASSERT_EQ(1u, root.created.size()) << r.argument << ": no fall-back";
        EXPECT_TRUE(IsEqualGUID(r.created, root.created[0])) << r.argument;
        ASSERT_NE(nullptr, inputdevices);
        EXPECT_EQ(r.device, (fakedevice *)inputdevices->didevice) << r.argument;
        // The listing of available devices is required only for plain names, which enumerate all
        // classes; typed rows pass through the second condition.
        EXPECT_TRUE(diag.has("Available DI device <Keyboard> (Keyboard) ")
                    || r.enumtype != DI8DEVCLASS_ALL) << r.argument;
        // Closing per row keeps the head of inputdevices the row's own device. It also frees the
        // early-input store and leaves the pointer null, so a new one is allocated for the next
        // row and for TearDown.
        closeinputdevices();
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    }
}

TEST_F(devsetuptest, FilteredInstanceNameMatchesWithoutItsControlCharacters)
{
    // The control characters are dropped before comparing, which leaves "Gamepad 2". G and p are
    // not hexadecimal digits, so each escape ends where it should.
    root.attached[2].name = L"\x07Game\x01pad 2";
    ASSERT_EQ(1, setupinputdevices("\"gamepad 2\""));
    ASSERT_NE(nullptr, inputdevices);
    EXPECT_EQ(&joystick, (fakedevice *)inputdevices->didevice);
}

TEST_F(devsetuptest, UnknownNamesFallBackToTheSystemGuids)
{
    // "Keyboard" and "mouse" fall back to their own system GUIDs, while a name such as "Wheel"
    // goes to the joystick. The choice depends on the name asked for, not on what is attached.
    struct row {
        const char *argument;
        GUID fallback;
        fakedevice *device;
    } rows[] = {
        {"Keyboard", GUID_SysKeyboard, &keyboard},
        {"mouse", GUID_SysMouse, &mouse},
        {"Wheel", GUID_Joystick, &joystick},
    };
    /* Instance names the lookup does not match. */
    root.attached[0].name = L"Wine Keyboard";
    // "mouse" does not match "Wine Mouse": the whole instance name has to agree, not just a part
    // of it.
    root.attached[1].name = L"Wine Mouse";
    for (const row &r : rows) {
        diaglines diag;
        root.created.clear();
        ASSERT_EQ(1, setupinputdevices(r.argument)) << r.argument;
        // Two creations tell the story: the lookup left the null GUID, that attempt failed as not
        // registered, and the system GUID was tried next.
        ASSERT_EQ(2u, root.created.size()) << r.argument;
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, root.created[0])) << r.argument;
        EXPECT_TRUE(IsEqualGUID(r.fallback, root.created[1])) << r.argument;
        EXPECT_TRUE(diag.has(std::string("DI CreateDevice failed ") + dierror(DIERR_DEVICENOTREG)
                             + "\nFalling back to system GUIDs")) << r.argument;
        // Earlier rows are not closed here and new devices join the end of the list, so the row's
        // device is the last one, not the head.
        inputdevice *last = inputdevices;
        while (last->next)
            last = last->next;
        EXPECT_EQ(r.device, (fakedevice *)last->didevice) << r.argument;
    }
}

/* 2026-12-17: the found device's identity outlived its lookup, so a later
   name that matched nothing opened the earlier device again. */
TEST_F(devsetuptest, EachLookupStartsWithoutADevice)
{
    ASSERT_EQ(1, setupinputdevices("\"Logitech Dual Action, USB\""));
    root.created.clear();
    // Without quotes the name is just "Missing", which matches nothing. The null GUID must then be
    // tried first; the joystick is reached again through its system GUID, not through the identity
    // found by the first call.
    ASSERT_EQ(1, setupinputdevices("Missing Pad"));
    ASSERT_EQ(2u, root.created.size());
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, root.created[0]));
    EXPECT_TRUE(IsEqualGUID(GUID_Joystick, root.created[1]));
}

TEST_F(devsetuptest, TestModeTenTracesEveryTry)
{
    job.testmode = 10;
    // Renaming the keyboard makes the lookup miss, so both attempts are traced: the null GUID
    // first and the system keyboard's second.
    root.attached[0].name = L"Wine Keyboard";
    diaglines diag;
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    EXPECT_TRUE(diag.has("Trying {00000000-0000-0000-0000-000000000000}"));
    EXPECT_TRUE(diag.has("Trying {6f1d2b61-d5a0-11cf-bfc7-444553540000}"));
    EXPECT_TRUE(diag.has(std::string("Available DI device <Wine Keyboard> (Wine Keyboard) ")
                         + guidtext(instanceguid(1))));
}

TEST_F(devsetuptest, NoDeviceAtAllIsAnErrorBox)
{
    // With nothing attached the fall-back fails as well, and that second failure is the one
    // reported. The box quotes the name as it was asked for.
    root.attached.clear();
    boxrecorder boxes;
    EXPECT_EQ(0, setupinputdevices("mouse"));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"Error", boxes.boxes[0].caption);
    EXPECT_EQ(std::string("DI CreateDevice of <mouse> failed ") + dierror(DIERR_DEVICENOTREG),
              boxtext(boxes));
    EXPECT_EQ(nullptr, inputdevices);
}

TEST_F(devsetuptest, EnumDevicesFailureIsAnErrorBox)
{
    // A failed enumeration is an error in itself. It differs from one that succeeds and matches
    // nothing, which goes on to the fall-back.
    root.enumresult = DIERR_NOTINITIALIZED;
    boxrecorder boxes;
    EXPECT_EQ(0, setupinputdevices("mouse"));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(std::string("DI EnumDevices failed ") + dierror(DIERR_NOTINITIALIZED),
              boxtext(boxes));
}

/* ---- buttons and the data format ---- */

TEST_F(devsetuptest, ButtonsAreNamedByObjectOrInstanceNumberInFormatOrder)
{
    ASSERT_EQ(1, setupinputdevices("#JOYSTICK1"));
    // The second set-up opens the same joystick again without closing the first, so one set of
    // objects is seen under both naming rules: "#" devices use instance numbers, others use object
    // names.
    ASSERT_EQ(1, setupinputdevices("Logitech"));      /* falls back to the joystick */
    ASSERT_NE(nullptr, inputdevices);
    ASSERT_NE(nullptr, inputdevices->next);
    std::vector<std::string> numbered = {"+#0", "+#1", "+#2", "+#3"};
    std::vector<std::string> named = {"+Button 0", "+Button 1", "+Button 2", "+Trigger"};
    EXPECT_EQ(numbered, buttonnames(inputdevices));
    EXPECT_EQ(named, buttonnames(inputdevices->next));
    /* The format of the second set-up. */
    const DIDATAFORMAT &format = joystick.format;
    EXPECT_EQ(sizeof(DIDATAFORMAT), format.dwSize);
    EXPECT_EQ(sizeof(DIOBJECTDATAFORMAT), format.dwObjSize);
    EXPECT_EQ(0u, format.dwFlags);
    EXPECT_EQ(8u, format.dwDataSize) << "four buttons, rounded up as (n + 4) / 4 * 4";
    ASSERT_EQ(4u, joystick.formatobjects.size());
    for (DWORD k = 0; k < 4; k++) {
        EXPECT_EQ(k, joystick.formatobjects[k].dwOfs);
        // Offset and instance number are both k here because the joystick's objects are numbered 0
        // to 3. On the keyboard they differ: "A" is at offset 1 but has instance number 30.
        EXPECT_EQ(DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(k), joystick.formatobjects[k].dwType);
        EXPECT_EQ(0x400u, joystick.formatobjects[k].dwFlags);
        EXPECT_TRUE(IsEqualGUID(joystick.objects[k].type, joystick.formattypes[k])) << k;
    }
    EXPECT_EQ(inputdevices->statesize, 8u);
    EXPECT_EQ(4, inputdevices->objectcount);
}

TEST_F(devsetuptest, DataSizeRoundsUpToWholeWords)
{
    // The values sit on both sides of a word boundary: 1 and 3 give 4 bytes, while 4 and 5 give 8.
    // A count that is already a multiple of four gains a whole extra word.
    for (int n : {1, 3, 4, 5}) {
        mouse.objects = mouseobjects(3);
        // For 1 the list is cut, and for 4 and 5 it is padded with more push buttons, so the
        // number of objects is n in each round.
        mouse.objects.resize(n, {L"Extra", 9, GUID_Button});
        ASSERT_EQ(1, setupinputdevices("mouse")) << n;
        EXPECT_EQ((DWORD)((n + 4) / 4 * 4), mouse.format.dwDataSize) << n;
        EXPECT_GE(mouse.format.dwDataSize, (DWORD)n);
        closeinputdevices();
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    }
}

TEST_F(devsetuptest, BufferedDeviceIsBackgroundNonExclusiveWithEightRecords)
{
    HWND savedowner = boxowner;
    // Not a real window: the fake device keeps the handle it is given, and the test checks that
    // boxowner is what reached SetCooperativeLevel.
    boxowner = (HWND)0x1234;
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    boxowner = savedowner;
    EXPECT_EQ((HWND)0x1234, keyboard.coopwindow);
    EXPECT_EQ((DWORD)(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), keyboard.coopflags);
    EXPECT_EQ(8u, keyboard.buffersize);
    ASSERT_NE(nullptr, inputdevices);
    // DirectInput signals the same event the thread waits on. That is why other tests can set
    // device->wake themselves to stand in for new input.
    EXPECT_EQ(inputdevices->wake, keyboard.notification);
    EXPECT_NE((HANDLE)NULL, inputdevices->thread);
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(inputdevices->thread));
}

TEST_F(devsetuptest, PolledDeviceRegistersItsPollIntervals)
{
    // The first number after the name is the interval while idle and the second the one while a
    // response is awaited. A missing number keeps its default, 10 or 3, so "#JOYSTICK 25" changes
    // only the first.
    struct row {
        const char *argument;
        int idle, awaited;
    } rows[] = {
        {"#JOYSTICK", 10, 3},
        {"#JOYSTICK 25", 25, 3},
        {"\"Logitech Dual Action, USB\", 20, 1", 20, 1},
    };
    for (const row &r : rows) {
        ASSERT_EQ(1, setupinputdevices(r.argument)) << r.argument;
        // The head of eventlist is this row's entry because the previous row's close emptied the
        // list.
        ASSERT_NE(nullptr, eventlist) << r.argument;
        EXPECT_EQ(r.idle, eventlist->idleinterval) << r.argument;
        EXPECT_EQ(r.awaited, eventlist->awaitinterval) << r.argument;
        EXPECT_EQ(eventlist->wakeevent, inputdevices->wake) << r.argument;
        EXPECT_NE(nullptr, inputdevices->state);
        closeinputdevices();
        EXPECT_EQ(nullptr, eventlist) << "the dispatcher's tables go with the devices";
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    }
}

/* Each failing call of the set-up: its message, and nothing left open. */
TEST_F(devsetuptest, SetUpFailuresReleaseEverything)
{
    // call says which call of the method fails, needed because EnumObjects runs twice and each
    // failure has its own message. Messages are compared whole, so a change of wording in the
    // program must be made here too.
    struct row {
        const char *argument;
        fakedevice *device;
        const char *method;
        int call;
        const char *caption;
        const char *message;            /* "%s": the DirectInput error text */
    } rows[] = {
        {"keyboard", &keyboard, "EnumObjects", 1, "Error", "DI 1st EnumObjects failed %s"},
        {"keyboard", &keyboard, "EnumObjects", 2, "Error", "DI 2nd EnumObjects failed %s"},
        {"keyboard", &keyboard, "SetDataFormat", 1, "Error", "DI SetDataFormat failed %s"},
        {"keyboard", &keyboard, "SetCooperativeLevel", 1, "Error",
         "DI SetCooperativeLevel failed %s"},
        {"keyboard", &keyboard, "GetCapabilities", 1, "Error", "DI GetCapabilities failed %s"},
        {"keyboard", &keyboard, "SetEventNotification", 1, "Error",
         "DI SetEventNotifictation failed %s"},
        {"keyboard", &keyboard, "SetProperty", 1, "Error", "DI SetProperty failed %s"},
        {"keyboard", &keyboard, "Acquire", 1, "Error", "DI Acquire failed %s"},
        {"#joystick", &joystick, "Acquire", 1, "Error", "DI Acquire failed %s"},
    };
    for (const row &r : rows) {
        r.device->failmethod = r.method;
        r.device->failcall = r.call;
        // The fake counts calls from this list, so it is emptied to make call 1 the first one of
        // this set-up. The joystick and keyboard would otherwise carry counts over from earlier
        // rows.
        r.device->calls.clear();
        boxrecorder boxes;
        EXPECT_EQ(0, setupinputdevices(r.argument)) << r.method;
        ASSERT_EQ(1u, boxes.boxes.size()) << r.method;
        char expected[200];
        // The row's message is itself the format, so it must contain exactly one %s and no other
        // percent sign.
        snprintf(expected, sizeof expected, r.message, dierror(FAKEFAIL));
        EXPECT_EQ(expected, boxtext(boxes)) << r.method;
        EXPECT_EQ(std::wstring(r.caption, r.caption + strlen(r.caption)),
                  boxes.boxes[0].caption) << r.method;
        EXPECT_EQ(1, r.device->refs) << r.method << ": the device is released";
        EXPECT_EQ(nullptr, inputdevices) << r.method;
        EXPECT_EQ(nullptr, newbuttontable) << r.method;
        EXPECT_EQ(nullptr, job.requestbuttons) << r.method << ": no default mapping";
        // An entry may stay in eventlist after a failed set-up. What matters is that its handle is
        // null, since the event it pointed to has been closed.
        for (pollevent *event = eventlist; event; event = event->next)
            EXPECT_EQ((HANDLE)NULL, event->wakeevent) << r.method << ": no closed handle is woken";
        // Cleared so that the failure does not carry over into a later row that uses this device
        // or into TearDown's close.
        r.device->failmethod.clear();
    }
}

TEST_F(devsetuptest, DeviceWithoutPushButtonsIsRefused)
{
    // The device itself opens well; it just has no objects. This refusal has its own caption,
    // "Failure", and no DirectInput error text.
    mouse.objects.clear();
    boxrecorder boxes;
    EXPECT_EQ(0, setupinputdevices("mouse"));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
    EXPECT_EQ("DI Device enumeration reports no push buttons", boxtext(boxes));
    EXPECT_EQ(1, mouse.refs);
    EXPECT_EQ(nullptr, inputdevices);
}

/* The voice key needs capture, and capture the program's DirectSound
   device, which the tests have not: its box, and nothing opened. */
TEST_F(devsetuptest, VoiceKeyWithoutSoundDeviceIsRefused)
{
    for (const char *name : {"recordvocal 2000", "zeriduzade 50"}) {
        boxrecorder boxes;
        EXPECT_EQ(0, setupinputdevices(name)) << name;
        ASSERT_EQ(1u, boxes.boxes.size()) << name;
        EXPECT_EQ("DirectSoundCaptureCreate Failed no DirectSound device", boxtext(boxes));
    }
    EXPECT_EQ(nullptr, inputdevices);
    EXPECT_EQ(nullptr, job.voxevent);
    {
        diaglines diag;
        // A poll interval of 0 is refused with a line in the diagnostics that names the device,
        // before any question of a sound device is reported there.
        EXPECT_EQ(0, setupinputdevices("recordvocal 0, 0"));
        EXPECT_TRUE(diag.has("Invalid poll interval <0> for input device <recordvocal>"));
    }
    // The job record is shared, so both flags are put back to 0 for whatever runs next.
    job.recordvocalon = job.zeriduzadeon = 0;
}

/* ---- default mappings ---- */

TEST_F(devsetuptest, DefaultMappingsByDeviceName)
{
    // The mapping follows the name asked for, not the device that was opened: the last two rows
    // reach the joystick and still map nothing. A "#" name gives the same buttons by instance
    // number, so "+Space" becomes "+#57" and the mouse's "+Button 2" becomes "+#5".
    struct row {
        const char *argument;
        std::vector<std::string> request, negative, positive;
    } rows[] = {
        {"KEYBOARD", {"+Space"}, {"+Shift"}, {"+Right Shift"}},
        {"MOUSE", {"+Button 2"}, {"+Button 1"}, {"+Button 0"}},
        {"#MOUSE", {"+#5"}, {"+#4"}, {"+#3"}},
        {"#KEYBOARD", {"+#57"}, {"+#42"}, {"+#54"}},
        {"#JOYSTICK", {"+#0"}, {"+#2"}, {"+#1"}},
        {"\"Logitech Dual Action, USB\"", {}, {}, {}},
        {"Wheel", {}, {}, {}},                    /* the joystick by fall-back */
    };
    for (const row &r : rows) {
        ASSERT_EQ(1, setupinputdevices(r.argument)) << r.argument;
        EXPECT_EQ(r.request, listed(job.requestbuttons)) << r.argument;
        EXPECT_EQ(r.negative, listed(job.negativebuttons)) << r.argument;
        EXPECT_EQ(r.positive, listed(job.positivebuttons)) << r.argument;
        // Tape pulses and the voice key have no default on these devices; they stay empty until
        // something maps them.
        EXPECT_EQ(nullptr, job.tapepulsebuttons) << r.argument;
        EXPECT_EQ(nullptr, job.voicekeybuttons) << r.argument;
        closeinputdevices();
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    }
}

TEST_F(devsetuptest, JoystickNamesMapTheirButtonsByEightCharacters)
{
    // Only the start of the name, "joystick", has to agree for the default mapping. The lookup
    // still needed the full name, and the buttons go by object name because there is no "#".
    root.attached[2].name = L"Joystick Pro";
    ASSERT_EQ(1, setupinputdevices("\"joystick pro\""));
    EXPECT_EQ(std::vector<std::string>{"+Button 0"}, listed(job.requestbuttons));
    EXPECT_EQ(std::vector<std::string>{"+Button 2"}, listed(job.negativebuttons));
    EXPECT_EQ(std::vector<std::string>{"+Button 1"}, listed(job.positivebuttons));
}

TEST_F(devsetuptest, TwoButtonMouseMapsTheOtherTwo)
{
    for (const char *name : {"MOUSE", "#MOUSE"}) {
        mouse.objects = mouseobjects(2);
        diaglines diag;
        ASSERT_EQ(1, setupinputdevices(name)) << name;
        auto lines = diag.lines();
        std::string missing = name[0] == '#' ? "+#5" : "+Button 2";
        auto notfound = std::find(lines.begin(), lines.end(),
                                  "Button name <" + missing + "> not found on input devices");
        // Both checks guard what follows: the first keeps notfound + 1 within the vector, the
        // second allows it to be read. Together they require the two lines to be adjacent and in
        // this order.
        ASSERT_NE(lines.end(), notfound) << name;
        ASSERT_NE(lines.end(), notfound + 1) << name;
        EXPECT_EQ("Ignoring missing button 2, mouse prob. only has two buttons", *(notfound + 1));
        // Only the request button is lost; the negative and positive mappings that use the two
        // existing buttons are still made.
        EXPECT_EQ(nullptr, job.requestbuttons) << name;
        EXPECT_EQ(1u, listed(job.negativebuttons).size()) << name;
        EXPECT_EQ(1u, listed(job.positivebuttons).size()) << name;
        closeinputdevices();
        job.earlyinputs = (responserec *)calloc(CAPACITY, sizeof(responserec));
    }
}

/* ---- the buffered reader ---- */

TEST_F(devsetuptest, RecordsBecomePressesAndReleasesInOrderStampedAtTheirRead)
{
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    inputdevice *device = inputdevices;
    ASSERT_NE(nullptr, device);
    /* Let the thread's first drain pass before scripting the reads. */
    for (int i = 0; i < 200 && keyboard.readtimes.empty(); i++)
        Sleep(5);
    mapallpositive(device);
    EnterCriticalSection(&keyboard.lock);
    keyboard.reads = {
        {DI_OK, 1, 1, 0x80},            /* offset 1: "A" */
        {DI_OK, 1, 2, 0x80},            /* "Shift" */
        {DI_OK, 1, 1, 0x00},
        {DI_OK, 1, 5, 0x80},            /* no button has this offset: dropped */
        {DI_OK, 1, 2, 0x7F},            /* bit 7 clear: a release */
        {DI_OK, 1, 4, 0x80},            /* "Space" */
    };
    // Rewound along with the logs so that readtimes[i] is the time of reads[i], which the stamp
    // checks rely on.
    keyboard.readpos = 0;
    keyboard.readtimes.clear();
    keyboard.recordsizes.clear();
    keyboard.askedcounts.clear();
    LeaveCriticalSection(&keyboard.lock);
    /* The thread waits on the notification and no one sets it. */
    ASSERT_EQ(1, readbufferedinput(device));
    EXPECT_EQ(keyboard.reads.size() + 1, keyboard.readtimes.size())
        << "reads until none is returned";
    std::vector<std::string> expected = {"+A", "+Shift", "-A", "-Shift", "+Space"};
    EXPECT_EQ(expected, seen());
    // Maps an event to the read that produced it. Read 3 has an unknown offset and yields no
    // event, so event 3, "-Shift", comes from read 4 and event 4 from read 5.
    const int readof[] = {0, 1, 2, 4, 5};
    for (int i = 0; i < 5 && i < (int)job.earlyinputcount; i++) {
        double stamp = job.earlyinputs[i].time;
        // A stamp must lie between its own read and the next one, which shows that time is taken
        // per record and not once per drain. The last event is compared with read 6, the empty
        // one, so that index exists.
        EXPECT_GE(stamp, keyboard.readtimes[readof[i]]) << i;
        EXPECT_LT(stamp, keyboard.readtimes[readof[i] + 1]) << i;
    }
    for (size_t i = 0; i < keyboard.recordsizes.size(); i++) {
        EXPECT_EQ(sizeof(DIDEVICEOBJECTDATA), keyboard.recordsizes[i]);
        EXPECT_EQ(1u, keyboard.askedcounts[i]) << "one record per read";
    }
}

TEST_F(devsetuptest, OverflowIsLoggedOncePerEpisode)
{
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    inputdevice *device = inputdevices;
    for (int i = 0; i < 200 && keyboard.readtimes.empty(); i++)
        Sleep(5);
    mapallpositive(device);
    diaglines diag;
    // Replaces the script, rewinds it and runs one drain on the test thread. The thread of the
    // device stays in its wait because nothing signals its event.
    auto drain = [&](std::vector<fakeread> reads) {
        EnterCriticalSection(&keyboard.lock);
        keyboard.reads = reads;
        keyboard.readpos = 0;
        LeaveCriticalSection(&keyboard.lock);
        return readbufferedinput(device);
    };
    // Two overflow results in one drain make one log line, and the next drain, which overflows
    // without a record, adds none. Only after the clean drain does a new overflow count, which
    // gives the two lines expected below.
    ASSERT_EQ(1, drain({{DI_BUFFEROVERFLOW, 1, 1, 0x80}, {DI_BUFFEROVERFLOW, 1, 1, 0x00},
                        {DI_OK, 0, 0, 0}}));
    ASSERT_EQ(1, drain({{DI_BUFFEROVERFLOW, 0, 0, 0}})) << "still the same episode";
    ASSERT_EQ(1, drain({{DI_OK, 1, 2, 0x80}, {DI_OK, 0, 0, 0}})) << "a clean drain ends it";
    ASSERT_EQ(1, drain({{DI_BUFFEROVERFLOW, 1, 2, 0x00}, {DI_OK, 0, 0, 0}}));
    std::vector<std::string> expected = {"+A", "-A", "+Shift", "-Shift"};
    EXPECT_EQ(expected, seen()) << "records read with the overflow are kept";
    auto lines = diag.lines();
    EXPECT_EQ(2, (int)std::count(lines.begin(), lines.end(),
                                 std::string("Input buffer of <keyboard> overflowed: "
                                             "events were lost")));
}

TEST_F(devsetuptest, FailedReadEndsTheDrainWithAPostedError)
{
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    inputdevice *device = inputdevices;
    for (int i = 0; i < 200 && keyboard.readtimes.empty(); i++)
        Sleep(5);
    mapallpositive(device);
    EnterCriticalSection(&keyboard.lock);
    // The release after the lost-input error is there to stay unread: the drain must stop at
    // position 2.
    keyboard.reads = {{DI_OK, 1, 1, 0x80}, {DIERR_INPUTLOST, 0, 0, 0}, {DI_OK, 1, 1, 0x00}};
    keyboard.readpos = 0;
    LeaveCriticalSection(&keyboard.lock);
    EXPECT_EQ(0, readbufferedinput(device));
    EXPECT_EQ(2u, keyboard.readpos) << "nothing is read after the failure";
    EXPECT_EQ(std::vector<std::string>{"+A"}, seen());
    boxrecorder boxes;
    // The failure was posted, not shown, by the reader. This call brings the posted error to a
    // box, which the recorder catches.
    showerror();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(std::string("GetDeviceData failed ") + dierror(DIERR_INPUTLOST),
              boxtext(boxes));
}

/* The thread itself: records queued before it started are taken at once,
   later ones when DirectInput signals, and close ends it promptly. */
TEST_F(devsetuptest, BufferedThreadReadsBeforeItsFirstWait)
{
    keyboard.reads = {{DI_OK, 1, 4, 0x80}};     /* queued before the thread starts */
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    inputdevice *device = inputdevices;
    /* Nothing signals the notification: only the first drain reads. */
    for (int i = 0; i < 400 && keyboard.readtimes.size() < 2; i++)
        Sleep(5);
    EXPECT_EQ(2u, keyboard.readtimes.size()) << "the queued record and the empty read";
    mapallpositive(device);
    EnterCriticalSection(&keyboard.lock);
    // Added at the end rather than replacing the script, so the position reached by the first
    // drain is still right and points at this record.
    keyboard.reads.push_back({DI_OK, 1, 1, 0x80});
    LeaveCriticalSection(&keyboard.lock);
    SetEvent(device->wake);
    for (int i = 0; i < 400 && job.earlyinputcount < 1; i++)
        Sleep(5);
    EXPECT_EQ(std::vector<std::string>{"+A"}, seen());
    HANDLE thread;
    // closeinputdevices gives up the device's own handle, so a duplicate is needed to ask about
    // the thread afterwards.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), device->thread, GetCurrentProcess(), &thread,
                                SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
    closeinputdevices();
    DWORD code = 0;
    // A wait of zero means the thread must already have ended when closeinputdevices returned.
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    CloseHandle(thread);
    EXPECT_NE(THREADTERMINATED, code) << "the thread ends on its own, not by termination";
    EXPECT_TRUE(std::find(keyboard.calls.begin(), keyboard.calls.end(), "Unacquire")
                != keyboard.calls.end());
}

/* ---- polled devices ---- */

TEST_F(devsetuptest, PolledEdgesAreReportedOnce)
{
    ASSERT_EQ(1, setupinputdevices("#JOYSTICK"));
    inputdevice *device = inputdevices;
    mapallpositive(device);
    // One byte per button at its offset, one row per poll. Bit 7 alone decides: 0xFF on a held
    // button is no new press, and 0x7F is not a press at all.
    joystick.states = {
        {0x00, 0x00, 0x00, 0x00},
        {0x80, 0x00, 0x00, 0x00},       /* #0 down */
        {0x80, 0x00, 0x00, 0x00},       /* held: nothing */
        {0xFF, 0x80, 0x00, 0x7F},       /* #1 down; #3 has bit 7 clear */
        {0x00, 0x80, 0x00, 0x00},       /* #0 up */
        {0x00, 0x00, 0x80, 0x00},       /* #1 up, #2 down */
    };
    // The caller keeps the last known state, and the same array must be passed to successive polls
    // for edges to be found. It starts with all buttons up, so the first row reports nothing. In
    // the last row "-#1" precedes "+#2" because buttons are gone through in offset order.
    BYTE pressed[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < joystick.states.size(); i++)
        ASSERT_EQ(1, pollinputdevice(device, pressed)) << i;
    std::vector<std::string> expected = {"+#0", "+#1", "-#0", "-#1", "+#2"};
    EXPECT_EQ(expected, seen());
    // The size asked for is that of the data format, 8 bytes for four buttons, and not the number
    // of buttons.
    for (DWORD size : joystick.statesizes)
        EXPECT_EQ(8u, size);
    EXPECT_EQ(std::count(joystick.calls.begin(), joystick.calls.end(), "Poll"),
              std::count(joystick.calls.begin(), joystick.calls.end(), "GetDeviceState"));
}

TEST_F(devsetuptest, PollFailuresArePosted)
{
    struct row {
        const char *method;
        const char *message;
    } rows[] = {
        {"Poll", "polleddirectinput Poll failed %s"},
        {"GetDeviceState", "polleddirectinput GetDeviceState failed %s"},
    };
    ASSERT_EQ(1, setupinputdevices("#JOYSTICK"));
    inputdevice *device = inputdevices;
    for (const row &r : rows) {
        joystick.failmethod = r.method;
        // The fake counts calls over the device's life, so the next call is one more than those
        // already logged.
        joystick.failcall = (int)std::count(joystick.calls.begin(), joystick.calls.end(),
                                            std::string(r.method)) + 1;
        BYTE pressed[4] = {0, 0, 0, 0};
        EXPECT_EQ(0, pollinputdevice(device, pressed)) << r.method;
        boxrecorder boxes;
        showerror();
        ASSERT_EQ(1u, boxes.boxes.size()) << r.method;
        char expected[200];
        snprintf(expected, sizeof expected, r.message, dierror(FAKEFAIL));
        EXPECT_EQ(expected, boxtext(boxes));
    }
    // Reset so that TearDown closes a device whose calls succeed again.
    joystick.failmethod.clear();
}

TEST_F(devsetuptest, PolledThreadPollsWhenWokenAndEndsOnAFailure)
{
    ASSERT_EQ(1, setupinputdevices("#JOYSTICK"));
    inputdevice *device = inputdevices;
    mapallpositive(device);
    EnterCriticalSection(&joystick.lock);
    joystick.states = {{0x00, 0x80, 0x00, 0x00}};
    LeaveCriticalSection(&joystick.lock);
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(device->thread));
    /* after this, the thread polls once */
    SetEvent(device->wake);
    for (int i = 0; i < 400 && job.earlyinputcount < 1; i++)
        Sleep(5);
    EXPECT_EQ(std::vector<std::string>{"+#1"}, seen());
    joystick.failmethod = "Poll";
    // The wake above caused the first Poll, so the second wake meets the failing one.
    joystick.failcall = 2;
    SetEvent(device->wake);
    // Waiting for the thread to end also ensures the error has been posted before showerror looks
    // for it.
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(device->thread, 2000))
        << "a failed poll ends the thread";
    boxrecorder boxes;
    showerror();
    ASSERT_EQ(1u, boxes.boxes.size());
    closeinputdevices();            /* tolerates the thread that ended by itself */
    EXPECT_EQ(nullptr, inputdevices);
}

/* ---- close ---- */

TEST_F(devsetuptest, CloseFreesEveryListAndTheEarlyInputs)
{
    ASSERT_EQ(1, setupinputdevices("keyboard"));
    ASSERT_EQ(1, setupinputdevices("#JOYSTICK"));
    char name[] = "+A";
    // No default mapping fills the tape pulse list, and the output list is empty too. An entry is
    // put into each here, so that finding them null after the close means something.
    ASSERT_NE(nullptr, mapbutton(&job.tapepulsebuttons, name));
    outputbuttonnode *output = (outputbuttonnode *)buildtbl(&job.outputbuttonlist,
                                                            sizeof(outputbuttonnode));
    ASSERT_NE(nullptr, output);
    // Gives dispatchlist an entry for the same reason.
    adddispatch(2, 0, NULL);
    closeinputdevices();
    EXPECT_EQ(nullptr, inputdevices);
    EXPECT_EQ(nullptr, job.requestbuttons);
    EXPECT_EQ(nullptr, job.negativebuttons);
    EXPECT_EQ(nullptr, job.positivebuttons);
    EXPECT_EQ(nullptr, job.tapepulsebuttons);
    EXPECT_EQ(nullptr, job.outputbuttonlist);
    EXPECT_EQ(nullptr, job.earlyinputs);
    EXPECT_EQ(nullptr, eventlist);
    EXPECT_EQ(nullptr, dispatchlist);
    EXPECT_EQ(1, keyboard.refs);
    EXPECT_EQ(1, joystick.refs);
    signalresponse(NULL, 0);        /* a late call finds no store and does nothing */
}
