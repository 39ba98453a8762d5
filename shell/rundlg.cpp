/*
 * rundlg.cpp: the Run dialog, where every run starts.
 *
 * The callback takes the item file from the history combo box, the command
 * line or the built-in introduction, has it converted and scrambled, opens
 * the job and runs it (a syntax check without a display), then runs every
 * item file the job chained to, all inside one button press.  It also keeps
 * the 16-name history under LastUsedItemFile, the Unicode and
 * Ignore-unknown-RTF boxes with their keys, Browse, Copy, Help and Exit.
 *
 * Texts in the combo box begin with U+FEFF when their first character is
 * ASCII, so that the box keeps them as Unicode; every read drops it again.
 * Names are UTF-8 inside Vorn and converted with the wide-character calls,
 * so paths outside the ANSI code page survive.  A name that does not fit
 * its buffer is refused with a message, never cut.
 *
 * Main thread only, called through the dialog mechanism.  A run pumps
 * messages, so this callback is entered again while it runs: runinprogress
 * turns away everything that would start, browse or close meanwhile, which
 * also keeps a second job open from clearing the live one.  No locks.
 */
#include "shell/rundlg.h"
#include "shell/copylb.h"
#include "shell/dialogs.h"
#include "shell/diag.h"
#include "shell/monitor.h"
#include "shell/registry.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/job/runjob.h"
#include "common/history.h"
#include "common/msgbox.h"
#include "common/strutil.h"
#include "common/utf8file.h"
#include "itemlang/multiscramble.h"
#include "itemlang/nextitem.h"
#include "itemlang/rtfconvert.h"
#include "input/devsetup.h"
#include "present/display.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define BOM HISTORYMARK
#define WIDELEN NAMEWIDELEN             /* paths in UTF-16 units, with the terminator */
#define UTF8WIDE (NAMEWIDELEN * 3)      /* any WIDELEN path in UTF-8 */
#define INTRODUCTION "introduction"
#define INTRORESOURCE 112

void (*syntaxcheckrunner)(void) = runjob;
void (*displayrunner)(void) = setupdisplay;
BOOL(WINAPI *openfilebox)(LPOPENFILENAMEW ofn) = GetOpenFileNameW;

static int runinprogress;       /* a run and its chained files are under way */

static const char unicodequestion[] =
    "It appears that you have selected an item file name with non-ASCII characters in it "
    "however the Unicode option is not in effect.  Without it VORN's diagnostics display and "
    "data file may contain mojibake -- additionally if you use non-ASCII characters in graphic "
    "or sound resource file names they probably won't be recognized.\n\n"
    "Would you like to turn the Unicode option on?";

/* ---- conversions and controls ---- */

/* 0 when the text does not fit: the caller reports it. */
static int widetoutf8(const WCHAR *text, char *out, int len)
{
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, len, NULL, NULL) != 0;
}

static int utf8towidebuf(const char *text, WCHAR *out, int len)
{
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, len) != 0;
}

