/*
 * Rendering frame lists on the Direct3D renderer's frame bitmaps without a
 * device (texture building recorded): which frames get images and with
 * which rectangle and eye, stereo pairs, failures of the texture builder,
 * alpha keywords, the text terminator's bounds, frames off the screen, and
 * the clearing of the surfaces.
 */
#include "tests/present/surfacefixture.h"

// Each test builds a frame list by hand, passes it to prepareframes and checks what that leaves in
// the frames, the surfaces and the shared globals. The surfacetest cases look at the recorded
// texture calls and the frame bitmaps. ddrawtest turns the 3D path off and supplies DirectDraw
// surfaces, so frames get a real image that can be read back. moveimagestest adds locks, a clock
// and fixed timing, then steps moveimages by hand over displayqueue. job, boxes, expectedpresents
// and bufferindex carry over between calls, so tests that loop or prepare twice reset them or
// count on the running total.
static const RECT screenrect = {0, 0, SCREENW, SCREENH};

TEST_F(surfacetest, ASoundOnlyListRendersNothing)
{
    frameelem *a = frame("wave");
    frameelem *b = frame("background");
    a->flags |= ff_sound;
    b->flags |= ff_soundspec;
    // A list with nothing to draw still succeeds. The return value 1 means no failure, not that
    // something will be presented.
    ASSERT_EQ(1, prepareframes(chain({a, b})));
    EXPECT_TRUE(texturecalls.empty());
    EXPECT_EQ(0, expectedpresents);
    EXPECT_EQ(0, a->flags & ff_imageready);
    EXPECT_EQ(0, pixelsnot(screenrect, WHITE));
    EXPECT_EQ(1, surfaceclean[eye_left]);
}

TEST_F(surfacetest, RenderedFramesHoldTheirImageRectangle)
{
    frameelem *shown = frame("Shown");
    frameelem *zero = frame("Zero");
    zero->flags |= ff_zeroduration;
    // A non-null marker, so that the NULL check below proves prepareframes cleared the field and
    // did not just find it empty.
    zero->image = (void *)1;
    ASSERT_EQ(1, prepareframes(chain({shown, zero})));
    ASSERT_EQ(1u, texturecalls.size());
    const texturecall &call = texturecalls[0];
    EXPECT_EQ(&shown->textures, call.record);
    EXPECT_EQ(framebitmaps[eye_left], call.bitmap);
    EXPECT_EQ(call.rect.left, shown->x);
    EXPECT_EQ(call.rect.top, shown->y);
    EXPECT_EQ(call.rect.right, shown->right);
    EXPECT_EQ(call.rect.bottom, shown->bottom);
    EXPECT_GT(shown->right - shown->x, 0);
    EXPECT_GT(shown->bottom - shown->y, 0);
    EXPECT_NE(0, shown->flags & ff_imageready);
    /* A zero-duration frame has no image and is not counted. */
    EXPECT_TRUE(zero->image == NULL);
    EXPECT_EQ(0, zero->flags & ff_imageready);
    EXPECT_EQ(1, expectedpresents);
}

