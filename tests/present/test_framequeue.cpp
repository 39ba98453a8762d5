/*
 * The frame pool and display queue: initialised elements, reclaiming done
 * elements and every element without touching sound buffers or a video's
 * textures, screen messages with their Unicode escaping and font prefix, a
 * message whose rendering fails, the pool's thread rule, and durations in
 * ticks.
 */
#include "tests/support/jobtesting.h"
#include "itemlang/rtfconvert.h"
#include "present/framequeue.h"
#include "present/displayrecords.h"
#include "present/retraceclock.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"

#include <gtest/gtest.h>
#include <string>

/* A COM object that only counts the references it gives up. */
struct fakecom : IUnknown {
    // Starts at 1 for the reference the element under test is taken to own.
    LONG refs = 1;
    int releases = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = NULL;
        // COM wants the out pointer cleared when an interface is refused.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++refs; }
    // Counts but never deletes: the fakes are locals of the tests, which read releases after the
    // element has let go.
    ULONG STDMETHODCALLTYPE Release() override
    {
        releases++;
        return (ULONG)--refs;
    }
};

static double testperiod = 16.667;
static double period(void)
{
    return testperiod;
}

// A result of 0 stands for a failed rendering, which makes queuemessage drop its element.
static int failrender(frameelem *)
{
    return 0;
}

/* Messages are rendered without a display here. */
static int renderok(frameelem *)
{
    return 1;
}

// Follows next until NULL and gives 0 for an empty list; the list must not be circular.
static int listlength(const frameelem *e)
{
    int n = 0;
    for (; e; e = e->next)
        n++;
    return n;
}

// The queue's settings are globals, so the fixture saves them, opens a queue on known values and
// puts them back afterwards. The two function hooks are saved by the member initialisers, which
// run before SetUp replaces them.
class framequeuetest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedunicode = unicodemode;
        saved3d = used3d;
        savedfont = feedbackfont;
        unicodemode = 0;
        used3d = 0;
        feedbackfont = 3;
        renderframes = renderok;
        testperiod = 16.667;
        frameperiodms = period;
        d3dcontext.mode = NULL;
        job.requestedmode.freesync = 0;
        // With both flags at 0 the defaults of 30 and 48 count as ticks and are not converted; the
        // reset test turns one flag on to see the difference.
        job.msframeduration = job.msdelay = 0;
        job.defaultframeduration = 30;
        job.delay = 48;
        // Due ticks are counted from retracecount, so each test starts from a known 0.
        retracecount = 0;
        openframequeue();
    }
    void TearDown() override
    {
        // Closed first, while used3d and the hooks still have the values the elements were queued
        // under.
        closeframequeue();
        renderframes = savedrender;
        frameperiodms = savedperiod;
        unicodemode = savedunicode;
        used3d = saved3d;
        feedbackfont = savedfont;
        retracecount = 0;
    }

    /* An element put straight on the display queue. */
    frameelem *queued(LONG flags)
    {
        // The element leaves the pool through takeframe, which first reclaims done elements from
        // the display queue. An earlier element already marked ff_done can therefore come back as
        // the new one.
        frameelem *e = takeframe();
        e->flags = flags;
        if (displayqueue)
            appendframe(e, displayqueue);
        else
            displayqueue = e;
        return e;
    }

    // Kept only for the settings the queue reads as globals; the job fields are simply set anew by
    // SetUp.
    int savedunicode, saved3d, savedfont;
    int (*savedrender)(frameelem *) = renderframes;
    double (*savedperiod)(void) = frameperiodms;
};

