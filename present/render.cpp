/*
 * render.cpp: frame rendering, MINIMAL for now: no drawing surface exists
 * yet, so no frame gets an image of its own and there is nothing to clear.
 * A prepared frame counts as ready at once, so runs show blank frames on
 * their retraces and items end on time.  Drawing, textures and the
 * DirectDraw images come with the rendering issues.
 *
 * Main thread; no state, no locks.
 */
#include "present/render.h"
#include "present/framequeue.h"
#include "shell/vorn.h"

/* Under DirectDraw a rendered frame's image is its own surface, which the
   queue releases; a picture's bitmap, borrowed from its medium, must not
   be taken for one, so a frame left without a surface holds none. */
int prepareframes(frameelem *first)
{
    /* Not queued yet: the flag words are still this thread's alone. */
    for (frameelem *f = first; f; f = f->next) {
        if (f->flags & (ff_sound | ff_digitalvideo))
            continue;
        f->flags |= ff_imageready;
        if (!used3d) {
            f->image = NULL;
            f->variant1.pointer = NULL;
        }
    }
    return 1;
}

void clearsurfaces(int restore, int rerequest)
{
    (void)restore;
    (void)rerequest;
}
