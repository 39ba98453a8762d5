/*
 * about.h: the About dialog and the update check's message on the Run
 * dialog.  Main thread only.
 */
#ifndef SHELL_ABOUT_H
#define SHELL_ABOUT_H

#include <windows.h>

/* The About dialog's callback (an indlgcallback). */
int aboutDlg_Proc(int code, WPARAM wparam, LPARAM lparam);

/* Puts a waiting out-of-date message in the diagnostics list, once. */
void showversionmessage(void);

#endif
