/*
 * dialog.cpp: qeb2csv's dialog (resource 103): input and output names with
 * their histories, the discard and precision settings, and Help.
 *
 * Sets csvdialog while the dialog is open, so errors show in boxes.  Main
 * thread only, no locks.
 */
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"
#include "common/strutil.h"

#include <commdlg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs one modal dialog from WM_INITDIALOG to EndDialog. Opening it fills both name boxes from
// their registry histories and the settings from the registry, with csvopts as the fallback.
// Typing, selecting or browsing an input name rewrites the output name. Ok and Done share
// okordone, which saves the names, checks the precision and only then changes csvopts, so a
// refused entry leaves the options as they were. Ok keeps the dialog open for another file, while
// Done and Cancel end it.
const char qeb2csvhelp[] =
    "QEB2CSV vers 3.2 06/21/22, convert VORN .QEB (or <zil> <mrw> <zor>) files to linear .CSV "
    "files.\n"
    "\tNote if reading <zil> <mrw> <zor> files No Responses items will generate missing data "
    "points.\n"
    "\n"
    "Usage: QEB2CSV [options] file.qeb [morefiles.qeb]\n"
    "\t-discarddisplayerrors [-d] : discards RTs in items with displayerrors\n"
    "\t-precision [-p] : next option is number of decimal places printed, default is 2\n"
    "\n"
    "You can drop .QEB files onto QEB2CSV (or a shortcut to it); each file is converted\n"
    "into a .CSV file of the same name in the same folder.\n"
    "\n"
    "Run without arguments, QEB2CSV offers this dialog: choose the input and output files,\n"
    "the precision and whether to discard display errors, then press Ok.\n"
    "\n"
    "File names may hold any characters, including non-ASCII ones; they are kept as\n"
    "Unicode throughout, and the CSV file is written in UTF-8.\n";

// Letter case and dots in folder names are kept: C:\a.b\Run.QEB gives C:\a.b\Run.csv.
int csvdialogname(const char *input, char *out, size_t len)
{
    return swappedext(input, ".csv", out, len);
}

// Leaves the output box as it was when the new name does not fit either buffer.
void setcsvname(HWND wnd, const char *input)
{
    char name[QEB2CSVNAMELEN];
    WCHAR wide[QEB2CSVNAMELEN];
    if (!csvdialogname(input, name, sizeof name) ||
        !MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, QEB2CSVNAMELEN))
        return;
    SetDlgItemTextW(wnd, qd_output, wide);
}

