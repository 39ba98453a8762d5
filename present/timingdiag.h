/*
 * timingdiag.h: the display's timing reports, as the job engine uses them.
 */
#ifndef PRESENT_TIMINGDIAG_H
#define PRESENT_TIMINGDIAG_H

/* Reports and frees the display errors collected since the last report. */
void reportdisplayerrors(void);
/* The test mode's histogram report: 1 on the display, 0 to diagnostics. */
void generatecallbackdisplay(int todisplay);
/* One timing sample of the running test mode (from the timer thread). */
void addtestmodesample(double ms);
/* The run's refresh period in ms, as the result headers print it. */
double refreshperiodms(void);

#endif
