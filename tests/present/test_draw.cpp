/*
 * Drawing one frame on the Direct3D renderer's frame bitmap, without a
 * device: text rows, font heights and multipliers, justification, OVERSIZE,
 * colours, NOERASE, pictures with and without colour key, the instruction
 * flow, merging of runs, and what a failing frame gives back.  Rectangles
 * are checked against GDI's own measurement of the same text.
 */
#include "tests/present/surfacefixture.h"
#include "itemlang/paramline.h"

#include <math.h>

/* The frame rectangle of a text frame whose measured size is m, placed
   with the screen-centred default (no X). */
static RECT centredtext(const measured &m, int top)
{
    // Halving drops the odd pixel and the right edge adds one, so the width is always odd: both 50
    // and 51 give 487 to 538, 51 pixels.
    int w = m.extent.cx;
    RECT r = {SCREENW / 2 - w / 2, top, SCREENW / 2 + w / 2 + 1, top + m.height()};
    return r;
}

/* p is colour c blended with white (anti-aliased edges included). */
static bool blendofwhite(COLORREF p, COLORREF c)
{
    int pc[3] = {GetRValue(p), GetGValue(p), GetBValue(p)};
    int cc[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
    // Finds the channel in which c is furthest from white, since the division below is most exact
    // there. White itself would divide by zero, so c must be another colour.
    int m = 0;
    for (int i = 1; i < 3; i++)
        if (255 - cc[i] > 255 - cc[m])
            m = i;
    // The share of c in the blend. For red and a pixel of (255, 128, 128), green is the channel
    // used and k = 127 / 255, about 0.5; the other channels must then fit the same share to within
    // 3 levels.
    double k = (255.0 - pc[m]) / (255.0 - cc[m]);
    for (int i = 0; i < 3; i++)
        if (fabs(255.0 - k * (255 - cc[i]) - pc[i]) > 3)
            return false;
    return true;
}

static void expectrect(const RECT &want, const RECT &got)
{
    EXPECT_EQ(want.left, got.left);
    EXPECT_EQ(want.top, got.top);
    EXPECT_EQ(want.right, got.right);
    EXPECT_EQ(want.bottom, got.bottom);
}

TEST_F(surfacetest, TextRowsAndYPositionsPlaceTheTop)
{
    measured m = measuretahoma("Row", 27);
    int lineheight = m.tm.tmExternalLeading + m.height();
    // Row 0 lies just above the middle of the screen and row n from 1 on starts n - 1 line heights
    // below it. A y of 0 or more wins over the row, and the justification then says which part of
    // the text sits at y.
    struct {
        int row, y, justification, top;
    } cases[] = {
        {0, -1, 0, SCREENH / 2 - lineheight},   /* ends just above the middle */
        {1, -1, 0, SCREENH / 2},                /* starts at the middle */
        {3, -1, 0, SCREENH / 2 + 2 * lineheight},
        {0, 200, 0, 200},                       /* LEFTTOP */
        {0, 200, 1, 200 - m.height() / 2},      /* CENTER */
        {0, 200, 2, 200 - m.height()},          /* RIGHTBOTTOM */
        {0, 200, 3, 200 - m.height()},          /* LEFTBOTTOM */
        {0, 200, 4, 200},                       /* RIGHTTOP */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " y " << c.y << " j "
                                        << c.justification);
        frameelem *f = frame("Row");
        f->textrow = c.row;
        f->y = c.y;
        f->justification = c.justification;
        ASSERT_EQ(1, drawimage(f));
        expectrect(centredtext(m, c.top), framerect[eye_left]);
    }
}

