/*
 * rtscore.h: RT evaluation and scoring, as the job state machine uses them.
 */
#ifndef INPUT_RTSCORE_H
#define INPUT_RTSCORE_H

/* The item's RT from its responses: the time limit in keyed and binary
   output; zillion output evaluates the recorded responses. */
double getresponsert(void);

/* Records the item's signed RT: lastrt, rtlist (entry itemnumber - 1 in
   binary output, else entry 0), the correct and error counts, the .dtp
   size, and the item's diagnostics line. */
void recordrt(double rt);

#endif
