/*
 * registry.h: Vorn's own settings and the calibration program's, each a key
 * under HKEY_CURRENT_USER whose default value holds text.
 */
#ifndef SHELL_REGISTRY_H
#define SHELL_REGISTRY_H

#include <windows.h>
#include <stddef.h>

#define REGVALUELEN 260         /* a setting's text, with its terminator */
#define REGPATHLEN 260          /* a key path */

#define VORNKEY "SOFTWARE\\VORN\\5\\"

/* Indexes of the calibration program's keys (ristelkeyname). */
enum {
    rk_modetiming,      /* %s\%dx%d_%dbpp_%dHz_%dfmt */
    rk_videodriver,     /* Video_Driver\%d */
    rk_sounddriver,
    rk_capturedriver,
    rk_onset,           /* %s\Onset */
    rk_monitoraddress,
    rk_pioaddress,
    rk_lastvideomode,   /* Last_Ristel_Videomode\%d */
    rk_priorities,
    rk_cumudiags,
    rk_refreshcycles,
    rk_keithleydll,
    rk_touchscreen,     /* TouchScreen\%s */
    rk_used3d,
    rk_count
};

/* Reads the default value of HKCU\path into buf (REGVALUELEN bytes), always
   terminated.  0 without a word when the key is absent; 0 after a "Failure"
   box when the value is unreadable, too long or not text; else 1. */
int getregstring(HWND owner, const char *path, char *buf);

/* Creates HKCU\path if needed and sets its default value to text; a
   failure gives a "Failure" box and 0. */
int setregstring(HWND owner, const char *path, const char *text);

/* The same without a word: ERROR_SUCCESS, or the failing call's code with
   *opened telling whether the key was created or opened.  For callers
   that report elsewhere (threads that must not show boxes). */
LONG writeregstring(const char *path, const char *text, int *opened);

/* Formats the full path of the calibration program's key `index` into
   dest (size bytes), with the printf arguments its form takes; returns
   dest.  A path that does not fit is reported and replaced by the
   Invalid_Key_Name path, which reads as absent. */
char *ristelkeyname(int index, char *dest, size_t size, ...);

#endif
