/*
 * rundlg.h: the Run dialog's callback (dialog resource 1).
 */
#ifndef SHELL_RUNDLG_H
#define SHELL_RUNDLG_H

#include <windows.h>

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

int runDlg_Proc(int code, WPARAM wparam, LPARAM lparam);

#endif
