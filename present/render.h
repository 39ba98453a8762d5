/*
 * render.h: rendering frames ahead of time into their own images, and
 * clearing the drawing surfaces.
 *
 * Main thread only.
 */
#ifndef PRESENT_RENDER_H
#define PRESENT_RENDER_H

struct frameelem;

/* Renders every frame of the list that starts at first; 1, or 0 after a
   job error (frames after the failing one stay unrendered). */
int prepareframes(frameelem *first);

/* Clears the drawing surfaces and back buffers; restore first when
   restore is set.  Errors go to joberror. */
void clearsurfaces(int restore, int rerequest);

#endif
