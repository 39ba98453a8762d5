/*
 * framequeue.h: the display queue and its frame pool: the element record
 * frameelem with its flag word, the three lists that hold elements
 * (freeframes, itemframes, displayqueue), queuelock, the screen messages
 * of the program itself, and the conversion of durations into ticks.
 *
 * Threads and guards:
 * - freeframes and itemframes: main thread only.
 * - displayqueue: its structure, and the flag words of the elements in it,
 *   only under queuelock.  The retrace thread walks it; the video
 *   allocator-presenter takes queuelock after its own lock.
 * - An element's fields are plain stores while only the main thread knows
 *   it; once it is in displayqueue its flag word changes only by
 *   interlocked exchange or OR.
 * - The pool is filled on the main thread before a run; no other thread
 *   ever allocates an element (takeframe refuses to).
 */
#ifndef PRESENT_FRAMEQUEUE_H
#define PRESENT_FRAMEQUEUE_H

#include <windows.h>
#include <unknwn.h>

struct tblnode;
struct macronode;

/* Bits of an element's flag word.  0x40 and 0x400 are never used. */
enum {
    ff_lastframe = 0x1,             /* end of the item's display */
    ff_keepstate = 0x2,             /* its end moves no job state */
    ff_continue = 0x4,              /* 'C': the item's end raises the request */
    ff_noerase = 0x8,               /* '!', '|' */
    ff_clockon = 0x10,              /* '*' */
    ff_done = 0x20,                 /* due tick reached; may be reclaimed */
    ff_eraseall = 0x80,             /* 'E' */
    ff_lastitem = 0x100,            /* 'L', or no further item */
    ff_bell = 0x200,                /* 'B' */
    ff_imageready = 0x800,          /* textures built / image in a back buffer */
    ff_zeroduration = 0x1000,       /* never presented by itself */
    ff_picture = 0x2000,            /* 'G' */
    ff_output = 0x4000,             /* 'O' */
    ff_sound = 0x8000,              /* wave or streaming audio */
    ff_nolatenesscheck = 0x10000,   /* screen messages */
    ff_presented = 0x20000,         /* shown, or sound scheduled */
    ff_repeatsdone = 0x40000,
    ff_colorkey = 0x80000,
    ff_digitalvideo = 0x100000,
    ff_alphasource = 0x200000,
    ff_streamingaudio = 0x400000,   /* with ff_sound */
    ff_onlyclearbehind = 0x800000,
    ff_clearlast = 0x1000000,       /* with ff_onlyclearbehind */
    ff_timecritical = 0x2000000,    /* '#' */
    ff_soundspec = 0x4000000,       /* never rendered */
    ff_owntext = 0x8000000,         /* the element frees its text */
    ff_expireif = 0x10000000
};

/* Bits of the second flag word: how the frame sits in instruction text. */
enum {
    if_newline = 0x1,
    if_outsideflow = 0x2,
    if_nowrap = 0x4,
    if_prosecursor = 0x8
};

/* Stereo roles. */
enum { sr_mono = 0, sr_lefteye = 1, sr_righteye = 2 };

/* A word that holds a pointer for some kinds of frame and a number for
   others; see frameelem. */
union framevariant {
    void *pointer;
    INT32 value;
};

/* The Direct3D image of a frame.  Laid out for releasetbl: the texture
   list is the second word and the vertex buffer the third. */
struct texturerecord {
    texturerecord *link;        /* chained by the video service */
    tblnode *texturelist;       /* owned, but a video frame's is the node's */
    IUnknown *vertexbuffer;     /* owned */
};

/* One frame of an item, or one line of text the program shows.  Pointer
   owners: text borrows item_buf unless ff_owntext; image borrows the
   medianode's bitmap, sound buffer or stream, except under DirectDraw once
   rendered, when it is the element's own image surface. */
