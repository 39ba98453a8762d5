/*
 * compile.cpp: the item compiler, MINIMAL until the item compiler exists:
 * it queues nothing and moves the job on as an item without frames would.
 * After the last item of the text (only white space left to read) the job
 * ends its items: state 10, or 11 in a syntax check (a check is never
 * saved); otherwise the next item is read (state 2).  The whole item counts
 * as compiled, so no response-contingent segment is left to come back to.
 *
 * Main thread only.  Writes jobstatus by interlocked exchange (setjobstatus)
 * and lastitemseen; reads the item text, which the main thread owns.
 */
#include "itemlang/compile.h"
#include "shell/job/jobblock.h"

#include <ctype.h>

/* Only white space is left after the item just read. */
static int atendoftext(void)
{
    const char *p = job.itemreadpos;
    if (!p)
        return 1;
    for (; p < job.itemtextend; p++)
        if (!isspace((unsigned char)*p))
            return 0;
    return 1;
}

void itemcompile(void)
{
    if (atendoftext()) {
        job.lastitemseen = 1;
        setjobstatus(syntaxcheck ? js_finished : js_endofjob);
        return;
    }
    setjobstatus(js_nextitem);
}
