/*
 * Media loaders: the item scan with its reuse, ageing and release of
 * media over several items, duplicates and pan or volume copies, the
 * background sound, the scan's errors, the compiler's look-up; the wave
 * loader's cuts and visual probe times; pictures from bitmaps (through
 * LoadImage and read directly) and JPEG files; XY.
 *
 * Sounds go to a stand-in DirectSound device that keeps each buffer's
 * bytes and counts the buffers made and released; pictures are made on
 * the display window's context, as during a syntax check.
 */
#include "tests/present/mediatesting.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "present/media.h"
#include "itemlang/mediascan.h"
#include "present/mediafile.h"
#include "present/render.h"
#include "present/sound.h"
#include "itemlang/itemcompile.h"
#include "common/utf8file.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <string.h>

static std::string boxtext(const boxseen &box)
{
    std::wstring text = box.text;
    // A box text may open with a byte order mark, which the expected strings do not have.
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

/* A job in a fresh folder, with the stand-in sound device and a display
   window for pictures. */
struct mediatest : ::testing::Test {
    jobfolder *folder = NULL;
    sounddevicestub *device = NULL;
    int savedsyntax;
    HWND savedwindow;
    HWND window = NULL;

    void SetUp() override
    {
        folder = new jobfolder("media");
        // Cleared first, since every field set below would be lost otherwise; what the tests do
        // not set is 0 or NULL.
        memset(&job, 0, sizeof job);
        // Items name their media without a folder, so this must be the folder that path writes to.
        strcpy(job.itemfolder, folder->dir.c_str());
        // The size that fractions in XY are taken of: 0.5 across is 512.
        job.requestedmode.width = 1024;
        job.requestedmode.height = 768;
        // The memset left these at 0; 1 keeps pictures at their own size.
        job.defaultbmpmultipliers[0] = job.defaultbmpmultipliers[1] = 1;
        device = new sounddevicestub;
        savedsyntax = syntaxcheck;
        savedwindow = displaywnd;
        // STATIC is a class Windows registers itself, and without WS_VISIBLE the window never
        // appears.
        window = CreateWindowA("STATIC", "media", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL,
                               NULL);
        displaywnd = window;
        syntaxcheck = 1;
    }
    // The order matters: first everything that holds a buffer lets go, then the count is checked,
    // and only then is the device deleted.
    void TearDown() override
    {
        loadframemedia(NULL);
        stopsound();
        // The background sound and voxbeep hang on the job and not on medialist, so they are
        // released here on their own.
        if (job.backgroundsound)
            job.backgroundsound->Release();
        if (job.voxbeep)
            job.voxbeep->Release();
        job.backgroundsound = job.voxbeep = NULL;
        EXPECT_EQ(0, device->alive()) << "sound buffers left";
        delete device;
        syntaxcheck = savedsyntax;
        // Put back before the window is destroyed, so that displaywnd never names a dead window.
        displaywnd = savedwindow;
        DestroyWindow(window);
        delete folder;
    }
    std::string path(const char *name) { return folder->path(name); }
    // Each call counts as one item, so a call with plain text is enough to age the media already
    // loaded.
    void item(const char *text)
    {
        loadframemedia(text);
    }
    // Counts mk_free nodes too when asked, as released nodes can stay in the list.
    int nodes(int kind)
    {
        int n = 0;
        for (medianode *node = medialist; node; node = node->next)
            n += node->kind == kind;
        return n;
    }
    // Finds the first node in use with this name, ignoring case. Pan is compared for waves only,
    // since one file can be loaded at several pans; a caller that leaves it out asks for pan 0.
    medianode *named(const char *name, int pan = 0)
    {
        for (medianode *node = medialist; node; node = node->next)
            if (node->kind != mk_free && _stricmp(node->name, name) == 0
                && (node->kind != mk_wave || node->pan == pan))
                return node;
        return NULL;
    }
};

// The cues fall at 250, 500 and 750 ms: the tests get 1000 ms for the whole sound and 500 ms for
// frame 11025, so the default rate is 22050 frames a second. Each entry gives an id, a frame
// position and a label.
static wavespec onesecond()
{
    wavespec w;
    w.cues = {{1, 5512, "quarter"}, {2, 11025, "mid"}, {3, 16537, "late"}};
    return w;
}

/* ---- pictures and their defaults ---- */

TEST_F(mediatest, picturenameswithoutextensiontaketheirdefault)
{
    writefile(path("pic.bmp"), makebmp(16, 8, 24, false));
    // Same stem and size as the bitmap, so only the node's name tells which default extension was
    // used.
    writefile(path("pic.jpg"), makejpeg(16, 8, false, false));
    static const struct {
        const char *item, *name, *framename;
    } cases[] = {{"\"pic\" G;", "pic.bmp", "pic"},
                 {"<GRAPHIC> \"pic\";", "pic.bmp", "pic"},
                 {"<JPEG> \"pic\";", "pic.jpg", "pic"},
                 {"\"pic.jpg\" g;", "pic.jpg", "pic.jpg"}};
    for (const auto &c : cases) {
        // Cleared so that the check below speaks for this item alone.
        job.jobstatus = 0;
        item(c.item);
        medianode *node = named(c.name);
        ASSERT_TRUE(node != NULL) << c.item;
        EXPECT_TRUE(node->handle != NULL) << c.item;
        EXPECT_NE(js_finished, job.jobstatus) << c.item;
        BITMAP bm;
        // Succeeds only for a live bitmap, so this also proves that the handle is one.
        ASSERT_TRUE(GetObjectW((HBITMAP)node->handle, sizeof bm, &bm));
        EXPECT_EQ(16, bm.bmWidth);
        EXPECT_EQ(8, bm.bmHeight);

        /* The compiler finds it by the name as the frame gives it. */
        mediarequest rq = {};
        // Kind 1 asks for a picture; the pan test uses 2 for a sound.
        rq.kind = 1;
        rq.name = c.framename;
        mediabinding b = {};
        EXPECT_EQ(1, findframemedia(&rq, &b)) << c.item;
        EXPECT_EQ(node, b.node);
        EXPECT_EQ(node->handle, b.handle);
        // Three of the cases load pic.bmp, so the node must go or the next case could pass on this
        // one's picture.
        loadframemedia(NULL);
    }
}

TEST_F(mediatest, greyjpegbecomesequalbluegreenred)
{
    // An odd width gives rows of 99 bytes, which a 24-bit bitmap pads to 100; a loader that
    // ignores the padding would skew the picture.
    writefile(path("grey.jpg"), makejpeg(33, 17, true, false));
    HBITMAP bitmap = loadbitmap("grey.jpg");
    ASSERT_TRUE(bitmap != NULL);
    int w, h;
    std::string rgb = bitmaprgb(bitmap, &w, &h);
    DeleteObject(bitmap);
    ASSERT_EQ(33, w);
    ASSERT_EQ(17, h);
    ASSERT_EQ((size_t)33 * 17 * 3, rgb.size());
    // Guards against an all-black or blank picture, whose bytes would be equal too.
    bool varied = false;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i], rgb[i + 1]) << i;
        ASSERT_EQ(rgb[i], rgb[i + 2]) << i;
        varied |= rgb[i] != rgb[0];
    }
    EXPECT_TRUE(varied);
}

