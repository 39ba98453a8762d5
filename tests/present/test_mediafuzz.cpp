/*
 * Malformed media files: every variant of mediacorpus.h (truncations,
 * size and count fields at 0, 1, odd, huge and 0xFFFFFFFF, chunks
 * reordered, duplicated or missing, bad bitmap fields, flipped JPEG
 * bytes) goes through the real loaders under Wine.  None may crash; a
 * variant known to be broken must give null; every null comes with a
 * diagnostics line.  A variant that still loads must not yield more than
 * the file holds.
 */
#include "tests/present/mediatesting.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "present/media.h"
#include "common/utf8file.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <string.h>

struct mediafuzz : ::testing::Test {
    jobfolder *folder = NULL;
    sounddevicestub *device = NULL;
    diaglines *diag = NULL;
    int savedsyntax;
    HWND savedwindow, window = NULL;

    void SetUp() override
    {
        folder = new jobfolder("mediafuzz");
        memset(&job, 0, sizeof job);
        strcpy(job.itemfolder, folder->dir.c_str());
        device = new sounddevicestub;
        diag = new diaglines;
        savedsyntax = syntaxcheck;
        savedwindow = displaywnd;
        window = CreateWindowA("STATIC", "fuzz", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        displaywnd = window;
        syntaxcheck = 1;
    }
    void TearDown() override
    {
        EXPECT_EQ(0, device->alive());
        delete device;
        delete diag;
        syntaxcheck = savedsyntax;
        displaywnd = savedwindow;
        DestroyWindow(window);
        delete folder;
    }
    /* The diagnostics lines since the last call. */
    int newlines()
    {
        diag->lines();      /* delivers what is pending */
        int n = (int)SendMessageW(diag->list, LB_GETCOUNT, 0, 0);
        SendMessageW(diag->list, LB_RESETCONTENT, 0, 0);
        return n;
    }
};

TEST_F(mediafuzz, wavevariants)
{
    wavespec spec;
    spec.frames = 4000;
    spec.cues = {{1, 1000, "from"}, {2, 3000, "to"}, {3, 2000, "probe"}};
    spec.oddchunk = true;
    std::string valid = makewave(spec);
    std::vector<variant> variants = wavevariants(valid);
    ASSERT_GT(variants.size(), 100u);
    boxrecorder boxes;
    for (const variant &v : variants) {
        writefile(folder->path("v.wav"), v.bytes);
        for (int cued = 0; cued < 2; cued++) {
            newlines();
            int probe = 0;
            IDirectSoundBuffer *b = cued ? loadwave("v.wav", 0, 0, &probe, "from", "to", "probe")
                                         : loadwave("v.wav", 0, 0, &probe, NULL, NULL, NULL);
            int lines = newlines();
            bool cuepart = v.what.find("cue") != std::string::npos
                           || v.what.find("LIST") != std::string::npos;
            if (v.broken && (cued || !cuepart)) {
                EXPECT_TRUE(b == NULL) << v.what << (cued ? " (cued)" : "");
            }
            if (!b) {
                EXPECT_GT(lines, 0) << v.what << (cued ? " (cued)" : "");
                continue;
            }
            EXPECT_LE(bufferbytes(b).size(), v.bytes.size()) << v.what;
            b->Release();
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

/* Bitmap variants: the direct read (reached when LoadImage refuses a
   file) must refuse every broken one; the whole loader, with Wine's
   LoadImage behind the check, must survive all (the depths with a colour
   table too, whose bad offsets crashed LoadImage). */
TEST_F(mediafuzz, bitmapvariants)
{
    static const int depths[] = {1, 4, 8, 24};
    boxrecorder boxes;
    for (int bits : depths) {
        std::vector<variant> variants = bmpvariants(makebmp(40, 40, bits, false));
        for (const variant &v : variants) {
            writefile(folder->path("v.bmp"), v.bytes);
            for (int direct = 0; direct < 2; direct++) {
                newlines();
                if (direct)
                    loadimagecall = [](const char *) -> HBITMAP { return NULL; };
                HBITMAP bitmap = loadbitmap("v.bmp");
                loadimagecall = loadimageutf8;
                int lines = newlines();
                if (direct && v.broken) {
                    EXPECT_TRUE(bitmap == NULL) << bits << " bits, " << v.what;
                }
                if (!bitmap)
                    EXPECT_GT(lines, 0) << bits << " bits, " << v.what;
                else
                    DeleteObject(bitmap);
            }
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(mediafuzz, jpegvariants)
{
    /* Every variant of a colour picture; a sample of those of a grey and a
       progressive one, whose headers differ less. */
    static const struct {
        bool grey, progressive;
        size_t step;
    } kinds[] = {{false, false, 1}, {true, false, 5}, {false, true, 5}};
    boxrecorder boxes;
    for (const auto &k : kinds) {
        std::vector<variant> variants = jpegvariants(makejpeg(48, 32, k.grey, k.progressive));
        for (size_t i = 0; i < variants.size(); i += k.step) {
            const variant &v = variants[i];
            writefile(folder->path("v.jpg"), v.bytes);
            newlines();
            HBITMAP bitmap = loadjpeg("v.jpg");
            int lines = newlines();
            if (v.broken) {
                EXPECT_TRUE(bitmap == NULL) << v.what;
            }
            if (!bitmap)
                EXPECT_GT(lines, 0) << v.what;
            else
                DeleteObject(bitmap);
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

/* A JPEG header claiming a picture past the pixel cap is refused before
   the decoder allocates for it. */
TEST_F(mediafuzz, hugejpegrefused)
{
    std::string jpeg = makejpeg(16, 16, false, false);
    /* The SOF0 frame header: FF C0, length, precision, height, width. */
    size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sof);
    jpeg[sof + 5] = jpeg[sof + 7] = (char)0xF0;     /* 61440 x 61440, within libjpeg's limit */
    jpeg[sof + 6] = jpeg[sof + 8] = 0;
    writefile(folder->path("huge.jpg"), jpeg);
    EXPECT_TRUE(loadjpeg("huge.jpg") == NULL);
    EXPECT_TRUE(diag->has("JPEG <huge.jpg> decompression failed! picture larger than 256 MiB"));
}

/* 2026-12-18: a progressive JPEG of 1.2 KB whose frame header claims
   65500 x 1365 pixels (just under the cap in pixels) took half a
   gigabyte: the decoder holds every coefficient of a progressive or
   multi-scan picture until its last scan.  Refused, saying why, before
   the decoder allocates; a small progressive picture still loads. */
TEST_F(mediafuzz, progressivejpegcountsthedecodersbuffers)
{
    std::string jpeg = makejpeg(16, 16, false, true);
    /* The SOF2 frame header: FF C2, length, precision, height, width. */
    size_t sof = jpeg.find("\xFF\xC2");
    ASSERT_NE(std::string::npos, sof);
    writefile(folder->path("small.jpg"), jpeg);
    HBITMAP small = loadjpeg("small.jpg");
    EXPECT_TRUE(small != NULL);
    DeleteObject(small);
    jpeg[sof + 5] = 0x05;                               /* height 1365 */
    jpeg[sof + 6] = 0x55;
    jpeg[sof + 7] = (char)0xFF;                         /* width 65500 */
    jpeg[sof + 8] = (char)0xDC;
    writefile(folder->path("wide.jpg"), jpeg);
    newlines();
    EXPECT_TRUE(loadjpeg("wide.jpg") == NULL);
    EXPECT_TRUE(diag->has("JPEG <wide.jpg> decompression failed! progressive or multi-scan "
                          "picture needs 514 MiB to decode, more than 256 MiB"));
}

/* Bitmaps the direct read does not take, and damaged ones, are refused
   with what is wrong: a kind another program can save again as a plain
   BMP, or a damaged file. */
TEST_F(mediafuzz, refusedbitmapssaywhy)
{
    static const struct {
        size_t at;              /* the header field changed (0: none) */
        int size;               /* its bytes */
        uint32_t value;
        int cut;                /* bytes cut off the end */
        const char *why;
    } cases[] = {
        {30, 4, 1, 0, "RLE8 compression not supported, save it again as a plain BMP"},
        {30, 4, 2, 0, "RLE4 compression not supported, save it again as a plain BMP"},
        {30, 4, 4, 0, "JPEG compression not supported, save it again as a plain BMP"},
        {30, 4, 5, 0, "PNG compression not supported, save it again as a plain BMP"},
        {30, 4, 9, 0, "unknown compression not supported, save it again as a plain BMP"},
        {14, 4, 12, 0, "OS/2 bitmap header not supported, save it again as a plain BMP"},
        {14, 4, 64, 0, "OS/2 bitmap header not supported, save it again as a plain BMP"},
        {28, 2, 2, 0, "bits per pixel not 1, 4, 8, 16, 24 or 32, save it again as a plain BMP"},
        {14, 4, 20, 0, "damaged file: header size not 40 to 124"},
        {26, 2, 0, 0, "damaged file: planes not 1"},
        {30, 4, 3, 0, "damaged file: bit-field masks with other than 16 or 32 bits per pixel"},
        {18, 4, 0, 0, "damaged file: width or height 0 or less"},
        {18, 4, 40000, 0, "picture wider or higher than 32767 pixels"},
        {10, 4, 20, 0, "damaged file: pixel offset outside the file"},
        {0, 0, 0, 1, "damaged file: shorter than its pixels"},
    };
    boxrecorder boxes;
    loadimagecall = [](const char *) -> HBITMAP { return NULL; };
    for (const auto &c : cases) {
        std::string bmp = makebmp(8, 8, 8, false);
        for (int i = 0; i < c.size; i++)
            bmp[c.at + (size_t)i] = (char)(c.value >> (8 * i));
        bmp.resize(bmp.size() - (size_t)c.cut);
        writefile(folder->path("r.bmp"), bmp);
        newlines();
        EXPECT_TRUE(loadbitmap("r.bmp") == NULL) << c.why;
        EXPECT_TRUE(diag->has(std::string("Bitmap File bits Read failed! r.bmp: ") + c.why))
            << c.why;
    }
    loadimagecall = loadimageutf8;
    EXPECT_TRUE(boxes.boxes.empty());
}

static int platformcalls;

static HBITMAP countedloadimage(const char *name)
{
    platformcalls++;
    return loadimageutf8(name);
}

/* 2026-12-17: 1-bit colour bitmaps whose pixel offset points past the
   66-byte file crashed inside LoadImage, which ran before any check.
   Now refused with the bad-picture line, without the platform call; the
   same picture with its true offset still goes to LoadImage. */
TEST_F(mediafuzz, pixeloffsetpastthefile)
{
    const std::string head = std::string("\x42\x4D\x42\x00\x00\x00\x00\x00\x00\x00", 10);
    const std::string info = std::string("\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00"
                                         "\x01\x00\x01\x00\x00\x00\x00\x00\x04\x00\x00\x00"
                                         "\x13\x0B\x00\x00\x13\x0B\x00\x00\x00\x00\x00\x00"
                                         "\x00\x00\x00\x00\x00\x00\x00\x00\x0D\x5B\x25\x00"
                                         "\x00\x00\x00\x00", 52);
    static const struct {
        const char *offset;
        bool loads;
    } cases[] = {{"\x00\x00\x01\x00", false}, {"\xFF\xFF\xFF\xFF", false},
                 {"\x3E\x00\x00\x00", true}};
    boxrecorder boxes;
    for (const auto &c : cases) {
        std::string bmp = head + std::string(c.offset, 4) + info;
        ASSERT_EQ(66u, bmp.size());
        writefile(folder->path("p.bmp"), bmp);
        newlines();
        platformcalls = 0;
        loadimagecall = countedloadimage;
        HBITMAP bitmap = loadbitmap("p.bmp");
        loadimagecall = loadimageutf8;
        EXPECT_EQ(c.loads, bitmap != NULL);
        EXPECT_EQ(c.loads ? 1 : 0, platformcalls);
        if (!c.loads) {
            EXPECT_TRUE(diag->has(
                "Bitmap File bits Read failed! p.bmp: damaged file: pixel offset outside the file"));
        }
        if (bitmap)
            DeleteObject(bitmap);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}
