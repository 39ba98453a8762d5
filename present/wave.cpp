/*
 * wave.cpp: PCM wave files as static DirectSound buffers, cut between
 * labelled cue points, with the visual probe time of each.
 *
 * The file is read through a read-only mapping; its chunks are found and
 * bounded by the parsers of mediafile.h, and every length and offset here
 * is 64-bit and checked against the data chunk before a byte is copied.
 *
 * Main thread only (the media scan); no state kept between calls, no
 * locks.  The mapping, the view and the file are closed on every path.
 */
#include "present/media.h"
#include "present/mediafile.h"
#include "common/errtext.h"
#include "shell/diag.h"
#include "shell/vorn.h"

#include <mmsystem.h>
#include <dsound.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// Loading runs as a chain: loadwave maps the file, wavebuffer parses it, cutwave turns the cue
// names into a byte range, probetime works out the probe time, and makebuffer copies the range
// into a DirectSound buffer. The cut and the probe time must both succeed before a buffer is
// created, so a bad cue name costs no DirectSound work. Failures are logged where they are found
// and travel up as ok = 0, -1 or null. A wavecut carries the result between the steps, in sample
// frames for comparing cues and in bytes for copying.
#define PROBENAMELEN 127

/* A cue's position in sample frames, or -1 after its message. */
static int64_t findcue(const riffform *form, const char *label)
{
    // Results other than the two below add no line here; the callers follow a negative position
    // with a message naming the cue and the file.
    int64_t position;
    switch (findcuepoint(form, label, &position)) {
    case cue_nodata:
        diaglog("Unable to find cue points data");
        break;
    case cue_noadtl:
        diaglog("File missing 'adtl' LIST (for name of cursor)");
        break;
    }
    return position;
}

static int isnamed(const char *text, const char *word)
{
    return text && _stricmp(text, word) == 0;
}

// False for a null or empty cue and for the default word itself in any letter case. A label in the
// file spelled like the default word therefore can't be selected by name.
static int given(const char *cue, const char *word)
{
    return cue && *cue && !isnamed(cue, word);
}

/* The part of the data to play, in bytes from the data's start. */
struct wavecut {
    // The start also becomes -1 when it is not before the end.
    int64_t end, start;         /* sample frames; -1 not found */
    // To be used only while ok is 1; a failed start cue can leave a nonzero length behind.
    uint64_t offset, length;
    int ok;
};

// Settles the end first, because the start is checked against it and then shortens the length.
// With 4-byte frames, an end cue at frame 50000 gives 200000 bytes; a start cue at frame 10000
// then gives offset 40000 and length 160000.
static void cutwave(const riffform *form, const waveinfo *w, const char *name,
                    const char *startcue, const char *endcue, wavecut *cut)
{
    uint64_t b = w->framebytes;
    cut->ok = 1;
    cut->offset = 0;
    if (given(endcue, "end")) {
        cut->end = findcue(form, endcue);
        if (cut->end < 0) {
            diaglog("Unable to locate end cursor \"%s\" in wave file %s", endcue, name);
            cut->ok = 0;
        } else if ((uint64_t)cut->end * b > w->datasize) {
            diaglog("File <%s> is corrupt or compressed", name);
            cut->ok = 0;
        }
        cut->length = cut->ok ? (uint64_t)cut->end * b : 0;
    } else {
        cut->length = w->datasize;
        // The division drops a trailing partial frame from the end position, while the length
        // keeps the data's full byte count.
        cut->end = (int64_t)(w->datasize / b);
    }
    cut->start = 0;
    if (given(startcue, "start")) {
        cut->start = findcue(form, startcue);
        if (cut->start < 0) {
            diaglog("Unable to locate start cursor \"%s\" in wave file %s", startcue, name);
            cut->ok = 0;
        } else if (cut->ok && cut->start >= cut->end) {
            diaglog("start cue \"%s\" is not before end cue \"%s\" in wave file %s", startcue,
                    given(endcue, "end") ? endcue : "end", name);
            cut->start = -1;
            cut->ok = 0;
        } else if (cut->ok) {
            cut->offset = (uint64_t)cut->start * b;
            // Cannot wrap below zero: the start is before the end, and the end lies within the
            // data.
            cut->length -= cut->offset;
        }
    }
}

/* The probe time in whole ms, or -1 after its message.  A valid file
   with a tiny byte rate lasts longer than an int of milliseconds holds. */
