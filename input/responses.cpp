/*
 * responses.cpp: storage of the zillion responses.  The recording itself
 * (signalresponse) comes with the input issue; until then nothing fills
 * the array.
 *
 * See responses.h for the threads and the guard.
 */
#include "input/responses.h"

responserec *responses;
volatile LONG responsecount;
int savedresponsecount;
signalnode *zillionenterkeys;
