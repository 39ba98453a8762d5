/*
 * richsave.cpp: saves formatted text the way a RichEdit-based editor does,
 * for the tests that convert RTF written by other programs.  Fills a
 * RichEdit control with the lines of a UTF-8 text file and streams it out
 * with EM_STREAMOUT and SF_RTF.
 *
 *   richsave INPUT OUTPUT FACE
 *
 * In INPUT, '~' turns bold on and off and '#' turns red on and off; every
 * other character, curly quotes included, is text.  Each line becomes a
 * paragraph; every run of text goes in with its own EM_REPLACESEL, so a
 * word may span several runs.  All text is in the font FACE.
 * Exit codes: 0 saved, 1 bad arguments or input, 2 a window call failed.
 *
 * Single-threaded; no locks.
 */
#include <windows.h>
#include <richedit.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define TEXTMAX 65536

static WCHAR text[TEXTMAX];

/* The input as UTF-16; 0 when it cannot be read or is too long. */
static int readinput(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (!f)
        return 0;
    static char bytes[TEXTMAX];
    size_t n = fread(bytes, 1, sizeof bytes - 1, f);
    int toolong = !feof(f) && fgetc(f) != EOF;
    fclose(f);
    if (toolong)
        return 0;
    bytes[n] = 0;
    return MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text, TEXTMAX) != 0;
}

static DWORD CALLBACK writeout(DWORD_PTR cookie, LPBYTE buf, LONG count, LONG *written)
{
    *written = (LONG)fwrite(buf, 1, (size_t)count, (FILE *)cookie);
    return *written == count ? 0 : 1;
}

/* The insertion point's format for the next run. */
static void setformat(HWND edit, const WCHAR *face, int bold, int red)
{
    CHARFORMAT2W cf;
    memset(&cf, 0, sizeof cf);
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_COLOR | CFM_FACE | CFM_SIZE;
    cf.dwEffects = bold ? CFE_BOLD : 0;
    cf.crTextColor = red ? RGB(255, 0, 0) : RGB(0, 0, 0);
    cf.yHeight = 24 * 20;
    wcsncpy(cf.szFaceName, face, LF_FACESIZE - 1);
    SendMessageW(edit, EM_SETSEL, (WPARAM)-1, (LPARAM)-1);
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&cf);
}

static void insert(HWND edit, const WCHAR *from, size_t n)
{
    WCHAR run[1024];
    while (n > 0) {
        size_t k = n < 1023 ? n : 1023;
        memcpy(run, from, k * sizeof(WCHAR));
        run[k] = 0;
        SendMessageW(edit, EM_SETSEL, (WPARAM)-1, (LPARAM)-1);
        SendMessageW(edit, EM_REPLACESEL, FALSE, (LPARAM)run);
        from += k;
        n -= k;
    }
}

/* Runs of text between the markers, each with its format; line ends
   become paragraph marks. */
static void fill(HWND edit, const WCHAR *face)
{
    int bold = 0, red = 0;
    const WCHAR *p = text;
    while (*p) {
        size_t n = wcscspn(p, L"~#\r\n");
        if (n > 0) {
            setformat(edit, face, bold, red);
            insert(edit, p, n);
            p += n;
        }
        if (*p == '~')
            bold = !bold;
        else if (*p == '#')
            red = !red;
        else if (*p == '\n') {
            setformat(edit, face, bold, red);
            insert(edit, L"\r", 1);
        }
        if (*p)
            p++;
    }
}

int main(int argc, char **argv)
{
    if (argc != 4 || !readinput(argv[1])) {
        fprintf(stderr, "usage: richsave INPUT OUTPUT FACE (INPUT: UTF-8 text)\n");
        return 1;
    }
    WCHAR face[LF_FACESIZE];
    if (!MultiByteToWideChar(CP_UTF8, 0, argv[3], -1, face, LF_FACESIZE))
        return 1;
    const WCHAR *cls = MSFTEDIT_CLASS;
    if (!LoadLibraryW(L"msftedit.dll")) {
        cls = RICHEDIT_CLASSW;
        if (!LoadLibraryW(L"riched20.dll"))
            return 2;
    }
    HWND edit = CreateWindowExW(0, cls, L"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 300, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
    if (!edit)
        return 2;
    SendMessageW(edit, EM_EXLIMITTEXT, 0, TEXTMAX);
    fill(edit, face);
    FILE *out = fopen(argv[2], "wb");
    if (!out)
        return 2;
    EDITSTREAM es = {(DWORD_PTR)out, 0, writeout};
    SendMessageW(edit, EM_STREAMOUT, SF_RTF, (LPARAM)&es);
    int failed = es.dwError != 0;
    if (fclose(out) != 0)
        failed = 1;
    DestroyWindow(edit);
    return failed ? 2 : 0;
}