TEST_F(framequeuetest, TakenElementsStartFromTheJobDefaults)
{
    job.defaultwritingcolor = RGB(1, 2, 3);
    job.defaultbackgroundcolor = RGB(4, 5, 6);
    job.defaultfontmultipliers[0] = 1.5f;
    job.defaultfontmultipliers[1] = 2.5f;
    job.defaultbmpmultipliers[0] = 0.5f;
    job.defaultbmpmultipliers[1] = 0.25f;
    job.defaultstretchmode = 4;
    /* A used element comes back with stale fields. */
    frameelem *used = queued(ff_done | ff_clockon);
    // Each of these differs from its initial value, so a field that takeframe forgets to reset
    // shows up below.
    used->duetick = 99;
    used->repeatcount = 7;
    used->partner = used;
    used->x = 5;
    frameelem *e = takeframe();
    ASSERT_EQ(used, e) << "the done element is reclaimed first";
    EXPECT_EQ(0, e->flags);
    EXPECT_EQ(0, e->duetick);
    EXPECT_EQ(0, e->repeatcount);
    EXPECT_EQ(nullptr, e->partner);
    EXPECT_EQ(nullptr, e->next);
    // Positions start at -1 and not 0.
    EXPECT_EQ(-1, e->x);
    EXPECT_EQ(-1, e->y);
    EXPECT_EQ(RGB(1, 2, 3), e->writingcolor);
    EXPECT_EQ(RGB(4, 5, 6), e->backgroundcolor);
    EXPECT_FLOAT_EQ(1.5f, e->fontmultipliers[0]);
    EXPECT_FLOAT_EQ(2.5f, e->fontmultipliers[1]);
    EXPECT_FLOAT_EQ(0.5f, e->bmpmultipliers[0]);
    EXPECT_FLOAT_EQ(0.25f, e->bmpmultipliers[1]);
    EXPECT_EQ(4, e->stretchmode);
    // The reclaimed element was the only one queued, so taking it empties the queue.
    EXPECT_EQ(nullptr, displayqueue);
}

TEST_F(framequeuetest, ReleaseReclaimsOnlyDoneElementsUnlessAll)
{
    frameelem *a = queued(0);
    frameelem *b = queued(0);
    frameelem *c = queued(0);
    // Marked only after all three are queued; marked earlier, an element would be reclaimed and
    // handed out again by the next queued call.
    a->flags = ff_done;
    c->flags = ff_done;
    // Measured after the three were taken, so the two done elements must add exactly 2.
    int freebefore = listlength(freeframes);
    releasequeue(0);
    EXPECT_EQ(b, displayqueue);
    EXPECT_EQ(nullptr, b->next);
    EXPECT_EQ(freebefore + 2, listlength(freeframes));
    EXPECT_EQ(c, freeframes) << "pushed on the head, in queue order";
    EXPECT_EQ(a, freeframes->next);
    releasequeue(1);
    EXPECT_EQ(nullptr, displayqueue);
    // The element b was never marked done; the argument 1 alone makes it go.
    EXPECT_EQ(b, freeframes);
}

/* Under DirectDraw a rendered picture owns its image surface and the
   surface's second interface; a sound frame's buffer belongs to its
   medianode, as does a video frame's stream. */
TEST_F(framequeuetest, ReleaseLeavesSoundBuffersAlone)
{
    fakecom wave, stream, video, surface, second;
    frameelem *w = queued(ff_sound);
    w->image = &wave;
    frameelem *s = queued(ff_sound | ff_streamingaudio);
    s->image = &stream;
    frameelem *v = queued(ff_digitalvideo);
    v->image = &video;
    frameelem *p = queued(ff_picture);
    p->image = &surface;
    p->variant1.pointer = &second;
    releasequeue(1);
    EXPECT_EQ(0, wave.releases);
    EXPECT_EQ(0, stream.releases);
    EXPECT_EQ(0, video.releases);
    EXPECT_EQ(1, surface.releases);
    EXPECT_EQ(1, second.releases);
    // Both pointers must be cleared, or the next release of the reused element would give up the
    // same references again.
    EXPECT_EQ(nullptr, p->image);
    EXPECT_EQ(nullptr, p->variant1.pointer);
    EXPECT_EQ(nullptr, displayqueue);
}

/* The texture list element as releasetbl sees it. */
struct textureentry {
    // The link has to come first, because buildtbl returns the element as a tblnode and the cast
    // relies on both starting at the same address.
    tblnode *next;
    IUnknown *texture;
};