/* Bitmaps through LoadImage and through the direct read give the same
   pixels, which are the ones written. */
TEST_F(mediatest, bitmapsloadedbothways)
{
    // At 21 pixels the rows need padding at every depth but 32: 3 bytes become 4 at 1 bit, 11
    // become 12 at 4, 21 become 24 at 8 and 63 become 64 at 24.
    static const struct {
        int bits;
        bool topdown;
    } cases[] = {{1, false}, {1, true}, {4, false}, {4, true}, {8, false}, {8, true},
                 {24, false}, {24, true}, {32, false}, {32, true}};
    for (const auto &c : cases) {
        writefile(path("b.bmp"), makebmp(21, 13, c.bits, c.topdown));
        for (int direct = 0; direct < 2; direct++) {
            // A NULL from the hook makes loadbitmap fall back to reading the file itself.
            if (direct)
                loadimagecall = [](const char *) -> HBITMAP { return NULL; };
            HBITMAP bitmap = loadbitmap("b.bmp");
            // Restored before the first ASSERT, which leaves the test at once and would otherwise
            // pass the hook on to later tests.
            loadimagecall = loadimageutf8;
            ASSERT_TRUE(bitmap != NULL) << c.bits << (direct ? " direct" : "");
            int w, h;
            std::string rgb = bitmaprgb(bitmap, &w, &h);
            DeleteObject(bitmap);
            ASSERT_EQ(21, w);
            ASSERT_EQ(13, h);
            // Counted over all 273 pixels and checked once, so a bad bitmap gives one failure and
            // not hundreds.
            int wrong = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    uint32_t want = pixelcolour(x, y, c.bits);
                    const unsigned char *p = (const unsigned char *)&rgb[(size_t)(y * w + x) * 3];
                    // Packs the three bytes with the first one lowest, the order pixelcolour's
                    // value is compared in.
                    wrong += want != (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);
                }
            EXPECT_EQ(0, wrong) << c.bits << " bits" << (c.topdown ? " top-down" : "")
                                << (direct ? " read directly" : "");
        }
    }
}

