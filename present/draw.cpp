/*
 * draw.cpp: drawing one frame.  Owns the instruction flow's running state
 * (flowx, flowlineheight, flowlastheight) and the growable copy of a
 * frame's text that is cut into segments; reads and moves the rendering
 * state of render.h, the job's progression and flow fields and its OVERSIZE
 * margins.
 *
 * Main thread only; no locks (setmacro takes the macro lock itself).
 *
 * Every GDI object and DirectDraw surface that a call takes is given back
 * on every way out: the work record `drawing` holds them, and dropdrawing
 * releases whatever is still held.  Segment fonts are deleted only after
 * the context's own font is selected back.
 */
#include "present/draw.h"
#include "present/displayrecords.h"
#include "present/render.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/media.h"
#include "present/textseg.h"
#include "itemlang/macros.h"
#include "itemlang/paramline.h"
#include "itemlang/rtfconvert.h"
#include "shell/job/jobblock.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/errtext.h"
#include "common/msgbox.h"
#include "common/tables.h"

#include <stdlib.h>
#include <string.h>

#define ASPECTFILTER 1          /* SetMapperFlags: match the device's aspect */
// The marker for a picture coordinate that was not set; layoutpicture takes a picture as having no
// rectangle when its four values all equal it.
#define NOTGIVEN (-1)
// Room for a macro's name, a space, the value and the terminator: storecoords writes fractions
// from 0 to 1 such as "0.250000", 8 characters.
#define MACROTEXTLEN (MACRONAMELEN + 32)

// Where the last flowed frame ended: its right edge, or its left edge when the flow runs right to
// left. flowstep moves it by each frame's width and sets it back to the margin at a line break.
int flowx;
// The height of the tallest frame met since the line was started; 0 after a plain break. It is
// what instructionrect.top moves down by.
int flowlineheight;
// The height of the last line that had one, used to advance over a line whose own height is 0.
int flowlastheight;

// The segments are cut in place and terminated inside this buffer, so it has to outlive
// segmentlist, and the frame's own text stays unchanged.
static char *drawtextcopy;
// Bytes allocated for drawtextcopy. It grows to the longest text so far plus a terminator and is
// kept between frames; freedrawtext sets it back to 0.
static size_t drawtextsize;

/* A plain-text item file run before any RTF file was converted finds the
   font table empty: its text is drawn in GDI's default face rather than
   failing every frame. */
static fontnode systemfont = {NULL, 0, "", 0, DEFAULT_CHARSET, 0, 0};

enum { dk_text, dk_picture, dk_video };

/* One call's work: the frame, its eye and layout, and every object taken
   so far (null when not held). */
struct drawing {
    frameelem *f;
    int eye;
    int kind;
    int W, H;
    int w, h, top;
    int righttoleft;
    RECT textorigin;
    HDC dc;                     /* the drawing surface's context */
    HGDIOBJ firstfont;          /* the context's own font */
    /* Pictures. */
    HDC picdc;
    // The bitmap that picdc was created with. It is selected back before the context is deleted,
    // so that the frame's image is free to be selected into another context.
    HGDIOBJ picold;
    int bw, bh;
    // Set when picrect holds the destination; otherwise the picture is drawn at its own size, bw
    // by bh.
    int stretched;
    RECT picrect;
    HDC maskdc;
    HBITMAP maskbitmap;
    HGDIOBJ maskold;
    // Tells that savedbk and savedtext are valid. droppicture can restore them only while dc is
    // still held, so it has to run before givebackdc.
    int coloursaved;
    COLORREF savedbk, savedtext;
    // Two interfaces of one surface, each with a reference of its own, so droppicture releases
    // both.
    IDirectDrawSurface *keysurface1;
    IDirectDrawSurface2 *keysurface;
    HDC keydc;
};

/* ---- small helpers ---- */

static void widen(RECT *r, const RECT *by)
{
    // A plain union of edges with no special case for an empty rectangle, unlike UnionRect:
    // widening {100,100,200,200} by {0,0,0,0} gives {0,0,200,200}.
    if (by->left < r->left)
        r->left = by->left;
    if (by->top < r->top)
        r->top = by->top;
    if (by->right > r->right)
        r->right = by->right;
    if (by->bottom > r->bottom)
        r->bottom = by->bottom;
}

// Turns x into a left edge: justification 1 centres on x, 2 and 4 end at x, and the rest start
// there. With x 400 and width 101, centring gives 400 - 50 = 350.
void justifyx(frameelem *frame, int width)
{
    switch (frame->justification) {
    case 1:
        frame->xorigin = frame->x - width / 2;
        break;
    case 2:
    case 4:
        frame->xorigin = frame->x - width;
        break;
    default:
        frame->xorigin = frame->x;
    }
}

// The vertical counterpart of justifyx with a different grouping: 2 and 3 put the bottom at y,
// while 4 falls to the default and puts the top there. So 2 is bottom right, 3 bottom left and 4
// top right.
int justifyy(const frameelem *frame, int height)
{
    switch (frame->justification) {
    case 1:
        return frame->y - height / 2;
    case 2:
    case 3:
        return frame->y - height;
    default:
        return frame->y;
    }
}

/* Fills r of the drawing surface with colour through a context of its
   own; 0 after a report. */
static int fillsurface(const RECT *r, COLORREF colour, const char *getfailure,
                       const char *releasefailure)
{
    HDC dc;
    // erase calls this before drawimage takes the frame's context. A DirectDraw surface gives out
    // one context at a time, so this one has to be returned before that.
    if (!getsurfacedc(&dc)) {
        joberror("%s", getfailure);
        return 0;
    }
    // A brush that cannot be made skips the fill without a report, and the result is still 1.
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) {
        FillRect(dc, r, brush);
        DeleteObject(brush);
    }
    if (!releasesurfacedc(dc)) {
        joberror("%s", releasefailure);
        return 0;
    }
    return 1;
}

