/*
 * responses.h: the zillion responses of the current item.
 *
 * Input threads append under the job's responselock and raise the count
 * by interlocked increment; the main thread reads them when it writes the
 * item's results and resets the count by interlocked exchange.
 */
#ifndef INPUT_RESPONSES_H
#define INPUT_RESPONSES_H

#include <windows.h>

struct signalnode;

/* One recorded input: the button event ("+name" press, "-name" release,
   pointing into its device's button table) and its mstime stamp. */
struct responserec {
    const char *button;
    double time;
};

extern responserec *responses;          /* responsecapacity slots, or null */
extern volatile LONG responsecount;
extern int savedresponsecount;          /* count of the item written last */
extern signalnode *zillionenterkeys;

#endif