TEST_F(mediatest, missingpicturesaysso)
{
    // Collects the diagnostic lines, which must exist before the loads. The extension decides the
    // loader and so the wording.
    diaglines diag;
    EXPECT_TRUE(loadbitmap("none.bmp") == NULL);
    EXPECT_TRUE(loadbitmap("none.jpg") == NULL);
    EXPECT_TRUE(diag.has("Bitmap File Open failed! none.bmp"));
    EXPECT_TRUE(diag.has("JPEG File Open failed! none.jpg"));
}

/* ---- media over several items ---- */

TEST_F(mediatest, medialifekeepsapictureuntilitslifeisspent)
{
    writefile(path("pic.bmp"), makebmp(4, 4, 24, false));
    item("<MEDIALIFE 3> \"pic\" G;");
    ASSERT_TRUE(named("pic.bmp") != NULL);
    HBITMAP first = (HBITMAP)named("pic.bmp")->handle;
    // The item that loads the picture uses up the first of its 3 lives and these two the others,
    // so the next item releases it.
    item("\"word\";");
    item("\"word\";");
    ASSERT_TRUE(named("pic.bmp") != NULL) << "released before its life was spent";
    // The same handle shows that the picture was kept and not loaded again.
    EXPECT_EQ(first, named("pic.bmp")->handle);
    item("\"word\";");
    EXPECT_TRUE(named("pic.bmp") == NULL) << "kept past its life";
    EXPECT_EQ(0, nodes(mk_picture));
    // The node stays in the list for reuse, marked mk_free.
    EXPECT_EQ(1, nodes(mk_free));
    BITMAP bm;
    // GetObject gives 0 for a handle that no longer names an object.
    EXPECT_EQ(0, GetObjectW(first, sizeof bm, &bm)) << "the bitmap was not deleted";
}

/* The stand-in device counts every buffer: a kept sound is never loaded
   again, a spent one is released, MEDIALIFE 0 loads afresh each time. */