TEST_F(framequeuetest, Direct3DReleaseKeepsTheVideosTextureEntry)
{
    used3d = 1;
    fakecom wave, nodetexture, vertices, owntexture, ownvertices;
    tblnode *nodelist = NULL;
    // The full size is passed so that the element has room for the texture pointer behind the
    // link.
    textureentry *entry = (textureentry *)buildtbl(&nodelist, sizeof(textureentry));
    entry->texture = &nodetexture;
    // Already done when queued, so the queued call for t may reclaim v before releasequeue runs.
    // The counts below hold whichever call does the release.
    frameelem *v = queued(ff_digitalvideo | ff_done);
    v->textures.texturelist = nodelist;
    v->textures.vertexbuffer = &vertices;
    frameelem *t = queued(ff_done);
    tblnode *ownlist = NULL;
    ((textureentry *)buildtbl(&ownlist, sizeof(textureentry)))->texture = &owntexture;
    t->textures.texturelist = ownlist;
    t->textures.vertexbuffer = &ownvertices;
    frameelem *w = queued(ff_sound | ff_done);
    w->image = &wave;
    releasequeue(0);
    EXPECT_EQ(0, nodetexture.releases) << "the node's texture stays for the next frame";
    EXPECT_EQ(entry, (textureentry *)nodelist) << "and so does its entry";
    EXPECT_EQ(1, vertices.releases) << "the frame's own vertex buffer goes";
    EXPECT_EQ(1, owntexture.releases);
    EXPECT_EQ(1, ownvertices.releases);
    EXPECT_EQ(nullptr, t->textures.texturelist);
    EXPECT_EQ(0, wave.releases);
    EXPECT_EQ(nullptr, displayqueue);
    // The entry outlived the frame and still belongs to the test, which frees it here.
    freetbl(&nodelist);
}

TEST_F(framequeuetest, MessagesCarryTheFontPrefixAndUnicodeEscapes)
{
    // The prefix is \f with feedbackfont, 3 here, and a blank that is left out when the text opens
    // with a control word. In Unicode mode a plain character gets \'00 behind it as its high byte:
    // "abc" grows to 15 characters, 19 with the prefix. Braces and control words stay as they are.
    struct {
        int unicode;
        const char *text;
        const char *expected;
    } rows[] = {
        {1, "abc", "\\f3 a\\'00b\\'00c\\'00"},
        {1, "x\\'41y", "\\f3 x\\'41y"},         /* already escaped: unchanged */
        {1, "\\b hi", "\\f3\\b h\\'00i\\'00"},   /* a control word is copied up to its blank */
        {1, "{\\i x} y", "\\f3 {\\i x\\'00}\\'00 \\'00y\\'00"},
        {1, "", "\\f3 "},
        {0, "abc", "\\f3 abc"},
        {0, "\\b bold", "\\f3\\b bold"},
    };
    retracecount = 100;
    for (auto &r : rows) {
        unicodemode = r.unicode;
        queuemessage(7, 0x1000001, 5, r.text);
        // Earlier messages are not marked done and stay queued, so the new one is at the tail.
        frameelem *e = queuetail(displayqueue);
        ASSERT_NE(nullptr, e) << r.text;
        EXPECT_STREQ(r.expected, e->text) << r.text;
        EXPECT_EQ((INT32)strlen(r.expected), e->textlength) << r.text;
        /* Readiness is the renderer's to set. */
        EXPECT_EQ(0x1000001 | ff_nolatenesscheck | ff_owntext, e->flags & ~ff_imageready) << r.text;
        EXPECT_EQ(7, e->textrow);
        // 100 retraces so far plus the delay of 5.
        EXPECT_EQ(105, e->duetick);
    }
    EXPECT_EQ((int)(sizeof rows / sizeof rows[0]), listlength(displayqueue));
}

TEST_F(framequeuetest, AMessageThatFailsToRenderGoesBackToThePool)
{
    renderframes = failrender;
    int pool = framepoolsize, free = listlength(freeframes);
    // An element lost at each failure would shorten the free list or make the pool grow, and the
    // checks below look at both.
    for (int i = 0; i < 1000; i++)
        queuemessage(0, 2, 1, "lost");
    EXPECT_EQ(nullptr, displayqueue);
    EXPECT_EQ(pool, framepoolsize);
    EXPECT_EQ(free, listlength(freeframes));
    // The element owned its text, so both flag and pointer must go before it is used again.
    EXPECT_EQ(0, freeframes->flags & ff_owntext);
    EXPECT_EQ(nullptr, freeframes->text);
}

