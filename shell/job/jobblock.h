/*
 * jobblock.h: the job's one record and the few globals beside it.
 *
 * openjob fills the whole record with zero bytes, all but itemfolder (the
 * Run dialog sets the folder, and it lasts from job to job); bellpending,
 * chainedfile and syntaxcheck live outside the record so that no job open
 * clears them.  After releasejob the record holds no live object; plain
 * values keep their last contents until the next openjob.
 *
 * Threads and guards, by field group:
 * - Item text, item buffer, read position (itemfile .. itembufsize,
 *   itemloctable, call stack, itemrestartpos): main thread; the read
 *   position and itemrestartpos are also read by the display window's
 *   handler, under itemreadlock.
 * - jobstatus, framesoutstanding, requestflag, itemendtick, abortitemfired,
 *   the early-input count: written from the main, retrace, timer and input
 *   threads by interlocked operations only; read plainly.
 * - clockontime under clockonlock; responsetime under responsetimelock;
 *   captureendtime under captureendlock (read and written through
 *   lockedgetdouble / lockedsetdouble).  Lock order: responselock before
 *   buttonlock (job.h), responsetimelock and clockonlock.  openjob creates
 *   the locks; job.cpp says when each is deleted.
 * - responsekind, lastbutton, requesttick, expireifkey, outputbuttonlist:
 *   written by the input threads inside responselock (the output list under
 *   buttonlock); read by the main thread after the state moved on.
 * - Capture and voice key fields (recordvocalon .. voxtriggered, voxlevel*,
 *   voxreload): set on the main thread at job open; the capture and
 *   voice-key threads read them; voxtriggered, voxreload and the monitor
 *   counters' values change by interlocked operations (input/capture.cpp
 *   owns the capture buffers and the recording).
 * - clockonstamp: written by the retrace thread's scheduler (and by the
 *   abort of an item on the main thread); read by the main thread when the
 *   item's results are written, after the item's frames were shown.
 * - Everything else: set on the main thread while the job opens (parameter
 *   line) or between items, and only read by other threads.
 */
#ifndef SHELL_JOB_JOBBLOCK_H
#define SHELL_JOB_JOBBLOCK_H

#include <windows.h>
#include "present/videomode.h"

#define NAMELEN 520             /* file names, subject ID, item folder */
#define FEEDBACKLEN 2601        /* feedback texts and their work buffer */
#define RTLISTLEN 512           /* per-item RTs kept for binary output */
#define TCPIPKEYLEN 40
#define ITEMBUFINITIAL 1000
/* The most item_buf may hold: macros that expand exponentially stop here
   rather than exhaust the memory. */
#define ITEMBUFLIMIT (16 * 1024 * 1024)

/* Job states; item files read them as "jobstatus", so the numbers are fixed. */
enum {
    js_stopped = 1,
    js_nextitem,
    js_waitrequest,
    js_prepareitem,
    js_itemrunning,
    js_awaitresponse,
    js_responsedone,
    js_ntnquery,
    js_feedback,
    js_endofjob,
    js_finished
};

/* Records owned by the item language, the presentation engine and the
   input devices; the job block only points at them. */
struct tblnode;
struct frameelem;
struct macronode;
struct counternode;
struct itemlocnode;
struct multiwaynode;
struct signalnode;
struct responserec;
struct inputdevice;
struct IDirectSoundBuffer;

/* Branch types (branchrequest.type); the numbers are fixed, as messages
   show them ("INVALID BRANCH TYPE %d"). */
enum {
    bt_none = 0,
    bt_always = 1,
    bt_ifcorrect = 2,
    bt_ifwrong = 3,
    bt_ifnoresponse = 4,
    bt_iferrorrategt = 5,
    bt_iferrorratelt = 6,
    bt_multiway = 7,            /* resolved to bt_taken or none */
    bt_taken = 8,               /* decided: the destination is followed */
    bt_iferrorratele = 9,
    bt_indexed = 10,            /* the destination is a counter's number */
    bt_ifcountergt = 11,
    bt_ifcounterle = 12
};

/* The branch, call or multiway branch an item's keywords set up and the
   next-item step evaluates. */
struct branchrequest {
    int parameter;
    int type;               /* bt_* */
    int destination;
};

/* The response an item expects (expectedresponse), set by its prefix or a
   compiled switch character.  ORDER EXPECTED: responseprefixes holds the
   character of each. */