TEST_F(mediatest, soundsreusedandagedoverseveralitems)
{
    writefile(path("a.wav"), makewave(onesecond()));
    // The counts are running totals, so made + duplicated - released is what is alive: after the
    // sixth item 3 + 1 - 3 leaves the one sound just loaded.
    static const struct {
        const char *item;
        int made, duplicated, released, waves;
    } steps[] = {
        {"<MEDIALIFE 2> <SOUND> \"a\" / <SOUND> \"a\";", 1, 1, 0, 1},
        {"\"word\";", 1, 1, 1, 1},               /* duplicates go at item start */
        {"<SOUND> \"a\";", 1, 1, 1, 1},          /* kept: no load */
        {"\"word\";", 1, 1, 2, 0},               /* spent */
        {"<MEDIALIFE 0> <SOUND> \"a\";", 2, 1, 2, 1},
        {"<MEDIALIFE 0> <SOUND> \"a\";", 3, 1, 3, 1},    /* and the last one spent */
        {"\"word\";", 3, 1, 4, 0},
    };
    int n = 0;
    for (const auto &s : steps) {
        item(s.item);
        EXPECT_NE(js_finished, job.jobstatus) << "item " << n;
        EXPECT_EQ(s.made, device->made) << "item " << n;
        EXPECT_EQ(s.duplicated, device->duplicated) << "item " << n;
        EXPECT_EQ(s.released, device->released) << "item " << n;
        EXPECT_EQ(s.waves, nodes(mk_wave)) << "item " << n;
        n++;
    }
    // Loaded again so that the NULL call has something to release; unlike ageing, that call
    // empties the list itself and leaves no free nodes.
    item("<SOUND> \"a\";");
    loadframemedia(NULL);
    EXPECT_TRUE(medialist == NULL);
    EXPECT_EQ(0, device->alive());
    // No RGB value equals -1, so it matches no background colour.
    EXPECT_EQ((COLORREF)-1, lastbackground[0]);
    EXPECT_EQ((COLORREF)-1, lastbackground[1]);
}

TEST_F(mediatest, twopansgiveoneloadandacopy)
{
    writefile(path("tone.wav"), makewave(onesecond()));
    item("<SOUND> <PAN 1000> \"tone\" / <SOUND> <PAN -1000> \"tone\";");
    ASSERT_NE(js_finished, job.jobstatus);
    EXPECT_EQ(1, device->made);
    // The first frame loads the file and the second gets a duplicate of its buffer, to which its
    // own pan is applied.
    EXPECT_EQ(1, device->duplicated);
    medianode *right = named("tone.wav", 1000), *left = named("tone.wav", -1000);
    ASSERT_TRUE(right && left);
    // The handle holds the interface pointer, so it is cast to that type before going down to the
    // stub.
    soundbufferstub *r = static_cast<soundbufferstub *>((IDirectSoundBuffer *)right->handle);
    soundbufferstub *l = static_cast<soundbufferstub *>((IDirectSoundBuffer *)left->handle);
    EXPECT_FALSE(r->duplicate);
    EXPECT_TRUE(l->duplicate);
    EXPECT_EQ(1000, r->pan);
    EXPECT_EQ(-1000, l->pan);
    EXPECT_EQ(r->bytes, l->bytes);
    // The copy takes over the probe time, as the file is not read a second time.
    EXPECT_EQ(right->visualprobetime, left->visualprobetime);
    EXPECT_EQ(0, left->flags & mf_copy);

    /* The compiler tells them apart by pan. */
    mediarequest rq = {};
    rq.kind = 2;
    rq.name = "tone";
    rq.pan = -1000;
    // Empty strings ask for a sound without cues, as these two were loaded.
    rq.visualprobe = rq.startcue = rq.endcue = "";
    mediabinding b = {};
    ASSERT_EQ(1, findframemedia(&rq, &b));
    EXPECT_EQ(left, b.node);
    // The name alone is not enough: no node has a pan of 5, so nothing is found.
    rq.pan = 5;
    EXPECT_EQ(0, findframemedia(&rq, &b));
}

TEST_F(mediatest, backgroundsoundplaysuntilanemptynamestopsit)
{
    writefile(path("bg.wav"), makewave(onesecond()));
    item("<BACKGROUNDSOUND> \"bg\";");
    ASSERT_TRUE(job.backgroundsound != NULL);
    // The background sound gets no node of its own, so item ageing cannot release it.
    EXPECT_EQ(0, nodes(mk_wave));
    item("<BACKGROUNDSOUND> \"\";");
    EXPECT_TRUE(job.backgroundsound == NULL);
    // Nothing was duplicated, so equal counts mean that the one buffer is gone.
    EXPECT_EQ(device->made, device->released);
}

