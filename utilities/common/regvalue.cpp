/*
 * regvalue.cpp: a setting kept as a key's default value, read from and
 * written to HKEY_LOCAL_MACHINE when that hive has or takes it, else
 * HKEY_CURRENT_USER, so a lab can fix a setting for every user.
 *
 * Owns the hive order (a test seam).  Main thread, no locks.
 */
#include "utilities/common/utilcommon.h"

#include <string.h>

HKEY regvaluehives[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

int getregvalue(const char *key, char *buf)
{
    HKEY hk;
    buf[0] = 0;
    if (RegOpenKeyExA(regvaluehives[0], key, 0, KEY_ALL_ACCESS, &hk) != ERROR_SUCCESS &&
        RegOpenKeyExA(regvaluehives[1], key, 0, KEY_ALL_ACCESS, &hk) != ERROR_SUCCESS)
        return 0;
    /* One byte is kept back for the NUL: the value is stored without it. */
    DWORD type = 0, size = REGVALUELEN - 1;
    LONG rc = RegQueryValueExA(hk, NULL, NULL, &type, (BYTE *)buf, &size);
    RegCloseKey(hk);
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        rc = ERROR_INVALID_DATA;
    if (rc != ERROR_SUCCESS) {
        buf[0] = 0;
        msgboxw(failurecaption, "Could not Query Registry Key <%s> Error Code %d", key, (int)rc);
        return 0;
    }
    buf[size] = 0;
    return 1;
}

int setregvalue(const char *key, const char *text)
{
    HKEY hk;
    DWORD disposition;
    LONG rc = RegCreateKeyExA(regvaluehives[0], key, 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &hk, &disposition);
    if (rc != ERROR_SUCCESS)
        rc = RegCreateKeyExA(regvaluehives[1], key, 0, NULL, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, NULL, &hk, &disposition);
    if (rc != ERROR_SUCCESS) {
        msgboxw(failurecaption, "Could not Create/Open Registry Key <%s> Error Code %d", key,
                (int)rc);
        return 0;
    }
    rc = RegSetValueExA(hk, NULL, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text));
    RegCloseKey(hk);
    if (rc != ERROR_SUCCESS) {
        msgboxw(failurecaption, "Could not set Registry Key <%s> Error Code %d", key, (int)rc);
        return 0;
    }
    return 1;
}
