/*
 * mediatesting.cpp: the stand-in sound device and the media files the
 * media tests make (see mediatesting.h).
 */
#include "tests/present/mediatesting.h"
#include "shell/vorn.h"

#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

/* ---- the stand-in device ---- */

HRESULT soundbufferstub::QueryInterface(REFIID, void **out)
{
    *out = NULL;
    return E_NOINTERFACE;
}

ULONG soundbufferstub::AddRef()
{
    return (ULONG)++references;
}

ULONG soundbufferstub::Release()
{
    // The count is kept in a local because the member is gone after delete this. A buffer uses its
    // device here, so the device must outlive it.
    LONG left = --references;
    if (left == 0) {
        // Primary buffers are left out, as they are in made.
        if (!primary)
            device->released++;
        delete this;
    }
    return (ULONG)left;
}

HRESULT soundbufferstub::GetCaps(LPDSBCAPS caps)
{
    // A primary buffer reports 0, since its bytes are never assigned.
    caps->dwBufferBytes = (DWORD)bytes.size();
    return S_OK;
}

HRESULT soundbufferstub::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    *play = *write = 0;
    return S_OK;
}

HRESULT soundbufferstub::GetVolume(LPLONG v)
{
    *v = volume;
    return S_OK;
}

HRESULT soundbufferstub::GetPan(LPLONG p)
{
    *p = pan;
    return S_OK;
}

HRESULT soundbufferstub::GetStatus(LPDWORD status)
{
    *status = 0;
    // No status bit set: neither playing, looping nor lost.
    return S_OK;
}

HRESULT soundbufferstub::Lock(DWORD offset, DWORD n, LPVOID *p1, LPDWORD n1, LPVOID *p2, LPDWORD n2,
                       DWORD)
{
    if (offset + n > bytes.size())
        return DSERR_INVALIDPARAM;
    *p1 = bytes.data() + offset;
    *n1 = n;
    // The range is handed out in one piece. A real buffer would wrap a long lock round to its
    // start; here that is refused above. The second part's pointers may be null.
    if (p2)
        *p2 = NULL;
    if (n2)
        *n2 = 0;
    return S_OK;
}

HRESULT soundbufferstub::SetVolume(LONG v)
{
    volume = v;
    return S_OK;
}

HRESULT soundbufferstub::SetPan(LONG p)
{
    pan = p;
    return S_OK;
}

sounddevicestub::sounddevicestub()
{
    // Devices that overlap must be destroyed in reverse order, or the global ends up pointing at a
    // dead one.
    saved = directsound;
    directsound = this;
}

sounddevicestub::~sounddevicestub()
{
    directsound = saved;
}

HRESULT sounddevicestub::QueryInterface(REFIID, void **out)
{
    *out = NULL;
    return E_NOINTERFACE;
}

HRESULT sounddevicestub::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER out,
                                      LPUNKNOWN)
{
    /* Like DirectSound, refuse what no real buffer could be. */
    if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && desc->dwBufferBytes < DSBSIZE_MIN)
        return DSERR_INVALIDPARAM;
    soundbufferstub *wave = new soundbufferstub;
    wave->device = this;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        wave->primary = true;
    } else {
        // A non-zero fill, so that bytes the loader fails to write do not pass for zeros.
        wave->bytes.assign(desc->dwBufferBytes, 0xCD);
        wave->format = *desc->lpwfxFormat;
        made++;
    }
    *out = wave;
    return S_OK;
}

HRESULT sounddevicestub::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER from, LPLPDIRECTSOUNDBUFFER out)
{
    soundbufferstub *source = static_cast<soundbufferstub *>(from);
    soundbufferstub *wave = new soundbufferstub;
    wave->device = this;
    // The sound is copied, whereas real duplicates share memory: a later write to one buffer does
    // not show in the other.
    wave->bytes = source->bytes;
    wave->format = source->format;
    wave->pan = source->pan;
    wave->volume = source->volume;
    wave->duplicate = true;
    // Counted apart from made, but released counts both kinds, so nothing is left over when
    // released equals made + duplicated.
    duplicated++;
    *out = wave;
    return S_OK;
}

std::string bufferbytes(IDirectSoundBuffer *buffer)
{
    const soundbufferstub *wave = static_cast<const soundbufferstub *>(buffer);
    return std::string(wave->bytes.begin(), wave->bytes.end());
}

/* ---- JPEG ---- */

std::string makejpeg(int w, int h, bool grey, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from null and 0 makes libjpeg allocate the output, which the caller has to free.
    unsigned char *out = NULL;
    unsigned long outsize = 0;
    jpeg_mem_dest(&c, &out, &outsize);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set first. It also resets the scan script, so the progressive
    // choice has to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row((size_t)w * c.input_components);
    while (c.next_scanline < c.image_height) {
        int y = (int)c.next_scanline;
        for (int x = 0; x < w; x++) {
            if (grey) {
                // Wraps past 255: x 60, y 20 gives 260, stored as 4.
                row[x] = (unsigned char)(x * 4 + y);
            } else {
                row[3 * x] = (unsigned char)(x * 4);
                row[3 * x + 1] = (unsigned char)(y * 4);
                row[3 * x + 2] = (unsigned char)128;
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Both out and outsize are final only after jpeg_finish_compress; the bytes are copied before
    // being freed.
    std::string s((const char *)out, outsize);
    free(out);
    return s;
}

std::string bitmaprgb(HBITMAP bitmap, int *w, int *h)
{
    BITMAP bm;
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm))
        return "";
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bm.bmWidth;
    // The negative height asks for rows from the top down, so row 0 below is the top one.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rounds rows up to 4 bytes: a width of 5 needs 15 and gets 16. The loop below leaves the
    // padding out.
    int stride = (bm.bmWidth * 3 + 3) & ~3;
    std::vector<unsigned char> pixels((size_t)stride * bm.bmHeight);
    HDC dc = GetDC(NULL);
    int rows = GetDIBits(dc, bitmap, 0, (UINT)bm.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    // A short read gives an empty string, although *w and *h are already set.
    if (rows != bm.bmHeight)
        return "";
    std::string rgb;
    for (int y = 0; y < bm.bmHeight; y++)
        for (int x = 0; x < bm.bmWidth; x++) {
            const unsigned char *p = &pixels[(size_t)y * stride + 3 * x];
            // GDI stores blue first; the result is red, green, blue.
            rgb += (char)p[2];
            rgb += (char)p[1];
            rgb += (char)p[0];
        }
    return rgb;
}