TEST_F(surfacetest, AFrameOffTheScreenGetsNoTexturesButIsReady)
{
    frameelem *f = frame("Far away");
    f->x = 5000;
    f->y = 5000;
    ASSERT_EQ(1, prepareframes(f));
    EXPECT_TRUE(texturecalls.empty());
    EXPECT_NE(0, f->flags & ff_imageready);
    // Clipping may leave an empty rectangle but not an inverted one, so a width or height worked
    // out from it cannot be negative.
    EXPECT_LE(f->x, f->right);
    EXPECT_LE(f->y, f->bottom);
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(surfacetest, StereoPairsDrawEachEyeIntoItsOwnBitmap)
{
    job.stereo = 1;
    // The stereo flag is set and the second bitmap made before clearsurfaces, so that the clear
    // covers both eyes.
    makebitmap(eye_right);
    clearsurfaces(0, 0);
    frameelem *mono = frame("Mono");
    mono->backgroundcolor = GREEN;
    frameelem *left = frame("Left");
    left->backgroundcolor = GREEN;
    left->stereorole = sr_lefteye;
    left->x = 100;
    left->y = 100;
    frameelem *right = frame("Right");
    right->backgroundcolor = GREEN;
    right->stereorole = sr_righteye;
    // The pair is linked from the right frame back to the left one, and the left frame comes first
    // in the chain.
    right->partner = left;
    right->x = 600;
    right->y = 100;
    ASSERT_EQ(1, prepareframes(chain({mono, left, right})));
    ASSERT_EQ(3u, texturecalls.size());
    // Entry 0 belongs to the mono frame, so the pair's calls are entries 1 and 2.
    EXPECT_EQ(framebitmaps[eye_left], texturecalls[1].bitmap);
    EXPECT_EQ(framebitmaps[eye_right], texturecalls[2].bitmap);
    // The last frame drew into the right eye's bitmap, yet the context must be back on the left
    // eye afterwards, or later mono drawing would land in the wrong bitmap.
    EXPECT_EQ(framebitmaps[eye_left], d3dcontext.framebitmap);
    EXPECT_EQ(framebits[eye_left], d3dcontext.bits);
    /* The pair is presented as one: by its right eye. */
    EXPECT_NE(0, left->flags & ff_zeroduration);
    EXPECT_EQ(0, right->flags & ff_zeroduration);
    EXPECT_EQ(2, expectedpresents);     /* mono and right */
    /* The right eye started from the left eye's surface (green), and each
       eye holds only its own frame's text. */
    EXPECT_EQ(GREEN, pixel(0, 0, eye_right));
    RECT leftrect = {left->x, left->y, left->right, left->bottom};
    RECT rightrect = {right->x, right->y, right->right, right->bottom};
    // Each text rectangle is checked in both bitmaps: ink in its own eye, plain green in the
    // other. This needs the two rectangles to stay apart, hence the x positions 100 and 600.
    EXPECT_GT(pixelsnot(leftrect, GREEN, eye_left), 0);
    EXPECT_EQ(0, pixelsnot(rightrect, GREEN, eye_left));
    EXPECT_GT(pixelsnot(rightrect, GREEN, eye_right), 0);
    EXPECT_EQ(0, pixelsnot(leftrect, GREEN, eye_right));
}

TEST_F(surfacetest, TextureFailuresEndTheListUnlessSurvivable)
{
    // The columns after the result give soldieron going in, then the expected return value,
    // job.requestflag and number of message boxes. A lost device or an invalid call is survived
    // with soldieron set: the list goes on and a request is raised instead of a box. Running out
    // of memory ends the list either way.
    struct {
        HRESULT result;
        int soldier, rendered, request, boxes;
    } cases[] = {
        {E_OUTOFMEMORY, 0, 0, 0, 1},
        {D3DERR_DEVICELOST, 0, 0, 0, 1},
        {D3DERR_DEVICELOST, 1, 1, 1, 0},
        {D3DERR_INVALIDCALL, 1, 1, 1, 0},
        {E_OUTOFMEMORY, 1, 0, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.result << " soldier " << c.soldier);
        // The boxes and the request flag outlast a pass, so without this reset one case would be
        // judged by the results of the case before.
        boxes->boxes.clear();
        job.requestflag = 0;
        soldieron = c.soldier;
        texturesresult = c.result;
        frameelem *a = frame("One"), *b = frame("Two");
        EXPECT_EQ(c.rendered, prepareframes(chain({a, b})));
        // The second frame is the one to look at: it becomes ready if the list went on after the
        // first frame's textures had failed.
        EXPECT_EQ(c.rendered ? ff_imageready : 0, b->flags & ff_imageready);
        EXPECT_EQ(c.request, job.requestflag);
        ASSERT_EQ((size_t)c.boxes, boxes->boxes.size());
        if (c.boxes) {
            EXPECT_NE(std::string::npos,
                      utf8of(boxes->boxes[0].text).find("Failed to build trianglesandtextures"));
        }
    }
}

TEST_F(surfacetest, AlphaKeywordsFailUnderDirect3D)
{
    // Pass 0 sets a partial alpha and pass 1 marks the frame as an alpha source. Either one alone
    // must fail with the same message.
    for (int source = 0; source <= 1; source++) {
        boxes->boxes.clear();
        frameelem *f = frame("Alpha");
        if (source)
            f->flags |= ff_alphasource;
        else
            f->alpha = 0.5f;
        EXPECT_EQ(0, prepareframes(f));
        ASSERT_EQ(1u, boxes->boxes.size());
        EXPECT_NE(std::string::npos, utf8of(boxes->boxes[0].text)
                                         .find("Alpha blending not available with Direct3D"));
    }
}

TEST_F(surfacetest, TheTextTerminatorStaysInsideTheItemBuffer)
{
    // The real buffer is twice the size given to job, so a terminator written too far lands in
    // buffer[8], where it shows as a lost 'x' and does no harm.
    std::vector<char> buffer(16, 'x');
    job.item_buf = buffer.data();
    job.itembufsize = 8;
    frameelem *f = frame("");
    // Three characters from offset 5 fill bytes 5 to 7, so the terminator would go to byte 8, the
    // first one past the declared size of 8.
    f->text = job.item_buf + 5;
    f->textlength = 3;
    EXPECT_EQ(0, prepareframes(f));
    EXPECT_EQ('x', buffer[8]);
    ASSERT_EQ(1u, boxes->boxes.size());
    EXPECT_NE(std::string::npos, utf8of(boxes->boxes[0].text).find("item buffer"));

    boxes->boxes.clear();
    frameelem *fits = frame("");
    // One byte earlier the terminator falls on byte 7, the last one allowed, so this is the
    // longest text that fits from here.
    fits->text = job.item_buf + 4;
    fits->textlength = 3;
    EXPECT_EQ(1, prepareframes(fits));
    EXPECT_EQ(0, buffer[7]);
    EXPECT_EQ('x', buffer[8]);
    EXPECT_TRUE(boxes->boxes.empty());
    // The buffer is local to this test, so job must not keep pointing at it.
    job.item_buf = NULL;
    job.itembufsize = 0;
}

TEST_F(surfacetest, ClearingResetsEverySurfaceToTheDefaultBackground)
{
    job.stereo = 1;
    makebitmap(eye_right);
    frameelem *l = frame("L"), *r = frame("R");
    l->backgroundcolor = r->backgroundcolor = GREEN;
    l->stereorole = sr_lefteye;
    r->stereorole = sr_righteye;
    r->partner = l;
    // Both surfaces are first made green, so that the clear has something to undo.
    ASSERT_EQ(1, prepareframes(chain({l, r})));
    ASSERT_EQ(GREEN, pixel(0, 0, eye_right));

    syntaxcheck = 1;
    clearsurfaces(0, 0);
    EXPECT_EQ(GREEN, pixel(0, 0, eye_left));    /* a syntax check draws nothing */
    // Must be reset before the next call, since clearsurfaces leaves the surfaces alone while it
    // is set.
    syntaxcheck = 0;

    clearsurfaces(0, 0);
    for (int eye = 0; eye < 2; eye++) {
        EXPECT_EQ(0, pixelsnot(screenrect, WHITE, eye)) << eye;
        EXPECT_EQ(WHITE, lastbackground[eye]);
        EXPECT_EQ(1, surfaceclean[eye]);
    }
}

TEST_F(surfacetest, ARestartedItemIsRequestedAgainAfterClearing)
{
    struct {
        // A restart mark becomes a request and is used up when safemode is 4. With safemode 0 it
        // raises no request and stays set.
        int safemode, restarted, request, restartedafter;
    } cases[] = {{4, 1, 1, 0}, {4, 0, 0, 0}, {0, 1, 0, 1}};
    for (auto &c : cases) {
        job.safemode = c.safemode;
        job.itemrestarted = c.restarted;
        job.requestflag = 0;
        clearsurfaces(0, 1);
        EXPECT_EQ(c.request, job.requestflag) << c.safemode << c.restarted;
        EXPECT_EQ(c.restartedafter, job.itemrestarted);
    }
}

/* ---- DirectDraw: system-memory surfaces stand in for the flip chain ---- */

#include "present/scheduler.h"
#include "present/displayrecords.h"
#include "present/retrace.h"
#include "shell/job/runjob.h"
#include "shell/job/msclock.h"

// Runs the surface fixture on the DirectDraw path, with a memory surface and two back buffers.
// Each surface is held through two interface pointers, and both have to be released. Frames whose
// images should be freed must come from ddframe.
class ddrawtest : public surfacetest {
protected:
    void SetUp() override
    {
        // Saved before the base set-up runs and put back before the base tear-down, so the base
        // fixture sees its own pointer both times.
        savedddraw = directdraw2;
        surfacetest::SetUp();
        used3d = 0;
        IDirectDraw *dd = NULL;
        ASSERT_EQ(DD_OK, DirectDrawCreate(NULL, &dd, NULL));
        ASSERT_EQ(S_OK, dd->QueryInterface(IID_IDirectDraw2, (void **)&directdraw2));
        // QueryInterface took its own reference, so the first interface can go while directdraw2
        // keeps the object alive.
        dd->Release();
        ASSERT_EQ(DD_OK, directdraw2->SetCooperativeLevel(NULL, DDSCL_NORMAL));
        ASSERT_TRUE(makesurface(SCREENW, SCREENH, &memorysurface1, &memorysurface));
        for (int i = 0; i < 2; i++)
            ASSERT_TRUE(makesurface(SCREENW, SCREENH, &backs1[i], &backbuffersurfaces[i]));
        backbuffers = 2;
        bufferindex = 0;
        // Done once the surfaces exist, so that tests start from the default background and can
        // count pixels that are not white as ink.
        clearsurfaces(0, 0);
        expectedpresents = 0;
    }
    void TearDown() override
    {
        // Runs before the base tear-down because the frames are read here. A frame that got no
        // image, such as a blank one on a clean surface, is skipped.
        for (frameelem *f : owned) {
            if (f->variant1.pointer && f->image) {
                ((IUnknown *)f->variant1.pointer)->Release();
                ((IUnknown *)f->image)->Release();
            }
        }
        for (int i = 0; i < 2; i++) {
            backbuffersurfaces[i]->Release();
            backs1[i]->Release();
            backbuffersurfaces[i] = NULL;
        }
        backbuffers = 0;
        memorysurface->Release();
        memorysurface1->Release();
        memorysurface = NULL;
        memorysurface1 = NULL;
        directdraw2->Release();
        directdraw2 = savedddraw;
        surfacetest::TearDown();
    }

    /* A 32-bit surface pair made by the renderer's own routine. */
    static bool makesurface(int w, int h, IDirectDrawSurface **s1, IDirectDrawSurface2 **s2)
    {
        DDPIXELFORMAT format;
        memset(&format, 0, sizeof format);
        format.dwSize = sizeof format;
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = 32;
        // Red sits in bits 16 to 23 here but in the low byte of a COLORREF, which is why
        // surfacecopy::at swaps the order.
        format.dwRBitMask = 0xFF0000;
        format.dwGBitMask = 0xFF00;
        format.dwBBitMask = 0xFF;
        HRESULT step;
        // The leading :: is needed: without it the name would find this member function, not the
        // renderer's routine.
        return SUCCEEDED(::makesurface(w, h, &format, s1, s2, &step));
    }

    /* The pixels of a 32-bit DirectDraw surface, read once. */
    struct surfacecopy {
        std::vector<DWORD> px;
        int w = 0, h = 0;
        explicit surfacecopy(void *surface)
        {
            IDirectDrawSurface2 *s = (IDirectDrawSurface2 *)surface;
            DDSURFACEDESC desc;
            memset(&desc, 0, sizeof desc);
            desc.dwSize = sizeof desc;
            // If the lock fails, the size stays 0 by 0 and at() returns CLR_INVALID for any
            // position.
            if (FAILED(s->Lock(NULL, &desc, DDLOCK_WAIT | DDLOCK_READONLY, NULL)))
                return;
            w = (int)desc.dwWidth;
            h = (int)desc.dwHeight;
            px.resize((size_t)w * h);
            // Copied row by row because lPitch, the distance between rows in memory, can be larger
            // than the visible width of w * 4 bytes.
            for (int y = 0; y < h; y++)
                memcpy(&px[(size_t)y * w], (BYTE *)desc.lpSurface + y * desc.lPitch,
                       (size_t)w * 4);
            s->Unlock(NULL);
        }
        COLORREF at(int x, int y) const
        {
            // CLR_INVALID equals no RGB colour, so a position outside the surface counts as ink
            // wherever a test counts pixels that are not white.
            if (x < 0 || y < 0 || x >= w || y >= h)
                return CLR_INVALID;
            DWORD v = px[(size_t)y * w + x];
            // For example, 0x00FF0000 gives 255 from the first shift and 0 from the others, so the
            // result is RGB(255, 0, 0).
            return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
        }
    };

    static SIZE surfacesize(void *surface)
    {
        DDSURFACEDESC desc;
        memset(&desc, 0, sizeof desc);
        desc.dwSize = sizeof desc;
        ((IDirectDrawSurface2 *)surface)->GetSurfaceDesc(&desc);
        SIZE s = {(LONG)desc.dwWidth, (LONG)desc.dwHeight};
        return s;
    }

    frameelem *ddframe(const char *text)
    {
        frameelem *f = frame(text);
        // Registers the frame so that TearDown releases the surfaces prepareframes gives it.
        owned.push_back(f);
        return f;
    }

    IDirectDraw2 *savedddraw;
    IDirectDrawSurface *backs1[2];
    std::vector<frameelem *> owned;
};

TEST_F(ddrawtest, AFrameImageCoversTheChangedRectangle)
{
    frameelem *f = ddframe("Image");
    f->x = 200;
    f->y = 100;
    ASSERT_EQ(1, prepareframes(f));
    ASSERT_TRUE(f->image != NULL);
    ASSERT_TRUE(f->variant1.pointer != NULL);
    SIZE s = surfacesize(f->variant1.pointer);
    EXPECT_EQ(f->right - f->x, s.cx);
    EXPECT_EQ(f->bottom - f->y, s.cy);
    EXPECT_EQ(200, f->x);
    EXPECT_EQ(100, f->y);
    int differ = 0, ink = 0;
    surfacecopy image(f->variant1.pointer), surface(memorysurface);
    for (int y = 0; y < s.cy; y++) {
        for (int x = 0; x < s.cx; x++) {
            COLORREF p = image.at(x, y);
            // The image starts at its own (0, 0) while the memory surface uses screen positions,
            // hence the added f->x and f->y.
            differ += p != surface.at(f->x + x, f->y + y);
            ink += p != WHITE;
        }
    }
    EXPECT_EQ(0, differ);
    // Without some ink, a blank image compared with a blank surface would pass the test above.
    EXPECT_GT(ink, 0);
    EXPECT_EQ(0, f->flags & ff_imageready);     /* ready once in a back buffer */
    EXPECT_EQ(1, expectedpresents);
    EXPECT_EQ(1, bufferindex);
}

TEST_F(ddrawtest, ABlankFrameOnACleanSurfaceShowsNothing)
{
    frameelem *blank = ddframe("");
    ASSERT_EQ(1, prepareframes(blank));
    EXPECT_NE(0, blank->flags & ff_zeroduration);
    EXPECT_TRUE(blank->image == NULL);
    EXPECT_EQ(0, expectedpresents);
    // A frame with nothing to show uses up no back buffer, whereas the shown frame in the test
    // before moved the index on to 1.
    EXPECT_EQ(0, bufferindex);

    /* After a text frame the blank frame erases it: it has something to
       show, the text's rectangle in the background colour. */
    frameelem *text = ddframe("Text");
    frameelem *after = ddframe("");
    ASSERT_EQ(1, prepareframes(chain({text, after})));
    EXPECT_EQ(0, after->flags & ff_zeroduration);
    EXPECT_EQ(2, expectedpresents);
}

TEST_F(ddrawtest, AlphaHalfOverWhiteMakesBlackGrey)
{
    frameelem *source = ddframe("S");
    source->x = SCREENW / 2 - 30;
    source->y = SCREENH / 2 - 40;
    source->flags |= ff_alphasource;
    frameelem *blend = ddframe("");
    blend->backgroundcolor = BLACK;
    blend->alpha = 0.5f;
    ASSERT_EQ(1, prepareframes(chain({source, blend})));
    /* The source's top left corner is background: white in the snapshot,
       black in the frame. */
    int x = alphasourcerect.left, y = alphasourcerect.top;
    // Half of white's 255 plus half of black's 0 is 127.5, cut to 127. The subtraction turns the
    // screen position into one inside the image.
    COLORREF p = surfacecopy(blend->variant1.pointer).at(x - blend->x, y - blend->y);
    EXPECT_EQ(RGB(127, 127, 127), p);
    // The blend goes into the frame's image alone; the memory surface keeps the plain black.
    EXPECT_EQ(BLACK, surfacecopy(memorysurface).at(x, y));

    boxes->boxes.clear();
    frameelem *alone = ddframe("");
    alone->backgroundcolor = BLACK;
    alone->alpha = 0.5f;
    // The source from the earlier list does not carry over: an alpha frame needs a source in its
    // own list.
    EXPECT_EQ(0, prepareframes(alone));
    ASSERT_EQ(1u, boxes->boxes.size());
    EXPECT_NE(std::string::npos,
              utf8of(boxes->boxes[0].text)
                  .find("Alpha Blend specified in item 7 with no previous Alpha Source specified"));
}

TEST_F(ddrawtest, RepeatingFramesShowEveryFrameSoFar)
{
    job.displaydirty = 1;
    job.surfacescleared = 1;
    frameelem *a = ddframe("First");
    a->x = 100;
    a->y = 100;
    a->flags |= ff_noerase;
    frameelem *b = ddframe("Second");
    b->x = 600;
    b->y = 500;
    b->flags |= ff_noerase;
    ASSERT_EQ(1, prepareframes(chain({a, b})));
    // Both frames end up with one shared rectangle that covers the two texts, from at most x 100
    // down to at least y 500, so either image can replace the other completely.
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    EXPECT_EQ(a->right, b->right);
    EXPECT_EQ(a->bottom, b->bottom);
    EXPECT_LE(a->x, 100);
    EXPECT_GE(a->bottom, 500);
    /* The first image shows only the first frame, the second both. */
    int firstink = 0, secondinfirst = 0, secondink = 0;
    surfacecopy first(a->variant1.pointer), second(b->variant1.pointer);
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 30; x++) {
            // Subtracting a->x and a->y turns the screen position where the text was placed into a
            // position in the image; a 30 by 30 patch is sampled from there.
            firstink += first.at(100 - a->x + x, 100 - a->y + y) != WHITE;
            secondinfirst += first.at(600 - a->x + x, 500 - a->y + y) != WHITE;
            secondink += second.at(600 - b->x + x, 500 - b->y + y) != WHITE;
        }
    }
    EXPECT_GT(firstink, 0);
    EXPECT_EQ(0, secondinfirst);
    EXPECT_GT(secondink, 0);
    // The loop includes backbuffers itself: with two back buffers there are three records, 0 to 2.
    for (int i = 0; i <= backbuffers; i++) {
        EXPECT_EQ(0, bufferrecords[i].clean);
        EXPECT_EQ(a->x, bufferrecords[i].rect.left);
    }
    /* An item that did not start clean has its surfaces cleared after. */
    job.surfacescleared = 0;
    frameelem *c = ddframe("Third");
    ASSERT_EQ(1, prepareframes(c));
    EXPECT_EQ(1, bufferrecords[0].clean);
    int left = 0;
    surfacecopy cleared(memorysurface);
    // This is where "First" was drawn, so white here shows that the old text is gone from the
    // memory surface as well.
    for (int y = 100; y < 130; y++)
        for (int x = 100; x < 130; x++)
            left += cleared.at(x, y) != WHITE;
    EXPECT_EQ(0, left);
}

