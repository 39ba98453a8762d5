/*
 * capturetesting.h: what the capture and voice key tests share: a capture
 * buffer in memory (a ring of bytes with a read position the test sets,
 * handed to the code through its own seam, the capturebuffer pointer) and
 * the job they run in.  Test thread only.
 */
#ifndef TESTS_INPUT_CAPTURETESTING_H
#define TESTS_INPUT_CAPTURETESTING_H

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <string.h>
#include <vector>

struct fakecapture final : IDirectSoundCaptureBuffer {
    std::vector<BYTE> ring;
    DWORD readpos = 0;
    DWORD status = DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING;
    int locks = 0, unlocks = 0;

    explicit fakecapture(DWORD bytes) : ring(bytes, 0) {}
    /* Writes 16-bit samples into the ring from byte offset at, wrapping. */
    void put(DWORD at, const std::vector<short> &samples)
    {
        for (size_t i = 0; i < samples.size(); i++) {
            DWORD p = (DWORD)((at + 2 * i) % ring.size());
            memcpy(&ring[p], &samples[i], 2);
        }
    }
    void fill(DWORD at, DWORD count, short value)
    {
        put(at, std::vector<short>(count, value));
    }

    STDMETHOD(QueryInterface)(REFIID, void **) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetCaps)(LPDSCBCAPS caps) override
    {
        caps->dwBufferBytes = (DWORD)ring.size();
        return DS_OK;
    }
    STDMETHOD(GetCurrentPosition)(LPDWORD capture, LPDWORD read) override
    {
        if (capture)
            *capture = readpos;
        if (read)
            *read = readpos;
        return DS_OK;
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return DSERR_GENERIC; }
    STDMETHOD(GetStatus)(LPDWORD s) override
    {
        *s = status;
        return DS_OK;
    }
    STDMETHOD(Initialize)(LPDIRECTSOUNDCAPTURE, LPCDSCBUFFERDESC) override { return DS_OK; }
    STDMETHOD(Lock)(DWORD at, DWORD bytes, LPVOID *p1, LPDWORD n1, LPVOID *p2, LPDWORD n2,
                    DWORD) override
    {
        DWORD size = (DWORD)ring.size();
        if (at >= size || bytes > size)
            return DSERR_INVALIDPARAM;
        locks++;
        *p1 = &ring[at];
        *n1 = bytes < size - at ? bytes : size - at;
        *p2 = bytes > *n1 ? &ring[0] : NULL;
        *n2 = bytes - *n1;
        return DS_OK;
    }
    STDMETHOD(Start)(DWORD) override { return DS_OK; }
    STDMETHOD(Stop)() override { return DS_OK; }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override
    {
        unlocks++;
        return DS_OK;
    }
};

/* The response tests' job with the capture's lock and a response store,
   "+ZeriduzADE" in the voice-key list; false when it cannot be had.
   closevoxjob closes the capture and the job again. */
bool openvoxjob(void);
void closevoxjob(void);
/* The voice key's press, as the device's button table would hold it. */
const char *voxpress(void);

#endif