enum {
    er_none = 0,
    er_positive = 1,            /* '+' */
    er_negative = 2,            /* '-' */
    er_noresponse = 3,          /* '^' */
    er_any = 4,                 /* '=' */
    er_skipdisplay = 5,         /* '~': the compiler turns it into none and
                                   skipdisplay */
    er_count
};
const char responseprefixes[] = {0, '+', '-', '^', '=', '~'};     /* ORDER EXPECTED */
static_assert(sizeof responseprefixes == er_count, "one prefix per expected response");

/* The result file a job writes (outputmode). */
enum {
    om_binary = 0,              /* .dtp */
    om_zillion = 1,             /* .zil */
    om_keyed = 2                /* .qeb */
};

/* What the next item must clear first (displaydirty bits).  Only the main
   thread sets them (compiling, aborting or restoring), with plain stores;
   the retrace thread reads them. */
enum {
    dd_repeating = 1,           /* an item's frame repeats */
    dd_video = 2,               /* digital video */
    dd_aborted = 4,             /* an item's frames were aborted */
    dd_restored = 8             /* the surfaces were restored after a loss */
};

/* Test modes (testmode), numbered as TESTMODE n in item files.  ORDER
   TESTMODES: testmodetitles in itemlang/paramkeyword.cpp. */
enum {
    tm_off = 0,
    tm_timingdisplay = 1,
    tm_callbacklatency = 2,
    tm_callbacklatencyframes = 3,   /* while frames are outstanding */
    tm_sleepstats = 4,
    tm_callbacklatencyawait = 5,    /* while a response is awaited */
    tm_positivelatency = 6,
    tm_positivelatencyframes = 7,   /* while frames are outstanding */
    tm_positivelatencyawait = 8,    /* while a response is awaited; no response */
    tm_rtlatency = 9,
    tm_inputdevices = 10,           /* input device diagnostics */
    tm_clearcolour = 11,            /* wire frames on a grey clear */
    tm_callbackduration = 12,
    tm_presentlength = 13,
    tm_ticktotick = 14,
    tm_tickstarts = 15,
    tm_presentoffset = 16,
    tm_retracesleep = 17,
    tm_ignored = 18,                /* changes nothing */
    tm_diagnostic = 19,             /* a diagnostic run */
    tm_diagnosticbranching = 20,    /* a diagnostic run that branches */
    tm_alwayslate = 21,
    tm_count
};

struct jobblock {
    /* The item text: the converted file mapped read-only. */
    HANDLE itemfile;
    HANDLE itemmapping;
    char *itemtext;             /* view start */
    char *itemtextend;          /* the byte after the view */
    int dtpfile;                /* descriptor while stopjob writes the .dtp */

    int methodofdisplay;        /* option bits of the parameter line */
    int methodofinput;          /* signal bits of the parameter line */
    volatile LONG jobstatus;    /* js_*; interlocked writes only */

    /* The current item's text buffer and the read position. */
    char *itemcursor;
    char *itemreadpos;          /* in the mapped text; itemreadlock */
    char *item_buf;
    int itembufsize;

    char itemfilename[NAMELEN]; /* the item file as the user named it */
    int itemsleft;              /* NUMBEROFITEMS still to answer */
    int jobaborted;
    int timelimit;              /* ms */
    int delay;
    int defaultframeduration;
    int itemnumber;
    char subjectid[NAMELEN];
    int expectedresponse;       /* er_* */
    volatile LONG requestflag;
    int requesttick;
    int diagnosticmode;         /* 0 normal, 1 diagnostic or syntax check, 2 with branching */

    double clockontime;         /* clockonlock */
    CRITICAL_SECTION clockonlock;
    volatile LONG responsekind; /* 0 none, 1 positive, 2 negative; interlocked */
    double responsetime;        /* responsetimelock */
    CRITICAL_SECTION responsetimelock;
    volatile LONG framesoutstanding;    /* interlocked after job open */

    int progressivex;
    int progressivestep;
    BYTE progressiverl;

    double rtlist[RTLISTLEN];   /* signed RT of item i + 1 */
    int dtpcount;               /* 256, or 512 */
    int acrtcorrection;         /* ms, used with the option AC */
    int rtcorrection;           /* ms, used without it */

    char feedbacktext[FEEDBACKLEN];
    char correcttext[FEEDBACKLEN];
    char wrongtext[FEEDBACKLEN];
    char noresponsetext[FEEDBACKLEN];

