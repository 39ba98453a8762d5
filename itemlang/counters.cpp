/*
 * counters.cpp: counters, MINIMAL for now: only the pending operations
 * applied after an item's response.  Making and finding counters are the
 * minimal versions in paramdeps.cpp; named counters' files, SAVECOUNTERS
 * and RESTORECOUNTERS come with the counters issue.
 *
 * Main thread only: the counter list belongs to the job; no locks.
 */
#include "itemlang/counters.h"
#include "itemlang/keywords.h"
#include "itemlang/paramline.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"

/* Whether the operation's condition holds for the RT; -1 for a code that
   is no counter operation.  A missed response scores minus the time
   limit, so it is both "wrong" and "no response". */
static int conditionmet(int op, double rt)
{
    switch (op) {
    case kw_decrementifcorrect:
    case kw_incrementifcorrect:
        return rt > 0;
    case kw_decrementifnoresponse:
    case kw_incrementifnoresponse:
        return rt == -(double)job.timelimit;
    case kw_decrementifwrong:
    case kw_incrementifwrong:
        return rt < 0;
    }
    return -1;
}

void applycounterops(double rt)
{
    for (counternode *c = job.counterlist; c; c = c->next) {
        int op = c->pendingop;
        if (op == 0)
            continue;
        int met = conditionmet(op, rt);
        if (met < 0) {
            joberror("Unknown counter operation %d <%s>", op, keywordname(op));
        } else if (met) {
            /* Wraps like the item language's other integer arithmetic. */
            unsigned step = op >= kw_incrementifcorrect ? 1u : (unsigned)-1;
            c->value = (int)((unsigned)c->value + step);
        }
        if (job.methodofdisplay & md_branchdiagnostics)
            diagprintf("%s counter %s has value %d", keywordname(op), c->name, c->value);
        c->pendingop = 0;
    }
}
