/*
 * safemode.cpp: SAFEMODE bits as text for the job's result file.
 *
 * Reads the job block's safemode on the main thread; no state, no locks.
 */
#include "itemlang/safemode.h"
#include "shell/job/jobblock.h"

#include <stdio.h>
#include <stdlib.h>

char *safemodetext(void)
{
    unsigned bits = (unsigned)job.safemode;
    if (!bits)
        return NULL;
    /* 32 numbers of at most 2 digits with " and " between them. */
    size_t size = 32 * 7 + 1;
    char *text = (char *)malloc(size);
    if (!text)
        return NULL;
    size_t len = 0;
    for (int bit = 0; bit < 32; bit++)
        if (bits & (1u << bit))
            len += (size_t)snprintf(text + len, size - len, len ? " and %d" : "%d", bit + 1);
    return text;
}
