/*
 * output.cpp: text written into job1.zil.
 *
 * Main thread (the job's steps and diagprintf on it); diagprintf from a
 * worker thread may write a comment line too, so each call writes its whole
 * text with one WriteFile.
 */
#include "shell/job/output.h"
#include "shell/diag.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

HANDLE responsefile;

int outputprintf(const char *fmt, ...)
{
    char small[800];
    char *text = small;
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n >= (int)sizeof small) {
        /* Result data is never cut: a long line gets a buffer of its own. */
        text = (char *)malloc((size_t)n + 1);
        if (text)
            vsnprintf(text, (size_t)n + 1, fmt, again);
    }
    va_end(again);
    if (n < 0 || !text) {
        joberror("Write to output file failed, disk full?");
        return 0;
    }
    char *out = (char *)malloc((size_t)n * 2 + 1);
    int len = 0;
    if (out)
        for (int i = 0; i < n; i++) {
            if (text[i] == '\n')
                out[len++] = '\r';
            out[len++] = text[i];
        }
    DWORD written = 0;
    int ok = out && WriteFile(responsefile, out, (DWORD)len, &written, NULL) && written == (DWORD)len;
    free(out);
    if (text != small)
        free(text);
    if (!ok)
        joberror("Write to output file failed, disk full?");
    return ok;
}