TEST_F(surfacetest, FontHeightsFollowSizeScriptAndMultipliers)
{
    // The heights fit 4/3 pixel per half-point on 768 rows: 20 gives 26.7, so 27, and 40 gives
    // 53.3, so 53. Doubling by the multiplier also gives 53, not 54, so it acts on the size before
    // rounding. The width is half the height cut down: 27 / 2 gives 13.
    struct {
        const char *text;
        float widthmult, heightmult;
        int fontheight, fontwidth;
    } cases[] = {
        {"Abc", 0, 1, 27, 0},               /* 20 half-points on 768 rows */
        {"{\\super Abc}", 0, 1, 13, 0},     /* halved size */
        {"{\\sub Abc}", 0, 1, 13, 0},
        {"\\fs40 Abc", 0, 1, 53, 0},
        {"Abc", 0, 2, 53, 0},               /* the height multiplier scales the size */
        {"Abc", 0.5f, 1, 27, 13},           /* half as wide as high */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        measured m = measuretahoma("Abc", c.fontheight, c.fontwidth);
        frameelem *f = frame(c.text);
        f->fontmultipliers[0] = c.widthmult;
        f->fontmultipliers[1] = c.heightmult;
        ASSERT_EQ(1, drawimage(f));
        RECT r = framerect[eye_left];
        EXPECT_EQ(m.height(), r.bottom - r.top);
        // The frame has no X and is centred, so its width follows the same halving as in
        // centredtext().
        EXPECT_EQ(m.extent.cx / 2 * 2 + 1, r.right - r.left);
    }
}

TEST_F(surfacetest, XPositionsFollowTheJustification)
{
    measured m = measuretahoma("Placed", 27);
    int w = m.extent.cx;
    // With w = 51, centring gives 400 - 25 = 375 and right justification 349. Types 0 and 3 keep X
    // as the left edge, 2 and 4 as the right one.
    struct {
        int justification, left;
    } cases[] = {{0, 400}, {1, 400 - w / 2}, {2, 400 - w}, {3, 400}, {4, 400 - w}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.justification);
        frameelem *f = frame("Placed");
        f->x = 400;
        f->y = 100;
        f->justification = c.justification;
        ASSERT_EQ(1, drawimage(f));
        EXPECT_EQ(c.left, framerect[eye_left].left);
        // With an explicit X the rectangle is exactly as wide as the text, without the extra pixel
        // of the centred case.
        EXPECT_EQ(c.left + w, framerect[eye_left].right);
        EXPECT_EQ(c.left, f->xorigin);
    }
}

TEST_F(surfacetest, OversizeWidensTextFramesWithinTheScreen)
{
    // Percentages of the text's own size: 5 to the left and right, 12 above and below. Each margin
    // is cut to whole pixels by itself, so a width of 203 gives 10 and a height of 33 gives 3.
    int margins[4] = {5, 12, 5, 12};
    memcpy(job.oversize, margins, sizeof margins);
    measured m = measuretahoma("Oversized text", 27);
    int w = m.extent.cx, h = m.height();
    frameelem *f = frame("Oversized text");
    f->x = 300;
    f->y = 300;
    ASSERT_EQ(1, drawimage(f));
    RECT want = {300 - 5 * w / 100, 300 - 12 * h / 100, 300 + w + 5 * w / 100,
                 300 + h + 12 * h / 100};
    expectrect(want, framerect[eye_left]);
    /* The text itself stays at its origin: nothing is drawn in the margins. */
    RECT left = {want.left, want.top, 300, want.bottom};
    RECT above = {want.left, want.top, want.right, 300};
    EXPECT_EQ(0, pixelsnot(left, WHITE));
    EXPECT_EQ(0, pixelsnot(above, WHITE));

    frameelem *corner = frame("Oversized text");
    corner->x = 0;
    corner->y = 0;
    ASSERT_EQ(1, drawimage(corner));
    // At the screen's corner the left and top margins are cut off at 0, while the right and bottom
    // ones keep their full size.
    RECT clamped = {0, 0, w + 5 * w / 100, h + 12 * h / 100};
    expectrect(clamped, framerect[eye_left]);
}

TEST_F(surfacetest, TextIsDrawnInItsColourInsideItsRectangleOnly)
{
    struct {
        const char *text;
        int override;
        COLORREF writing, want;
    } cases[] = {
        {"\\cf1 Colour", 0, BLUE, RED},     /* the colour table's entry 1 */
        {"Colour", 0, BLUE, BLACK},         /* entry 0, automatic */
        {"\\cf1 Colour", 1, BLUE, BLUE},    /* RCO: the frame's writing colour */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        job.methodofdisplay = c.override ? md_rtfcoloroverride : 0;
        // Starts each case on an empty surface, so every pixel that is not white comes from this
        // frame.
        clearsurfaces(0, 0);
        frameelem *f = frame(c.text);
        f->writingcolor = c.writing;
        ASSERT_EQ(1, drawimage(f));
        RECT r = framerect[eye_left];
        int wanted = 0, others = 0;
        // Scans the whole screen, not just the rectangle, to catch pixels drawn outside it.
        for (int y = 0; y < SCREENH; y++) {
            for (int x = 0; x < SCREENW; x++) {
                COLORREF p = pixel(x, y);
                if (p == WHITE)
                    continue;
                POINT pt = {x, y};
                EXPECT_TRUE(PtInRect(&r, pt)) << x << "," << y;
                wanted += p == c.want;
                others += !blendofwhite(p, c.want);
            }
        }
        // Some pixels must have the full colour, or a text made only of faint edges would pass;
        // the rest must be blends of that colour with white.
        EXPECT_GT(wanted, 10);
        EXPECT_EQ(0, others);
        // Drawing must mark the surface as no longer clean.
        EXPECT_EQ(0, surfaceclean[eye_left]);
    }
}

