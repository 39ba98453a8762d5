/*
 * rtscore.h: an item's RT: the zillion evaluator, the recording and
 * counting of the signed RT, the response count that CONTINUECLOCKON
 * carries over, and the naming-task negation question.
 *
 * Main thread (the job step, the display window procedure and the remote
 * monitor poll all run on it).
 */
#ifndef INPUT_RTSCORE_H
#define INPUT_RTSCORE_H

/* The item's RT: the time limit in keyed and binary output; zillion output
   evaluates the recorded responses (the last response of a signal list, or
   the LOOKINGTIME spans, which may also set counters) and sets
   responsekind. */
double getresponsert(void);

/* Records the item's signed RT: lastrt, rtlist (entry itemnumber - 1 in
   binary output, else entry 0), test mode 9's sample, the correct and
   error counts, the .dtp size, the counters' pending operations and the
   item's diagnostics line. */
void recordrt(double rt);

/* With LOOKINGTIME spans, the response count goes back to that of the
   item written last, so spans run on across a CONTINUECLOCKON. */
void restoreresponsecount(void);

/* answer +1 (correct) or -1 (wrong) stores the experimenter's answer; 0,
   from the job step in state 8, asks the question or applies the answer
   that came, correcting the sign of the item's RT and moving to state 9;
   a question the remote monitor was asked goes to this computer's screen
   once the link is gone without an answer. */
void namingtasknegation(int answer);

#endif
