/*
 * typedtext.h: the text a subject typed with the zillion keys.
 */
#ifndef SHELL_JOB_TYPEDTEXT_H
#define SHELL_JOB_TYPEDTEXT_H

#define TYPEDTEXTLEN 520        /* the buffer; at most 519 characters */

/* The echo text of the zillion responses recorded so far, in buf (at least
   TYPEDTEXTLEN bytes); characters past 519 are not added.  Returns buf. */
char *typedresponsetext(char *buf);

#endif
