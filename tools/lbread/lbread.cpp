/*
 * lbread.cpp: reads the lines of a list box in another program, for the
 * end-to-end tests.  Vorn's in-window dialogs put their controls into the
 * control window, so the list is that window's child with the control id.
 *
 *   lbread CLASS ID        prints each line of list ID in the first
 *                          top-level window of class CLASS, in UTF-8, one
 *                          per line, a leading U+FEFF shown as "<BOM>"
 *
 * Exit code 0 when read, 1 when there is no such window or list, 2 on bad
 * usage.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void printutf8(const WCHAR *text)
{
    if (text[0] == 0xFEFF) {
        fputs("<BOM>", stdout);
        text++;
    }
    char buf[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, NULL, NULL);
    fputs(n ? buf : "<unconvertible>", stdout);
    fputc('\n', stdout);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: lbread CLASS ID\n");
        return 2;
    }
    HWND top = FindWindowA(argv[1], NULL);
    HWND list = top ? GetDlgItem(top, atoi(argv[2])) : NULL;
    if (!list) {
        fprintf(stderr, "lbread: no list %s in a window of class %s\n", argv[2], argv[1]);
        return 1;
    }
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        LRESULT len = SendMessageW(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        if (len < 0)
            return 1;
        WCHAR *text = (WCHAR *)calloc((size_t)len + 1, sizeof(WCHAR));
        if (!text)
            return 1;
        SendMessageW(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        printutf8(text);
        free(text);
    }
    return 0;
}