/* ---- failures ---- */

TEST_F(mediatest, amediumthatcannotloadstopsthejobandfreesitsnode)
{
    writefile(path("cued.wav"), makewave(onesecond()));
    // Has the BM signature but only 15 bytes, too few for the 14-byte file header and the info
    // header behind it.
    writefile(path("short.bmp"), "BM not a bitmap");
    std::string depth = makebmp(4, 4, 24, false);
    // Byte 28 is the low byte of the bit count, 14 bytes into the info header that follows the
    // 14-byte file header. The rest of the file stays valid, so the depth alone is refused.
    depth[28] = 7;
    writefile(path("depth.bmp"), depth);
    // In the second case both cues exist, but mid at frame 11025 comes after quarter at 5512, so
    // nothing would be left to play.
    static const struct {
        const char *item, *line;
    } cases[] = {
        {"<SOUND> <SETSTARTCUE nothere> \"cued\";",
         "Unable to locate start cursor \"nothere\" in wave file cued.wav"},
        {"<SOUND> <SETENDCUE quarter> <SETSTARTCUE mid> \"cued\";",
         "start cue \"mid\" is not before end cue \"quarter\" in wave file cued.wav"},
        {"<SOUND> \"gone\";", "Cannot open file <gone.wav>"},
        {"\"short\" G;", "Bitmap File Header Read failed! short.bmp"},
        {"\"depth\" G;", "Bitmap File bits Read failed! depth.bmp: bits per pixel not 1, 4, 8, "
                        "16, 24 or 32, save it again as a plain BMP"},
    };
    /* As on a system whose LoadImage refuses them (Wine's takes any depth). */
    loadimagecall = [](const char *) -> HBITMAP { return NULL; };
    for (const auto &c : cases) {
        diaglines diag;
        job.jobstatus = 0;
        item(c.item);
        EXPECT_EQ(js_finished, job.jobstatus) << c.item;
        EXPECT_TRUE(diag.has(c.line)) << c.item;
        EXPECT_EQ(0, nodes(mk_wave) + nodes(mk_picture)) << c.item;
        // A freed node must hold nothing over, or its next user would inherit the handle, cues or
        // flags of the failed medium.
        for (medianode *node = medialist; node; node = node->next)
            EXPECT_TRUE(!node->handle && !node->startcue && !node->endcue && !node->flags);
    }
    loadimagecall = loadimageutf8;
}

TEST_F(mediatest, scanerrors)
{
    writefile(path("a.wav"), makewave(onesecond()));
    static const struct {
        const char *item, *box;
    } cases[] = {
        {"<SOUND> \"a\" G;",
         "Cannot have Multiple media types per frame, possible missing frame delimiter"},
        {"<SOUND> \"\";", "No media File Name"},
        {"<SOUND> \"a;", "Missing \" in item"},
        {"<SOUND> \"a\" \"b and more\";",
         "Frame has multiple text segments, possible missing frame delimiter \nat [b and "
         "more\";] "},
        {"<MEDIALIFE long> \"a\" G;", "Invalid media life in <MEDIALIFE long> in item"},
        {"<XY 1> \"a\" G;", "Invalid <XY> contents <1>"},
    };
    for (const auto &c : cases) {
        // Scan errors come up as message boxes, unlike the loaders' diagnostic lines; the recorder
        // takes them so that the test does not wait for a click. A new one for each case keeps the
        // count at exactly one box.
        boxrecorder boxes;
        job.jobstatus = 0;
        item(c.item);
        EXPECT_EQ(js_finished, job.jobstatus) << c.item;
        ASSERT_EQ(1u, boxes.boxes.size()) << c.item;
        EXPECT_EQ(c.box, boxtext(boxes.boxes[0])) << c.item;
    }
}

/* ---- wave cuts and probe times ---- */