static int ischecked(int id)
{
    return SendMessageW(dlgitem(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

static void setcheck(int id, int on)
{
    SendMessageW(dlgitem(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

/* The combo box's edit text without its U+FEFF; 0 when it is longer than
   len - 1 units. */
static int readcombo(WCHAR *out, int len)
{
    HWND combo = dlgitem(rd_history);
    out[0] = 0;
    if (!combo)
        return 1;
    if (GetWindowTextLengthW(combo) >= len)
        return 0;
    GetWindowTextW(combo, out, len);
    if (out[0] == BOM)
        memmove(out, out + 1, wcslen(out) * sizeof(WCHAR));
    return 1;
}

static void settitle(const char *text)
{
    WCHAR wide[WIDELEN];
    if (utf8towidebuf(text, wide, WIDELEN))
        SetWindowTextW(controlwnd, wide);
}

/* ---- the history ---- */

static void addcombo(HWND combo, const WCHAR *text)
{
    WCHAR marked[HISTORYVALUELEN + 2];
    markascii(text, marked, sizeof marked / sizeof marked[0]);
    LRESULT rc = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)marked);
    if (rc == CB_ERR || rc == CB_ERRSPACE)
        msgbox(boxowner, failurecaption, "Combo Box add error");
}

void loadhistory(void)
{
    HWND combo = dlgitem(rd_history);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, HISTORYKEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        addcombo(combo, L"" NOITEMFILE);
    } else {
        for (int slot = 0; slot < HISTORYSLOTS; slot++) {
            char value[HISTORYVALUELEN + 1];
            WCHAR wide[HISTORYVALUELEN + 1];
            if (readhistoryslot(key, slot, value) &&
                decodehistoryvalue(value, wide, HISTORYVALUELEN + 1))
                addcombo(combo, wide);
        }
        RegCloseKey(key);
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

static void historyshiftfailed(const char *valuename, long rc)
{
    msgbox(boxowner, failurecaption, "Could not set Registry Key <%s><%s> Error Code %d",
           HISTORYKEY, valuename, (int)rc);
}

void addtohistory(const char *name)
{
    HKEY key;
    DWORD disposition;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, HISTORYKEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &key, &disposition);
    if (rc != ERROR_SUCCESS) {
        msgbox(boxowner, failurecaption, "Could not Create/Open Registry Key <%s> Error Code %d",
               HISTORYKEY, (int)rc);
        return;
    }
    shifthistory(key, historyslot(key, name), 1, historyshiftfailed);
    rc = RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)name, (DWORD)strlen(name) + 1);
    if (rc != ERROR_SUCCESS)
        msgbox(boxowner, failurecaption, "Could not set Registry Key <%s> Error Code %d",
               HISTORYKEY, (int)rc);
    RegCloseKey(key);
    loadhistory();
}

/* ---- names ---- */

/* The full path of a UTF-8 name, with the start of its file part; 0 when
   it cannot be formed or does not fit. */
static int fullpath(const char *name, WCHAR *full, DWORD len, WCHAR **filepart)
{
    WCHAR wide[WIDELEN];
    if (!utf8towidebuf(name, wide, WIDELEN))
        return 0;
    *filepart = NULL;
    DWORD n = GetFullPathNameW(wide, len, full, filepart);
    if (n == 0 || n >= len)
        return 0;
    if (!*filepart)
        *filepart = full + n;   /* a name ending in a separator has no file part */
    return 1;
}

static int hasdot(const char *filepart)
{
    return strchr(filepart, '.') != NULL;
}

int chainedname(int introduction, const char *current, const char *chained, char *out,
                size_t len)
{
    if (introduction) {
        if (strlen(chained) >= len) {
            diaglog("Chained item file name <%s> longer than %d bytes", chained, (int)len - 1);
            return 0;
        }
        strcpy(out, chained);
        return 1;
    }
    WCHAR full[WIDELEN], *filepart;
    char folder[UTF8WIDE];
    if (!fullpath(current, full, WIDELEN, &filepart)) {
        diaglog("Cannot form the full path of <%s> for the chained item file <%s>", current,
                chained);
        return 0;
    }
    *filepart = 0;
    if (!widetoutf8(full, folder, sizeof folder)) {
        diaglog("Cannot convert the folder of <%s> to UTF-8", current);
        return 0;
    }
    int n = snprintf(out, len, "%s%s", folder, chained);
    /* Only the file name decides whether ".rtf" goes on: a dot in a folder
       name is no extension. */
    if (n >= 0 && (size_t)n < len && !hasdot(filenamepart(out)))
        n = snprintf(out, len, "%s%s.rtf", folder, chained);
    if (n < 0 || (size_t)n >= len) {
        out[0] = 0;
        diaglog("Chained item file name <%s%s> longer than %d bytes", folder, chained,
                (int)len - 1);
        return 0;
    }
    return 1;
}

/* itemfolder := the folder of the name's full path, which becomes the
   current folder; 0 after a diagnostics line. */
static int enteritemfolder(const char *name)
{
    WCHAR full[WIDELEN], *filepart;
    if (!fullpath(name, full, WIDELEN, &filepart)) {
        diaglog("Cannot form the full path of <%s>", name);
        return 0;
    }
    *filepart = 0;
    if (!widetoutf8(full, job.itemfolder, sizeof job.itemfolder)) {
        diaglog("The folder of <%s> is longer than %d bytes", name,
                (int)sizeof job.itemfolder - 1);
        return 0;
    }
    SetCurrentDirectoryW(full);
    return 1;
}

/* The item name of a Run or Syntax Check in UTF-8; 0 after a box. */
static int chosenname(char *name)
{
    static char longname[UTF8WIDE];
    if (runfileoverride) {
        if (strlen(runfileoverride) >= ITEMNAMELEN) {
            msgbox(boxowner, failurecaption, "Item file name longer than %d bytes <%s>",
                   ITEMNAMELEN - 1, runfileoverride);
            return 0;
        }
        strcpy(name, runfileoverride);
        return 1;
    }
    WCHAR text[WIDELEN];
    if (!readcombo(text, WIDELEN)) {
        msgbox(boxowner, failurecaption, "Item file name longer than %d characters", WIDELEN - 1);
        return 0;
    }
    if (wcscmp(text, L"" NOITEMFILE) == 0) {
        msgbox(boxowner, failurecaption, "You must select an item file first");
        return 0;
    }
    if (!widetoutf8(text, name, ITEMNAMELEN)) {
        if (!widetoutf8(text, longname, sizeof longname))
            longname[0] = 0;
        msgbox(boxowner, failurecaption, "Item file name longer than %d bytes <%s>",
               ITEMNAMELEN - 1, longname);
        return 0;
    }
    return 1;
}

/* The subject ID of the job in UTF-8; 0 after a box. */
static int subjectid(char *out)
{
    if (subjectidoverride) {
        size_t n = strcspn(subjectidoverride, " ");
        if (n >= ITEMNAMELEN) {
            msgbox(boxowner, failurecaption, "Subject ID longer than %d bytes", ITEMNAMELEN - 1);
            return 0;
        }
        memcpy(out, subjectidoverride, n);
        out[n] = 0;
        return 1;
    }
    WCHAR text[WIDELEN];
    HWND edit = dlgitem(rd_subjectid);
    text[0] = 0;
    if (edit) {
        if (GetWindowTextLengthW(edit) >= WIDELEN) {
            msgbox(boxowner, failurecaption, "Subject ID longer than %d characters", WIDELEN - 1);
            return 0;
        }
        GetWindowTextW(edit, text, WIDELEN);
    }
    if (!widetoutf8(text, out, ITEMNAMELEN)) {
        msgbox(boxowner, failurecaption, "Subject ID longer than %d bytes", ITEMNAMELEN - 1);
        return 0;
    }
    return 1;
}

/* ---- a run ---- */

/* After a syntax check: the first branch destination that is no item. */
static void checkbranchdestinations(void)
{
    for (itemnumbernode *d = branchdestinations; d; d = d->next) {
        itemnumbernode *i = defineditems;
        while (i && i->number != d->number)
            i = i->next;
        if (!i) {
            diaglog("Branch destination item number %d not found in itemfile", d->number);
            break;
        }
    }
    freeitemnumbers();
}

typedef BOOL(WINAPI *lockforegroundfn)(UINT);

/* The display takes the foreground for the run and keeps it. */
static void runondisplay(void)
{
    boxowner = secondarydisplay ? controlwnd : displaywnd;
    frontwindow = displaywnd;
    SetFocus(displaywnd);
    SetForegroundWindow(displaywnd);
    /* Looked up now: older systems lack it. */
    HMODULE user32 = LoadLibraryW(L"User32.DLL");
    lockforegroundfn lock =
        user32 ? (lockforegroundfn)(void *)GetProcAddress(user32, "LockSetForegroundWindow") : NULL;
    if (lock)
        lock(LSFW_LOCK);
    displayrunner();
    if (lock)
        lock(LSFW_UNLOCK);
    if (user32)
        FreeLibrary(user32);
    focuscontrolwnd();
}

static void runjobof(const char *scrambled, const char *name)
{
    char subject[ITEMNAMELEN];
    if (!subjectid(subject)) {
        chainedfile[0] = 0;
        enddisplay();
        return;
    }
    int mode = 0;
    if (syntaxcheck)
        mode = 1;
    else if (ischecked(rd_diagnostic))
        mode = ischecked(rd_diagbranching) ? 2 : 1;
    if (!openjob(scrambled, mode, subject, name)) {
        chainedfile[0] = 0;     /* a job that failed chains to nothing */
        enddisplay();
        closeinputdevices();
        return;
    }
    if (rendererwarning)
        diagprintf("%s", rendererwarning);
    if (syntaxcheck) {
        displaymode = job.requestedmode;
        syntaxcheckrunner();
        checkbranchdestinations();
    } else {
        runondisplay();
    }
    closeinputdevices();
    /* The subject ID stays for the file the job chained to. */
    if (!chainedfile[0])
        SetWindowTextW(dlgitem(rd_subjectid), L"");
    if (!preservevm) {
        InvalidateRect(controlwnd, NULL, TRUE);
        UpdateWindow(controlwnd);
    }
}

/* The resource of "introduction", "introduction2", ...: 112 onwards. */
int introresource(const char *name)
{
    const char *digits = name + strlen(INTRODUCTION);
    if (strncmp(name, INTRODUCTION, strlen(INTRODUCTION)) != 0 || *digits < '0' || *digits > '9')
        return INTRORESOURCE;
    return INTRORESOURCE + atoi(digits) - 1;
}

/* Converts and scrambles one item file and runs it; a failure leaves no
   chained file behind. */
static void runfile(int introduction, const char *name)
{
    if (!enteritemfolder(name)) {
        chainedfile[0] = 0;
        return;
    }
    diaglog("%s%s", unicodemode ? "\xE0\xA5\x90 Unicode " : "", windowtitle);
    diaglog("Item File <%s> %s", name, syntaxcheck ? "Syntax Check" : "");
    settitle(name);
    UpdateWindow(controlwnd);

    int wait = !preservevm;
    HCURSOR previous = wait ? SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_WAIT)) : NULL;
    const char *parsed = introduction ? rtfparseresource(introresource(name)) : rtfparsefile(name);
    if (wait)
        SetCursor(previous);
    if (!parsed) {
        enddisplay();
        return;
    }
    diaglog("Parsed file is <%s>", parsed);

    previous = wait ? SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_WAIT)) : NULL;
    const char *scrambled = multiscramble(parsed);
    if (wait)
        SetCursor(previous);
    if (!scrambled) {
        enddisplay();
        return;
    }
    diaglog("Scrambled file is <%s>", scrambled);
    runjobof(scrambled, name);
}

