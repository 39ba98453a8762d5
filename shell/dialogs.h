/*
 * dialogs.h: in-window dialogs, built from dialog resources as child
 * windows of the control window, one at a time.
 */
#ifndef SHELL_DIALOGS_H
#define SHELL_DIALOGS_H

#include <windows.h>
#include <stddef.h>

/* A dialog's callback.  code -1: initialise (return non-zero to keep the
   dialog); 1..10000: a WM_COMMAND from the control with that id, whatever
   its notification; 2 also: close; a timer id: WM_TIMER; DLG_HSCROLL:
   WM_HSCROLL with its wparam and lparam.  The result matters only for -1. */
typedef int (*indlgcallback)(int code, WPARAM wparam, LPARAM lparam);

#define DLG_INIT (-1)
#define DLG_CLOSE 2
#define DLG_HSCROLL (-276)
#define DLG_MAXCONTROLID 10000  /* larger WM_COMMAND ids are menu commands */

/* The control window's flag that a dialog is open (makedlg sets it through
   the address it is given, killdlg clears it), and the callback the control
   window routes messages to, set by the menu command before makedlg. */
extern int dlgactive;
extern indlgcallback dlgcallback;

/* owner: the window whose client area holds the dialog; resource: the
   RT_DIALOG number; flag: set to 1 once the dialog stands, 0 when it goes;
   scale: widen the dialog on a wide client area.  1 when the dialog stands;
   0 when one is already open (no message), when building failed (a
   "Failure" box; whatever was built is taken down again) or when the
   callback refused at -1. */
int makedlg(HWND owner, int resource, indlgcallback callback, int *flag, int scale);

/* The same from a template in memory (size bytes); resource is used in
   messages only.  makedlg loads the resource and calls this. */
int builddlg(HWND owner, int resource, const void *tmpl, size_t size, indlgcallback callback,
             int *flag, int scale);

/* Takes the open dialog down and restores the owner's title; 1 when there
   was one, 0 otherwise. */
int killdlg(void);

/* The open dialog's control with this id, or null. */
HWND dlgitem(int id);

/* Test seam: the module whose dialog resources makedlg loads; null means
   Vorn's own. */
extern HMODULE dlgresourcemodule;

#endif
