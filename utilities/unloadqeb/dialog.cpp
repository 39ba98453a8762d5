/*
 * dialog.cpp: UnloadQEB's dialog (resource 1): the source and destination
 * names with their histories, Unload, Done and Help; the automatic run
 * from the command line.
 *
 * Owns nothing beyond the dialog's controls.  Main thread only, no locks.
 */
#include "utilities/unloadqeb/unloadqeb.h"
#include "utilities/common/utilcommon.h"

#include <commdlg.h>
#include <string.h>
#include <wchar.h>

// Collects a source and a destination name in two combo boxes and passes them to unload, which
// does the file work and returns a count. The boxes' own text is the state the handlers share.
// unloadDlg_Proc sends a new source name, whether typed, picked or browsed, to matchdestination,
// which adapts the destination to it. Both the Unload button and the automatic run end in
// doUnload, which checks the names and saves the histories before any file is touched. Names in
// the boxes may start with U+FEFF, which is skipped before a name is used as a path.
const char unloadhelp[] =
    "UnloadQEB 3.1\n"
    "Appends the subjects of one result file (.QEB, .ZIL or .MRW) to a common result file.\n"
    "\n"
    "Usage: UnloadQEB with no arguments just runs the dialog based interface\n"
    "or: UnloadQEB inputfile.qeb\n"
    "or: UnloadQEB -automatic outputname.qeb inputfile.qeb\n"
    "\n"
    "Put names that hold spaces in double quotes.\n"
    "\n"
    "After an unload the input file is renamed to .RDB, so that it cannot be unloaded twice,\n"
    "and the previous output file is kept as an .RDB file beside the new one.  The subject\n"
    "count of the output file grows by the input's count; only the appended subjects are\n"
    "renumbered, after the subjects already in the output file.\n"
    "\n"
    "While it writes, UnloadQEB holds a .lock file beside the output file, so that several\n"
    "machines can unload into one file.  When another machine holds the lock, it tries ten\n"
    "times at random intervals of 0.5 to 1.5 s, and then asks whether to try again.\n"
    "\n"
    "File names may hold non-ASCII characters.  Input and output must be result files of the\n"
    "same kind: keyed .QEB files, or zillion .ZIL (and .MRW) files.\n";

/* Sets a combo box's text, with U+FEFF before a first character below 128. */
static void setcombo(HWND wnd, int comboid, const WCHAR *text)
{
    WCHAR marked[UNLOADNAMELEN + 2];
    if (text[0] == 0xFEFF)
        text++;
    // The length is taken after an existing mark is skipped, so a mark is never doubled. The
    // buffer has room for the mark, UNLOADNAMELEN characters and the null; a longer text leaves
    // the box as it was.
    size_t n = wcslen(text);
    if (n > UNLOADNAMELEN)
        return;
    size_t at = 0;
    if (text[0] != 0 && text[0] < 128)
        marked[at++] = 0xFEFF;
    wmemcpy(marked + at, text, n + 1);
    SetDlgItemTextW(wnd, comboid, marked);
}

/* The file-name part of a name's full path; false when there is none. */
static int fullparts(const WCHAR *name, WCHAR *full, WCHAR **part)
{
    *part = NULL;
    // When the buffer is too small the call returns the size it needs, not zero, so the result is
    // also tested against the length. A path ending in a backslash has no file part.
    DWORD n = GetFullPathNameW(name, UNLOADNAMELEN, full, part);
    return n != 0 && n < UNLOADNAMELEN && *part != NULL;
}

// Prefers the first history entry whose file name equals the source's, ignoring case and folder;
// otherwise keeps the current destination's folder and changes only the file name.
void matchdestination(HWND wnd, const WCHAR *source, int comboid)
{
    if (source[0] == 0xFEFF)
        source++;
    WCHAR full[UNLOADNAMELEN], name[UNLOADNAMELEN];
    WCHAR *part;
    if (!fullparts(source, full, &part) || wcslen(part) >= UNLOADNAMELEN)
        return;
    // part points into full, which is used again below for the destination's path, so the name
    // needs its own copy.
    wcscpy(name, part);
    HWND combo = GetDlgItem(wnd, comboid);
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        WCHAR entry[UNLOADNAMELEN + 2], efull[UNLOADNAMELEN];
        WCHAR *epart;
        // The reported length leaves out the null; entries too long for the buffer are passed
        // over.
        if (SendMessageW(combo, CB_GETLBTEXTLEN, (WPARAM)i, 0) > UNLOADNAMELEN)
            continue;
        SendMessageW(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)entry);
        const WCHAR *e = entry[0] == 0xFEFF ? entry + 1 : entry;
        if (fullparts(e, efull, &epart) && _wcsicmp(epart, name) == 0) {
            setcombo(wnd, comboid, e);
            return;
        }
    }
    /* None: the destination's folder with the source's file name. */
    WCHAR current[UNLOADNAMELEN + 2], dest[UNLOADNAMELEN];
    GetDlgItemTextW(wnd, comboid, current, UNLOADNAMELEN + 2);
    const WCHAR *c = current[0] == 0xFEFF ? current + 1 : current;
    WCHAR *cpart;
    // cpart - full is the length of the folder with its backslash. With D:\data\all.qeb in the box
    // and new.qeb as source name, 8 + 7 = 15 characters fit, the path is cut at cpart, and
    // D:\data\new.qeb results. Without a usable folder the bare name is set.
    if (fullparts(c, full, &cpart) && (size_t)(cpart - full) + wcslen(name) < UNLOADNAMELEN) {
        *cpart = 0;
        wcscpy(dest, full);
        wcscat(dest, name);
    } else {
        wcscpy(dest, name);
    }
    setcombo(wnd, comboid, dest);
}