static void runchain(int introduction, char *name)
{
    for (;;) {
        if (chainedfile[0]) {
            char next[NAMELEN];
            int ok = chainedname(introduction, name, chainedfile, next, sizeof next);
            chainedfile[0] = 0;
            if (!ok)
                return;
            strcpy(name, next);
        }
        runfile(introduction, name);
        if (!chainedfile[0])
            return;
    }
}

static void run(int code)
{
    if (runinprogress)
        return;                 /* a press while the run pumps messages */
    runinprogress = 1;
    int introduction = code == rd_introduction;
    syntaxcheck = code == rd_syntaxcheck;
    int forcedunicode = 0;
    if (introduction && !ischecked(rd_unicode)) {
        unicodemode = 1;
        setcheck(rd_unicode, 1);
        forcedunicode = 1;
    }
    preservevm = 0;
    SendMessageW(dlgitem(rd_diaglist), LB_RESETCONTENT, 0, 0);
    sendmonitor("\33<clear>");
    /* A chain that an earlier run left behind is no part of this one. */
    chainedfile[0] = 0;

    char name[NAMELEN];
    int named = 1;
    if (introduction) {
        strcpy(name, INTRODUCTION);
    } else {
        named = chosenname(name);
        if (named)
            addtohistory(name);
    }
    if (named)
        runchain(introduction, name);
    flushmonitorlosses();

    settitle(windowtitle);
    if (forcedunicode) {
        unicodemode = 0;
        setcheck(rd_unicode, 0);
    }
    syntaxcheck = 0;
    runinprogress = 0;
    if (runfileoverride) {
        /* A run named on the command line ends Vorn. */
        killdlg();
        PostMessageW(controlwnd, WM_COMMAND, cmd_exit, 0);
    }
}

