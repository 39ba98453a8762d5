/*
 * windows.h: the display and control windows' procedures.
 */
#ifndef SHELL_WNDPROC_H
#define SHELL_WNDPROC_H

#include <windows.h>

LRESULT CALLBACK displaywnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK controlwnd_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
