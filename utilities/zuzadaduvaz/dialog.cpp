/*
 * dialog.cpp: Zuzadaduvaz's dialog (resource 1): the .CAT name with its
 * history, OK to concatenate, Help and Browse.
 *
 * No state of its own.  Main thread only, no locks.
 */
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"
#include "utilities/common/utilcommon.h"

#include <commdlg.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

// Runs the dialog that takes a .CAT name, starts the concatenation and reports success. The dialog
// procedure hands start-up to initdialog, which fills the input box from the stored history and
// then from the command line, and hands OK to ok, which reads the name back from that box. The box
// is thus the only link between the two, and a name given at start-up still waits for OK. The help
// text repeats the defaults of resetsettings and the keywords of catline in concat.cpp, so a
// change there needs one here.
const char zuzhelp[] =
    "Zuzadaduvaz 3.1.1\n"
    "\n"
    "Zuzadaduvaz builds one .DAS analysis file from columns of other .DAS files, as a\n"
    "configuration file (.CAT) directs.  A .DAS file holds four matrices: subject RTs,\n"
    "subject error percentages, item RTs and item error percentages, one column per\n"
    "condition.  The new .DAS file always has all four; the subject columns (RT and errors)\n"
    "are named by one set of commands and the item columns by another.  The output is\n"
    "written beside the .CAT file, with the extension .DAS.\n"
    "\n"
    "File names and paths may hold non-ASCII characters.  The .CAT file must then be\n"
    "saved as UTF-8.\n"
    "\n"
    "The lines of a .CAT file (keywords in either case, at the start of the line):\n"
    "\n"
    "# any text\t\ta comment\n"
    "title: text\t\tthe title written after SUBJECT RT (the first title line only)\n"
    "dasfile: filename.DAS\tthe .DAS file the following lines take columns from;\n"
    "\t\t\trelative names are taken from the .CAT file's folder\n"
    "subject: N1 [N2...] [N3-N4]\tsubject columns to append (RT and % errors)\n"
    "item: N1 [N2...] [N3-N4]\titem columns to append (RT and % errors)\n"
    "RT_width: N\t\tthe width of an RT field, default 5\n"
    "RT_precision: N\t\tthe decimals of an RT written, default 0\n"
    "ERR_width: N\t\tthe width of an error field, default 5\n"
    "ERR_precision: N\t\tthe decimals of an error percentage written, default 1\n"
    "\n"
    "Widths are 1 to 1023 characters, precisions 0 to 1023.  Widths apply to the .DAS\n"
    "files named after them and to the output, so they must come before the dasfile:\n"
    "lines they concern.  Fields are not separated: a .DAS file can hold 1234567890 as the\n"
    "two values 12345 and 67890, which is why a non-standard width must be given.\n"
    "A field that is not a number (****) is missing and is written as ****; so are the\n"
    "rows below the end of a shorter column.\n";

// commandline is a UTF-16 string or null, and its first argument is taken as the .CAT name, so it
// must not begin with the program's own name.
static void initdialog(HWND dlg, LPARAM commandline)
{
    setemptyhistorytext(ZUZNOFILE);
    SetWindowTextW(dlg, L"" ZUZCAPTION);
    HICON icon = LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(zd_icon));
    SendMessageW(dlg, WM_SETICON, ICON_BIG, (LPARAM)icon);
    SendMessageW(dlg, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    centerdialog(dlg);
    loadcombo(dlg, zd_input, ZUZINPUTKEY);
    const wchar_t *line = (const wchar_t *)commandline;
    // An empty line has to stop here: CommandLineToArgvW answers an empty string with the path of
    // the running program, which would land in the input box.
    if (line == NULL || *line == 0)
        return;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(line, &argc);
    if (argv == NULL) {
        consolesay("\nCommandLineToArgvW failed");
        ExitProcess(1);
    }
    if (argc > 0 && argv[0][0]) {
        /* The history tells a typed name from a stored one by its mark. */
        wchar_t text[ZUZNAMELEN + 1];
        // A name starting with an ASCII character gets U+FEFF in front, so study.cat becomes
        // U+FEFF followed by study.cat; one starting at 128 or above goes in unmarked.
        _snwprintf(text, ZUZNAMELEN + 1, L"%s%s", argv[0][0] < 128 ? L"\xFEFF" : L"", argv[0]);
        // _snwprintf leaves the text unterminated when it fills the buffer, so an overlong name is
        // cut here.
        text[ZUZNAMELEN] = 0;
        SetDlgItemTextW(dlg, zd_input, text);
    }
    // The array and its strings are one block, so this single call frees both, and argv[0] must
    // not be used afterwards.
    LocalFree(argv);
}

static void ok(HWND dlg)
{
    if (!savecombo(dlg, zd_input, ZUZINPUTKEY))
        return;
    char catname[ZUZNAMELEN];
    if (!combotext(dlg, zd_input, catname, sizeof catname)) {
        msgboxw(errorcaption, "File name longer than %d bytes", ZUZNAMELEN - 1);
        return;
    }
    wchar_t wide[ZUZNAMELEN];
    // Must precede the concatenation, because parsedas opens the dasfile: names as written and
    // relative ones resolve against the current directory.
    if (MultiByteToWideChar(CP_UTF8, 0, catname, -1, wide, ZUZNAMELEN))
        chdirtofilew(wide);
    if (zuzadaduvaz(catname))
        msgboxw("Success", "Successfully concatenated .DAS files using <%s>", catname);
    // Needed after failure as well as success: zuzadaduvaz leaves the loaded files in place, and
    // parsedas returns a loaded file of the same name without rereading it, so the next OK would
    // use old data and old widths.
    freedasfiles();
}

INT_PTR CALLBACK zuzadaduvazDlg_Proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        initdialog(dlg, lparam);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case zd_ok:
            ok(dlg);
            return TRUE;
        case zd_done:
            EndDialog(dlg, 0);
            return TRUE;
        case zd_help:
            textbox(dlg, zuzhelp, "About " ZUZCAPTION);
            return TRUE;
        case zd_browse:
            openfiledlgw(dlg, zd_input,
                         L"Zuzadaduvaz Text Files\0*.cat\0All Files\0*.*\0\0",
                         L"Select .CAT File", OFN_EXPLORER | OFN_FILEMUSTEXIST, L"txt");
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