/* ---- Browse ---- */

int unicodepromptdecision(int unicodeon, int keypresent, const char *keyvalue)
{
    if (unicodeon)
        return keypresent ? up_nothing : up_note;
    if (!keypresent || atoi(keyvalue) != 0)
        return up_ask;
    return up_nothing;
}

static void unicodeprompt(void)
{
    char value[REGVALUELEN];
    int present = getregstring(boxowner, UNICODEPROMPTKEY, value);
    switch (unicodepromptdecision(unicodemode, present, value)) {
    case up_note:
        setregstring(boxowner, UNICODEPROMPTKEY, "2");
        break;
    case up_ask:
        if (msgboxyesno("Use Unicode?", "%s", unicodequestion)) {
            unicodemode = 1;
            setcheck(rd_unicode, 1);
            setregstring(boxowner, UNICODEBOXKEY, "1");
            setregstring(boxowner, UNICODEPROMPTKEY, "1");
        } else {
            setregstring(boxowner, UNICODEPROMPTKEY, "0");
        }
        break;
    }
}

static int nonascii(const WCHAR *text)
{
    for (; *text; text++)
        if ((unsigned)*text >= 128)
            return 1;
    return 0;
}

/* The box starts at the combo's file, in its folder; at "C:\" without one. */
static void browsestart(WCHAR *file, WCHAR *folder)
{
    WCHAR text[WIDELEN];
    file[0] = folder[0] = 0;
    if (!readcombo(text, WIDELEN) || wcscmp(text, L"" NOITEMFILE) == 0) {
        wcscpy(folder, L"C:\\");
        return;
    }
    WCHAR *filepart = NULL;
    DWORD n = text[0] ? GetFullPathNameW(text, WIDELEN, folder, &filepart) : 0;
    if (n == 0 || n >= WIDELEN) {
        folder[0] = 0;
        return;
    }
    if (filepart) {
        wcscpy(file, filepart);
        *filepart = 0;
    }
}