static int wholeprobe(double ms, const char *name)
{
    // The limit is tested while the value is still a double, since converting an out-of-range
    // double to int is undefined.
    ms = floor(ms);
    if (ms > INT_MAX) {
        diaglog("Visual probe time of %.0f ms in wave file %s is past %d ms", ms, name, INT_MAX);
        return -1;
    }
    return (int)ms;
}

/* The visual probe time in ms, or -1 after its message. */
static int probetime(const riffform *form, const waveinfo *w, const char *name,
                     const wavecut *cut, const char *endcue, const char *startcue,
                     const char *probetext)
{
    // The cut's own length in time: 88200 bytes at 176400 bytes per second give 500 ms.
    double ending = (double)cut->length * 1000.0 / w->avgbytespersec;
    if (!probetext || !*probetext)
        return wholeprobe(ending, name);
    char cue[PROBENAMELEN + 1];
    const char *space = strchr(probetext, ' ');
    // The text is a cue name, optionally followed by a space and a signed offset in ms: "beep -50"
    // gives the name "beep" and the offset -50. The split is at the first space, so a label
    // containing a space can't be named here.
    size_t n = space ? (size_t)(space - probetext) : strlen(probetext);
    if (n > PROBENAMELEN) {
        diaglog("Visual probe cue name too long \"%s\" in wave file %s", probetext, name);
        // An overlong name is shortened, not refused; the shortened name is what gets looked up.
        // This keeps the copy and its terminator inside the array.
        n = PROBENAMELEN;
    }
    memcpy(cue, probetext, n);
    cue[n] = 0;
    int offset = space ? atoi(space + 1) : 0;
    double p;
    // Text that begins with a space has an empty name and counts from the end: " -20" with an
    // ending of 500 ms gives 480.
    if (!*cue || isnamed(cue, "end")) {
        p = ending;
    } else if (isnamed(cue, "start")) {
        p = 0;
    } else {
        int64_t v = findcue(form, cue);
        const char *endname = given(endcue, "end") ? endcue : "end";
        const char *startname = given(startcue, "start") ? startcue : "start";
        if (v < 0) {
            diaglog("Unable to locate visual probe cue \"%s\" in wave file %s", cue, name);
            return -1;
        }
        // A cue exactly on the end is accepted. The end is also set when no end cue was given, so
        // the test holds for whole files.
        if (v > cut->end) {
            diaglog("Visual probe cue \"%s\" beyond end cue \"%s\" in wave file %s", cue,
                    endname, name);
            return -1;
        }
        if (v < cut->start) {
            diaglog("Visual probe cue \"%s\" before start cue \"%s\" in wave file %s", cue,
                    startname, name);
            return -1;
        }
        p = (double)v * 1000.0 / w->samplespersec;
    }
    // Added as doubles, so a large offset cannot overflow an int before wholeprobe checks the
    // range.
    double probe = floor(p) + offset;
    if (probe < 0) {
        diaglog("Visual probe offset \"%s\" from \"%s\" in wave file %s is before start of audio",
                space ? space + 1 : "", cue, name);
        return -1;
    }
    return wholeprobe(probe, name);
}

// A failure here is only logged, and the buffer stays usable. DirectSound takes the volume as
// attenuation in hundredths of a decibel, so 0 is full volume.
static void setpanvolume(IDirectSoundBuffer *buffer, int pan, int volume)
{
    HRESULT hr = buffer->SetPan(pan);
    if (FAILED(hr))
        diaglog("Set pan failed %s", dserror(hr));
    hr = buffer->SetVolume(volume);
    if (FAILED(hr))
        diaglog("Set volume failed %s", dserror(hr));
    if (volume > 0)
        diaglog("Volume (%d) should be less than 0", volume);
}

