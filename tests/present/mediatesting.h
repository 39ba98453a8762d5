/*
 * mediatesting.h: what the media tests share: a stand-in DirectSound
 * device that keeps each buffer's bytes, pan and volume and counts the
 * buffers made, duplicated and released; JPEG files made through
 * libjpeg's encoder (the other files are in mediacorpus.h); and the bytes
 * of a loaded bitmap.  Test thread only.
 */
#ifndef TESTS_PRESENT_MEDIATESTING_H
#define TESTS_PRESENT_MEDIATESTING_H

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include "tests/present/mediacorpus.h"
#include <string>
#include <vector>

struct sounddevicestub;

/* One buffer of the stand-in device. */
struct soundbufferstub final : IDirectSoundBuffer {
    sounddevicestub *device;
    LONG references = 1;
    std::vector<unsigned char> bytes;
    WAVEFORMATEX format = {};
    LONG pan = 0, volume = 0;
    bool duplicate = false;
    bool primary = false;       /* not counted */

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetCaps)(LPDSBCAPS caps) override;
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override;
    STDMETHOD(GetFormat)(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetVolume)(LPLONG v) override;
    STDMETHOD(GetPan)(LPLONG p) override;
    STDMETHOD(GetFrequency)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(LPDWORD status) override;
    STDMETHOD(Initialize)(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    STDMETHOD(Lock)(DWORD offset, DWORD n, LPVOID *p1, LPDWORD n1, LPVOID *p2, LPDWORD n2,
                    DWORD flags) override;
    STDMETHOD(Play)(DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHOD(SetCurrentPosition)(DWORD) override { return S_OK; }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX) override { return S_OK; }
    STDMETHOD(SetVolume)(LONG v) override;
    STDMETHOD(SetPan)(LONG p) override;
    STDMETHOD(SetFrequency)(DWORD) override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }
    STDMETHOD(Unlock)(LPVOID, DWORD, LPVOID, DWORD) override { return S_OK; }
    STDMETHOD(Restore)() override { return S_OK; }
};

/* The stand-in device, made the program's directsound for its lifetime. */
struct sounddevicestub final : IDirectSound {
    int made = 0, duplicated = 0, released = 0;     /* secondary buffers */
    IDirectSound *saved;

    sounddevicestub();
    ~sounddevicestub();
    int alive() const { return made + duplicated - released; }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void **out) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out,
                                 LPUNKNOWN) override;
    STDMETHOD(GetCaps)(LPDSCAPS) override { return E_NOTIMPL; }
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER from, LPLPDIRECTSOUNDBUFFER out) override;
    STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return S_OK; }
    STDMETHOD(Compact)() override { return S_OK; }
    STDMETHOD(GetSpeakerConfig)(LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetSpeakerConfig)(DWORD) override { return S_OK; }
    STDMETHOD(Initialize)(LPCGUID) override { return S_OK; }
};

/* ---- files made in memory ---- */

/* A JPEG file of w x h through libjpeg's encoder (grey when grey). */
std::string makejpeg(int w, int h, bool grey, bool progressive);

/* The bitmap's pixels as red, green, blue from the top row down. */
std::string bitmaprgb(HBITMAP bitmap, int *w, int *h);

/* The bytes of a stand-in device's buffer. */
std::string bufferbytes(IDirectSoundBuffer *buffer);

#endif
