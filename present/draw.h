/*
 * draw.h: drawing one frame into the drawing surface and placing it on the
 * screen: its text laid out in GDI fonts, its picture (stretched, colour
 * keyed) or its video's rectangle; text rows, justification, progressive x,
 * the instruction flow and the OVERSIZE margins; and the rendering state
 * of render.h that each frame moves on.
 *
 * Main thread only (called by prepareframes); the placement state below
 * and the job's flow and progression fields are main-thread state, no
 * locks.  The coordinate macros it sets take the macro lock themselves.
 */
#ifndef PRESENT_DRAW_H
#define PRESENT_DRAW_H

struct frameelem;

/* The instruction flow of the frame list being rendered: where the next
   flowing frame starts, the tallest frame on the current line (0 after a
   break) and the height of the last completed line.  prepareframes resets
   them at the start of each list. */
extern int flowx;
extern int flowlineheight;
extern int flowlastheight;

/* Draws one frame into the drawing surface and computes its rectangle.
   1 when done (the frame may have become zero-duration), 0 after a
   report (joberror, or diaglog for a failed text buffer). */
int drawimage(frameelem *frame);

/* Frees the copy of the frame text drawn last (at the end of a job). */
void freedrawtext(void);

/* The frame's x origin from its X position and justification: CENTER
   X - width/2, RIGHTBOTTOM and RIGHTTOP X - width, otherwise X. */
void justifyx(frameelem *frame, int width);

/* The top from the frame's Y position: CENTER Y - height/2, RIGHTBOTTOM
   and LEFTBOTTOM Y - height, otherwise Y. */
int justifyy(const frameelem *frame, int height);

#endif