/* The static buffer of the cut, filled; null after its message. */
static IDirectSoundBuffer *makebuffer(const waveinfo *w, const wavecut *cut, int pan,
                                      int volume)
{
    if (!directsound) {
        diaglog("buffer create failed %s", "(no DirectSound device)");
        return NULL;
    }
    // The buffer size is a DWORD; without this test the cast below would cut 0x100000010 bytes
    // down to 16.
    if (cut->length > 0xFFFFFFFFu) {
        diaglog("buffer create failed %s", "(sound longer than 4 GiB)");
        return NULL;
    }
    WAVEFORMATEX format;
    memset(&format, 0, sizeof format);
    format.wFormatTag = w->formattag;
    format.nChannels = w->channels;
    format.nSamplesPerSec = w->samplespersec;
    format.nAvgBytesPerSec = w->avgbytespersec;
    format.nBlockAlign = w->blockalign;
    format.wBitsPerSample = w->bitspersample;
    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // SetPan and SetVolume need their control flags at creation. Global focus keeps the sound
    // audible when another program's window is in front.
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME
                   | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = (DWORD)cut->length;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer *buffer = NULL;
    HRESULT hr = directsound->CreateSoundBuffer(&desc, &buffer, NULL);
    if (FAILED(hr) || !buffer) {
        diaglog("buffer create failed %s", dserror(hr));
        return NULL;
    }
    void *p1 = NULL, *p2 = NULL;
    DWORD n1 = 0, n2 = 0;
    // Lock may hand back the range in two pieces, the second null when the first covers it all;
    // both copies are bounded by the piece sizes.
    hr = buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
        diaglog("Cannot Lock Direct mmSOUND Buffer %s", dserror(hr));
        buffer->Release();
        return NULL;
    }
    const unsigned char *from = w->data + cut->offset;
    DWORD first = n1 < desc.dwBufferBytes ? n1 : desc.dwBufferBytes;
    memcpy(p1, from, first);
    if (p2 && n2 && first < desc.dwBufferBytes) {
        DWORD rest = desc.dwBufferBytes - first;
        memcpy(p2, from + first, rest < n2 ? rest : n2);
    }
    // Unlock needs the pointers and sizes exactly as Lock returned them.
    hr = buffer->Unlock(p1, n1, p2, n2);
    if (FAILED(hr))
        diaglog("Unlock failed %s", dserror(hr));
    setpanvolume(buffer, pan, volume);
    return buffer;
}

/* The buffer of a mapped wave file, or null after its messages. */
static IDirectSoundBuffer *wavebuffer(const unsigned char *bytes, uint64_t length,
                                      const char *name, int pan, int volume, int *probe,
                                      const char *startcue, const char *endcue,
                                      const char *probetext)
{
    // If parsing fails, *probe is left as the caller set it. After a good parse it is written even
    // when no buffer results, so success must be judged by the returned pointer.
    riffform form;
    waveinfo w;
    switch (parsewave(bytes, length, &form, &w)) {
    case wave_notwave:
        diaglog("File <%s> is not a WAVE file", name);
        return NULL;
    case wave_corrupt:
        diaglog("File <%s> is corrupt or compressed", name);
        return NULL;
    case wave_notpcm:
        diaglog("File <%s> is not a PCM wave file", name);
        return NULL;
    case wave_playlist:
        diaglog("File <%s> contains a play list, not supported", name);
        return NULL;
    }
    wavecut cut;
    cutwave(&form, &w, name, startcue, endcue, &cut);
    // A failed cut skips the probe, whose range checks rely on valid start and end frames.
    int p = cut.ok ? probetime(&form, &w, name, &cut, endcue, startcue, probetext) : -1;
    *probe = p;
    if (!cut.ok || p < 0)
        return NULL;
    return makebuffer(&w, &cut, pan, volume);
}

// On success the caller owns the returned buffer and must Release it.
IDirectSoundBuffer *loadwave(const char *name, int pan, int volume, int *probe,
                             const char *startcue, const char *endcue, const char *probetext)
{
    HANDLE file = openmediafile(name);
    if (file == INVALID_HANDLE_VALUE) {
        diaglog("Cannot open file <%s>", name);
        return NULL;
    }
    IDirectSoundBuffer *buffer = NULL;
    LARGE_INTEGER size;
    // Windows refuses to map an empty file, so a zero-length file ends here with the mapping
    // message.
    HANDLE mapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!mapping || !GetFileSizeEx(file, &size)) {
        diaglog("Cannot create file mapping object");
    } else {
        const unsigned char *view = (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ,
                                                                         0, 0, 0);
        if (!view) {
            diaglog("Cannot Map file <%s>, maybe too large", name);
        } else {
            buffer = wavebuffer(view, (uint64_t)size.QuadPart, name, pan, volume, probe,
                                startcue, endcue, probetext);
            // The view can go now: the parsed data pointer refers into it, but the sound has
            // already been copied into the buffer.
            UnmapViewOfFile(view);
        }
    }
    // The mapping can exist even on the error path, when only the size query failed.
    if (mapping)
        CloseHandle(mapping);
    CloseHandle(file);
    return buffer;
}
