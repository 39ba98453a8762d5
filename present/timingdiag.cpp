/*
 * timingdiag.cpp: timing reports, MINIMAL for now: no retrace thread runs,
 * so there are no display errors to report, samples are dropped, and the refresh
 * period is the one a run without a display uses (16.6 ms).  The reports
 * and the retrace timing record come with the presentation issues.
 *
 * No state, no locks.
 */
#include "present/timingdiag.h"

void reportdisplayerrors(void)
{
}

void generatecallbackdisplay(int todisplay)
{
}

void addtestmodesample(double ms)
{
}

double refreshperiodms(void)
{
    return 16.6;
}
