/*
 * paramline.h: the parameter line of an item file: the job defaults, the
 * option word methodofdisplay and the signal set methodofinput with their
 * setters, the requested video mode, the multiple-mapping check of signal
 * buttons and the LOOKINGTIME entries.
 *
 * Main thread only: the parameter line is applied while the job opens.
 * The bit values are fixed: item files and result readers depend on them.
 */
#ifndef ITEMLANG_PARAMLINE_H
#define ITEMLANG_PARAMLINE_H

struct tblnode;
struct signalnode;
struct counternode;
struct buttonrec;

/* Bits of methodofdisplay. */
enum {
    md_nofeedback = 0x1,
    md_correctfeedbackonly = 0x2,
    md_wrongfeedbackonly = 0x4,
    md_continuousrun = 0x8,
    md_responsecontingent = 0x10,
    md_acousticcontrol = 0x20,
    md_requestscheduled = 0x40,
    md_nofeedbacktime = 0x80,
    md_doubletapepulse = 0x100,
    md_notimelimit = 0x200,
    md_namingtasknegation = 0x400,
    md_zillionenterkey = 0x800,
    md_zilliononeresponse = 0x1000,
    md_rtfcoloroverride = 0x2000,
    md_proofqualityfonts = 0x4000,
    md_nontnprompt = 0x8000,
    md_fbonlyclearbehind = 0x10000,
    md_recordclockontime = 0x20000,
    md_branchdiagnostics = 0x40000,
    md_minimumsleep = 0x80000,
    md_merrow = 0x100000,
    md_bb2mr = 0x200000,
    md_suppressaudiocapture = 0x400000,
    md_abortdqpurge = 0x800000,
    md_framebyframe = 0x1000000
};

/* Bits of methodofinput (the signals a button carries). */
enum {
    mi_request = 0x1,
    mi_negative = 0x2,
    mi_positive = 0x4,
    mi_tapepulse = 0x8,
    mi_voicekey = 0x10
};

#define DEFAULTRESPONSECAPACITY 100

/* One LOOKINGTIME entry; the list is freed by releasejob. */
struct lookingtimenode {
    lookingtimenode *next;
    buttonrec *button;
    int *countervalue;      /* null: the time becomes the RT */
    int minus;              /* named by its release name */
    int longest;            /* LONGESTLOOKINGTIME */
};
extern tblnode *lookingtimelist;

/* Applies the job defaults and the parameter line of the mapped item text;
   the read position then points past the line.  1, or 0 after a reported
   failure (the job is then released). */
int parseparameters(void);


/* An empty argument or a non-zero leading number sets the bit of
   methodofdisplay (returns 1); anything else clears it (returns 0). */
int setoptionbit(const char *argument, int bit);
/* The same rule on methodofinput. */
void setinputbit(const char *argument, int bit);

/* After button was mapped into list: 0 when the mapping may stand,
   non-zero when the job is to stop. */
int checkmultimapped(signalnode **list, const char *button, signalnode **other1,
                     signalnode **other2);

/* Maps a button into zillionenterkeys; 1, or 0 when it is unknown. */
int mapzillionenterkey(char *name);

/* Adds one LOOKINGTIME entry; 1, or 0 after a report. */
int parselookingtime(int number, int numbervalid, char *argument);

#endif
