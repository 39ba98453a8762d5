/*
 * timingdiag.h: the display's timing reports and the test modes'
 * histogram, as the job engine and the sampling points use them.
 */
#ifndef PRESENT_TIMINGDIAG_H
#define PRESENT_TIMINGDIAG_H

/* Reports and frees the display errors collected since the last report. */
void reportdisplayerrors(void);
/* The test mode's histogram report: 1 on the display, 0 to diagnostics
   (with the timing and sleeping reports first). */
void generatecallbackdisplay(int todisplay);
/* The retrace clock's counters (test mode 1), on the display or not. */
void generatetimingdisplay(int todisplay);
/* The scheduler's sleep statistics (test mode 4), on the display or not. */
void generatesleepingdisplay(int todisplay);
/* One timing sample of the running test mode; any thread. */
void addtestmodesample(double ms);
/* Frees the histogram; only while no thread samples. */
void freetestmodehistogram(void);
/* The run's refresh period in ms, as the result headers print it. */
double refreshperiodms(void);

/* Largest clock shift and present lateness the timing display has seen. */
extern int biggestshift;
extern double biggestlateness;

/* How a report line reaches the screen: queuemessage unless a test
   replaces it. */
extern void (*reportscreenline)(int row, int flags, int delay, const char *text);

#endif
