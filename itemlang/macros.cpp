/*
 * macros.cpp: item-file macros, MINIMAL for now: definitions are accepted
 * and dropped, so the job's macro list stays empty.  The macro store, its
 * lookup and macrolock's use come with the macro issue.
 *
 * Main thread; no state, no locks.
 */
#include "itemlang/macros.h"
#include "shell/job/jobblock.h"

#include <string.h>

int definemacro(const char *definition, int command)
{
    return definition ? (int)strlen(definition) : 0;
}

void freemacros(void)
{
    job.macrolist = NULL;
}

int setmacro(const char *definition, int command, int check)
{
    (void)check;
    return definemacro(definition, command);
}