// For a caller that already holds the drawing context, where fillsurface could not get a second
// one. A failed brush leaves the area as it was.
static void fillheld(HDC dc, const RECT *r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) {
        FillRect(dc, r, brush);
        DeleteObject(brush);
    }
}

/* ---- giving back ---- */

/* Deletes every segment's font and wide copy; the context's own font must
   be selected back first. */
static void dropsegmentfonts(void)
{
    // Pointers are cleared as they are freed, so this may run again after drawtext has already
    // given back some or all of the segments.
    for (textsegment *s = segmentlist; s; s = s->next) {
        if (s->gdifont) {
            DeleteObject(s->gdifont);
            s->gdifont = NULL;
        }
        free(s->widecopy);
        s->widecopy = NULL;
    }
}

// Safe to repeat, since each handle is cleared once given back. Contexts go before the bitmaps
// selected into them, and keydc before its surface. The frame's image itself is not deleted; it
// belongs to the frame.
static void droppicture(drawing *d)
{
    if (d->picdc) {
        if (d->picold)
            SelectObject(d->picdc, d->picold);
        DeleteDC(d->picdc);
        d->picdc = NULL;
        d->picold = NULL;
    }
    if (d->maskdc) {
        if (d->maskold)
            SelectObject(d->maskdc, d->maskold);
        DeleteDC(d->maskdc);
        d->maskdc = NULL;
        d->maskold = NULL;
    }
    if (d->maskbitmap) {
        DeleteObject(d->maskbitmap);
        d->maskbitmap = NULL;
    }
    if (d->coloursaved && d->dc) {
        SetBkColor(d->dc, d->savedbk);
        SetTextColor(d->dc, d->savedtext);
        d->coloursaved = 0;
    }
    if (d->keydc) {
        d->keysurface->ReleaseDC(d->keydc);
        d->keydc = NULL;
    }
    if (d->keysurface) {
        d->keysurface->Release();
        d->keysurface = NULL;
    }
    if (d->keysurface1) {
        d->keysurface1->Release();
        d->keysurface1 = NULL;
    }
}

/* Releases everything the call still holds, the drawing context without a
   check; returns 0 so failure paths can end with it. */
static int dropdrawing(drawing *d)
{
    // The order matters: the picture's part restores colours through dc, the first font must be
    // back in dc before the segment fonts are deleted, and dc itself goes last.
    droppicture(d);
    if (d->dc && d->firstfont)
        SelectObject(d->dc, d->firstfont);
    d->firstfont = NULL;
    dropsegmentfonts();
    if (d->dc) {
        releasesurfacedc(d->dc);
        d->dc = NULL;
    }
    return 0;
}

/* Gives the drawing context back; a failed release is a job error and
   drops whatever else the call holds. */
static int givebackdc(drawing *d)
{
    HDC dc = d->dc;
    // Cleared before the release is tried, so that dropdrawing on the failure path does not
    // release the same context a second time.
    d->dc = NULL;
    if (dc && !releasesurfacedc(dc)) {
        joberror("%s", "3rd ReleaseDC for memory surface failed!");
        return dropdrawing(d);
    }
    return 1;
}

/* ---- the eyes and the erase ---- */

/* Copies one frame bitmap into the other, whole screen. */
static int copyeyebitmap(int W, int H)
{
    HDC left = CreateCompatibleDC(NULL);
    // GDI lets a bitmap be selected into one context at a time, so this fails while either eye's
    // bitmap is still selected elsewhere.
    HGDIOBJ leftold = left ? SelectObject(left, framebitmaps[eye_left]) : NULL;
    if (!leftold || leftold == HGDI_ERROR) {
        if (left)
            DeleteDC(left);
        joberror("%s", "GetDC for left to right eye copy failed!");
        return 0;
    }
    HDC right = CreateCompatibleDC(NULL);
    HGDIOBJ rightold = right ? SelectObject(right, framebitmaps[eye_right]) : NULL;
    if (!rightold || rightold == HGDI_ERROR) {
        if (right)
            DeleteDC(right);
        SelectObject(left, leftold);
        DeleteDC(left);
        joberror("%s", "GetDC for right eye copy failed!");
        return 0;
    }
    BitBlt(right, 0, 0, W, H, left, 0, 0, SRCCOPY);
    SelectObject(right, rightold);
    SelectObject(left, leftold);
    DeleteDC(right);
    DeleteDC(left);
    return 1;
}

/* A right eye after a frame outside any pair starts from the left eye. */
static int startrighteye(const drawing *d)
{
    // lastrole still describes the previous frame here, because drawimage updates it after this
    // call. A right eye that follows its left eye therefore keeps its own state.
    if (d->f->stereorole != sr_righteye || lastrole != sr_mono)
        return 1;
    // The bookkeeping is copied under both renderers, so erase and updaterects judge the right eye
    // as they would the left one; the pixels are copied only when Direct3D's two bitmaps exist.
    drawnrect[eye_right] = drawnrect[eye_left];
    lastbackground[eye_right] = lastbackground[eye_left];
    surfaceclean[eye_right] = surfaceclean[eye_left];
    framerect[eye_right] = framerect[eye_left];
    if (!used3d || !framebitmaps[eye_left] || !framebitmaps[eye_right])
        return 1;
    return copyeyebitmap(d->W, d->H);
}

