/*
 * media.h: the media of frames, as the job engine and the sound thread use
 * them: the cached medium record and the list that holds it, the scan that
 * loads an item's media before the item is compiled, the compiler's look-up
 * of a frame's medium, and the loaders of pictures and wave sounds.
 *
 * medialist and its nodes are changed on the main thread between items;
 * the sound thread reads a wave node's buffer and grows its duplicate
 * table (buildtbl appends safely beside walkers).  A node's flag word is
 * changed only by interlocked operations.
 */
#ifndef PRESENT_MEDIA_H
#define PRESENT_MEDIA_H

#include <windows.h>

struct IDirectSoundBuffer;
struct IGraphBuilder;
struct IMediaPosition;
struct IMediaControl;
struct IDirectDrawSurface;
struct IDirectDrawStreamSample;
struct IDirectDrawMediaStream;
struct CAllocator;
struct mediarequest;
struct mediabinding;
struct tblnode;

#define MEDIANAMELEN 520
#define CUENAMELEN 520          /* visual-probe, start-cue and end-cue names */

enum { mk_free, mk_picture, mk_wave, mk_video, mk_streamingaudio };

/* medianode flags */
enum {
    mf_duplicate = 0x08,        /* a duplicate buffer is due once the wave is loaded */
    mf_unused = 0x10,           /* not (yet) used by the current item */
    mf_copy = 0x20,             /* handle is the node whose sound to copy with own pan, volume */
    mf_taken = 0x80             /* taken by a frame of the current item */
};

/* medianode flags of video and streaming audio (video.cpp, allocator.cpp) */
enum {
    vf_startrequested = 0x1,
    vf_playing = 0x2,
    vf_stopped = 0x4,           /* ran to its end or was stopped: seek before playing */
    vf_reported = 0x40,         /* its played-frames line is written */
    vf_published = 0x100,       /* the allocator published a new picture */
    vf_stopping = 0x200         /* the renderer stopped, or the stop time was reached */
};

/* One cached medium, newest first in medialist.  The wave fields are
   given here; the video service adds the video block. */
struct medianode {
    medianode *next;
    int kind;                   /* mk_* */
    char name[MEDIANAMELEN];
    int flags;
    int life;                   /* items it stays cached without use */
    void *handle;               /* picture: HBITMAP; wave: IDirectSoundBuffer, or with
                                   mf_copy the node to copy; null = not loaded */
    int visualprobetime;        /* ms */
    int pan;                    /* DirectSound pan */
    int volume;                 /* hundredths of a dB, 0 = full */
    char *visualprobecue;       /* owned, or null */
    char *startcue;
    char *endcue;
    tblnode *duplicates;        /* {next; IDirectSoundBuffer} */
    int lengthms;               /* streaming audio: its length */
    int playfrom, playto;       /* video, streaming audio: frames, -1 = the ends */
    /* Video and streaming audio: handle is the IAMMultiMediaStream.
       Video: the rectangle asked for (-1 = not given), the screen
       rectangle the video is placed at (justifyrect), the picture
       multipliers at loading and the picture size the renderer reports
       (Direct3D).  framesplayed is written by the renderer's thread under
       Direct3D (interlocked). */
    RECT requestedrect;
    RECT placedrect;
    float multipliers[2];
    int picturewidth, pictureheight;
    volatile LONG framesplayed;
    double timeperframe;        /* 100 ns units; 0 = not known */
    double lastpicturems;       /* Direct3D: mstime of the latest picture taken */
    LONG anchortick;            /* the retrace count of the play's anchor */
    double anchorms;            /*   picture, and its sample time in ms, -1 = none
                                     (video.cpp) */
    volatile LONG picturenumber;  /* the latest picture's number from its sample
                                     time, -1 when not told */
    IGraphBuilder *graph;
    /* Direct3D */
    IMediaPosition *position;
    IMediaControl *mediacontrol;
    CAllocator *allocator;
    tblnode *framerecord;       /* one texturenode, its texture borrowed */
    /* DirectDraw */
    IDirectDrawSurface *samplesurface;
    IDirectDrawStreamSample *streamsample;
    IDirectDrawMediaStream *videostream;
};

extern medianode *medialist;

/* Completes and clamps a picture or video rectangle (-1 = not given) for
   a width x height picture with the multipliers and the justification
   (0 LEFTTOP .. 4 RIGHTTOP), on the running display's screen. */
void justifyrect(int justification, RECT *rect, int width, int height, float xmultiplier,
                 float ymultiplier);

/* One frame's medium as the item's reader (itemlang/mediascan.cpp) found
   it before the item is compiled. */
struct framemedium {
    int kind;                   /* mk_*, mk_free = none yet */
    char name[MEDIANAMELEN];
    int named;                  /* a quoted text was seen */
    const char *extension;      /* added to a name without one */
    int life;
    int pan, volume;
    int playfrom, playto;
    int x, y;
    RECT rect;
    char visualprobe[CUENAMELEN], startcue[CUENAMELEN], endcue[CUENAMELEN];
    float multipliers[2];
    int background, special;    /* the looping sound; it or the ZeriduzADE beep */
};

/* Item start: every held medium ages by one item and waits to be used
   again. */
void agemedia(void);
/* A frame's medium (its name plain text): a held one taken again, or a
   node to load; the background sound and the beep are loaded at once.  0
   after a job error. */
int takeframemedium(framemedium *f);
/* After the item's frames: releases the media no item used for their life,
   loads the missing ones (a failure moves the job to state 11 after its
   messages) and makes the copies with their own pan and volume. */
void loaditemmedia(void);
/* Job end: stops the sound thread, which plays from the media, then frees
   every medium. */
void freeallmedia(void);

/* The ZeriduzADE beep (job.voxbeep, which must be set) played from its
   start; IDirectSoundBuffer::Play's result.  Called by the input thread
   that took the voice-key response. */
HRESULT playvoxbeep(void);
/* Job end, after the input threads stopped: the beep released and the
   background sound stopped and released. */
void releasejobsounds(void);

/* The item compiler's look-up: the loaded medium a frame names, marked
   taken (1 with *found filled; 0 when none matches).  A null request
   clears every node's taken mark.  See itemlang/itemcompile.h. */
int findframemedia(const mediarequest *request, mediabinding *found);

/* Releases a node's medium and cue copies; the node becomes a free slot. */
void releasemedia(medianode *node);

/* The places a media file is looked for, in order: its name, the item
   folder with the name's file part, the item folder with the name as
   given.  Null past the last. */
const char *mediaplace(int attempt, const char *name);
/* The first of those places that opens for reading, or
   INVALID_HANDLE_VALUE. */
HANDLE openmediafile(const char *name);

/* A picture file as a device-dependent bitmap in the display's format: a
   JPEG file (by its extension) through loadjpeg, otherwise LoadImage, then
   the file read directly.  Null after diagnostics lines. */
HBITMAP loadbitmap(const char *name);
HBITMAP loadjpeg(const char *name);
/* How loadbitmap asks LoadImage for a file (loadimageutf8); tests stand a
   refusal in for it to reach the direct read. */
extern HBITMAP (*loadimagecall)(const char *name);

/* A PCM wave file as a static DirectSound buffer with its pan and volume,
   cut between the start and end cues (labels of the file's cue points;
   null, "" , "start" and "end" mean the ends).  *probe gets the visual
   probe time in ms from probetext ("cue offset").  Null after diagnostics
   lines. */
IDirectSoundBuffer *loadwave(const char *name, int pan, int volume, int *probe,
                             const char *startcue, const char *endcue, const char *probetext);

#endif