// Prepares what the tests need to call moveimages directly on their own thread. The queue lock's
// alive flag is raised after the lock is created and dropped before it is deleted, so the flag
// never vouches for a missing lock.
class moveimagestest : public ddrawtest {
protected:
    void SetUp() override
    {
        ddrawtest::SetUp();
        InitializeCriticalSection(&queuelock);
        queuelockalive = 1;
        InitializeCriticalSection(&lastpresentlock);
        ASSERT_EQ(1, inittimebase(NULL));
        lastpresenttime = -1;     /* the latest present is visible */
        savedtiming = retracetiming;
        retracetiming.period = 0;
        // More rows than a line of text has, so that one moveimages call copies a whole image
        // unless a test lowers it.
        retracetiming.bandrows = 1000;
        displayqueue = NULL;
    }
    void TearDown() override
    {
        // The queue points at frames of the base fixture, so it is emptied before they go.
        displayqueue = NULL;
        retracetiming = savedtiming;
        DeleteCriticalSection(&lastpresentlock);
        queuelockalive = 0;
        DeleteCriticalSection(&queuelock);
        ddrawtest::TearDown();
    }
    timingrec savedtiming;
};

TEST_F(moveimagestest, ImagesWaitForAFreeBackBuffer)
{
    frameelem *f[3];
    for (int i = 0; i < 3; i++) {
        f[i] = ddframe("Band");
        f[i]->x = 100 + 200 * i;
        f[i]->y = 300;
        f[i]->duetick = 10 + i;
    }
    ASSERT_EQ(1, prepareframes(chain({f[0], f[1], f[2]})));
    displayqueue = f[0];
    // Each call completes one image, so two calls fill both back buffers and the third finds none
    // free.
    moveimages();
    moveimages();
    EXPECT_NE(0, f[0]->flags & ff_imageready);
    EXPECT_NE(0, f[1]->flags & ff_imageready);
    moveimages();
    EXPECT_EQ(0, f[2]->flags & ff_imageready);      /* both back buffers hold a frame */
    /* The copied image is in its back buffer at the frame's place. */
    int differ = 0;
    // The second frame's image went to the second back buffer, index 1.
    surfacecopy back(backbuffersurfaces[1]), image(f[1]->variant1.pointer);
    for (int y = f[1]->y; y < f[1]->bottom; y++)
        for (int x = f[1]->x; x < f[1]->right; x++)
            differ += back.at(x, y) != image.at(x - f[1]->x, y - f[1]->y);
    EXPECT_EQ(0, differ);
    /* A flip frees one. */
    f[0]->flags |= ff_done;
    moveimages();
    EXPECT_NE(0, f[2]->flags & ff_imageready);
}

