/*
 * sysinfo.cpp: the Windows version and computer name texts.
 *
 * No state; called on the main thread.
 */
#include "shell/job/sysinfo.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Tries kernel32's version resource first; a missing size, failed allocation or failed query falls
// through to GetVersionExA, so buf gets formatted either way.
char *windowsversion(char *buf)
{
    /* kernel32's file version tells the real Windows release even where
       GetVersionEx is made to lie to programs without a manifest. */
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA("kernel32.dll", &handle);
    if (size) {
        void *info = malloc(size);
        VS_FIXEDFILEINFO *fixed;
        UINT len;
        if (info && GetFileVersionInfoA("kernel32.dll", 0, size, info)
            && VerQueryValueA(info, "\\", (void **)&fixed, &len) && len >= sizeof *fixed) {
            // fixed points into info, so the text is made before the free. Each DWORD packs two
            // numbers: 0x000A0000 and a high word of 0x4A61 give "10.0.19041".
            snprintf(buf, 64, "%d.%d.%d", (int)HIWORD(fixed->dwFileVersionMS),
                     (int)LOWORD(fixed->dwFileVersionMS), (int)HIWORD(fixed->dwFileVersionLS));
            free(info);
            return buf;
        }
        free(info);
    }
    OSVERSIONINFOA os;
    memset(&os, 0, sizeof os);
    // GetVersionExA rejects a structure whose size is not set beforehand.
    os.dwOSVersionInfoSize = sizeof os;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    GetVersionExA(&os);
    snprintf(buf, 64, "%d.%d.%d", (int)os.dwMajorVersion, (int)os.dwMinorVersion,
             (int)os.dwBuildNumber);
    return buf;
}

char *readcomputername(char *buf, int unicode, int marker)
{
    static const char unidentified[] = "<unidentified>";
    HKEY key;
    WCHAR name[COMPUTERNAMELEN / 2];
    // Holds back one WCHAR: at most 518 of the 520 bytes are read, so the terminator below lands
    // at index 259 at most, even when the stored value has none.
    DWORD type, size = sizeof name - sizeof(WCHAR);
    // Set first, so every early return leaves this text in buf.
    snprintf(buf, COMPUTERNAMELEN, "%s", unidentified);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"System\\CurrentControlSet\\control\\ComputerName\\ComputerName", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return buf;
    LONG rc = RegQueryValueExW(key, L"ComputerName", NULL, &type, (BYTE *)name, &size);
    RegCloseKey(key);
    // A value over 518 bytes fails here too, with ERROR_MORE_DATA.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return buf;
    name[size / sizeof(WCHAR)] = 0;

    char ansi[COMPUTERNAMELEN], utf8[COMPUTERNAMELEN];
    // The 3 bytes held back leave room for the EF BB BF prefix. Both conversions must succeed,
    // whichever form is wanted.
    if (!WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, NULL, NULL)
        || !WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8 - 3, NULL, NULL))
        return buf;
    // A pure ASCII name has equal forms and so gets no marker.
    if (!unicode)
        snprintf(buf, COMPUTERNAMELEN, "%s", ansi);
    else if (marker && strcmp(ansi, utf8) != 0)
        snprintf(buf, COMPUTERNAMELEN, "\xEF\xBB\xBF%s", utf8);
    else
        snprintf(buf, COMPUTERNAMELEN, "%s", utf8);
    return buf;
}