// Picks the smallest erase that gives the frame its background: nothing, the rectangle of this
// eye's previous frame, or the whole screen when the colour changes or ff_eraseall is set.
// ff_noerase has an effect only while the background stays the same.
static int erase(drawing *d)
{
    frameelem *f = d->f;
    int e = d->eye;
    int samebackground = f->backgroundcolor == lastbackground[e];
    int eraseall = (f->flags & ff_eraseall) != 0;
    if (samebackground && !eraseall) {
        if ((f->flags & ff_noerase) || surfaceclean[e])
            return 1;
        // framerect still belongs to the previous frame at this point; drawimage replaces it after
        // layout. Recording the erased area in drawnrect lets updaterects join it with the new
        // frame's rectangle.
        drawnrect[e] = framerect[e];
        return fillsurface(&framerect[e], f->backgroundcolor, "2nd GetDC for memory surface failed!",
                           "2nd ReleaseDC for memory surface failed!");
    }
    RECT screen = {0, 0, d->W, d->H};
    drawnrect[e] = screen;
    if (eraseall) {
        /* Clearing resets both eyes to the default background and points
           the surface at the left eye: this frame's own background and
           eye are put back afterwards. */
        HBITMAP eyebitmap = currentframebitmap;
        clearsurfaces(0, 0);
        currentframebitmap = eyebitmap;
    }
    // Has to follow clearsurfaces, which would overwrite it with the default background.
    lastbackground[e] = f->backgroundcolor;
    // Left at 1, this would make updaterects replace the whole-screen drawnrect with the frame's
    // rectangle, and under DirectDraw the newly filled surroundings would be left out of it.
    surfaceclean[e] = 0;
    return fillsurface(&screen, f->backgroundcolor, "2nd GetDC for memory surface failed!",
                       "2nd ReleaseDC for memory surface failed!");
}

/* ---- layout ---- */

static int arabiccharset(const fontnode *font)
{
    return font && (font->charset == ARABIC_CHARSET || font->charset == 179 || font->charset == 180);
}

// Measures the face once and keeps the length in the font entry, with 0 meaning not measured yet.
// Code that changes a face must set the length back to 0.
static int facelength(fontnode *font)
{
    if (font->facelength == 0)
        font->facelength = (int)strlen(font->face);
    return font->facelength;
}

/* Arabic letters join across two runs only when drawn in one call: runs
   in Arabic fonts whose faces agree are drawn as one. */
static int arabicpair(fontnode *a, fontnode *b)
{
    // One Arabic charset of the two is enough. Faces agree when either is a prefix of the other:
    // "Abc" and "Abc Bold" match on 3 characters. An empty face has length 0 and so matches every
    // face.
    if (!a || !b || !(arabiccharset(a) || arabiccharset(b)))
        return 0;
    return strncmp(a->face, b->face, (size_t)facelength(a)) == 0
           || strncmp(a->face, b->face, (size_t)facelength(b)) == 0;
}

// A following segment without text ends the run. Equal font numbers merge in any script, different
// ones only as an Arabic pair, and the style must agree in both cases.
static int mergeable(textsegment *seg, fontnode *font, textsegment *next)
{
    if (!next || !next->text || !samesegmentstyle(seg, next))
        return 0;
    return seg->font == next->font || arabicpair(font, segmentfontentry(next));
}

void freedrawtext(void)
{
    free(drawtextcopy);
    drawtextcopy = NULL;
    drawtextsize = 0;
}

/* The frame's text copied into drawtextcopy (with its terminator) and cut
   into segmentlist; 0 after a report. */
static int splitframetext(drawing *d)
{
    frameelem *f = d->f;
    // A null text or a length of 0 or less becomes an empty string, which still passes through
    // layout and is recognised as blank in drawframe.
    size_t len = f->text && f->textlength > 0 ? (size_t)f->textlength : 0;
    // The old list goes first, because its segments refer to the buffer that realloc may move.
    segmentlist = (textsegment *)freetbl(&segmentlist);
    if (drawtextsize < len + 1) {
        // Kept apart from drawtextcopy so that a failed realloc leaves the old buffer and its
        // recorded size valid for the next frame.
        char *grown = (char *)realloc(drawtextcopy, len + 1);
        if (!grown) {
            diaglog("Error reallocing temp. drawimage buffer of %d bytes", (int)(len + 1));
            return dropdrawing(d);
        }
        drawtextcopy = grown;
        drawtextsize = len + 1;
    }
    if (len)
        memcpy(drawtextcopy, f->text, len);
    drawtextcopy[len] = 0;
    if (!splitsegments(drawtextcopy, drawtextcopy + len, NULL)) {
        // The context is taken out of the record so that dropdrawing frees the rest without
        // touching it; its release is then checked and reported here.
        HDC dc = d->dc;
        d->dc = NULL;
        dropdrawing(d);
        if (dc && !releasesurfacedc(dc))
            joberror("%s", "3rd ReleaseDC for memory surface failed!");
        return 0;
    }
    return 1;
}

/* Makes, selects and measures one segment's font; 0 after a report. */
static int fitsegment(drawing *d, textsegment *seg, fontnode *font, TEXTMETRIC *tm)
{
    int proof = (job.methodofdisplay & md_proofqualityfonts) != 0;
    // Nothing in this function stores the font in seg->gdifont, where drawtext and
    // dropsegmentfonts look for it; that is left to the segment routines it calls.
    HFONT made = makesegmentfont(seg, font, d->f, d->H, proof);
    if (!made) {
        joberror("Font creation failed, <%s>", font->face);
        return dropdrawing(d);
    }
    HGDIOBJ old = SelectObject(d->dc, made);
    if (!old || old == HGDI_ERROR) {
        joberror("Font selection failed (%x)", (unsigned)(UINT_PTR)old);
        return dropdrawing(d);
    }
    // Only the first selection returns the context's own font; later ones return the font of the
    // segment before.
    if (!d->firstfont)
        d->firstfont = old;
    if (!measuresegment(d->dc, seg)) {
        joberror("%s", "Unicode aligned text mallocate error");
        return dropdrawing(d);
    }
    if (!GetTextMetricsA(d->dc, tm)) {
        joberror("%s", "GetTextMetrics failed");
        return dropdrawing(d);
    }
    return 1;
}

/* Progressive x: the frame's own value starts or moves the progression;
   without one a running progression places the frame. */
