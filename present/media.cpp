/*
 * media.cpp: frame media, MINIMAL for now: nothing is loaded, so the list
 * stays empty and nothing is freed.  The loaders come with the media
 * issue.
 *
 * medialist: main thread (see media.h).
 */
#include "present/media.h"

medianode *medialist;

void loadframemedia(const char *itemtext)
{
}
