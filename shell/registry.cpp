/*
 * registry.cpp: settings kept as the default value of a key under
 * HKEY_CURRENT_USER, and the key paths of the calibration program.
 *
 * Keeps no state.  Called on the main thread (start-up, dialogs, job open)
 * and by device set-up; the registry serialises access itself.
 */
#include "shell/registry.h"
#include "shell/diag.h"
#include "common/msgbox.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define RISTELKEY "SOFTWARE\\Ristel\\5\\"

/* ORDER: the rk_ enumeration in registry.h. */
static const char *const ristelforms[] = {
    RISTELKEY "%s\\%dx%d_%dbpp_%dHz_%dfmt",
    RISTELKEY "Video_Driver\\%d",
    RISTELKEY "Sound_Driver",
    RISTELKEY "Capture_Driver",
    RISTELKEY "%s\\Onset",
    RISTELKEY "Monitor_Address",
    RISTELKEY "PIO_Address",
    RISTELKEY "Last_Ristel_Videomode\\%d",
    RISTELKEY "Priorities",
    RISTELKEY "Cumudiags",
    RISTELKEY "RefreshCycles",
    RISTELKEY "KeithleyDLL",
    RISTELKEY "TouchScreen\\%s",
    RISTELKEY "Use_D3D",
};
static_assert(sizeof ristelforms / sizeof ristelforms[0] == rk_count,
              "one key form per rk_ index");
static const char invalidkey[] = RISTELKEY "Invalid_Key_Name";

char *ristelkeyname(int index, char *dest, size_t size, ...)
{
    if (size == 0)
        return dest;
    const char *form = index >= 0 && index < rk_count ? ristelforms[index] : invalidkey;
    va_list ap;
    va_start(ap, size);
    int n = vsnprintf(dest, size, form, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= size) {
        diaglog("Registry key name for setting %d longer than %d bytes", index, (int)size - 1);
        snprintf(dest, size, "%s", invalidkey);
    }
    return dest;
}

int getregstring(HWND owner, const char *path, char *buf)
{
    HKEY key;
    buf[0] = 0;
    /* Read access is enough, and a key the user may not write still reads. */
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0, size = REGVALUELEN;
    LONG rc = RegQueryValueExA(key, NULL, NULL, &type, (BYTE *)buf, &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        rc = ERROR_DATATYPE_MISMATCH;
    if (rc == ERROR_SUCCESS && size > 0 && buf[size - 1] != 0) {
        /* Stored without its terminator: terminate if there is room. */
        if (size < REGVALUELEN)
            buf[size] = 0;
        else
            rc = ERROR_MORE_DATA;
    }
    if (rc == ERROR_SUCCESS && size == 0)
        buf[0] = 0;
    if (rc != ERROR_SUCCESS) {
        buf[0] = 0;
        msgbox(owner, failurecaption, "Could not Query Registry Key <%s> Error Code %d", path, (int)rc);
        return 0;
    }
    return 1;
}

LONG writeregstring(const char *path, const char *text, int *opened)
{
    HKEY key;
    DWORD disposition;
    *opened = 0;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &key, &disposition);
    if (rc != ERROR_SUCCESS)
        return rc;
    *opened = 1;
    rc = RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return rc;
}

int setregstring(HWND owner, const char *path, const char *text)
{
    int opened;
    LONG rc = writeregstring(path, text, &opened);
    if (rc == ERROR_SUCCESS)
        return 1;
    if (!opened)
        msgbox(owner, failurecaption, "Could not Create/Open Registry Key <%s> Error Code %d", path, (int)rc);
    else
        msgbox(owner, failurecaption, "Could not set Registry Key <%s> Error Code %d", path, (int)rc);
    return 0;
}