static void progress(drawing *d)
{
    // Zero means "no position" both in xorigin and in progressivex. Left to right, a frame given
    // at 100 and 50 wide sets progressivex to 150; the next one without a position lands at 150
    // and moves it to 200. Right to left, a frame given at 500 with step 50 is moved to 450, and
    // the next goes to 400.
    frameelem *f = d->f;
    int step = job.progressivestep ? job.progressivestep : d->w;
    int own = f->xorigin != 0;
    if (own) {
        if (job.progressiverl) {
            f->xorigin -= step;
            job.progressivex = f->xorigin;
        } else {
            job.progressivex = f->xorigin + step;
        }
    } else if (job.progressivex != 0) {
        if (job.progressiverl) {
            f->xorigin = job.progressivex - step;
            job.progressivex = f->xorigin;
        } else {
            f->xorigin = job.progressivex;
            job.progressivex += step;
        }
    }
    // The fallback when nothing placed the frame. It also applies when a right-to-left progression
    // arrives at exactly 0, since that value then counts as unset.
    if (!own && f->xorigin == 0 && f->x > 0)
        justifyx(f, d->w);
}

// Works in two passes. The first merges segments, makes their fonts and finds the line's largest
// ascent and descent; the second needs those maxima to turn each segment's ascent into an offset
// from the top of the line.
static int layouttext(drawing *d)
{
    if (!splitframetext(d))
        return 0;
    int maxascent = 0, maxdescent = 0, maxleading = 0;
    d->w = 0;
    textsegment *seg = segmentlist;
    while (seg) {
        if (!seg->text) {
            seg = seg->next;
            continue;
        }
        seg->text[seg->length] = 0;
        fontnode *font = segmentfontentry(seg);
        // The fallback applies only when there is no font table at all; a number missing from an
        // existing table is a job error.
        if (!font && !fonttable)
            font = &systemfont;
        if (!font) {
            joberror("Font number %d not found in font table!", seg->font);
            return dropdrawing(d);
        }
        if (mergeable(seg, font, seg->next)) {
            // The joined run continues as the next segment, so three matching runs collapse one
            // after the other. The first must be left without text, because drawtext fails on a
            // segment that has text but no font.
            mergesegments(seg, seg->next);
            seg = seg->next;
            continue;
        }
        TEXTMETRIC tm;
        if (!fitsegment(d, seg, font, &tm))
            return 0;
        d->w += seg->width;
        seg->ascent = tm.tmAscent;
        seg->descent = tm.tmDescent;
        if (tm.tmAscent > maxascent)
            maxascent = tm.tmAscent;
        if (tm.tmDescent > maxdescent)
            maxdescent = tm.tmDescent;
        if (tm.tmExternalLeading > maxleading)
            maxleading = tm.tmExternalLeading;
        if (seg->righttoleft)
            d->righttoleft = 1;
        seg = seg->next;
    }
    d->h = maxascent + maxdescent;
    for (seg = segmentlist; seg; seg = seg->next) {
        if (!seg->text)
            continue;
        seg->ascent = seg->script == ss_super ? 0
                      : seg->script == ss_sub ? d->h / 2
                                              : maxascent - seg->ascent;
    }
    frameelem *f = d->f;
    // A negative y selects placement by text row, with the top of row 1 at mid-screen. For H 600,
    // height 25 and leading 5, row 3 starts at 2 * 30 + 300 = 360.
    d->top = f->y < 0 ? (f->textrow - 1) * (maxleading + d->h) + d->H / 2 : justifyy(f, d->h);
    progress(d);
    return 1;
}

// The rectangle was worked out beforehand and is taken over as it is. It is also written into the
// frame's xorigin and y; without a media node it is empty.
static void layoutvideo(drawing *d)
{
    medianode *node = (medianode *)d->f->variant2.pointer;
    RECT r = {0, 0, 0, 0};
    if (node)
        r = node->placedrect;
    d->f->xorigin = r.left;
    d->w = r.right - r.left;
    d->h = r.bottom - r.top;
    d->top = r.top;
    d->f->y = r.top;
}

/* The key surface of a colour-keyed picture under DirectDraw, with its
   context; the picture's context becomes one compatible with it. */
static int makekeysurface(drawing *d)
{
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // The key surface takes the drawing surface's pixel format, so a raw pixel value read from it
    // can serve as the key of a blit between the two.
    desc.dwFlags = DDSD_PIXELFORMAT;
    HRESULT hr = memorysurface->GetSurfaceDesc(&desc);
    if (FAILED(hr)) {
        joberror("GetSurfaceDesc for colorkey failed %s", dderror(hr));
        return dropdrawing(d);
    }
    DDPIXELFORMAT format = desc.ddpfPixelFormat;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = (DWORD)d->bw;
    desc.dwHeight = (DWORD)d->bh;
    desc.ddpfPixelFormat = format;
    hr = directdraw2->CreateSurface(&desc, &d->keysurface1, NULL);
    if (FAILED(hr)) {
        // The out pointer is cleared on failure so that dropdrawing does not release something
        // that was not created.
        d->keysurface1 = NULL;
        joberror("Create memory %dx%d Surface for colorkey failed %s", d->bw, d->bh, dderror(hr));
        return dropdrawing(d);
    }
    hr = d->keysurface1->QueryInterface(IID_IDirectDrawSurface2, (void **)&d->keysurface);
    if (FAILED(hr)) {
        d->keysurface = NULL;
        joberror("DDS2 memory QueryInterface for colorkey failed! %s", dderror(hr));
        return dropdrawing(d);
    }
    hr = d->keysurface->GetDC(&d->keydc);
    if (FAILED(hr)) {
        d->keydc = NULL;
        joberror("GetDC for color key memory surface failed! %s", dderror(hr));
        return dropdrawing(d);
    }
    HBITMAP bitmap = (HBITMAP)d->f->image;
    // The image must leave the old context before it can be selected into the new one, which is
    // made to match the key surface.
    SelectObject(d->picdc, d->picold);
    DeleteDC(d->picdc);
    d->picold = NULL;
    d->picdc = CreateCompatibleDC(d->keydc);
    if (d->picdc)
        d->picold = SelectObject(d->picdc, bitmap);
    return 1;
}