TEST_F(surfacetest, NoEraseKeepsWhatWasDrawnAndCoversIt)
{
    for (int noerase = 0; noerase <= 1; noerase++) {
        SCOPED_TRACE(noerase);
        clearsurfaces(0, 0);
        frameelem *first = frame("First");
        first->x = 100;
        first->y = 100;
        ASSERT_EQ(1, drawimage(first));
        RECT firstrect = framerect[eye_left];
        ASSERT_GT(pixelsnot(firstrect, WHITE), 0);

        frameelem *second = frame("Second");
        second->x = 500;
        second->y = 400;
        if (noerase)
            second->flags |= ff_noerase;
        ASSERT_EQ(1, drawimage(second));
        // Only the left and top are used; the second text's size is not needed for these checks.
        RECT secondrect = {500, 400, 0, 0};
        RECT got = framerect[eye_left];
        if (noerase) {
            EXPECT_GT(pixelsnot(firstrect, WHITE), 0);
            // Without erasing, the rectangle grows to cover both texts: it starts at the first
            // one's corner and reaches past the start of the second. With erasing it starts at the
            // second text alone.
            EXPECT_EQ(firstrect.left, got.left);
            EXPECT_EQ(firstrect.top, got.top);
            EXPECT_GT(got.right, secondrect.left);
            EXPECT_GT(got.bottom, secondrect.top);
        } else {
            EXPECT_EQ(0, pixelsnot(firstrect, WHITE));
            EXPECT_EQ(secondrect.left, got.left);
            EXPECT_EQ(secondrect.top, got.top);
        }
    }
}

TEST_F(surfacetest, ANewBackgroundOrEraseAllFillsTheScreen)
{
    frameelem *f = frame("Green");
    f->backgroundcolor = GREEN;
    ASSERT_EQ(1, drawimage(f));
    // The corners are far from the centred text, so they show that the whole screen was filled and
    // not just the text's rectangle.
    EXPECT_EQ(GREEN, pixel(0, 0));
    EXPECT_EQ(GREEN, pixel(SCREENW - 1, SCREENH - 1));
    EXPECT_EQ(GREEN, lastbackground[eye_left]);

    /* ERASEALL clears every surface to the default background, yet the
       surface remembers the frame's own: a later frame in the default
       colour must fill the whole screen again, not only its predecessor's
       rectangle. */
    frameelem *all = frame("All");
    all->backgroundcolor = GREEN;
    all->flags |= ff_eraseall;
    ASSERT_EQ(1, drawimage(all));
    EXPECT_EQ(GREEN, lastbackground[eye_left]);
    EXPECT_EQ(GREEN, pixel(0, 0));
    frameelem *next = frame("Next");
    next->backgroundcolor = WHITE;
    ASSERT_EQ(1, drawimage(next));
    EXPECT_EQ(WHITE, pixel(0, 0));
    EXPECT_EQ(WHITE, pixel(SCREENW - 1, SCREENH - 1));
}

/* A 16 x 16 picture: blue, with magenta at its corner and in a 4 x 4
   block at (8, 8). */
static HBITMAP keyedpicture(void)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits;
    HBITMAP b = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    BYTE *p = (BYTE *)bits;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            // A row is 16 * 3 = 48 bytes, a multiple of four already, so the rows follow each
            // other without padding.
            BYTE *px = p + y * 48 + 3 * x;
            int magenta = (x == 0 && y == 0) || (x >= 8 && x < 12 && y >= 8 && y < 12);
            // Blue is set everywhere; adding full red turns a pixel magenta.
            px[0] = 255;
            px[1] = 0;
            px[2] = magenta ? 255 : 0;
        }
    }
    return b;
}

