/*
 * rundlg.h: the Run dialog (dialog resource 1), where every run starts:
 * its callback, the item-file history and the decisions the dialog makes
 * on names.
 */
#ifndef SHELL_RUNDLG_H
#define SHELL_RUNDLG_H

#include <windows.h>
#include <commdlg.h>
#include <cderr.h>
#include <stddef.h>

#include "common/history.h"

/* Control ids of the Run dialog. */
enum {
    rd_run = 1,
    rd_close = 2,
    rd_help = 9,
    rd_introduction = 10,
    rd_exit = 22,
    rd_history = 101,
    rd_browse = 102,
    rd_diaglist = 103,
    rd_diagnostic = 104,
    rd_subjectid = 105,
    rd_syntaxcheck = 106,
    rd_ignorertf = 107,
    rd_diagbranching = 108,
    rd_unicode = 1003,
    rd_copy = 1004
};

#define HISTORYKEY "SOFTWARE\\VORN\\5\\LastUsedItemFile"
#define ITEMNAMELEN 260         /* item name and subject ID: 259 UTF-8 bytes */
#define NOITEMFILE "<No Item File Selected>"
#define IGNORERTFKEY "SOFTWARE\\VORN\\5\\IgnoreRTFcheckbox"
#define UNICODEBOXKEY "SOFTWARE\\VORN\\5\\Unicodecheckbox"
#define UNICODEPROMPTKEY "SOFTWARE\\VORN\\5\\Unicodeprompt"

/* The dialog's callback; always 1 (the init's answer for -1). */
int runDlg_Proc(int code, WPARAM wparam, LPARAM lparam);
int runDlg_init(void);

/* Refills the history combo box from the registry and selects the newest
   name; "<No Item File Selected>" when the key cannot be opened. */
void loadhistory(void);


/* Puts the UTF-8 name at the top of the history (moving it up when it is
   there, pushing the oldest out when 16 are) and reloads the combo box.
   Failures are boxes; the history is then left as it stands. */
void addtohistory(const char *name);


/* The name the job chained to, as it is run: for the introduction the
   chained name itself; else the folder of current's full path followed by
   chained, with ".rtf" added when the file-name part has no dot.  UTF-8;
   0 after a diagnostics line when it does not fit len bytes. */
int chainedname(int introduction, const char *current, const char *chained, char *out,
                size_t len);

/* The resource that holds the introduction's item file of this name:
   "introduction" is 112, "introductionN" 112 + N - 1. */
int introresource(const char *name);

/* What Browse does about the Unicode option after a non-ASCII path. */
enum { up_nothing, up_note, up_ask };
int unicodepromptdecision(int unicodeon, int keypresent, const char *keyvalue);

/* Test seams: the run of a syntax check (runjob), of a run on the display
   (setupdisplay), and the open-file box. */
extern void (*syntaxcheckrunner)(void);
extern void (*displayrunner)(void);
extern BOOL(WINAPI *openfilebox)(LPOPENFILENAMEW ofn);

#endif