static int layoutpicture(drawing *d)
{
    frameelem *f = d->f;
    d->picdc = CreateCompatibleDC(d->dc);
    if (d->picdc)
        d->picold = SelectObject(d->picdc, (HBITMAP)f->image);
    BITMAP info;
    // Should GetObjectA fail, the picture counts as 0 by 0 instead of taking its size from
    // uninitialised memory.
    memset(&info, 0, sizeof info);
    GetObjectA((HBITMAP)f->image, sizeof info, &info);
    d->bw = info.bmWidth;
    d->bh = info.bmHeight;
    if (f->flags & ff_colorkey) {
        if (used3d) {
            // When a monochrome bitmap is blitted to a colour context, GDI paints its 1 bits in
            // the background colour and its 0 bits in the text colour. White and black make
            // drawkeyedd3d's mask all ones or all zeros.
            d->savedbk = SetBkColor(d->dc, RGB(255, 255, 255));
            d->savedtext = SetTextColor(d->dc, RGB(0, 0, 0));
            d->coloursaved = 1;
            d->maskdc = CreateCompatibleDC(d->dc);
        } else if (!makekeysurface(d)) {
            return 0;
        }
    }
    RECT pr = {(LONG)f->variant1.value, (LONG)f->variant2.value, (LONG)f->variant3,
               (LONG)f->variant4};
    int nopicrect = pr.left == NOTGIVEN && pr.top == NOTGIVEN && pr.right == NOTGIVEN
                    && pr.bottom == NOTGIVEN;
    // Without a rectangle or scaling the picture keeps its size, and placerect finds its
    // horizontal place later. A negative y centres it: H 600 and height 201 give 300 - 100 = 200.
    if (nopicrect && f->bmpmultipliers[0] == 1.0f && f->bmpmultipliers[1] == 1.0f) {
        d->w = d->bw;
        d->h = d->bh;
        d->top = f->y < 0 ? d->H / 2 - d->bh / 2 : justifyy(f, d->bh);
        return 1;
    }
    // Scaling without a rectangle: only the corner is known, and justifyrect gets the size from
    // the bitmap and the multipliers.
    if (nopicrect) {
        pr.left = f->x;
        pr.top = f->y;
    }
    justifyrect(f->justification, &pr, d->bw, d->bh, f->bmpmultipliers[0], f->bmpmultipliers[1]);
    d->stretched = 1;
    d->picrect = pr;
    // The resolved rectangle replaces the requested one in the frame, so whoever reads the frame
    // afterwards sees where the picture really went.
    f->variant1.value = pr.left;
    f->variant2.value = pr.top;
    f->variant3 = pr.right;
    f->variant4 = pr.bottom;
    f->xorigin = pr.left;
    d->w = pr.right - pr.left;
    d->top = pr.top;
    d->h = pr.bottom - pr.top;
    f->y = pr.top;
    return 1;
}

/* ---- the instruction flow ---- */

static void advanceline(int byheight)
{
    job.instructionrect.top += byheight;
}

// Runs between layout and placerect, the last point at which a frame can still be moved. It adds
// the frame to the line, asks whether the next one would still fit, and then either moves this
// frame to a new line, breaks after it, or does nothing.
static void flowstep(drawing *d)
{
    frameelem *f = d->f;
    if (!job.flowflags || (f->flags2 & if_outsideflow))
        return;
    int L = job.instructionrect.left, R = job.instructionrect.right;
    int rtl = (job.flowflags & 2) != 0;
    int hardmargin = (job.flowflags & 4) != 0;
    int w = d->w;
    if (d->h > flowlineheight)
        flowlineheight = d->h;
    int moved = 0, forced = 0;
    // Prose-cursor frames add their width to a tolerance on the far margin, so the cursor does not
    // itself cause a break; the tolerance returns to 0 with every line change.
    if (f->flags2 & if_prosecursor)
        job.cursorwidth += w;
    int n = widthestimate(d->dc, f->next, (HFONT)d->firstfont);
    int fits;
    if (rtl) {
        flowx -= w;
        fits = !(flowx - n < L - job.cursorwidth);
    } else {
        flowx += w;
        // Example: with R 500 and flowx 380, a frame 60 wide brings flowx to 440; an estimate of
        // 80 for the next frame makes 520, which does not fit.
        fits = !(flowx + n > R + job.cursorwidth);
    }
    if (!fits) {
        if (!hardmargin) {
            // Without the hard margin this frame stays where it is and the line breaks after it.
            forced = 1;
        } else if (!(w > R - L && flowx == (rtl ? R - w : L + w))) {
            f->x = rtl ? R : L;
            flowx = rtl ? R - w : L + w;
            moved = 1;
        }
    }
    int newline = (f->flags2 & if_newline) != 0;
    if (!newline && !moved && !forced)
        return;
    job.cursorwidth = 0;
    if (!moved)
        flowx = rtl ? R : L;
    // This advance leaves the old line. With top 200 and a line height of 30, the next line starts
    // at 230.
    if (flowlineheight) {
        advanceline(flowlineheight);
        flowlastheight = flowlineheight;
    } else {
        advanceline(flowlastheight);
    }
    // The layout was done for the old line, so y, xorigin and top are computed again from the new
    // one. If the moved frame also ends its line, a second advance by its own height follows: 230
    // becomes 255 for a height of 25.
    if (moved) {
        f->y = job.instructionrect.top;
        justifyx(f, w);
        d->top = justifyy(f, d->h);
        if (newline) {
            advanceline(d->h);
            flowx = rtl ? R : L;
        }
    } else {
        flowlineheight = 0;
    }
}

/* ---- the rectangle and the state ---- */