TEST_F(surfacetest, PicturesAreCentredOrPlacedAndColourKeyed)
{
    HBITMAP picture = keyedpicture();
    const COLORREF MAGENTA = RGB(255, 0, 255);
    // The centred picture at its own size gets one extra column on the right, as centred text
    // does; the placed one and the one scaled by 2 are exactly 16 and 32 wide.
    struct {
        int x, colorkey;
        float mult;
        RECT want;
    } cases[] = {
        {-1, 0, 1, {SCREENW / 2 - 8, SCREENH / 2 - 8, SCREENW / 2 + 8 + 1, SCREENH / 2 + 8}},
        {40, 0, 1, {40, SCREENH / 2 - 8, 56, SCREENH / 2 + 8}},
        {-1, 1, 1, {SCREENW / 2 - 8, SCREENH / 2 - 8, SCREENW / 2 + 8 + 1, SCREENH / 2 + 8}},
        {-1, 0, 2, {SCREENW / 2 - 16, SCREENH / 2 - 16, SCREENW / 2 + 16, SCREENH / 2 + 16}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " key " << c.colorkey << " x" << c.mult);
        clearsurfaces(0, 0);
        frameelem *f = frame("picture");
        f->flags |= ff_picture | (c.colorkey ? ff_colorkey : 0);
        f->image = picture;
        f->x = c.x;
        f->bmpmultipliers[0] = f->bmpmultipliers[1] = c.mult;
        f->backgroundcolor = GREEN;
        ASSERT_EQ(1, drawimage(f));
        expectrect(c.want, framerect[eye_left]);
        int scale = (int)c.mult;
        int left = c.want.left, top = c.want.top;
        // The corner pixel and the block share one colour, so with the key on both must show the
        // green background, and without it both stay magenta.
        EXPECT_EQ(c.colorkey ? GREEN : MAGENTA, pixel(left, top));
        // Pixel (9, 9) lies inside the block that covers 8 to 11; at scale 2 it is found at (18,
        // 18).
        EXPECT_EQ(c.colorkey ? GREEN : MAGENTA, pixel(left + 9 * scale, top + 9 * scale));
        EXPECT_EQ(BLUE, pixel(left + 4 * scale, top + 4 * scale));
        // The column just left of the picture must still be background, which fixes its left edge.
        EXPECT_EQ(GREEN, pixel(left - 1, top));
    }
    // The frames only borrow the picture, and the fixture does not delete it.
    DeleteObject(picture);
}

TEST_F(surfacetest, AHardMarginMovesTheFrameThatDoesNotFitToANewLine)
{
    measured m = measuretahoma("Flow", 27);
    int w = m.extent.cx, h = m.height();
    struct {
        int flags;
        int thirdleft, thirdtop, linetop, flowend;
    } cases[] = {
        /* hard margin: the third frame starts the second line */
        {1 | 4, 100, 50 + h, 50 + h, 100 + w},
        /* without: it stays, and the line breaks after it */
        {1, 100 + 2 * w, 50, 50 + h, 100},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        job.flowflags = c.flags;
        // The line is two and a half frames wide, so two fit and the third does not. The rectangle
        // is set again for each case because the flow moves its top.
        RECT line = {100, 50, 100 + 2 * w + w / 2, 700};
        job.instructionrect = line;
        frameelem *a = frame("Flow"), *b = frame("Flow"), *third = frame("Flow");
        ASSERT_EQ(1, prepareframes(chain({a, b, third})));
        /* Rendered frames hold their screen rectangle in x and y. */
        EXPECT_EQ(100, a->x);
        EXPECT_EQ(50, a->y);
        EXPECT_EQ(100 + w, b->x);
        EXPECT_EQ(50, b->y);
        EXPECT_EQ(c.thirdleft, third->x);
        EXPECT_EQ(c.thirdtop, third->y);
        // With the hard margin the third frame has already opened the second line, so the next one
        // would go at 100 + w. Without it the third overruns the line, and the flow then stands at
        // the start of the next, at 100.
        EXPECT_EQ(c.linetop, job.instructionrect.top);
        EXPECT_EQ(c.flowend, flowx);
    }
}

