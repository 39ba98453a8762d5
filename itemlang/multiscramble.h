/*
 * multiscramble.h: scrambling of the converted item text, pass by pass.
 */
#ifndef ITEMLANG_MULTISCRAMBLE_H
#define ITEMLANG_MULTISCRAMBLE_H

/* Given the converted item text's name, returns the name of the text to
   run, or null after a diagnostics line. */
const char *multiscramble(const char *path);

#endif