static RECT placerect(drawing *d)
{
    frameelem *f = d->f;
    RECT r;
    int w = d->w;
    // A nonzero xorigin, set by the progression, the flow, a video or a stretched picture, wins
    // over x; a negative x then means centred, and otherwise the justification decides.
    if (f->xorigin != 0) {
        r.left = f->xorigin;
        r.right = r.left + w;
    } else if (f->x < 0) {
        r.left = d->W / 2 - w / 2;
        // The extra 1 makes up for halving an odd width: W 800 and width 101 give 350 to 451. An
        // even width comes out one column wider than asked.
        r.right = d->W / 2 + w / 2 + 1;
    } else {
        switch (f->justification) {
        case 1:
            r.left = f->x - w / 2;
            break;
        case 2:
        case 4:
            r.left = f->x - w;
            break;
        default:
            r.left = f->x;
        }
        r.right = r.left + w;
    }
    r.top = d->top;
    r.bottom = d->top + d->h;
    return r;
}

static void applyoversize(const drawing *d, RECT *r)
{
    // The margins are percentages of the frame's own size, rounded toward zero: 10 percent of a
    // width of 250 adds 25 pixels, 5 percent of 30 adds 1.
    r->left -= job.oversize[0] * d->w / 100;
    r->top -= job.oversize[1] * d->h / 100;
    r->right += job.oversize[2] * d->w / 100;
    r->bottom += job.oversize[3] * d->h / 100;
}

/* Every edge within the screen, and never a right or bottom before its
   left or top: a frame placed wholly off the screen has an empty
   rectangle rather than an inverted one. */
static void clamptoscreen(const drawing *d, RECT *r)
{
    LONG *edges[4] = {&r->left, &r->top, &r->right, &r->bottom};
    LONG limits[4] = {d->W, d->H, d->W, d->H};
    for (int i = 0; i < 4; i++) {
        if (*edges[i] < 0)
            *edges[i] = 0;
        if (*edges[i] > limits[i])
            *edges[i] = limits[i];
    }
    // Clamping keeps edges that are in order in order, so these two checks act on a rectangle that
    // arrived inverted.
    if (r->right < r->left)
        r->right = r->left;
    if (r->bottom < r->top)
        r->bottom = r->top;
}

static void storecoords(const drawing *d, const RECT *r)
{
    // The edges become fractions of the screen, in the order left, top, right, bottom: 200 of 800
    // is stored as 0.250000. They are taken after oversize and clamping, so they lie between 0 and
    // 1.
    double values[4] = {(double)r->left / d->W, (double)r->top / d->H, (double)r->right / d->W,
                        (double)r->bottom / d->H};
    for (int i = 0; i < 4; i++) {
        macronode *m = d->f->coordmacros[i];
        if (!m)
            continue;
        char text[MACROTEXTLEN];
        boundedformat(text, sizeof text, "%s %1.6f", m->name, values[i]);
        setmacro(text, 1, 0);
    }
}

// Has to run while dc is held and before drawframe, because the clear-behind fill below would
// otherwise cover the frame's own drawing.
static void updaterects(drawing *d, const RECT *r)
{
    frameelem *f = d->f;
    int e = d->eye;
    if (f->alpha > 0) {
        // The blend area covers this frame and the last alpha source. The source is updated
        // further down, so a frame that is both blends with the earlier source and not with
        // itself.
        alphablendrect = *r;
        widen(&alphablendrect, &alphasourcerect);
        widen(&drawnrect[e], &alphasourcerect);
    }
    /* Under DirectDraw a video's pictures are copied into its frame's
       image at the video's rectangle, so that image must cover it even
       where nothing was erased there. */
    if (surfaceclean[e] || (used3d && !(f->flags & ff_noerase)))
        drawnrect[e] = *r;
    else if (d->kind != dk_video || !used3d)
        widen(&drawnrect[e], r);
    if (f->flags & ff_alphasource)
        alphasourcerect = *r;
    if (f->flags & ff_onlyclearbehind) {
        // ff_clearlast clears the area of the previous clear again instead of this frame's place,
        // and lastclearrect then stays the same.
        RECT c = (f->flags & ff_clearlast) ? lastclearrect : *r;
        fillheld(d->dc, &c, f->backgroundcolor);
        lastclearrect = c;
    }
}

/* ---- drawing ---- */

static COLORREF *segmentcolour(int index, COLORREF *out)
{
    // Walks the table from entry 0, so index 2 is the third entry. Index 0 with an empty table
    // gives black; a positive index beyond the end returns null, which drawtext reports as a job
    // error.
    colornode *c = colortable;
    for (int i = 0; c && i < index; i++)
        c = c->next;
    if (!c) {
        if (index > 0)
            return NULL;
        *out = RGB(0, 0, 0);
        return out;
    }
    *out = RGB(c->red, c->green, c->blue);
    return out;
}

