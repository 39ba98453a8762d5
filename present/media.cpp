/*
 * media.cpp: frame media, MINIMAL for now: nothing is loaded, so the list
 * stays empty and nothing is freed.  The loaders come with the media
 * issue.
 *
 * medialist: main thread (see media.h).
 */
#include "present/media.h"
#include "present/display.h"

medianode *medialist;

void loadframemedia(const char *itemtext)
{
}

static LONG clampedge(LONG v, LONG limit)
{
    return v < 0 ? 0 : v > limit ? limit : v;
}

/* Step 2 for one axis: a missing start centres the picture, and a given
   end is then its extent. */
static void centreaxis(int startgiven, LONG *start, LONG *end, int extent, int screen)
{
    if (startgiven)
        return;
    if (*end < 0) {
        *start = (screen - extent) / 2;
    } else {
        *start = (screen - *end) / 2;
        *end = *start + *end;
    }
}

void justifyrect(int justification, RECT *rect, int width, int height, float xmultiplier,
                 float ymultiplier)
{
    int w = (int)(width * (xmultiplier != 0 ? xmultiplier : ymultiplier));
    int h = (int)(height * ymultiplier);
    /* Justifying may move a given edge below 0: given-ness is read first. */
    int leftgiven = rect->left >= 0, topgiven = rect->top >= 0;
    int rightgiven = rect->right >= 0, bottomgiven = rect->bottom >= 0;
    if (leftgiven && topgiven && !rightgiven && !bottomgiven) {
        switch (justification) {
        case 1:
            rect->left -= w / 2;
            rect->top -= h / 2;
            break;
        case 2:
            rect->left -= w;
            rect->top -= h;
            break;
        case 3:
            rect->top -= h;
            break;
        case 4:
            rect->left -= w;
            break;
        }
    }
    centreaxis(leftgiven, &rect->left, &rect->right, w, displaymode.width);
    centreaxis(topgiven, &rect->top, &rect->bottom, h, displaymode.height);
    if (!rightgiven)
        rect->right = rect->left + w;
    if (!bottomgiven)
        rect->bottom = rect->top + h;
    rect->left = clampedge(rect->left, displaymode.width);
    rect->right = clampedge(rect->right, displaymode.width);
    rect->top = clampedge(rect->top, displaymode.height);
    rect->bottom = clampedge(rect->bottom, displaymode.height);
}
