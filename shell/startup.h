/*
 * startup.h: the pieces of start-up that WinMain calls in order.
 */
#ifndef SHELL_STARTUP_H
#define SHELL_STARTUP_H

#include <windows.h>

#define RUNNAMELEN 520          /* an item file named on the command line */

/* Results of parsecmdline; each failure has its box in startupfailure. */
enum {
    cl_ok,
    cl_runalloc,        /* "runfileoverride malloc failed" */
    cl_subjidalloc,     /* "subjectidoverride malloc failed" */
    cl_argv,            /* "CommandLineToArgvW failed" */
    cl_toolong          /* the item file name does not fit */
};

/* Sets the option globals from the ANSI line WinMain gets (no program
   name) and the UTF-16 line (with it).  inprogfiles: the program runs from
   under a "Program Files" folder. */
int parsecmdline(const char *ansi, const WCHAR *wide, int inprogfiles);
void startupfailure(int code);
void resetoptions(void);        /* the defaults, freeing owned texts */

/* Direct3D or DirectDraw, from the command line, the Use_D3D setting and
   the Windows version; may ask and store the answer. */
void chooserenderer(const char *ansi, DWORD major, DWORD minor);

void readpriorities(void);
void setprogramfolder(void);
int inprogramfiles(void);

/* Test seam: the priority class call. */
extern BOOL (WINAPI *setpriorityclass)(HANDLE, DWORD);

#endif