static int drawtext(drawing *d)
{
    frameelem *f = d->f;
    // Left to right, x is the start of the next segment; right to left it is the end, so the width
    // is taken off before drawing. Widths 40 and 60 between 100 and 200 start at 100 and 140, or
    // at 160 and 100.
    int x = d->righttoleft ? d->textorigin.right : d->textorigin.left;
    for (textsegment *seg = segmentlist; seg; seg = seg->next) {
        if (!seg->text)
            continue;
        HGDIOBJ old = SelectObject(d->dc, seg->gdifont);
        if (!old || old == HGDI_ERROR) {
            joberror("Font selection failed (%x)", (unsigned)(UINT_PTR)old);
            return dropdrawing(d);
        }
        COLORREF colour;
        if (job.methodofdisplay & md_rtfcoloroverride) {
            colour = f->writingcolor;
        } else if (!segmentcolour(seg->colour, &colour)) {
            joberror("Color %d not found in color table", seg->colour);
            return dropdrawing(d);
        }
        SetTextColor(d->dc, colour);
        if (d->righttoleft) {
            SetTextAlign(d->dc, GetTextAlign(d->dc) | TA_RTLREADING);
            x -= seg->width;
        }
        int y = d->textorigin.top + seg->ascent;
        // The wide call counts characters while length counts bytes, two for each, hence the
        // halving.
        BOOL ok = unicodemode && seg->widecopy
                      ? TextOutW(d->dc, x, y, (const WCHAR *)seg->widecopy, seg->length / 2)
                      : TextOutA(d->dc, x, y, seg->text, seg->length);
        // A failed TextOut goes to the diagnostics and the frame carries on; unlike a font or
        // colour failure it does not end the call.
        if (!ok)
            diaglog("TextOut failed [%x]", (unsigned)GetLastError());
        free(seg->widecopy);
        seg->widecopy = NULL;
        if (!d->righttoleft)
            x += seg->width;
        // A font cannot be deleted properly while it is selected, so the context's own font goes
        // back first. Each segment is cleaned up as soon as it is drawn, leaving givebackdc just
        // the context to return.
        SelectObject(d->dc, d->firstfont);
        DeleteObject(seg->gdifont);
        seg->gdifont = NULL;
    }
    return givebackdc(d);
}

/* The destination of a picture: its rectangle when stretched, else its
   own size at r's corner (left, top, width, height). */
static RECT picturedest(const drawing *d, const RECT *r)
{
    if (d->stretched) {
        RECT s = {d->picrect.left, d->picrect.top, d->picrect.right - d->picrect.left,
                  d->picrect.bottom - d->picrect.top};
        return s;
    }
    RECT s = {r->left, r->top, d->bw, d->bh};
    return s;
}

static int drawkeyedd3d(drawing *d, const RECT *r)
{
    RECT to = picturedest(d, r);
    d->maskbitmap = CreateBitmap(d->bw, d->bh, 1, 1, NULL);
    if (d->maskdc && d->maskbitmap)
        d->maskold = SelectObject(d->maskdc, d->maskbitmap);
    // The top left pixel sets the transparent colour. In a blit from colour to monochrome, GDI
    // turns pixels of the source's background colour into 1 and all others into 0, which builds
    // the mask.
    SetBkColor(d->picdc, GetPixel(d->picdc, 0, 0));
    BitBlt(d->maskdc, 0, 0, d->bw, d->bh, d->picdc, 0, 0, SRCCOPY);
    // The XOR, AND, XOR sequence shows the picture only where the mask is 0. With screen 0x0C and
    // picture 0x0A, the first step gives 0x06. Under a 1 it stays 0x06 and the last step restores
    // 0x0C; under a 0 it becomes 0 and then 0x0A.
    StretchBlt(d->dc, to.left, to.top, to.right, to.bottom, d->picdc, 0, 0, d->bw, d->bh,
               SRCINVERT);
    StretchBlt(d->dc, to.left, to.top, to.right, to.bottom, d->maskdc, 0, 0, d->bw, d->bh,
               SRCAND);
    StretchBlt(d->dc, to.left, to.top, to.right, to.bottom, d->picdc, 0, 0, d->bw, d->bh,
               SRCINVERT);
    // Before givebackdc, since the saved colours are put back through the drawing context.
    droppicture(d);
    return givebackdc(d);
}

/* The key: the key surface's first pixel in the display's format. */
static int readcolourkey(drawing *d, DWORD *key)
{
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    HRESULT hr = d->keysurface->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL);
    if (FAILED(hr)) {
        joberror("colorkey lock failed %s", dderror(hr));
        return dropdrawing(d);
    }
    const BYTE *p = (const BYTE *)desc.lpSurface;
    int bytes = (int)desc.ddpfPixelFormat.dwRGBBitCount / 8;
    // Only whole-byte depths of 8, 16, 24 or 32 bits can be read here; a depth of 15 counts as
    // unknown.
    int known = bytes >= 1 && bytes <= 4 && desc.ddpfPixelFormat.dwRGBBitCount % 8 == 0;
    *key = 0;
    // The bytes are joined lowest first, as they lie in memory: 0x1F followed by 0xF8 gives the
    // 16-bit key 0xF81F.
    for (int i = 0; known && i < bytes; i++)
        *key |= (DWORD)p[i] << (8 * i);
    // Unlocked before the depth is judged, so that the error path does not leave the surface
    // locked.
    d->keysurface->Unlock(NULL);
    if (!known) {
        joberror("%s", "unknown screen depth in drawimage()");
        return dropdrawing(d);
    }
    return 1;
}

static int drawkeyedddraw(drawing *d, const RECT *r)
{
    // The drawing surface is the target of the Blt below, which cannot run while a context on that
    // surface is out.
    if (!givebackdc(d))
        return dropdrawing(d);
    BitBlt(d->keydc, 0, 0, d->bw, d->bh, d->picdc, 0, 0, SRCCOPY);
    // For the same reason the key surface's context must be returned before readcolourkey can lock
    // it.
    d->keysurface->ReleaseDC(d->keydc);
    d->keydc = NULL;
    DWORD key;
    if (!readcolourkey(d, &key))
        return 0;
    // The low and high ends are equal, so exactly one colour is transparent.
    DDCOLORKEY ck = {key, key};
    HRESULT hr = d->keysurface->SetColorKey(DDCKEY_SRCBLT, &ck);
    if (FAILED(hr)) {
        joberror("setcolorkey failed %s", dderror(hr));
        return dropdrawing(d);
    }
    // Blt wants right and bottom edges, where picturedest gives a width and a height; Blt does any
    // stretching itself.
    RECT to = d->stretched ? d->picrect : RECT{r->left, r->top, r->left + d->bw, r->top + d->bh};
    hr = memorysurface->Blt(&to, d->keysurface, NULL, DDBLT_WAIT | DDBLT_KEYSRC, NULL);
    if (FAILED(hr)) {
        joberror("colorkey DDS2 memory to memory Blt failed %s", dderror(hr));
        return dropdrawing(d);
    }
    droppicture(d);
    return 1;
}

