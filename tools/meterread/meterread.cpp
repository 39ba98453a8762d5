/*
 * meterread.cpp: watches the voice-key calibration dialog's meters from
 * outside, for the end-to-end tests.  The dialog's controls are children
 * of Vorn's control window (class VORN_Menu); a progress bar's position
 * and a static's icon are asked for by message, which works across
 * processes.
 *
 *   meterread COUNT [MS]   prints COUNT lines, one every MS ms (default
 *                          100): the level bar's position (control 101),
 *                          1 when the trigger icon (103) is shown else 0,
 *                          and the text of the no-data warning (105)
 *
 * Exit code 0, 1 when the dialog is not open, 2 on bad usage.
 */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: meterread COUNT [MS]\n");
        return 2;
    }
    int count = atoi(argv[1]);
    DWORD period = argc == 3 ? (DWORD)atoi(argv[2]) : 100;
    HWND control = FindWindowA("VORN_Menu", NULL);
    HWND bar = control ? GetDlgItem(control, 101) : NULL;
    if (!bar) {
        fprintf(stderr, "meterread: no voice-key dialog\n");
        return 1;
    }
    for (int i = 0; i < count; i++) {
        LRESULT level = SendMessageW(bar, PBM_GETPOS, 0, 0);
        LRESULT icon = SendMessageW(GetDlgItem(control, 103), STM_GETICON, 0, 0);
        char text[64] = "";
        GetWindowTextA(GetDlgItem(control, 105), text, sizeof text);
        for (char *p = text; *p; p++)
            if (*p == '\n' || *p == '\r')
                *p = ' ';
        printf("%ld %d %s\n", (long)level, icon != 0, text);
        fflush(stdout);
        Sleep(period);
    }
    return 0;
}
