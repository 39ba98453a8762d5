/*
 * surfacefixture.h: a drawing surface without a display device for the
 * rendering tests: the Direct3D renderer's left-eye frame bitmap (a 24-bit
 * top-down DIB section, and a right-eye one on request) on a 1024 x 768
 * screen, a font table of Tahoma entries and a small colour table, the
 * job's drawing defaults, and frames built from writable text.  Texture
 * building is replaced by a recorder, since there is no device.
 */
#ifndef TESTS_PRESENT_SURFACEFIXTURE_H
#define TESTS_PRESENT_SURFACEFIXTURE_H

#include "present/render.h"
#include "present/displayrecords.h"
#include "present/draw.h"
#include "present/display.h"
#include "present/framequeue.h"
#include "present/textseg.h"
#include "itemlang/rtfconvert.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

/* Gives each test built on surfacetest a 24-bit frame bitmap in memory, points the renderer's
   globals at it and lets the test read the drawn pixels back. SetUp saves the globals it borrows,
   fills the display context, job defaults, font table and colour table, and swaps the texture
   builder for a recorder. A test then builds frames with frame(), joins them with chain() if it
   needs a list, draws, and looks at the result through pixel() and pixelsnot(). TearDown frees the
   bitmaps and puts the saved globals back, so tests that share this state must run one after
   another. */
#define SCREENW 1024
#define SCREENH 768
#define WHITE RGB(255, 255, 255)
#define BLACK RGB(0, 0, 0)
#define RED RGB(255, 0, 0)
#define BLUE RGB(0, 0, 255)
#define GREEN RGB(0, 255, 0)

/* What the texture recorder saw. */
struct texturecall {
    RECT rect;
    HBITMAP bitmap;
    texturerecord *record;
};

/* Inline, so the sources that include this header share one list; SetUp empties it before each
   test. */
inline std::vector<texturecall> texturecalls;
/* What the recorder returns to its caller. A test can set a failing code here to drive the
   caller's error path; SetUp puts it back to 0. */
inline HRESULT texturesresult;

inline HRESULT recordtextures(int trace, displaycontext *context, texturerecord *record, RECT *rect)
{
    (void)trace;
    /* The rectangle is copied by value, since the caller may reuse its own. The bitmap and the
       record are kept as a bare handle and pointer, so they say which one was passed but do not
       keep it alive. */
    texturecalls.push_back({*rect, context->framebitmap, record});
    return texturesresult;
}

/* GDI's own measurement of a text in a Tahoma font of the given cell
   height (and average width, 0 for the font's own). */
struct measured {
    SIZE extent;
    TEXTMETRICA tm;
    /* Ascent plus descent, without the external leading. Callers that need the distance between
       lines add tmExternalLeading themselves. */
    int height() const { return tm.tmAscent + tm.tmDescent; }
};