struct frameelem {
    frameelem *next;
    INT32 duetick;              /* absolute once queued */
    INT32 textrow;
    INT32 xorigin;              /* progressive x; 0 none */
    INT32 textlength;
    char *text;
    volatile LONG flags;        /* ff_*; interlocked once queued */
    UINT32 flags2;              /* if_* */
    INT32 outputvalue;          /* its address is dispatch code 2's data */
    INT32 repeatcount;
    INT32 repeatperiod;
    void *image;
    /* Picture before rendering: the rectangle left, top, right, bottom
       (-1 not given).  DirectDraw once rendered: variant1 the image
       surface's second interface (owned).  Sound: variant1 the lead time
       in ms, variant2 the medianode.  Video: variant2 the medianode,
       variant3 the clock-on frame number (-1 none). */
    framevariant variant1;
    framevariant variant2;
    INT32 variant3;
    INT32 variant4;
    INT32 x, y;                 /* -1 not given; once rendered left, top */
    INT32 right, bottom;
    COLORREF writingcolor;
    COLORREF backgroundcolor;
    float fontmultipliers[2];   /* width, height */
    float bmpmultipliers[2];    /* x, y */
    INT32 stretchmode;          /* 0 not set */
    INT32 bandindex;
    float alpha;                /* 0 none */
    texturerecord textures;     /* Direct3D only */
    INT32 stereorole;           /* sr_* */
    frameelem *partner;         /* right eye: its left eye */
    INT32 justification;        /* 0 LEFTTOP .. 4 RIGHTTOP */
    char *sendtext;             /* heap; the tcpip device's once shown */
    macronode *coordmacros[4];  /* left, top, right, bottom; null none */
};

/* Elements made before a run so that the run itself allocates rarely. */
#define FRAMEPOOLINITIAL 64

/* Guards displayqueue; re-entered by its holder.  Made and deleted by the
   run loop; queuelockalive says it exists (outside a run nothing else
   walks the queue, so the lists are used without it then). */
extern CRITICAL_SECTION queuelock;
extern int queuelockalive;

extern frameelem *freeframes;       /* last in, first out */
extern frameelem *itemframes;       /* the item being compiled, in order */
extern frameelem *displayqueue;     /* appended in order, not sorted */

/* Frames rendered that will be presented (counted by rendering) and
   frames whose shown-actions ran for the last time (the retrace thread);
   cleared with the lists. */
extern volatile LONG expectedpresents;
extern volatile LONG actualpresents;

/* Elements allocated since the lists were last reset: the pool's size. */
extern int framepoolsize;

/* The run's refresh period in ms.  Test seam: the timing record's period
   by default. */
extern double (*frameperiodms)(void);

/* Renders a list of elements ahead of time; 1, or 0 after a report.
   Test seam: prepareframes by default. */
extern int (*renderframes)(frameelem *first);

/* The run's ticks are milliseconds (the FREESYNC video mode). */
int freesyncticks(void);

/* An initialised element from the pool, or null after "NO QUEUE ELEMENTS
   AVAILABLE!!" in the diagnostics.  Reclaims finished elements first. */
frameelem *takeframe(void);

/* takeframe, then appended to itemframes; null leaves itemframes alone. */
frameelem *newframe(void);

/* Appends element after the last element of a non-empty list. */
void appendframe(frameelem *element, frameelem *list);

/* The last element of the list that starts at element. */
frameelem *queuetail(frameelem *element);

/* Returns queue elements to the pool: all 0 the done ones, 1 every one.
   The caller holds queuelock.  A sound frame's buffer belongs to its
   medianode and is never released here. */
void releasequeue(int all);

/* Puts a line of RTF-coded text on the screen on text row row, delay
   ticks from now, with the caller's frame flags.  Main thread. */
void queuemessage(int row, int flags, int delay, const char *text);

/* Calls fn with the flag word of each element of the display queue, in
   order.  The caller holds queuelock. */
void foreachqueuedframe(void (*fn)(volatile LONG *flags));

/* Job start: empties the lists, clears the counters and the surfaces,
   converts the job's default durations and fills the pool. */
void resetframelists(void);

/* Job end, after the retrace thread stopped: frees every element and the
   run's multiway table. */
void freeframelists(void);

/* Frees every node of a plain singly linked list; returns null. */
void *freechain(void *head);

/* A duration in the run's ticks: value is in ms when inms is set, else
   already in retraces. */
int convertduration(int inms, int value);

#endif
