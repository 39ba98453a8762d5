/*
 * params.cpp: the parameter line, MINIMAL for now: it applies the job
 * defaults and skips the first line of the item text without reading its
 * keywords, opens no input device and starts no thread.  The keyword
 * handling, the devices and capture come with the item-language issues.
 *
 * Main thread only, while the job opens; no locks.
 */
#include "itemlang/params.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"

#include <stdlib.h>

tblnode *lookingtimelist;

static void setjobdefaults(void)
{
    job.delay = 48;
    job.feedbackduration = 35;
    job.feedbackline = 3;
    job.defaultwritingcolor = 0;
    job.defaultbackgroundcolor = 0xFEFEFE;
    job.defaultpanning = -10000;
    job.feedbackprecision = 2;
    job.outputprecision = 2;
    job.clockunits = 1;
    job.outputmode = 2;
    job.responsecapacity = 100;
}

int parseparameters(void)
{
    setjobdefaults();
    char *pos = job.itemtext;
    while (pos < job.itemtextend && *pos != '\n')
        pos++;
    if (pos < job.itemtextend)
        pos++;
    job.itemreadpos = pos;
    return 1;
}
