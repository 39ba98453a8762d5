/*
 * rtfconvert.h: the conversion of an item file into plain item text
 * ("rtfparsed.itm"), and what the converter tells the job about it: the
 * RTF font and colour tables and the document defaults.
 *
 * Main thread only (the Run dialog converts; rendering and the keyword
 * handlers read the tables on the main thread); no locks.
 */
#ifndef ITEMLANG_RTFCONVERT_H
#define ITEMLANG_RTFCONVERT_H

#include <stddef.h>

#define RTFPARSEDNAME "rtfparsed.itm"
#define RTFFACELEN 64           /* characters of a font's face name */

/* RTF groups open at once, the outermost included: deeper nesting in an
   item file or a frame's text fails with "RTF groups nested deeper than
   %d levels" instead of exhausting the stack. */
#define RTFGROUPDEPTH 1000

/* One entry of the RTF font table (a buildtbl table headed by
   fonttable), as \fonttbl declares it. */
struct fontnode {
    fontnode *next;
    int number;                 /* \fN */
    char face[RTFFACELEN + 1];  /* at most 64 characters */
    int family;                 /* 0 \fnil, 16 \froman ... 112 \fbidi */
    int charset;                /* \fcharsetN */
    int pitch;                  /* \fprqN */
    int facelength;             /* 0 until the frame drawing counts it */
};

/* One entry of the RTF colour table; the first is the automatic colour
   that \colortbl itself makes (index 0). */
struct colornode {
    colornode *next;
    int red, green, blue;
};

/* The item file's tables and document defaults: rebuilt by each
   conversion, read by rendering and the keyword handlers (main thread).
   After a conversion the defaults are never unset: a document without
   \deff has font 0, without \fs size 20 (half-points). */
extern fontnode *fonttable;
extern colornode *colortable;
extern int defaultfont, feedbackfont, defaultfontsize;

/* Set by the converter when the RTF held Unicode text; a syntax check
   reports it once and clears it. */
extern int rtfhasunicode;

/* The Run dialog's Ignore-unknown-RTF setting: unknown control words in
   quoted text are dropped instead of failing the conversion. */
extern int ignorertf;

/* Converts the item file name (UTF-8).  A file that does not begin with
   "{\rtf" is plain item text: after a diagnostics line its own name comes
   back (and the tables keep what the last conversion built).  Null after a
   diagnostics line when it cannot be read or converted. */
const char *rtfparsefile(const char *name);

/* Converts the program's RCDATA resource number (the built-in
   introduction); as rtfparse, or null (a missing resource without a
   word). */
const char *rtfparseresource(int number);

/* Converts length bytes of RTF text (which begins with its opening brace)
   into "rtfparsed.itm" in the current folder, else under that name in the
   temp folder.  Returns the path written ("rtfparsed.itm", or its full
   path in the temp folder; a static buffer), or null after a diagnostics
   line; a failed conversion leaves a partial file. */
const char *rtfparse(const char *text, size_t length);

#endif