static void browse(void)
{
    WCHAR file[WIDELEN], folder[WIDELEN];
    browsestart(file, folder);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = controlwnd;
    ofn.lpstrFilter = L"RTF Item Files\0*.rtf\0Item Files\0*.itm\0All Files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = WIDELEN;
    ofn.lpstrInitialDir = folder[0] ? folder : NULL;
    ofn.lpstrTitle = L"Select Item File";
    ofn.lpstrDefExt = L"itm";
    /* The box may change the current folder as the user moves about in it
       (under Wine even when cancelled); jobs whose item names have no
       folder, the introduction's, write to the current folder. */
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    if (!openfilebox(&ofn)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            msgbox(boxowner, failurecaption,
                   "The chosen item file's path is longer than %d characters", WIDELEN - 1);
        return;
    }
    if (nonascii(file))
        unicodeprompt();
    WCHAR marked[WIDELEN + 1];
    markascii(file, marked, WIDELEN + 1);
    HWND combo = dlgitem(rd_history);
    SetWindowTextW(combo, marked);
    SetFocus(combo);
}

/* ---- the check boxes and the rest ---- */

static void boxsetting(int id, int *setting, int locked, const char *key)
{
    if (locked)
        return;
    *setting = ischecked(id);
    char text[16];
    snprintf(text, sizeof text, "%d", *setting);
    setregstring(boxowner, key, text);
}

/* A check box from its option (checked and locked), else its key, else the
   setting as it stands. */
static void initbox(int id, int *setting, int option, const char *key)
{
    if (option) {
        *setting = 1;
        setcheck(id, 1);
        EnableWindow(dlgitem(id), FALSE);
        return;
    }
    char value[REGVALUELEN];
    if (getregstring(boxowner, key, value))
        *setting = atoi(value);
    setcheck(id, *setting);
}

int runDlg_init(void)
{
    loadhistory();
    diaglistbox = dlgitem(rd_diaglist);
    if (rendererwarning)
        diaglog("%s", rendererwarning);
    /* the update check's message (showversionmessage) waits for the About dialog */
    announcemonitor();
    initbox(rd_unicode, &unicodemode, unicodeoption, UNICODEBOXKEY);
    initbox(rd_ignorertf, &ignorertf, ignoreunknownrtf, IGNORERTFKEY);
    return 1;
}

static void copydiagnostics(void)
{
    if (copylb())
        msgbox(boxowner, "Success", "Diagnostics copied to the clipboard.");
}

int runDlg_Proc(int code, WPARAM wparam, LPARAM lparam)
{
    switch (code) {
    case DLG_INIT:
        return runDlg_init();
    case rd_run:
    case rd_syntaxcheck:
    case rd_introduction:
        run(code);
        break;
    case rd_browse:
        if (!runinprogress)
            browse();
        break;
    case rd_ignorertf:
        boxsetting(rd_ignorertf, &ignorertf, ignoreunknownrtf, IGNORERTFKEY);
        break;
    case rd_unicode:
        boxsetting(rd_unicode, &unicodemode, unicodeoption, UNICODEBOXKEY);
        break;
    case rd_copy:
        copydiagnostics();
        break;
    case rd_help:
        openhelp(L"/html/vornhhowtouseit.htm", boxowner, 1);
        break;
    case rd_exit:
        /* The dialog holds the run that is under way. */
        if (runinprogress)
            break;
        killdlg();
        PostMessageW(controlwnd, WM_CLOSE, 0, 0);
        break;
    case rd_close:
        if (!runinprogress)
            killdlg();
        break;
    }
    return 1;
}