TEST_F(moveimagestest, AFrameIsCopiedOneBandPerPass)
{
    retracetiming.bandrows = 4;
    frameelem *f = ddframe("Bands");
    f->x = 100;
    f->y = 300;
    ASSERT_EQ(1, prepareframes(f));
    displayqueue = f;
    int rows = f->bottom - f->y, passes = 0;
    // The limit of 100 makes a frame that never becomes ready fail the test instead of hanging it.
    while (!(f->flags & ff_imageready) && passes < 100) {
        moveimages();
        passes++;
    }
    // Division rounded up, since the last band may be short: 30 rows would take (30 + 3) / 4 = 8
    // passes, seven of 4 rows and one of 2.
    EXPECT_EQ((rows + 3) / 4, passes);
    EXPECT_EQ(passes, f->bandindex);

    /* Nothing is copied while the frame presented last is not yet shown. */
    frameelem *later = ddframe("Later");
    ASSERT_EQ(1, prepareframes(later));
    // This frame was prepared in a list of its own, so it is linked by hand behind the finished
    // one that displayqueue still points at.
    f->next = later;
    // A present time a minute ahead means the last frame is not visible yet during this call, the
    // opposite of the -1 from SetUp.
    lastpresenttime = mstime() + 60000;
    moveimages();
    EXPECT_EQ(0, later->bandindex);
}