TEST_F(mediatest, visualprobetimes)
{
    writefile(path("s.wav"), makewave(onesecond()));
    // The cues lie at 250, 500 and 750 ms of 1000. Without a probe the time is the length played,
    // 1000 - 250 = 750 with a start at quarter. A cue, start or end may carry an offset in ms:
    // "end -50" is 950 and "MID 20" is 520, case ignored.
    static const struct {
        const char *start, *end, *probe;
        int expected;
        const char *line;
    } cases[] = {
        {NULL, NULL, NULL, 1000, NULL},
        {NULL, NULL, "end -50", 950, NULL},
        {NULL, NULL, "start 10", 10, NULL},
        {NULL, NULL, "mid", 500, NULL},
        {NULL, NULL, "MID 20", 520, NULL},
        {"quarter", NULL, NULL, 750, NULL},       /* the end of the played part */
        {"quarter", "late", "mid", 500, NULL},    /* from the start of the file */
        {NULL, "quarter", "mid", -1,
         "Visual probe cue \"mid\" beyond end cue \"quarter\" in wave file s.wav"},
        {"mid", NULL, "quarter", -1,
         "Visual probe cue \"quarter\" before start cue \"mid\" in wave file s.wav"},
        {NULL, NULL, "start -5", -1,
         "Visual probe offset \"-5\" from \"start\" in wave file s.wav is before start of "
         "audio"},
        {NULL, NULL, "nope", -1, "Unable to locate visual probe cue \"nope\" in wave file s.wav"},
    };
    for (const auto &c : cases) {
        diaglines diag;
        // A value no case expects, so a probe time left unwritten is noticed.
        int probe = 12345;
        IDirectSoundBuffer *b = loadwave("s.wav", 0, 0, &probe, c.start, c.end, c.probe);
        // Any negative time counts as a refusal and is compared as -1; the exact value is left
        // open.
        EXPECT_EQ(c.expected, c.expected < 0 ? (probe < 0 ? -1 : probe) : probe)
            << (c.probe ? c.probe : "(none)");
        // A buffer comes back exactly when the probe time is accepted.
        EXPECT_EQ(c.expected >= 0, b != NULL);
        if (c.line) {
            EXPECT_TRUE(diag.has(c.line)) << c.line;
        }
        if (b)
            b->Release();
    }
}

TEST_F(mediatest, endcuecutsthebuffer)
{
    wavespec w;
    w.channels = 2;
    w.rate = 44100;
    w.frames = 44100;
    // Listed with the later position first, so the cues must be found by label and not by their
    // order.
    w.cues = {{7, 22050, "half"}, {8, 100, "early"}};
    writefile(path("st.wav"), makewave(w));
    int probe;
    IDirectSoundBuffer *b = loadwave("st.wav", 0, 0, &probe, "", "half", NULL);
    ASSERT_TRUE(b != NULL);
    DSBCAPS caps = {};
    // DirectSound requires the size to be filled in before GetCaps is called.
    caps.dwSize = sizeof caps;
    b->GetCaps(&caps);
    // A stereo frame of 16-bit samples takes 4 bytes, so the cut at frame 22050 leaves 88200
    // bytes, or 500 ms at 44100 frames a second.
    EXPECT_EQ(88200u, caps.dwBufferBytes);
    EXPECT_EQ(wavedata(w).substr(0, 88200), bufferbytes(b));
    EXPECT_EQ(500, probe);
    b->Release();
    // The start cue is found whatever its case; frame 100 lies at byte 400, so 87800 bytes remain
    // up to half.
    b = loadwave("st.wav", 0, 0, &probe, "EARLY", "half", NULL);
    ASSERT_TRUE(b != NULL);
    EXPECT_EQ(wavedata(w).substr(400, 88200 - 400), bufferbytes(b));
    b->Release();
}

/* 2026-12-17: a valid file with a byte rate of 1 and 2.4 MB of data
   lasts longer than an int of milliseconds; the probe time overflowed and
   the load failed without a line.  Each refusal now says why; a probe
   time that fits still loads. */
