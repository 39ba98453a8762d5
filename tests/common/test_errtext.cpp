/*
 * test_errtext.cpp: the error texts of platform codes.
 *
 * Codes come from the platform headers, which are the independent reference
 * for names and numbers.  The thread tests start their own threads; every
 * other test runs on the test thread alone.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

#include <winsock2.h>
#include <windows.h>
#include <olectl.h>
#include <ddraw.h>
#include <d3d9.h>
#include <dinput.h>
#include <mmsystem.h>   /* WAVEFORMATEX, which dsound.h needs */
#include <dsound.h>
#include <vfwmsgs.h>

#include "common/errtext.h"

namespace {

/* The first line after the leading line break: "NAME (code)". */
std::string headline(const char *text)
{
    EXPECT_EQ(text[0], '\n') << text;
    const char *end = strchr(text + 1, '\n');
    return end == NULL ? std::string(text + 1) : std::string(text + 1, end);
}

/* Everything after the head line. */
std::string description(const char *text)
{
    const char *end = strchr(text + 1, '\n');
    return end == NULL ? std::string() : std::string(end + 1);
}

std::string hexline(const char *name, long code)
{
    char line[128];
    snprintf(line, sizeof line, "%s (%x)", name, (unsigned int)code);
    return line;
}

TEST(errtext, EdgeCasesGiveTheExactText)
{
    EXPECT_STREQ(dderror(DDERR_SURFACELOST),
                 "\nDDERR_SURFACELOST (887601c2)\n"
                 "The surface memory is gone; the surface must be restored before it is used again.");
    EXPECT_STREQ(d3derror(D3DERR_DEVICELOST), "\nD3DERR_DEVICELOST (88760868)\n");
    EXPECT_STREQ(winsockerror(10061), "\nWSAECONNREFUSED (274d)\n[10061] Connection refused");
    EXPECT_STREQ(winsockerror(12345), "\n Unknown WinSock Error (3039 [12345])");
    EXPECT_STREQ(nvapierror(-1), "\nNVAPI_ERROR (-1)\nGeneric error");
}

TEST(errtext, SFalseThroughDirectInputIsTheSharedRow)
{
    const char *text = dierror(S_FALSE);
    EXPECT_EQ(headline(text), "DI_NOTATTACHED (1)");
    /* Three header names share S_FALSE: three descriptions joined. */
    std::string joined = description(text);
    size_t first = joined.find(" OR ");
    ASSERT_NE(first, std::string::npos) << joined;
    size_t second = joined.find(" OR ", first + 4);
    ASSERT_NE(second, std::string::npos) << joined;
    EXPECT_EQ(joined.find(" OR ", second + 4), std::string::npos) << joined;
    EXPECT_GT(first, 0u);
    EXPECT_GT(joined.size(), second + 4);
}

TEST(errtext, DirectShowFallsBackToDirectSound)
{
    std::string fromds = dserror(DSERR_BUFFERLOST);
    const char *text = dshowerror(DSERR_BUFFERLOST);
    EXPECT_EQ(headline(text), hexline("DSERR_BUFFERLOST", DSERR_BUFFERLOST));
    EXPECT_EQ(std::string(text), fromds);
    EXPECT_FALSE(description(text).empty());
}

/* Where two rows share a lookup key the earlier one answers for both. */
TEST(errtext, TiesGoToTheEarlierRow)
{
    struct row {
        const char *(*lookup)(long);
        long code;
        const char *name;
    } rows[] = {
        {dierror, DI_POLLEDDEVICE, "DI_POLLEDDEVICE"},
        {dierror, DIERR_OBJECTNOTFOUND, "DI_POLLEDDEVICE"},
        {dierror, DIERR_OTHERAPPHASPRIO, "DIERR_OTHERAPPHASPRIO"},
        {dierror, DIERR_HANDLEEXISTS, "DIERR_OTHERAPPHASPRIO"},
        {dierror, DIERR_READONLY, "DIERR_OTHERAPPHASPRIO"},
        {dierror, DI_BUFFEROVERFLOW, "DI_NOTATTACHED"},
        {dshowerror, VFW_E_DUPLICATE_NAME, "VFW_E_DUPLICATE_NAME"},
        {dshowerror, VFW_S_DUPLICATE_NAME, "VFW_E_DUPLICATE_NAME"},
    };
    for (const row &r : rows)
        EXPECT_EQ(headline(r.lookup(r.code)), hexline(r.name, r.code)) << r.name;
}

/* Header constants against the names the functions print, and the code
   printed is always the one passed in. */
TEST(errtext, HeaderCodesFindTheirOwnNames)
{
    struct row {
        const char *(*lookup)(long);
        long code;
        const char *name;
        bool emptydescription;
    } rows[] = {
        {d3derror, D3D_OK, "D3D_OK", true},
        {d3derror, D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT", true},
        {d3derror, D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY", true},
        {d3derror, D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL", true},
        {dderror, DDERR_ALREADYINITIALIZED, "DDERR_ALREADYINITIALIZED", false},
        {dderror, DDERR_GENERIC, "DDERR_GENERIC", false},
        {dderror, DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS", false},
        {dderror, DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED", false},
        {dderror, DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING", false},
        {dderror, DDERR_DCALREADYCREATED, "DDERR_DCALREADYCREATED", false},
        {dderror, DDERR_NOTINITIALIZED, "DDERR_NOTINITIALIZED", false},
        {dierror, DIERR_OLDDIRECTINPUTVERSION, "DIERR_OLDDIRECTINPUTVERSION", false},
        {dierror, DIERR_INPUTLOST, "DIERR_INPUTLOST", false},
        {dierror, DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED", false},
        {dierror, E_PENDING, "E_PENDING", false},
        {dserror, DSERR_ALLOCATED, "DSERR_ALLOCATED", false},
        {dserror, DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION", false},
        {dserror, DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED", false},
        {dshowerror, VFW_S_NO_MORE_ITEMS, "VFW_S_NO_MORE_ITEMS", false},
        {dshowerror, VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED", false},
        {dshowerror, VFW_E_DDRAW_VERSION_NOT_SUITABLE, "VFW_E_DDRAW_VERSION_NOT_SUITABLE", false},
        {dshowerror, CTL_E_FILENOTFOUND, "CTL_E_FILENOTFOUND", true},
        {dshowerror, CTL_E_REPLACEMENTSTOOLONG, "CTL_E_REPLACEMENTSTOOLONG", true},
        {dshowerror, DSERR_NODRIVER, "DSERR_NODRIVER", false},
    };
    for (const row &r : rows) {
        const char *text = r.lookup(r.code);
        EXPECT_EQ(headline(text), hexline(r.name, r.code)) << r.name;
        EXPECT_EQ(description(text).empty(), r.emptydescription) << r.name;
    }
}

TEST(errtext, WinSockNumbersFindTheirNames)
{
    struct row {
        int code;
        const char *name;
    } rows[] = {
        {WSABASEERR, "WSABASEERR"},
        {WSAEINTR, "WSAEINTR"},
        {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
        {WSAETIMEDOUT, "WSAETIMEDOUT"},
        {WSAEREMOTE, "WSAEREMOTE"},
        {WSANOTINITIALISED, "WSANOTINITIALIZED"},
        {WSAHOST_NOT_FOUND, "WSAHOST_NOT_FOUND"},
        {WSANO_DATA, "WSANO_DATA"},
    };
    for (const row &r : rows) {
        const char *text = winsockerror(r.code);
        EXPECT_EQ(headline(text), hexline(r.name, r.code)) << r.name;
        char prefix[32];
        snprintf(prefix, sizeof prefix, "[%d] ", r.code == WSABASEERR ? 0 : r.code);
        EXPECT_EQ(description(text).rfind(prefix, 0), 0u) << text;
    }
    EXPECT_STREQ(winsockerror(WSABASEERR), "\nWSABASEERR (2710)\n[0] No Error");
    /* Not in the table: WinSock 2's later numbers and 0. */
    EXPECT_STREQ(winsockerror(WSAEDISCON), "\n Unknown WinSock Error (2775 [10101])");
    EXPECT_STREQ(winsockerror(0), "\n Unknown WinSock Error (0 [0])");
}

/* The low-16 families match a code by its low half alone and still print
   the whole code passed in; Direct3D and NVAPI need the whole code. */
TEST(errtext, MatchingAndUnknownForms)
{
    EXPECT_EQ(headline(dderror(0x000001C2)), "DDERR_SURFACELOST (1c2)");
    EXPECT_EQ(headline(dserror(0x12340096)), "DSERR_BUFFERLOST (12340096)");
    EXPECT_EQ(headline(winsockerror(0x10000 + 10061)), "WSAECONNREFUSED (1274d)");

    /* Copied at once: calls of one function share its buffer. */
    struct row {
        std::string text;
        const char *expected;
    } rows[] = {
        {d3derror(0x00000868), "\n Unknown Direct3D Error (868 [2152])"},
        {d3derror(D3DERR_WASSTILLDRAWING), "\n Unknown Direct3D Error (8876021c [540])"},
        {dderror(MAKE_DDHRESULT(1)), "\n Unknown DirectDraw Error (88760001 [1])"},
        /* Newer than the table's DirectDraw. */
        {dderror(DDERR_NOSTEREOHARDWARE), "\n Unknown DirectDraw Error (887600b5 [181])"},
        {dierror(DIERR_INSUFFICIENTPRIVS), "\n Unknown DirectInput Error (80040200 [512])"},
        {dserror(DSERR_BUFFERTOOSMALL), "\n Unknown DirectSound Error (887800b4 [180])"},
        {dshowerror(VFW_E_COPYPROT_FAILED), "\n Unknown DirectShow Error (8004027d [637])"},
        {nvapierror(-99), "\n Unknown NVAPI Error (ffffff9d [-99])"},
        {nvapierror(1), "\n Unknown NVAPI Error (1 [1])"},
        {nvapierror(-197), "\n Unknown NVAPI Error (ffffff3b [-197])"},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.text, r.expected);
}

TEST(errtext, NvapiPrintsDecimalCodes)
{
    struct row {
        int code;
        const char *head;
    } rows[] = {
        {0, "NVAPI_OK (0)"},
        {-2, "NVAPI_LIBRARY_NOT_FOUND (-2)"},
        {-14, "NVAPI_INVALID_POINTER (-14)"},
        {-15, "NVAPI_NO_GL_NSIGHT (-15)"},
        {-100, "NVAPI_EXPECTED_LOGICAL_GPU_HANDLE (-100)"},
        {-104, "NVAPI_NOT_SUPPORTED (-104)"},
        {-196, "NVAPI_INVALID_SYNC_TOPOLOGY (-196)"},
    };
    for (const row &r : rows) {
        const char *text = nvapierror(r.code);
        EXPECT_EQ(headline(text), r.head);
        EXPECT_FALSE(description(text).empty()) << r.head;
    }
}

/* Each function has its own buffer: one family's call leaves another's
   text alone. */
TEST(errtext, FunctionsDoNotShareBuffers)
{
    const char *dd = dderror(DDERR_SURFACELOST);
    const char *ds = dserror(DSERR_BUFFERLOST);
    const char *show = dshowerror(VFW_E_NOT_CONNECTED);
    const char *ws = winsockerror(WSAETIMEDOUT);
    EXPECT_EQ(headline(dd), "DDERR_SURFACELOST (887601c2)");
    EXPECT_EQ(headline(ds), "DSERR_BUFFERLOST (88780096)");
    EXPECT_EQ(headline(show), "VFW_E_NOT_CONNECTED (80040209)");
    EXPECT_EQ(headline(ws), "WSAETIMEDOUT (274c)");
}

/* The system's own text for a code, independently of the routine. */
std::string systemtext(DWORD code)
{
    char text[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                 | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             text, sizeof text, NULL);
    return std::string(text, n);
}

/* A code no message table holds. */
const DWORD NOMESSAGE = 0x2FFFFFF0;

TEST(syserrortext, GivesTheSystemMessageOnOneLine)
{
    std::string expected = systemtext(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(expected.empty());
    const char *text = syserrortext(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(strpbrk(text, "\r\n"), (const char *)NULL) << text;
}

TEST(syserrortext, KeepsThePreviousTextWhenTheSystemHasNone)
{
    ASSERT_TRUE(systemtext(NOMESSAGE).empty());
    std::string before = syserrortext(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(std::string(syserrortext(NOMESSAGE)), before);
}

/* Runs body on two threads released at the same moment. */
template <typename F>
void racetwo(F body)
{
    std::atomic<int> ready(0);
    auto start = [&](int who) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        body(who);
    };
    std::thread a(start, 0);
    std::thread b(start, 1);
    a.join();
    b.join();
}

TEST(errtext, TwoThreadsEachGetTheirOwnText)
{
    const long codes[2] = {DDERR_SURFACELOST, DDERR_WASSTILLDRAWING};
    const std::string expected[2] = {dderror(codes[0]), dderror(codes[1])};
    ASSERT_NE(expected[0], expected[1]);
    std::atomic<int> wrong(0);
    const char *buffers[2] = {NULL, NULL};
    racetwo([&](int who) {
        for (int i = 0; i < 20000; i++) {
            const char *text = dderror(codes[who]);
            buffers[who] = text;
            /* Another thread's call must not change this thread's text
               between the call and the use. */
            std::this_thread::yield();
            if (expected[who] != text)
                wrong.fetch_add(1);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(buffers[0], buffers[1]);
}

/* In turns: thread 0 gets a message, thread 1 starts with no text of its
   own and gets another message, then each asks for a code without one and
   must see its own previous text, not the other thread's latest. */
TEST(syserrortext, EachThreadKeepsItsOwnPreviousText)
{
    const DWORD codes[2] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED};
    const std::string expected[2] = {systemtext(codes[0]), systemtext(codes[1])};
    ASSERT_NE(expected[0], expected[1]);
    std::string fresh[2], kept[2];
    std::atomic<int> turn(0);
    auto waitturn = [&](int t) {
        while (turn.load() != t)
            std::this_thread::yield();
    };
    racetwo([&](int who) {
        waitturn(who);
        fresh[who] = syserrortext(NOMESSAGE);
        syserrortext(codes[who]);
        turn.store(who + 1);
        waitturn(2 + who);
        kept[who] = syserrortext(NOMESSAGE);
        turn.store(3 + who);
    });
    for (int who = 0; who < 2; who++) {
        EXPECT_EQ(fresh[who], "") << who;
        EXPECT_EQ(kept[who], expected[who]) << who;
    }
}

}  // namespace
