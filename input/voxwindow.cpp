/*
 * voxwindow.cpp: the enhanced voice key's sliding window (see voxwindow.h).
 *
 * A heap ring of n {extremum flag, sample} pairs with running totals: each
 * new sample adds its magnitude and, when the sample before it turns out to
 * be a local extremum, a flag on the new pair; once the ring has wrapped,
 * the pair the next sample will overwrite is taken out of the totals, so
 * they always describe the pairs still in the ring but that one.
 *
 * The voice-key thread (during a job) or the main thread (the calibration
 * dialog, between jobs); no lock.
 */
#include "input/voxwindow.h"
#include "common/msgbox.h"

#include <stdint.h>
#include <stdlib.h>

struct voxpair {
    unsigned flag;
    int sample;
};

static voxpair *ring;
static unsigned capacity;
static unsigned writepos;
static int fillstate;           /* 0 empty, 1 one sample, 2 more, 3 wrapped */
static voxcounts counts;
static voxpair *previous, *beforeprevious;
static int filter;

unsigned voxwindowcapacity(void)
{
    return capacity;
}

void resetvoxwindow(void)
{
    writepos = 0;
    fillstate = 0;
    counts.extrema = 0;
    counts.sum = 0;
    previous = beforeprevious = NULL;
}

void freevoxwindow(void)
{
    if (capacity > 0)
        free(ring);
    ring = NULL;
    capacity = 0;
    resetvoxwindow();
}

voxcounts *allocvoxwindow(HWND owner, unsigned long long n, int highfreqfilter)
{
    if (n == 0) {
        freevoxwindow();
        return &counts;
    }
    if (n != capacity) {
        freevoxwindow();
        if (n <= 0xFFFFFFFFull && n <= SIZE_MAX / sizeof *ring)
            ring = (voxpair *)calloc((size_t)n, sizeof *ring);
        if (!ring) {
            msgbox(owner, failurecaption, "Unable to allocate %llu samples", n);
            return NULL;
        }
        resetvoxwindow();
        capacity = (unsigned)n;
    }
    filter = highfreqfilter;
    return &counts;
}

static unsigned magnitude(int x)
{
    return x < 0 ? 0u - (unsigned)x : (unsigned)x;
}

void voxwindowsample(int x)
{
    if (capacity == 0)
        return;
    voxpair *pair = &ring[writepos];
    pair->sample = x;
    counts.sum += magnitude(x);
    pair->flag = 0;
    /* A ring of one or two pairs has no history to compare with. */
    if (fillstate >= 2 && previous && beforeprevious) {
        unsigned p = (unsigned)previous->sample, q = (unsigned)beforeprevious->sample;
        unsigned u = (unsigned)x;
        int extremum = (p > q && p > u) || (p < q && p < u);
        if (extremum && filter && previous->flag) {
            /* the run of consecutive extrema still counts once */
            previous->flag = 0;
            pair->flag = 1;
        } else if (extremum) {
            counts.extrema++;
            pair->flag = 1;
        }
    }
    if (fillstate == 0) {
        beforeprevious = pair;
        fillstate = 1;
    } else if (fillstate == 1) {
        previous = pair;
        fillstate = 2;
    } else {
        beforeprevious = previous;
        previous = pair;
    }
    if (++writepos >= capacity) {
        writepos = 0;
        fillstate = 3;
    }
    if (fillstate == 3) {
        voxpair *oldest = &ring[writepos];
        counts.extrema -= oldest->flag;
        counts.sum -= magnitude(oldest->sample);
    }
}
