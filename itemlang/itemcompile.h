/*
 * itemcompile.h: the item compiler (job state 4): turns the item in
 * item_buf into frames, checks the item, has its frames rendered and
 * queues them for display; the switch characters with their keyword
 * forms, which the item keywords share.
 *
 * Main thread only.  The frames being built belong to the main thread
 * until they are appended to displayqueue under queuelock; the pool is
 * touched under queuelock too.  jobstatus and framesoutstanding change by
 * interlocked operations.
 */
#ifndef ITEMLANG_ITEMCOMPILE_H
#define ITEMLANG_ITEMCOMPILE_H

#include <windows.h>
#include "present/media.h"     /* CUENAMELEN */

struct frameelem;
struct tblnode;

#define SPRINTFVALUES 6
#define NODURATION (-1)

/* What a media frame asks of the loaded media. */
struct mediarequest {
    int kind;                   /* 1 picture, 2 wave, 3 video, 4 streaming audio */
    const char *name;           /* the frame's file name, narrowed */
    RECT rect;                  /* video: the rectangle ... */
    int x, y;                   /* ... and the frame's position */
    int playfrom, playto;       /* video, streaming audio; -1 not given */
    int dvframeduration;        /* video: ms per video frame, -1 not given */
    float bmpmultipliers[2];
    int pan, volume;            /* wave */
    const char *visualprobe, *startcue, *endcue;
};

/* The loaded medium that matches a request. */
struct mediabinding {
    void *node;                 /* the medianode */
    void *handle;               /* bitmap, sound buffer or stream */
    double probeoffsetms;       /* wave: the visual-probe position */
    double playtimems;          /* video: the play time */
    double onsetdelayms;        /* sound: the Onset delay setting */
    tblnode *texturelist;       /* video under Direct3D */
};

/* Finds the loaded medium a frame names and marks it used in this item:
   1 with *found filled, 0 when none matches.  A null request clears every
   medium's used mark at the start of an item.  The media loaders'
   findframemedia; tests point it at their own media. */
extern int (*framemedia)(const mediarequest *request, mediabinding *found);

/* The per-frame values, reset when a frame is taken. */
struct framevalues {
    int duration;               /* ticks, or NODURATION */
    RECT rect;                  /* picture or video rectangle, -1 each */
    int dvplayfrom, dvplayto, dvframeduration, dvclockon;
    int pan, volume;
    char visualprobe[CUENAMELEN];
    char startcue[CUENAMELEN];
    char endcue[CUENAMELEN];
    int sprintfcount;           /* values taken, 0 none */
    int sprintfvalues[SPRINTFVALUES];
    int appendcounter;          /* counter number */
    int appendcounteron;
    char *text;                 /* in item_buf, after its opening quote */
    int textlength;
};

/* The compiler's state for one item. */
struct itemstate {
    frameelem *frame;           /* being filled */
    framevalues values;
    int itemdelay;              /* ticks from the item's base */
    int clockons;
    int justifications;         /* XYJUSTIFICATION keywords */
    LONG carriedflags;          /* no erase, time-critical */
    frameelem *partner;         /* the left eye waiting for its right */
    int morefollow;
    int endedatsemicolon;
    int rcsegment;              /* response-contingent segment flag */
    const char *end;            /* the item text's terminator */
};

/* The keyword being handled as a switch character: its code, argument and
   leading integer.  A null argument means the text form. */
struct switchkeyword {
    int code;
    char *argument;
    int number;
    int numbervalid;
};

/* Handles one switch character c; kw is null in the text form, where the
   cursor stands on c.  Returns 1 to go on, 0 when the item's compilation
   stops (the failure was reported). */
int switchcharacter(itemstate *state, int c, const switchkeyword *kw);

/* The handler of js_prepareitem. */
void itemcompile(void);

/* Single-use warnings, on until used once in the program's run: an
   explicit duration in EZ or auto mode, a duration in an item's last
   frame, and SEND (the item keywords use it). */
extern int explicitdurationwarning, lastframedurationwarning, sendwarning;

/* The previous compiled item was item 0 (the DELAY PERIOD base). */
extern int previtemzero;

/* Test seam: sees each frame, its due tick absolute, just before the
   item's frames are queued.  Null by default. */
extern void (*compiledframehook)(const frameelem *frame);

#endif
