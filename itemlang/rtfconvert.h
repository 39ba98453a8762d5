/*
 * rtfconvert.h: the conversion of an item file into plain item text
 * ("rtfparsed.itm"), and what the converter tells the job about it.
 */
#ifndef ITEMLANG_RTFCONVERT_H
#define ITEMLANG_RTFCONVERT_H

/* Set by the converter when the RTF held Unicode text; a syntax check
   reports it once and clears it. */
extern int rtfhasunicode;

/* The Run dialog's Ignore-unknown-RTF setting: unknown control words in
   quoted text are dropped instead of failing the conversion. */
extern int ignorertf;

/* Converts the item file name (UTF-8).  A file that does not begin with
   "{\rtf" is plain item text: after a diagnostics line its own name comes
   back.  Null after a diagnostics line when it cannot be read or
   converted. */
const char *rtfparsefile(const char *name);

/* Converts the program's RCDATA resource number (the built-in
   introduction); "rtfparsed.itm", or null (a missing resource without a
   word). */
const char *rtfparseresource(int number);

#endif
