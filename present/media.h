/*
 * media.h: the media of frames, as the job engine uses them.
 */
#ifndef PRESENT_MEDIA_H
#define PRESENT_MEDIA_H

/* Loads the media an item's text names; a null text frees every medium. */
void loadframemedia(const char *itemtext);

#endif