// The early returns skip EndDialog even in an automatic run, so the dialog then stays open with
// the names in it.
static void doUnload(HWND dlg, int automatic)
{
    char source[UNLOADNAMELEN], destination[UNLOADNAMELEN];
    if (!combotext(dlg, ud_source, source, sizeof source) ||
        !combotext(dlg, ud_dest, destination, sizeof destination)) {
        msgboxw(errorcaption, "File name longer than %d bytes", UNLOADNAMELEN - 1);
        return;
    }
    // The order matters: names that are refused, or a warning not answered with Yes, never reach
    // the histories.
    if (!checkunloadnames(dlg, source, destination) || !savecombo(dlg, ud_source, SOURCEKEY) ||
        !savecombo(dlg, ud_dest, DESTKEY))
        return;
    // A first unload gives 1 however many subjects the source holds; an append gives the old count
    // plus those appended, such as 40 + 5 = 45. For 0 nothing is shown here, as unload puts up its
    // own boxes.
    int count = unload(source, destination);
    if (count == 1)
        msgboxw("Success", "First Unload Successful.\n\nUnloaded to %s", destination);
    else if (count > 1)
        msgboxw("Success", "Unload Successful.\n%d subjects now incorporated.\n\nUnloaded to %s",
                count, destination);
    if (automatic)
        EndDialog(dlg, 1);
}

static void initdialog(HWND dlg, const unloadargs *args)
{
    SetWindowTextW(dlg, L"" UNLOADCAPTION);
    HICON icon = LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(ud_icon));
    SendMessageW(dlg, WM_SETICON, ICON_BIG, (LPARAM)icon);
    SendMessageW(dlg, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    centerdialog(dlg);
    // The lists are filled before the arguments are handled, because matchdestination searches the
    // destination's entries.
    loadcombo(dlg, ud_source, SOURCEKEY);
    loadcombo(dlg, ud_dest, DESTKEY);
    if (args == NULL || args->argc < 1)
        return;
    // WinMain has already dropped the program name, so argv[0] is the first real argument. The
    // output name comes before the input name here.
    if (wcscmp(args->argv[0], L"-automatic") == 0 && args->argc >= 3) {
        setcombo(dlg, ud_source, args->argv[2]);
        matchdestination(dlg, args->argv[2], ud_dest);
        setcombo(dlg, ud_dest, args->argv[1]);
        // This runs inside WM_INITDIALOG, so an EndDialog in doUnload closes the dialog before it
        // is ever displayed.
        doUnload(dlg, 1);
        return;
    }
    setcombo(dlg, ud_source, args->argv[0]);
    matchdestination(dlg, args->argv[0], ud_dest);
}

static void sourcechanged(HWND dlg, int code)
{
    WCHAR text[UNLOADNAMELEN + 2];
    HWND combo = GetDlgItem(dlg, ud_source);
    // At this notification the edit field still holds the old text, so the new choice is read from
    // the list.
    if (code == CBN_SELCHANGE) {
        LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (sel == CB_ERR || SendMessageW(combo, CB_GETLBTEXTLEN, (WPARAM)sel, 0) > UNLOADNAMELEN)
            return;
        SendMessageW(combo, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)text);
        matchdestination(dlg, text, ud_dest);
    } else if (code == CBN_EDITCHANGE) {
        GetWindowTextW(combo, text, UNLOADNAMELEN + 2);
        // A lone U+FEFF counts as empty; clearing the source leaves the destination alone.
        if (text[0] != 0 && !(text[0] == 0xFEFF && text[1] == 0))
            matchdestination(dlg, text, ud_dest);
    }
}

// Pairs of label and pattern, each ended by a null, with an empty string closing the list.
static const WCHAR datafilter[] =
    L"VORN Data Files\0*.qeb\0Zil Files\0*.zil\0All Files\0*.*\0\0";

static void browsesource(HWND dlg)
{
    if (!openfiledlgw(dlg, ud_source, datafilter, L"Select Source Data File",
                      OFN_EXPLORER | OFN_FILEMUSTEXIST, L"qeb"))
        return;
    WCHAR text[UNLOADNAMELEN + 2];
    GetDlgItemTextW(dlg, ud_source, text, UNLOADNAMELEN + 2);
    if (text[0] != 0)
        matchdestination(dlg, text, ud_dest);
}

INT_PTR CALLBACK unloadDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        // lparam is the pointer WinMain gave to DialogBoxParamW; its struct lives on WinMain's
        // stack, which outlasts the modal dialog.
        initdialog(dlg, (const unloadargs *)lparam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case ud_unload:
            doUnload(dlg, 0);
            return TRUE;
        case ud_done:
            EndDialog(dlg, 0);
            return TRUE;
        case ud_help:
            textbox(dlg, unloadhelp, "About " UNLOADCAPTION);
            return TRUE;
        case ud_source:
            sourcechanged(dlg, HIWORD(wparam));
            return TRUE;
        case ud_browsesource:
            browsesource(dlg);
            return TRUE;
        case ud_browsedest:
            // Unlike the source, the destination need not exist, since a first unload creates it;
            // hence a create prompt instead of OFN_FILEMUSTEXIST.
            openfiledlgw(dlg, ud_dest, datafilter, L"Select Destination Data File",
                         OFN_EXPLORER | OFN_CREATEPROMPT, L"qeb");
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