TEST_F(mediatest, tinybyteratesaysso)
{
    wavespec w;
    w.frames = 1200000;             /* 2,400,000 bytes: 2.4e9 ms at 1 byte/s */
    std::string wave = makewave(w);
    // Makes sure that the format tag and channel count are at offset 20, so that the patch at 28
    // hits the byte rate. The length 4 is given because the string contains zero bytes.
    ASSERT_EQ(0, wave.compare(20, 4, "\x01\x00\x01\x00", 4)) << "fmt fields moved";
    wave.replace(28, 4, "\x01\x00\x00\x00", 4);   /* nAvgBytesPerSec */
    writefile(path("slow.wav"), wave);
    // The limit applies to the time after the offset: 2400000000 - 300000000 = 2100000000 fits
    // although the sound itself is too long, and 2147483647 is the last value accepted.
    static const struct {
        const char *probe;
        int expected;
        const char *line;
    } cases[] = {
        {NULL, -1, "Visual probe time of 2400000000 ms in wave file slow.wav is past 2147483647 ms"},
        {"end -300000000", 2100000000, NULL},
        {"end 1", -1, "Visual probe time of 2400000001 ms in wave file slow.wav is past 2147483647 ms"},
        {"start 2147483647", 2147483647, NULL},
    };
    for (const auto &c : cases) {
        diaglines diag;
        int probe = 12345;
        IDirectSoundBuffer *b = loadwave("slow.wav", 0, 0, &probe, NULL, NULL, c.probe);
        // Refusals may give any negative time, so they are all compared as -1.
        EXPECT_EQ(c.expected, probe < 0 ? -1 : probe) << (c.probe ? c.probe : "(none)");
        EXPECT_EQ(c.expected >= 0, b != NULL) << (c.probe ? c.probe : "(none)");
        if (c.line) {
            EXPECT_TRUE(diag.has(c.line)) << c.line;
        }
        if (b)
            b->Release();
    }
}

/* Other programs pad odd chunks; Vorn's own recordings are unpadded. */
TEST_F(mediatest, paddedandunpaddedchunks)
{
    // A reader that takes the pad byte wrongly loses step and misses the chunks that follow, so
    // all three cues and the data are checked in both layouts.
    for (int padded = 0; padded < 2; padded++) {
        wavespec w = onesecond();
        w.cues[0].label = "odd";        /* a 4 + 4 byte labl: odd */
        w.oddchunk = true;
        w.padded = padded != 0;
        writefile(path("p.wav"), makewave(w));
        int probe;
        IDirectSoundBuffer *b = loadwave("p.wav", 0, 0, &probe, "odd", "late", "mid");
        ASSERT_TRUE(b != NULL) << padded;
        // From frame 5512 up to 16537 at 2 bytes a frame: 22050 bytes starting at byte 11024.
        EXPECT_EQ(wavedata(w).substr(5512 * 2, (16537 - 5512) * 2), bufferbytes(b));
        // Counted from the start of the file, although playing starts at 250 ms.
        EXPECT_EQ(500, probe);
        b->Release();
    }
}

TEST_F(mediatest, xy)
{
    // Fractions are taken of the requested mode, 0.25 * 768 = 192, and whole numbers are pixels.
    // Each coordinate is judged on its own, so "100, 0.5" gives 100 and 384; blanks around the
    // numbers are ignored.
    static const struct {
        const char *text;
        int x, y;
    } cases[] = {{"0.5, 0.25", 512, 192}, {"100, 0.5", 100, 384}, {" 7 ,9", 7, 9}};
    for (const auto &c : cases) {
        // Neither -1 is an expected result, so both must have been written.
        int x = -1, y = -1;
        EXPECT_EQ(1, parsexy(c.text, &x, &y)) << c.text;
        EXPECT_EQ(c.x, x) << c.text;
        EXPECT_EQ(c.y, y) << c.text;
    }
}
