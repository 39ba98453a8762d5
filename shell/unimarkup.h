/*
 * unimarkup.h: Unicode-mode clean-up of the quoted segments of a line.
 */
#ifndef SHELL_UNIMARKUP_H
#define SHELL_UNIMARKUP_H

/* In Unicode mode replaces each quoted segment of text by its plain UTF-8
   characters, in place; text outside quotes is untouched.  A null text
   frees the work buffer.  Main thread only. */
void stripunicodemarkup(char *text);

#endif
