/*
 * media.h: the media of frames, as the job engine and the sound thread use
 * them: the cached medium record and the list that holds it.
 *
 * medialist and its nodes are changed on the main thread between items;
 * the sound thread reads a wave node's buffer and grows its duplicate
 * table (buildtbl appends safely beside walkers).
 */
#ifndef PRESENT_MEDIA_H
#define PRESENT_MEDIA_H

#include <windows.h>

struct tblnode;

#define MEDIANAMELEN 520

enum { mk_free, mk_picture, mk_wave, mk_video, mk_streamingaudio };

/* One cached medium, newest first in medialist.  The wave fields are
   given here; the video service adds the video block. */
struct medianode {
    medianode *next;
    int kind;                   /* mk_* */
    char name[MEDIANAMELEN];
    int flags;
    int life;                   /* items it stays cached without use */
    void *handle;               /* wave: IDirectSoundBuffer; null = not loaded */
    int visualprobetime;        /* ms */
    int pan;                    /* DirectSound pan */
    int volume;                 /* hundredths of a dB, 0 = full */
    char *visualprobecue;       /* owned, or null */
    char *startcue;
    char *endcue;
    tblnode *duplicates;        /* {next; IDirectSoundBuffer} */
    int lengthms;               /* streaming audio: its length */
    /* Video: the screen rectangle the video is placed at (justifyrect),
       and the picture size the renderer reports (Direct3D). */
    RECT placedrect;
    int picturewidth, pictureheight;
};

extern medianode *medialist;

/* Completes and clamps a picture or video rectangle (-1 = not given) for
   a width x height picture with the multipliers and the justification
   (0 LEFTTOP .. 4 RIGHTTOP), on the running display's screen. */
void justifyrect(int justification, RECT *rect, int width, int height, float xmultiplier,
                 float ymultiplier);

/* Loads the media an item's text names; a null text frees every medium. */
void loadframemedia(const char *itemtext);

#endif
