/*
 * jobstep.h: one step of the job state machine, and the handlers of the
 * job states that end an item: the wait for a response (6), the scoring
 * (7), the feedback (9) and the end of the job (10); the Abort Item of the
 * displayed frames.  Main thread only; the handlers are called by the job
 * step.
 */
#ifndef SHELL_JOB_JOBSTEP_H
#define SHELL_JOB_JOBSTEP_H

/* One step of the job in its current state; the run loop calls it over
   and over.  Rings a pending bell first. */
void jobstep(void);

/* With ADQP and an Abort Item expression: fires the expression when it
   has become true, then aborts the item's displayed frames. */
void abortitempoll(void);

/* Once Abort Item fired (and with ADQP, outside states 7 and 9): marks
   every queued frame done, starts a skipped clock on now and moves the job
   on as if the item's last frame had been shown.  1 when it did so. */
int abortitem(void);

/* Zillion keys echoed on the screen so far in this item. */
extern int echoedcount;

/* The frame flags of feedback and echo lines. */
int msgdisplayflags(void);

/* State 6: echoes typed zillion keys and moves to 7 when the wait is over
   (diagnostic run with every frame shown, typed entry ended, Abort Item,
   or the time limit passed without a response). */
void awaitresponse(void);

/* State 7: once the item's frames are shown, moves to 8 (naming-task
   negation) or 9 and records the item's signed RT when it is scored. */
void finishresponse(void);

/* State 9: queues the feedback line and its end marker and moves to the
   next item (2), or straight on with the same item (4) under RC. */
void showfeedback(void);

/* State 10: the job's closing diagnostics; moves to 11, completed. */
void endofjob(void);

#endif
