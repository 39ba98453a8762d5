/*
 * vorn.h: the program record, everything that lives as long as Vorn runs.
 *
 * Set by WinMain during start-up on the main thread (command line, renderer
 * choice, Priorities) and only read afterwards, by every thread; the Run
 * dialog alone changes unicodemode between runs, and the two display flags
 * change on the main thread between runs (see below).  The root objects and
 * windows are created and released by WinMain.  No locks: nothing here is
 * written while a job's threads run.
 */
#ifndef SHELL_VORN_H
#define SHELL_VORN_H

#include <windows.h>

#define VORNVERSION "6.3.5.1"
#define VORNTITLE "VORN Vers. " VORNVERSION
#define SHAREDMUTEX "RistelorVORN"      /* also the display window's class */
#define CONTROLCLASS "VORN_Menu"        /* class and menu resource name */
#define TITLELEN 520

/* Menu commands that start-up posts to the control window. */
enum {
    cmd_run = 1,            /* the Run dialog's Run button */
    cmd_rundialog = 11842,  /* open the Run dialog */
    cmd_exit = 11846        /* leave Vorn after a command-line run */
};

/* Options from the command line and the renderer choice. */
extern int used3d, unicodemode, unicodeoption, nosmartquotes, ignoreunknownrtf;
extern int ezmode, automode, soldieron, requestedbackbuffers, displayindex;
extern char *subjectidoverride;         /* UTF-8, owned, or null */
extern char *runfileoverride;           /* UTF-8, owned, or null */
extern const char *rendererwarning;

/* The display: secondarydisplay is set by the video driver choice (the
   display is a secondary monitor); preservevm by a chained job's
   PRESERVEVM (the next job keeps the video mode), cleared when the run or
   the display that kept it ends. */
extern int preservevm, secondarydisplay;

/* From Ristel's Priorities setting. */
extern int flushflag, timecriticalretrace, soundpriorityindex;

/* Windows: the display window owns boxes until the control window exists. */
extern HINSTANCE vorninstance;
extern HWND displaywnd, controlwnd, boxowner, frontwindow;
extern char windowtitle[TITLELEN];
extern int cursorcount;         /* Vorn's own balance of ShowCursor calls */

/* DirectX root objects, created once and reused by every run. */
struct IDirect3D9;
struct IDirectDraw;
struct IDirectDraw2;
struct IDirectSound;
struct IDirectInput8W;
extern IDirect3D9 *d3d;
extern IDirectDraw *directdraw;
extern IDirectDraw2 *directdraw2;
extern IDirectSound *directsound;
extern IDirectInput8W *directinput;

#endif