static int drawpicture(drawing *d, const RECT *r)
{
    // A mode of 0 leaves the context's default stretching in place.
    if (d->f->stretchmode)
        SetStretchBltMode(d->dc, d->f->stretchmode);
    if (d->f->flags & ff_colorkey)
        return used3d ? drawkeyedd3d(d, r) : drawkeyedddraw(d, r);
    if (d->stretched)
        StretchBlt(d->dc, r->left, r->top, d->w, d->h, d->picdc, 0, 0, d->bw, d->bh, SRCCOPY);
    else
        BitBlt(d->dc, r->left, r->top, d->bw, d->bh, d->picdc, 0, 0, SRCCOPY);
    droppicture(d);
    return givebackdc(d);
}

static int isblank(const frameelem *f)
{
    return !f->text || f->textlength <= 0 || !f->text[0];
}

static int drawframe(drawing *d, const RECT *r)
{
    int e = d->eye;
    if (d->kind == dk_text && isblank(d->f)) {
        // With nothing to draw, the erase was the whole frame and the surface counts as clean.
        // Under ff_noerase earlier drawing may still be on it, so it does not.
        surfaceclean[e] = (d->f->flags & ff_noerase) ? 0 : 1;
        dropdrawing(d);
        // dropdrawing returns 0 for the failure paths, but a blank frame is a success.
        return 1;
    }
    int ok;
    // No pixels are drawn for a video here; the call only reserves its rectangle and returns the
    // context.
    if (d->kind == dk_video)
        ok = givebackdc(d);
    else if (d->kind == dk_picture)
        ok = drawpicture(d, r);
    else
        ok = drawtext(d);
    if (ok)
        surfaceclean[e] = 0;
    return ok;
}

/* ---- the final rectangle and the DirectDraw ring ---- */

static void finish(drawing *d)
{
    frameelem *f = d->f;
    int e = d->eye;
    // framerect is what the next frame of this eye erases. After unerased frames it has to cover
    // everything accumulated so far, and after a blend the whole blended area.
    if ((f->flags & ff_noerase) && d->kind != dk_video)
        framerect[e] = drawnrect[e];
    else if (f->alpha > 0)
        framerect[e] = alphablendrect;
    // Such a frame is not shown by itself, so neither the ring nor the count of presents may move.
    if (f->flags & ff_zeroduration)
        return;
    if (!used3d) {
        bufferrecord *b = &bufferrecords[bufferindex];
        // Each buffer in the ring still holds what was put there when its turn last came. Unless
        // it was clean with the same background, the area to update must also cover its old
        // rectangle, or the whole screen when the background differs.
        if (!(b->clean && b->background == lastbackground[e])) {
            if (b->background != lastbackground[e]) {
                b->background = lastbackground[e];
                RECT screen = {0, 0, d->W, d->H};
                drawnrect[e] = screen;
            }
            widen(&drawnrect[e], &b->rect);
        }
        // With no height there is nothing to bring to the screen, so the frame turns into one of
        // zero duration and the ring stays at this buffer.
        if (drawnrect[e].bottom == drawnrect[e].top) {
            f->flags |= ff_zeroduration;
            return;
        }
        b->rect = framerect[e];
        b->clean = surfaceclean[e];
        // The index runs from 0 to backbuffers inclusive, one record for each back buffer and one
        // for the primary: with 2 back buffers it goes 0, 1, 2, 0.
        bufferindex = bufferindex >= backbuffers ? 0 : bufferindex + 1;
    }
    // A stereo pair counts as one present, added with its right eye.
    if (f->stereorole != sr_lefteye)
        InterlockedIncrement(&expectedpresents);
}

/* ---- the frame ---- */

static int layout(drawing *d)
{
    frameelem *f = d->f;
    // Video is tested first, so a frame carrying both flags is laid out as a video; a frame with
    // neither is text.
    if (f->flags & ff_digitalvideo) {
        d->kind = dk_video;
        layoutvideo(d);
        return 1;
    }
    if (f->flags & ff_picture) {
        d->kind = dk_picture;
        return layoutpicture(d);
    }
    d->kind = dk_text;
    return layouttext(d);
}

// Draws one frame in a fixed order: prepare the eye, erase, take the context, lay out, flow,
// place, record the rectangles, draw, and settle what the next frame must erase. Returns 0 after a
// failure, with everything taken already given back by the step that failed.
int drawimage(frameelem *frame)
{
    drawing d;
    // Zero means "not held" for every object in the record, which is what lets dropdrawing run at
    // any stage.
    memset(&d, 0, sizeof d);
    d.f = frame;
    d.eye = eyeofrole(frame->stereorole);
    d.W = displaymode.width;
    d.H = displaymode.height;
    if (!startrighteye(&d))
        return 0;
    lastrole = frame->stereorole;
    if (!erase(&d))
        return 0;
    if (!getsurfacedc(&d.dc)) {
        d.dc = NULL;
        joberror("%s", "3rd GetDC for memory surface failed! ");
        return 0;
    }
    SetMapperFlags(d.dc, ASPECTFILTER);
    SetBkMode(d.dc, TRANSPARENT);
    if (!layout(&d))
        return 0;
    flowstep(&d);
    RECT r = placerect(&d);
    if (d.kind == dk_text) {
        // Text is drawn from the rectangle before oversize and clamping. Margins therefore do not
        // shift it, and text that begins off the screen is cut off there instead of being pushed
        // inside.
        d.textorigin = r;
        applyoversize(&d, &r);
    }
    clamptoscreen(&d, &r);
    framerect[d.eye] = r;
    storecoords(&d, &r);
    updaterects(&d, &r);
    if (!drawframe(&d, &r))
        return 0;
    finish(&d);
    return 1;
}
