/*
 * wndproc.h: the display and control windows' procedures, the
 * experimenter signal of the waiting state, and Help.
 */
#ifndef SHELL_WNDPROC_H
#define SHELL_WNDPROC_H

#include <windows.h>

LRESULT CALLBACK displaywnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK controlwnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);

/* The display window is the active window while a run shows on it. */
extern int displayactive;
/* Experimenter signal while the subject is awaited (the job's
   signalexperimenter bits; its period 0 means 2500 ms). */
enum { signal_acoustic = 1, signal_visual = 2 };

void flash(void);               /* every pass while the request is awaited */
void endflash(void);

/* The control window goes to the front and takes the focus and the boxes
   (after a run). */
void focuscontrolwnd(void);

/* Opens topic of the help file in Vorn's own folder ("vornh.chm" with HTML
   Help, else "vornh.hlp" at context with WinHelp); "Help Broke, Sorry" on
   owner when neither opens.  topic is the part after "::", as
   "/html/vornhvorn.htm". */
void openhelp(const WCHAR *topic, HWND owner, DWORD context);

/* Test seam: flash's clock in whole milliseconds. */
extern DWORD (*flashclock)(void);

#endif
