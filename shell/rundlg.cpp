/*
 * rundlg.cpp: the Run dialog, where every run starts.
 *
 * For now it holds the diagnostics list, closes and exits, and takes a run
 * named on the command line as far as opening the file (a wrong name is
 * reported) before Vorn exits as after every command-line run.  The
 * history, the check boxes, Browse, Copy, Help, Syntax Check, the
 * Introduction and the run proper wait for the job engine and the item
 * language.
 *
 * Main thread only: called by the control window's procedure through the
 * dialog mechanism.  No locks.
 */
#include "shell/rundlg.h"
#include "shell/dialogs.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/utf8file.h"

static int runDlg_init(void)
{
    diaglistbox = dlgitem(rd_diaglist);
    if (rendererwarning)
        diaglog("%s", rendererwarning);
    return 1;
}

/* The file named on the command line is only opened yet: the conversion,
   scrambling and the job itself wait for the item language and the job
   engine. */
static void runnamedfile(void)
{
    HANDLE file = createfileutf8(runfileoverride, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        diaglog("Cannot open file <%s>", runfileoverride);
    else
        CloseHandle(file);
}

static void run(void)
{
    if (!runfileoverride)
        return;                 /* runs chosen in the dialog wait for the job engine */
    runnamedfile();
    /* A run named on the command line ends Vorn. */
    killdlg();
    PostMessageW(controlwnd, WM_COMMAND, cmd_exit, 0);
}

int runDlg_Proc(int code, WPARAM wparam, LPARAM lparam)
{
    switch (code) {
    case DLG_INIT:
        return runDlg_init();
    case rd_run:
        run();
        break;
    case rd_exit:
        killdlg();
        PostMessageW(controlwnd, WM_CLOSE, 0, 0);
        break;
    case rd_close:
        killdlg();
        break;
    }
    return 1;
}