inline measured measuretahoma(const char *text, int fontheight, int fontwidth = 0,
                              int weight = 400)
{
    measured m;
    memset(&m, 0, sizeof m);
    HDC dc = CreateCompatibleDC(NULL);
    /* A negative height asks GDI to match the character height, not the cell height, so height()
       can come out larger than fontheight. */
    HFONT font = CreateFontA(-fontheight, fontwidth, 0, 0, weight, 0, 0, 0, ANSI_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, 0, "Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &m.extent);
    GetTextMetricsA(dc, &m.tm);
    /* The font must be out of the device context before it is deleted, as GDI does not delete a
       selected font. */
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return m;
}

class surfacetest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved3d = used3d;
        savedunicode = unicodemode;
        savedsoldier = soldieron;
        savedmode = displaymode;
        savedfonts = fonttable;
        savedcolours = colortable;
        saveddefaultfont = defaultfont;
        saveddefaultsize = defaultfontsize;
        used3d = 1;
        unicodemode = 0;
        soldieron = 0;
        syntaxcheck = 0;
        videomode mode = {SCREENW, SCREENH, 32, 60, 22, 0};
        displaymode = mode;
        /* The bitmap has to exist before the context is filled in, because the lines below copy
           its handle and its bits pointer. */
        makebitmap(eye_left);
        zerojobrecord();
        d3dcontext.mode = &displaymode;
        d3dcontext.framebitmap = framebitmaps[eye_left];
        d3dcontext.bits = framebits[eye_left];
        d3dcontext.stride = stride();
        job.defaultbackgroundcolor = WHITE;
        job.defaultwritingcolor = BLACK;
        job.itemnumber = 7;
        /* Entries 1 and 2 differ in their number alone, which lets a test switch fonts without
           changing face or character set. */
        fonts[0] = fontnode{&fonts[1], 0, "Tahoma", 0, ANSI_CHARSET, 0, 0};
        fonts[1] = fontnode{&fonts[2], 1, "Tahoma", 0, ARABIC_CHARSET, 0, 0};
        fonts[2] = fontnode{NULL, 2, "Tahoma", 0, ARABIC_CHARSET, 0, 0};
        fonttable = &fonts[0];
        /* Entry 0 is black, 1 red and 2 blue. The list ends there, so a text asking for colour 5
           or 7 finds no entry. */
        colours[0] = colornode{&colours[1], 0, 0, 0};
        colours[1] = colornode{&colours[2], 255, 0, 0};
        colours[2] = colornode{NULL, 0, 0, 255};
        colortable = &colours[0];
        defaultfont = 0;
        defaultfontsize = 20;
        texturecalls.clear();
        texturesresult = 0;
        savedbuilder = buildtextures;
        buildtextures = recordtextures;
        boxes.reset(new boxrecorder());
        lastrole = 0;
        bufferindex = 0;
        clearsurfaces(0, 0);
        expectedpresents = 0;
    }
    void TearDown() override
    {
        boxes.reset();
        buildtextures = savedbuilder;
        segmentlist = (textsegment *)freetbl(&segmentlist);
        /* Both eyes are visited because a test may have made the right-eye bitmap too. The pixel
           memory belongs to the DIB section and goes with it, hence the bits pointer is cleared as
           well. */
        for (int eye = 1; eye >= 0; eye--) {
            if (framebitmaps[eye])
                DeleteObject(framebitmaps[eye]);
            framebitmaps[eye] = NULL;
            framebits[eye] = NULL;
        }
        currentframebitmap = NULL;
        memset(&d3dcontext, 0, sizeof d3dcontext);
        used3d = saved3d;
        unicodemode = savedunicode;
        soldieron = savedsoldier;
        displaymode = savedmode;
        fonttable = savedfonts;
        colortable = savedcolours;
        defaultfont = saveddefaultfont;
        defaultfontsize = saveddefaultsize;
        job.stereo = 0;
        job.flowflags = 0;
    }

    /* Rows of a DIB are padded to a multiple of four bytes. At 1024 pixels, 3 * 1024 = 3072 is one
       already, so no padding is added. */
    static int stride() { return (3 * SCREENW + 3) & ~3; }

    void makebitmap(int eye)
    {
        BITMAPINFO info;
        memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = SCREENW;
        /* A negative height makes the bitmap top-down, which pixel() relies on when it finds row y
           at y * stride(). */
        info.bmiHeader.biHeight = -SCREENH;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        framebitmaps[eye] = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &framebits[eye], NULL, 0);
        ASSERT_TRUE(framebitmaps[eye] != NULL);
    }

    /* The drawing surface's pixel (x, y) of an eye. */
    static COLORREF pixel(int x, int y, int eye = eye_left)
    {
        /* GDI may hold drawing calls in a batch; they must reach the bitmap before its memory is
           read directly. */
        GdiFlush();
        const BYTE *p = (const BYTE *)framebits[eye] + y * stride() + 3 * x;
        /* The bytes lie in the order blue, green, red. Coordinates are not checked, so x and y
           must be on the surface. */
        return RGB(p[2], p[1], p[0]);
    }

    /* How many pixels of r differ from colour. */
    static int pixelsnot(const RECT &r, COLORREF colour, int eye = eye_left)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++)
                n += pixel(x, y, eye) != colour;
        return n;
    }

    /* A frame of the job's defaults over a writable copy of text. */
    frameelem *frame(const char *text)
    {
        /* Each string is allocated on its own, so its characters stay where f->text points when
           the vector grows. The text and the frame live as long as the fixture object. */
        texts.push_back(std::unique_ptr<std::string>(new std::string(text)));
        frames.push_back(std::unique_ptr<frameelem>(new frameelem()));
        frameelem *f = frames.back().get();
        memset(f, 0, sizeof *f);
        f->text = &(*texts.back())[0];
        f->textlength = (INT32)texts.back()->size();
        f->x = f->y = -1;
        f->variant1.value = -1;
        f->variant2.value = -1;
        f->variant3 = f->variant4 = -1;
        f->writingcolor = BLACK;
        f->backgroundcolor = WHITE;
        f->fontmultipliers[0] = 0;
        f->fontmultipliers[1] = 1;
        f->bmpmultipliers[0] = f->bmpmultipliers[1] = 1;
        return f;
    }

    /* Links frames into a list in the order given. */
    static frameelem *chain(std::initializer_list<frameelem *> list)
    {
        /* An empty list gives NULL. The last frame's next is left as it was, so a frame that was
           linked before must not be put at the end. */
        frameelem *prev = NULL, *first = NULL;
        for (frameelem *f : list) {
            if (prev)
                prev->next = f;
            else
                first = f;
            prev = f;
        }
        return first;
    }

    HRESULT (*savedbuilder)(int, displaycontext *, texturerecord *, RECT *);
    int saved3d, savedunicode, savedsoldier;
    videomode savedmode;
    fontnode *savedfonts;
    colornode *savedcolours;
    int saveddefaultfont, saveddefaultsize;
    /* The global tables point into these arrays during a test, so TearDown must restore them
       before the fixture object goes. */
    fontnode fonts[3];
    colornode colours[3];
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<std::unique_ptr<frameelem>> frames;
    std::unique_ptr<boxrecorder> boxes;
};

#endif
