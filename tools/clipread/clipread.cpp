/*
 * clipread.cpp: prints the clipboard's CF_TEXT bytes as they are, for the
 * end-to-end tests of Copy buttons.
 *
 *   clipread        exit code 0 with the text on stdout, 1 when the
 *                   clipboard holds no text or cannot be opened
 *
 * Single-threaded, no locks.
 */
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    _setmode(_fileno(stdout), _O_BINARY);
    for (int tries = 0; !OpenClipboard(NULL); tries++) {
        /* Another program may hold it for a moment. */
        if (tries == 50) {
            fprintf(stderr, "clipread: cannot open the clipboard\n");
            return 1;
        }
        Sleep(20);
    }
    int status = 1;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char *text = data ? (const char *)GlobalLock(data) : NULL;
    if (text != NULL) {
        fwrite(text, 1, strlen(text), stdout);
        GlobalUnlock(data);
        status = 0;
    } else {
        fprintf(stderr, "clipread: no text on the clipboard\n");
    }
    CloseClipboard();
    return status;
}
