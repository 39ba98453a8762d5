/*
 * diooutput.h: the digital I/O card's output device, as the 1 ms timer
 * sees it.
 */
#ifndef INPUT_DIOOUTPUT_H
#define INPUT_DIOOUTPUT_H

/* Closes the DriverLINX output device when it is open; timer thread. */
void closedriverlinxoutput(void);

#endif