// Stored values go to the controls only; csvopts keeps its values until okordone. The range is not
// checked here: a stored precision of -1 shows as 4294967295, which okordone refuses.
static void loadsettings(HWND dlg)
{
    char value[REGVALUELEN];
    int discard = csvopts.discard, precision = csvopts.precision;
    if (getregvalue(DISCARDKEY, value))
        discard = atoi(value);
    if (getregvalue(PRECISIONKEY, value))
        precision = atoi(value);
    CheckDlgButton(dlg, qd_discard, discard ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(dlg, qd_precision, (UINT)precision, FALSE);
}

static void savesettings(void)
{
    char value[16];
    snprintf(value, sizeof value, "%d", csvopts.discard);
    setregvalue(DISCARDKEY, value);
    snprintf(value, sizeof value, "%d", csvopts.precision);
    setregvalue(PRECISIONKEY, value);
}

static void initdialog(HWND dlg)
{
    csvdialog = dlg;
    SetWindowTextW(dlg, L"" QEB2CSVCAPTION);
    HICON icon = LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(qd_icon));
    SendMessageW(dlg, WM_SETICON, ICON_BIG, (LPARAM)icon);
    SendMessageW(dlg, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    centerdialog(dlg);
    // Each box starts from its own history. Selecting an entry from code sends no CBN_SELCHANGE,
    // so the output name is not derived from the input at this point.
    loadcombo(dlg, qd_input, INPUTKEY);
    loadcombo(dlg, qd_output, OUTPUTKEY);
    loadsettings(dlg);
}

/* Ok and Done: the names go to the histories and the options are taken;
   Ok converts, Done only stores the options and closes. */
static void okordone(HWND dlg, int done)
{
    // savecombo refuses the empty-history text, so Done too stays open until both boxes hold a
    // name. The names enter the histories before the precision is checked or the file converted,
    // and stay there if either fails.
    if (!savecombo(dlg, qd_input, INPUTKEY) || !savecombo(dlg, qd_output, OUTPUTKEY))
        return;
    char input[QEB2CSVNAMELEN], output[QEB2CSVNAMELEN];
    // The limit is in UTF-8 bytes with the NUL, so a name with non-ASCII letters reaches it in
    // fewer than 259 characters.
    if (!combotext(dlg, qd_input, input, sizeof input) ||
        !combotext(dlg, qd_output, output, sizeof output)) {
        errorout("File name longer than %d bytes", QEB2CSVNAMELEN - 1);
        return;
    }
    BOOL read = FALSE;
    // read stays false for an empty box, for letters and, as the value is taken unsigned, for a
    // minus sign. 40 passes and 41 is refused.
    UINT precision = GetDlgItemInt(dlg, qd_precision, &read, FALSE);
    if (!read || precision > MAXPRECISION) {
        errorout("RT Precision must be a number from 0 to %d", MAXPRECISION);
        return;
    }
    // Set before convertcsv, which gets only the two names as arguments.
    csvopts.discard = IsDlgButtonChecked(dlg, qd_discard) == BST_CHECKED;
    csvopts.precision = (int)precision;
    if (done) {
        savesettings();
        EndDialog(dlg, 1);
        return;
    }
    // After a failed conversion the dialog stays open and the registry keeps the old settings,
    // though csvopts already holds the new ones.
    if (convertcsv(input, output)) {
        msgboxw("Success", "Generated output in %s", output);
        savesettings();
    }
}

static void inputchanged(HWND dlg, int code)
{
    char text[QEB2CSVNAMELEN];
    // During CBN_SELCHANGE the edit field still shows the previous text, so the name is taken from
    // the list entry instead of through combotext.
    if (code == CBN_SELCHANGE) {
        HWND combo = GetDlgItem(dlg, qd_input);
        LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        WCHAR wide[QEB2CSVNAMELEN + 1];
        // CB_GETLBTEXT takes no buffer size, hence the length check first. The length leaves out
        // the NUL, so 260 units, such as a mark and a name of 259, just fill the 261 of wide.
        if (sel == CB_ERR || SendMessageW(combo, CB_GETLBTEXTLEN, (WPARAM)sel, 0) > QEB2CSVNAMELEN)
            return;
        SendMessageW(combo, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)wide);
        const WCHAR *name = wide[0] == 0xFEFF ? wide + 1 : wide;
        if (WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, NULL, NULL))
            setcsvname(dlg, text);
    } else if (code == CBN_EDITCHANGE) {
        // An emptied input box leaves the last output name standing.
        if (combotext(dlg, qd_input, text, sizeof text) && text[0])
            setcsvname(dlg, text);
    }
}

static void browseinput(HWND dlg)
{
    if (!openfiledlgw(dlg, qd_input,
                      L"QEB Files\0*.qeb\0ZIL Files\0*.zil\0All Files\0*.*\0\0",
                      L"Select Input File", OFN_EXPLORER | OFN_FILEMUSTEXIST, L"qeb"))
        return;
    char text[QEB2CSVNAMELEN];
    // Text set from code raises no CBN_EDITCHANGE, so the output name is derived here explicitly.
    if (combotext(dlg, qd_input, text, sizeof text) && text[0])
        setcsvname(dlg, text);
}

INT_PTR CALLBACK qeb2csvDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        initdialog(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case qd_ok:
            okordone(dlg, 0);
            return TRUE;
        case qd_done:
            okordone(dlg, 1);
            return TRUE;
        // Id 2 is IDCANCEL, so the Esc key arrives here as well.
        case qd_cancel:
            EndDialog(dlg, 0);
            return TRUE;
        case qd_help:
            textbox(dlg, qeb2csvhelp, "About " QEB2CSVCAPTION);
            return TRUE;
        case qd_input:
            inputchanged(dlg, HIWORD(wparam));
            return TRUE;
        // Sets the output box alone; a later change of the input name overwrites the choice.
        case qd_browseoutput:
            openfiledlgw(dlg, qd_output, L"CSV Files\0*.csv\0All Files\0*.*\0\0",
                         L"Select Output File", OFN_EXPLORER, L"csv");
            return TRUE;
        case qd_browseinput:
            browseinput(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // From here on errorout prints on the standard output, as there is no window left to own a
        // box.
        csvdialog = NULL;
        return FALSE;
    }
    return FALSE;
}
