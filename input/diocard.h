/*
 * diocard.h: a digital I/O card as an input device: its set-up under the
 * five device names, the threads that read its input bits (woken by the
 * millisecond timer, or fed by a sampler through the polling FIFO), the
 * edge rule that turns bits into button events, and the card's close.
 *
 * The buttons are "+Bit%d" / "-Bit%d" from bit 0; inputs are active low,
 * so a set bit after inversion means pressed.
 */
#ifndef INPUT_DIOCARD_H
#define INPUT_DIOCARD_H

#include <atomic>

struct buttonrec;

/* One slot of pollingfifo (16 bytes, as the dispatcher allocates them):
   the writer fills bits and time, then sets full (release); the reader
   copies them after seeing full (acquire), then clears it (release). */
struct fifoentry {
    std::atomic<int> full;
    int bits;               /* input bits after inversion */
    double time;            /* mstime of the tick that sampled them */
};

/* Empties the ring of pollingfifo's fifoentries slots; before the timer
   samples into it. */
void piofifoinit(void);
/* Timer thread: one sample in, or an overflow noted when the slot is still
   full (the sample is dropped). */
void piofifoput(int bits, double time);
/* The card's thread: the oldest sample; 1, or 0 when there is none.  An
   overflow noted since the last call is written first as one line. */
int piofifoget(int *bits, double *time);

/* The edge rule: for bits 0 up to width-1 while method has a bit at or
   above n, a bit that method has set and that differs from its mark in
   *state is signalled with button n's press or release name (button n is
   the n-th record of buttons) and time, and its mark changed. */
void pioedges(const buttonrec *buttons, int width, int method, int bits, int *state,
              double time, void (*signal)(const char *button, double time));

/* 1 when name (any case) is one of the five card names. */
int ispiocard(const char *name);
/* Opens the card the device name asks for; the numbers are the idle and
   awaited poll intervals and the FIFO size (given: how many were read).
   1, or 0 after its message.  Main thread. */
int setuppiocard(const char *name, const int numbers[3], int given);
/* After the card's thread has stopped: the card is closed and forgotten. */
void closepiocard(void);

#endif