    macronode *macrolist;
    frameelem *lastitemframe;
    int clockunits;             /* divisor of RTs */
    int delaymode;              /* 0, 1 or 2 */
    int outputmode;             /* om_* */
    double lastrt;
    branchrequest branch;
    int feedbackduration;
    int feedbackline;
    COLORREF defaultwritingcolor;
    COLORREF defaultbackgroundcolor;
    videomode requestedmode;
    float defaultfontmultipliers[2];
    float defaultbmpmultipliers[2];
    int defaultstretchmode;
    int displaydirty;           /* dd_* bits */
    int responsecapacity;

    /* Signal lists (input devices); freed by closeinputdevices. */
    signalnode *requestbuttons;
    signalnode *negativebuttons;
    signalnode *positivebuttons;
    signalnode *tapepulsebuttons;
    signalnode *voicekeybuttons;
    signalnode *zillionkeys;
    tblnode *outputbuttonlist;  /* {next; button event; value}; buttonlock */

    int jobcompleted;
    int errorcount;
    int correctcount;
    int branchingused;
    int testmode;               /* tm_* */
    int safemode;
    char itemfolder[NAMELEN];   /* kept by openjob */
    multiwaynode *multiwaylist;
    const char *lastbutton;     /* button event; responselock */
    int timecriticalonly;
    int lastitemseen;
    int soundword;
    int oversize[4];

    double clockonstamp;        /* due time of the latest clock on */
    double firstclockon;        /* the zero of COT values; 0 until set */

    /* Sound capture and recorded vocal responses. */
    int recordvocalon;
    int recordtime;
    int capturepoll;
    double captureendtime;      /* captureendlock */
    CRITICAL_SECTION captureendlock;
    int zeriduzadeon;
    IDirectSoundBuffer *voxbeep;
    HANDLE voxevent;
    volatile LONG voxtriggered; /* interlocked */

    int signalexperimenter;
    int signalperiod;
    int nextsignaltime;
    int surfacescleared;

    counternode *counterlist;
    int branchcounter;
    int comparevalue;
    int defaultpanning;         /* -10000 by default */

    /* Item locations and calls. */
    itemlocnode *itemloctable;
    int callflag;
    char *callslot;             /* return position of a single call */
    char **callstack;
    int callcapacity;
    int calldepth;

    int feedbackprecision;
    int outputprecision;
    int itemword;
    int skipdisplay;
    int clockonkind;
    int defaultjustification;

    /* Abort Item. */
    volatile LONG abortitemfired;
    const char *abortitemkey;   /* button event, or null */
    char *abortitemexpr;        /* owned text, or null */
    double abortitemtime;       /* mstime when it fired */

    /* Port output. */
    int invertoutput;
    int revertpulse;
    double revertdelay;
    int pioresting;
    void (*piooutput)(int value);

    int zillionnumber;          /* atoi of the latest typed zillion text */
    HANDLE recordclockontimeevent;
    IDirectSoundBuffer *backgroundsound;
    volatile LONG itemendtick;
    CRITICAL_SECTION responselock;
    responserec *earlyinputs;
    volatile LONG earlyinputcount;

    int clipcursor;
    RECT cliprect;
    int flowflags;
    int instructionflags;
    RECT instructionrect;
    int cursorwidth;

    /* Typed text entry. */
    int proseactive;
    int proseediting;
    int prosemarked;
    BYTE proseutf8;
    BYTE proseutf8bom;

    int firstframetick;
    int msframeduration;
    int msdelay;
    int stereo;
    void *stereohandle;
    BYTE macrowarningoff;
    BYTE multisignal;
    int statfontmultipliers;
    int statbmpmultipliers;
    int statwritingcolor;
    int statbackgroundcolor;
    char tcpipxkey[TCPIPKEYLEN];
    char tcpipykey[TCPIPKEYLEN];
    char tcpipmarkkey[TCPIPKEYLEN];
    const char *expireifkey;    /* button event; responselock */
    counternode *voxlevelcounter;
    counternode *voxsibcounter;
    volatile LONG voxreload;    /* interlocked */
    char *itemrestartpos;       /* itemreadlock */
    int itemrestarted;
    CRITICAL_SECTION itemreadlock;
};

extern jobblock job;
extern int bellpending;             /* outside the record: not cleared */
extern char chainedfile[NAMELEN];   /* item file the job chains to */

/* A run global of the Run dialog: set for a syntax check until the run and
   its chained jobs are over, so no job open may clear it. */
extern int syntaxcheck;

void setjobstatus(LONG state);

#endif
