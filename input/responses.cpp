/*
 * responses.cpp: storage of the zillion responses; signalresponse
 * (input/signals.cpp) fills the array and getresponsert (input/rtscore.cpp)
 * evaluates it.
 *
 * See responses.h for the threads and the guard.
 */
#include "input/responses.h"

responserec *responses;
volatile LONG responsecount;
int savedresponsecount;
signalnode *zillionenterkeys;
