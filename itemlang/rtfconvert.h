/*
 * rtfconvert.h: what the RTF converter tells the job about the item file.
 */
#ifndef ITEMLANG_RTFCONVERT_H
#define ITEMLANG_RTFCONVERT_H

/* Set by the converter when the RTF held Unicode text; a syntax check
   reports it once and clears it. */
extern int rtfhasunicode;

#endif