TEST_F(framequeuetest, TheRunFillsThePoolAndReusesIt)
{
    EXPECT_EQ(FRAMEPOOLINITIAL, framepoolsize);
    // Each message reclaims the one marked done in the pass before, so displayqueue is always the
    // sole element and the pool need not grow.
    for (int i = 0; i < 10000; i++) {
        queuemessage(0, 2, 1, "again");
        displayqueue->flags |= ff_done;     /* as the retrace thread marks it */
    }
    EXPECT_EQ(FRAMEPOOLINITIAL, framepoolsize);
}

// Writes through out into the test's local variable, which stays valid because the test waits for
// the thread.
static DWORD WINAPI takeonotherthread(void *out)
{
    *(frameelem **)out = takeframe();
    return 0;
}

TEST_F(framequeuetest, NoOtherThreadAllocatesAnElement)
{
    frameelem *saved = freeframes;
    // With no free element and an empty display queue, takeframe can only succeed by growing the
    // pool.
    freeframes = NULL;
    // Not NULL to begin with, so a NULL afterwards was written by the thread.
    frameelem *got = (frameelem *)1;
    HANDLE t = CreateThread(NULL, 0, takeonotherthread, &got, 0, NULL);
    ASSERT_NE(nullptr, t);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(FRAMEPOOLINITIAL, framepoolsize);
    frameelem *mine = takeframe();
    EXPECT_NE(nullptr, mine) << "the pool's own thread may grow it";
    EXPECT_EQ(FRAMEPOOLINITIAL + 1, framepoolsize);
    // Puts the saved list back behind the new element, so that TearDown closes the queue with the
    // whole pool in place.
    mine->next = saved;
    freeframes = mine;
}

TEST_F(framequeuetest, FreeingTheListsLeavesThemEmpty)
{
    queued(0);
    newframe();
    freeframelists();
    EXPECT_EQ(nullptr, freeframes);
    EXPECT_EQ(nullptr, itemframes);
    EXPECT_EQ(nullptr, displayqueue);
    // The freed element must not be found again and pushed onto the free list.
    releasequeue(1);
    EXPECT_EQ(nullptr, freeframes);
}

TEST_F(framequeuetest, ResetConvertsTheJobsMillisecondDefaults)
{
    testperiod = 20;
    job.msframeduration = 1;
    job.defaultframeduration = 100;
    job.msdelay = 0;
    job.delay = 48;
    resetframelists();
    // 100 ms at 20 ms a retrace make 5 ticks; the delay stays 48 because msdelay is 0.
    EXPECT_EQ(5, job.defaultframeduration);
    EXPECT_EQ(48, job.delay);
}

/* The 16.667 ms period of a 60 Hz display. */
#define HZ60 (1000.0 / 60)

// Without the fixture, the test saves and restores the hook and the mode itself.
TEST(convertduration, RetracesAndMilliseconds)
{
    // Without freesync the result is in retraces, rounded to the nearest: 25 ms / 16.667 is 1.5
    // and gives 2, 29 / 20 is 1.45 and gives 1, and -50 / 20 is -2.5 and gives -2. With freesync
    // it is in milliseconds, so 3 retraces become 50 and 25 ms stay 25.
    struct {
        int freesync;
        double period;
        int inms, value, expected;
    } rows[] = {
        {0, HZ60, 1, 25, 2}, {0, HZ60, 1, 8, 0},  {0, HZ60, 1, 0, 0},
        {0, HZ60, 0, 3, 3},  {1, HZ60, 0, 3, 50}, {1, HZ60, 1, 25, 25},
        {1, HZ60, 0, 0, 0},  {0, 20, 1, 29, 1},   {0, 20, 1, 30, 2},
        {0, 20, 1, -50, -2},   {1, 10, 0, 7, 70},
    };
    double (*saved)(void) = frameperiodms;
    frameperiodms = period;
    videomode *savedmode = d3dcontext.mode;
    d3dcontext.mode = NULL;
    for (auto &r : rows) {
        testperiod = r.period;
        job.requestedmode.freesync = r.freesync;
        EXPECT_EQ(r.expected, convertduration(r.inms, r.value))
            << r.freesync << " " << r.period << " " << r.inms << " " << r.value;
    }
    job.requestedmode.freesync = 0;
    d3dcontext.mode = savedmode;
    frameperiodms = saved;
}