TEST_F(surfacetest, ArabicRunsOfOneFaceMergeIntoOneRun)
{
    struct {
        const char *text;
        int runs;
    } cases[] = {
        {"\\f1 ab\\f2 cd", 1},      /* Arabic fonts, same face, other numbers */
        {"\\b0 ab\\b0 cd", 1},      /* same font, same style */
        {"ab\\b cd", 2},            /* a change of style */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(1, drawimage(frame(c.text)));
        int runs = 0;
        // Segments without text are skipped; only runs that carry characters count.
        for (textsegment *s = segmentlist; s; s = s->next)
            runs += s->text != NULL;
        EXPECT_EQ(c.runs, runs);
        if (c.runs == 1) {
            for (textsegment *s = segmentlist; s; s = s->next) {
                if (s->text) {
                    // Compared by length, since the run is given by a pointer and a count. The
                    // space after a control word only ends the word, so it is not part of the
                    // merged text.
                    EXPECT_EQ(std::string("abcd"), std::string(s->text, (size_t)s->length));
                }
            }
        }
    }
}

TEST_F(surfacetest, AFailingFrameGivesBackItsContextAndFonts)
{
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"ab{\\f9 cd}", "Font number 9 not found in font table!"},
        {"ab{\\cf5 cd}", "Color 5 not found in color table"},
        {"ab{\\cf2 cd}{\\cf7 ef}", "Color 7 not found in color table"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        // One recorder serves the whole test, so the box of the case before has to go first.
        boxes->boxes.clear();
        EXPECT_EQ(0, drawimage(frame(c.text)));
        ASSERT_EQ(1u, boxes->boxes.size());
        EXPECT_NE(std::string::npos, utf8of(boxes->boxes[0].text).find(c.message));
        // The list itself may remain after a failure, but its fonts and wide copies must have been
        // freed and their pointers cleared.
        for (textsegment *s = segmentlist; s; s = s->next) {
            EXPECT_TRUE(s->gdifont == NULL);
            EXPECT_TRUE(s->widecopy == NULL);
        }
        /* The frame bitmap is free again: the drawing surface can be had. */
        HDC dc;
        // A bitmap can be selected into only one device context at a time, so getting and
        // releasing one here shows that the failed frame did not hold on to its own.
        ASSERT_TRUE(getsurfacedc(&dc));
        EXPECT_TRUE(releasesurfacedc(dc));
    }
}

TEST_F(surfacetest, WithoutAnyFontTableTextUsesTheDefaultFace)
{
    // Takes away the table that SetUp installed; TearDown puts the program's own back.
    fonttable = NULL;
    frameelem *f = frame("Plain item text");
    ASSERT_EQ(1, drawimage(f));
    EXPECT_TRUE(boxes->boxes.empty());
    RECT r = framerect[eye_left];
    // The limits are loose because the test does not fix which face is used, only that visible
    // text came out without a box.
    EXPECT_GT(r.right - r.left, 10);
    EXPECT_GT(r.bottom - r.top, 10);
    EXPECT_GT(pixelsnot(r, WHITE), 0);
}

TEST(justify, HalvesTruncateTowardZero)
{
    frameelem f;
    memset(&f, 0, sizeof f);
    f.x = 100;
    f.y = 100;
    // For an extent of 40 by 20 at (100, 100): centring takes off 20 and 10, right justification
    // the full 40 and bottom justification the full 20.
    struct {
        int justification, xorigin, top;
    } cases[] = {{0, 100, 100}, {1, 80, 90}, {2, 60, 80}, {3, 100, 80}, {4, 60, 100}};
    for (auto &c : cases) {
        f.justification = c.justification;
        // The two calls report differently: justifyx stores its result in xorigin, justifyy
        // returns the top.
        justifyx(&f, 40);
        EXPECT_EQ(c.xorigin, f.xorigin) << c.justification;
        EXPECT_EQ(c.top, justifyy(&f, 20)) << c.justification;
    }
    // An odd extent at 0 shows the rounding: 41 / 2 is 20, so the origin is -20. Rounding -20.5
    // down would give -21 and shift the text by a pixel.
    f.justification = 1;
    f.x = 0;
    justifyx(&f, 41);
    EXPECT_EQ(-20, f.xorigin);
}
