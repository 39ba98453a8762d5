/*
 * params.h: the parameter line of an item file: the job's option bits and
 * the job defaults it sets.
 *
 * methodofdisplay and methodofinput live in the job block; the option bit
 * values below are fixed (item files and result readers depend on them).
 * Main thread only: the parameter line is read while the job opens.
 */
#ifndef ITEMLANG_PARAMS_H
#define ITEMLANG_PARAMS_H

struct tblnode;

/* Bits of methodofdisplay. */
enum {
    md_nofeedback = 0x1,
    md_correctfeedbackonly = 0x2,
    md_wrongfeedbackonly = 0x4,
    md_continuousrun = 0x8,
    md_responsecontingent = 0x10,   /* RC */
    md_acousticcontrol = 0x20,      /* AC */
    md_requestscheduled = 0x40,
    md_nofeedbacktime = 0x80,
    md_doubletapepulse = 0x100,
    md_notimelimit = 0x200,
    md_namingtasknegation = 0x400,
    md_zillionenterkey = 0x800,     /* ZEK */
    md_zilliononeresponse = 0x1000, /* ZOR */
    md_rtfcoloroverride = 0x2000,
    md_proofqualityfonts = 0x4000,
    md_nontnprompt = 0x8000,
    md_fbonlyclearbehind = 0x10000,
    md_recordclockontime = 0x20000, /* RCOT */
    md_branchdiagnostics = 0x40000,
    md_minimumsleep = 0x80000,
    md_merrow = 0x100000,
    md_bb2mr = 0x200000,
    md_suppressaudiocapture = 0x400000,
    md_abortdqpurge = 0x800000,
    md_framebyframe = 0x1000000
};

/* LOOKINGTIME entries of the parameter line; freed by releasejob. */
extern tblnode *lookingtimelist;

/* Applies the job defaults and the parameter line of the mapped item text;
   the read position then points past the line.  1, or 0 after a reported
   failure (the job is then released). */
int parseparameters(void);

#endif
