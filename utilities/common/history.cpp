/*
 * history.cpp: the utilities' file-name histories in combo boxes.
 *
 * A history is an HKEY_CURRENT_USER key of 16 slots (common/history.h);
 * its names are UTF-8 and stored as REG_SZ without their NUL.  Owns the
 * empty-history text.  Main thread, no locks.
 */
#include "utilities/common/utilcommon.h"
#include "common/history.h"

#include <string.h>
#include <wchar.h>

// Moves file names between a combo box and its registry key. loadcombo fills the list and selects
// its first entry, combotext reads the shown text back as UTF-8 without its leading mark, and
// savecombo stores that text and reloads the list. They share emptyhistory, which loadcombo shows
// when the key cannot be opened and savecombo refuses as a name.
#define COMBOTEXTLEN 520        /* a combo box's text, UTF-16 units */
#define COMBOUTF8LEN 1024       /* the same in UTF-8 bytes */

static const char *emptyhistory = NOFILESELECTED;

// Keeps the pointer, not a copy, so the text must stay valid. Call it before loadcombo: a box
// filled with the earlier text would no longer be recognized as empty by savecombo.
void setemptyhistorytext(const char *text)
{
    emptyhistory = text;
}

static void addentry(HWND combo, const WCHAR *text)
{
    // Leaves room for a mark in front of the longest text.
    WCHAR marked[COMBOTEXTLEN + 2];
    markascii(text, marked, sizeof marked / sizeof marked[0]);
    LRESULT rc = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)marked);
    if (rc == CB_ERR || rc == CB_ERRSPACE)
        msgboxw(failurecaption, "Combo Box add error");
}

int loadcombo(HWND wnd, int comboid, const char *key)
{
    HWND combo = GetDlgItem(wnd, comboid);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    HKEY hk;
    // Only a key that fails to open brings up the empty-history text; an opened key without usable
    // slots leaves the list empty.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &hk) != ERROR_SUCCESS) {
        WCHAR wide[COMBOTEXTLEN];
        if (!MultiByteToWideChar(CP_UTF8, 0, emptyhistory, -1, wide, COMBOTEXTLEN))
            wide[0] = 0;
        addentry(combo, wide);
    } else {
        for (int slot = 0; slot < HISTORYSLOTS; slot++) {
            // One byte more than the longest value, as values are stored without a NUL.
            char value[HISTORYVALUELEN + 1];
            WCHAR wide[COMBOTEXTLEN];
            // Unusable slots are skipped, so an entry's place in the list need not be its slot
            // number.
            if (readhistoryslot(hk, slot, value) && decodehistoryvalue(value, wide, COMBOTEXTLEN))
                addentry(combo, wide);
        }
        RegCloseKey(hk);
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    return 1;
}

// An empty box is a success with an empty string; false means that the text does not fit, and out
// is then empty too.
int combotext(HWND wnd, int comboid, char *out, size_t len)
{
    WCHAR wide[COMBOTEXTLEN + 1];
    out[0] = 0;
    HWND combo = GetDlgItem(wnd, comboid);
    if (GetWindowTextLengthW(combo) > COMBOTEXTLEN)
        return 0;
    if (GetWindowTextW(combo, wide, COMBOTEXTLEN + 1) == 0) {
        wide[0] = 0;
    }
    const WCHAR *text = wide[0] == HISTORYMARK ? wide + 1 : wide;
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)len, NULL, NULL)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// Hands the key's name to shiftfailed, whose parameters carry only the value name and the code.
// Must be set before shifthistory runs.
static const char *failingkey;

static void shiftfailed(const char *valuename, long rc)
{
    msgboxw(failurecaption, "Could not set Registry Key <%s><%s> Error Code %d", failingkey,
            valuename, (int)rc);
}

// Returns false only before any value is changed. A failed shift or write is reported but still
// returns true, and the reloaded list then shows what the registry really holds.
int savecombo(HWND wnd, int comboid, const char *key)
{
    char name[COMBOUTF8LEN];
    if (!combotext(wnd, comboid, name, sizeof name) || strlen(name) > HISTORYVALUELEN) {
        msgboxw(failurecaption, "File name too long for the history of <%s>", key);
        return 0;
    }
    if (strcmp(name, emptyhistory) == 0) {
        msgboxw(failurecaption, "You must select a file first");
        return 0;
    }
    HKEY hk;
    DWORD disposition;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &hk, &disposition);
    if (rc != ERROR_SUCCESS) {
        msgboxw(failurecaption, "Could not Create/Open Registry Key <%s> Error Code %d", key,
                (int)rc);
        return 0;
    }
    failingkey = key;
    // The shift precedes the write, because the write replaces the key's default value.
    shifthistory(hk, historyslot(hk, name), 0, shiftfailed);
    rc = RegSetValueExA(hk, NULL, 0, REG_SZ, (const BYTE *)name, (DWORD)strlen(name));
    if (rc != ERROR_SUCCESS)
        msgboxw(failurecaption, "Could not set Registry Key <%s> Error Code %d", key, (int)rc);
    RegCloseKey(hk);
    loadcombo(wnd, comboid, key);
    return 1;
}
