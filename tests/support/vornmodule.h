/*
 * vornmodule.h: Vorn.exe's resources for the tests, which are built one
 * folder below it.
 */
#ifndef TESTS_SUPPORT_VORNMODULE_H
#define TESTS_SUPPORT_VORNMODULE_H

#include <windows.h>

/* Vorn.exe loaded as a data file, or null. */
HMODULE loadvornmodule(void);

#endif
