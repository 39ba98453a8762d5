/*
 * about.cpp: the About dialog (version and credits, Help, Upgrade) and the
 * hand-over of the update check's message to the Run dialog's list.
 *
 * Main thread only; the message itself is taken from the update check by
 * interlocked exchange (update.cpp).  No state of its own, no locks.
 */
#include "shell/about.h"
#include "shell/update.h"
#include "shell/dialogs.h"
#include "shell/registry.h"
#include "shell/wndproc.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/msgbox.h"

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#define WAITROUNDS 15
#define WAITROUNDMS 100

static const char versiontext[] =
    "VORN version " VORNVERSION "\n"
    "One of the Vorn programs for running experiments in the lab\n"
    "(currently Windows 7, 8, 8.1, 10 and 11) with DirectX 9 (or better).\n"
    "By the Vorn project, December 2026";

static const char creditstext[] =
    "Vorn and its utilities are written by the authors of the Vorn project.\n\n"
    "Their predecessors were written by the same authors.";

static void showoutofdate(char *message)
{
    char url[REGVALUELEN];
    if (!readinstallerurl(url))
        strcpy(url, "(no installer address is set)");
    msgbox(boxowner, "Out of date",
           "%s\n\nIf you wish to update VORN the latest installer is at:\n%s\n\n"
           "Or just click the Upgrade button following this message...",
           message, url);
    free(message);
}

/* Waits a little for a check's answer; shows it when it comes. */
static void awaitupdatecheck(HANDLE thread)
{
    for (int round = 0; round < WAITROUNDS; round++) {
        char *message = takeversionmessage();
        if (message) {
            showoutofdate(message);
            break;
        }
        if (!thread || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)
            break;
        Sleep(WAITROUNDMS);
    }
    if (thread)
        CloseHandle(thread);
}

/* Only web addresses are opened: ShellExecute would run a program path. */
static int webaddress(const char *url)
{
    return _strnicmp(url, "http://", 7) == 0 || _strnicmp(url, "https://", 8) == 0;
}

static void upgrade(void)
{
    char url[REGVALUELEN];
    if (!readinstallerurl(url)) {
        msgbox(boxowner, "Download",
               "No installer address is set (the InstallerURL setting), so there is nothing "
               "to download.");
        return;
    }
    if (!webaddress(url)) {
        msgbox(boxowner, "Download", "The installer address is not a web address: %s", url);
        return;
    }
    msgbox(boxowner, "Download",
           "After this dialog is dismissed Windows will download a new copy of VORN.  You "
           "will want to close VORN before installing the new version.");
    ShellExecuteA(controlwnd, "open", url, NULL, NULL, SW_SHOWNORMAL);
}

int aboutDlg_Proc(int code, WPARAM wparam, LPARAM lparam)
{
    switch (code) {
    case DLG_INIT:
        SetWindowTextA(dlgitem(101), versiontext);
        SetWindowTextA(dlgitem(102), creditstext);
        awaitupdatecheck(startupdatecheck());
        return 1;
    case IDOK:
    case DLG_CLOSE:
        killdlg();
        break;
    case 9:
        openhelp(L"/html/vornhvorn.htm", controlwnd, 1);
        break;
    case 1004:
        upgrade();
        break;
    }
    return 1;
}

void showversionmessage(void)
{
    if (!diaglistbox)
        return;
    char *message = takeversionmessage();
    if (!message)
        return;
    diaglog("%s", message);
    diaglog("See Help / About for more information.");
    free(message);
}
