/*
 * copylb.h: the diagnostics list onto the clipboard.
 */
#ifndef SHELL_COPYLB_H
#define SHELL_COPYLB_H

/* Puts every line of the Run dialog's list (diaglistbox) on the clipboard
   as Unicode text, each line without a leading U+FEFF and ended by CR LF.
   1 when it is there; 0 when the list cannot be read, after an "Error" box
   when memory or the clipboard failed. */
int copylb(void);

#endif
