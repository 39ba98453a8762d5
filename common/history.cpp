/*
 * history.cpp: value names, decoding and slot search of the file-name
 * history shared by the Run dialog and the utilities.
 *
 * Owns combovaluename's buffer (main thread only).  No locks.
 */
#include "common/history.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

// Keeps a list of strings in a registry key, one value per numbered slot: slot 0 is the key's
// unnamed default value, slot 3 is "03". historyslot picks the slot a name may take over. Given
// that slot as upto, shifthistory moves the lower ones up by one, which frees slot 0 for a new
// entry.
const char *combovaluename(int i)
{
    static char name[4];
    if (i == 0)
        name[0] = 0;
    else
        snprintf(name, sizeof name, "%02d", i);
    return name;
}

int decodehistoryvalue(const char *bytes, WCHAR *out, int outlen)
{
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, -1, out, outlen))
        return 1;
    // Stop here when out is too small: the ANSI retry is only for bytes that are not valid UTF-8.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, -1, out, outlen))
        return 1;
    return MultiByteToWideChar(CP_UTF8, 0, bytes, -1, out, outlen) != 0;
}

void markascii(const WCHAR *text, WCHAR *out, size_t len)
{
    if ((unsigned)text[0] < 128)
        _snwprintf(out, len, L"%lc%ls", (wchar_t)HISTORYMARK, text);
    else
        _snwprintf(out, len, L"%ls", text);
    // _snwprintf adds no terminator when the text fills out, so len must be at least 1.
    out[len - 1] = 0;
}

int readhistoryslot(HKEY key, int slot, char *value)
{
    DWORD type = 0, size = HISTORYVALUELEN;
    if (RegQueryValueExA(key, combovaluename(slot), NULL, &type, (BYTE *)value, &size)
        != ERROR_SUCCESS)
        return 0;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return 0;
    value[size] = 0;            /* the buffer has room for one more byte */
    return 1;
}

int historyslot(HKEY key, const char *name)
{
    for (int slot = 0; slot < HISTORYSLOTS - 1; slot++) {
        char value[HISTORYVALUELEN + 1];
        if (!readhistoryslot(key, slot, value))
            continue;
        if (strcmp(value, name) == 0 || (slot == 0 && value[0] == 0))
            return slot;
    }
    // With no match the last slot is given up, unread.
    return HISTORYSLOTS - 1;
}

void shifthistory(HKEY key, int upto, int withnul, void (*failed)(const char *valuename, long rc))
{
    // Runs downward so each value is copied before its slot is overwritten: upto 2 copies "01" to
    // "02", then the default value to "01".
    for (int slot = upto - 1; slot >= 0; slot--) {
        char value[HISTORYVALUELEN + 1];
        if (!readhistoryslot(key, slot, value))
            continue;
        char next[4];
        snprintf(next, sizeof next, "%s", combovaluename(slot + 1));
        DWORD size = (DWORD)strlen(value) + (withnul ? 1 : 0);
        LONG rc = RegSetValueExA(key, next, 0, REG_SZ, (const BYTE *)value, size);
        if (rc != ERROR_SUCCESS)
            failed(next, rc);
    }
}
