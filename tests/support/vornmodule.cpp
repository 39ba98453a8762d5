/*
 * vornmodule.cpp: finds Vorn.exe one folder above the test program.
 */
#include "tests/support/vornmodule.h"

#include <wchar.h>

// Cuts the running program's path at its last two backslashes and appends the name:
// C:\out\tests\t.exe leads to C:\out\Vorn.exe.
HMODULE loadvornmodule(void)
{
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    // A result of MAX_PATH means the path was truncated.
    if (n == 0 || n >= MAX_PATH)
        return NULL;
    for (int i = 0; i < 2; i++) {
        WCHAR *slash = wcsrchr(path, L'\\');
        if (!slash)
            return NULL;
        *slash = 0;
    }
    if (wcslen(path) + wcslen(L"\\Vorn.exe") >= MAX_PATH)
        return NULL;
    wcscat(path, L"\\Vorn.exe");
    return LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
}
