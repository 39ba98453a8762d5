/*
 * Media files written by other programs (tests/e2e/test_mediafiles.sh
 * makes them with sox, ImageMagick and Python, with their programs'
 * readings beside them, and names this test through VORN_MEDIAFILES).
 * Each manifest line names a file and its reference:
 *   wave FILE RAW STARTCUE ENDCUE STARTFRAME ENDFRAME   ("-" no cue; 0 0 whole)
 *   picture FILE RGB WIDTH HEIGHT TOLERANCE
 *   refused FILE WHY...                                    (a bitmap)
 * A sound buffer must equal the raw samples cut at the cues; a picture's
 * pixels must equal the RGB reading within the tolerance per channel; a
 * refused bitmap gives null and the line "Bitmap File bits Read failed!
 * NAME: WHY".
 * Without VORN_MEDIAFILES the test is skipped.
 */
#include "tests/present/mediatesting.h"
#include "tests/support/jobtesting.h"
#include "present/media.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int cuenull(const char *cue)
{
    return strcmp(cue, "-") == 0;
}

static void checkwave(const std::string &dir, const char *file, const char *raw,
                      const char *start, const char *end, unsigned from, unsigned to)
{
    std::string samples = readfile(dir + raw);
    ASSERT_FALSE(samples.empty()) << raw;
    int probe;
    IDirectSoundBuffer *b = loadwave((dir + file).c_str(), 0, 0, &probe,
                                     cuenull(start) ? NULL : start, cuenull(end) ? NULL : end,
                                     NULL);
    ASSERT_TRUE(b != NULL) << file;
    soundbufferstub *wave = static_cast<soundbufferstub *>(b);
    size_t block = wave->format.nBlockAlign;
    std::string want = to ? samples.substr(from * block, (to - from) * block) : samples;
    EXPECT_TRUE(want == bufferbytes(b)) << file << " " << start << " " << end << ": "
                                        << bufferbytes(b).size() << " bytes, want "
                                        << want.size();
    b->Release();
}

static void checkpicture(const std::string &dir, const char *file, const char *rgbfile, int w,
                         int h, int tolerance)
{
    std::string want = readfile(dir + rgbfile);
    ASSERT_EQ((size_t)w * h * 3, want.size()) << rgbfile;
    HBITMAP bitmap = loadbitmap((dir + file).c_str());
    ASSERT_TRUE(bitmap != NULL) << file;
    int gw = 0, gh = 0;
    std::string got = bitmaprgb(bitmap, &gw, &gh);
    DeleteObject(bitmap);
    ASSERT_EQ(w, gw) << file;
    ASSERT_EQ(h, gh) << file;
    int worst = 0;
    for (size_t i = 0; i < want.size(); i++)
        worst = std::max(worst, abs((unsigned char)want[i] - (unsigned char)got[i]));
    EXPECT_LE(worst, tolerance) << file;
}

static void checkrefused(const std::string &dir, const char *file, const char *why)
{
    diaglines diag;
    std::string name = dir + file;
    HBITMAP bitmap = loadbitmap(name.c_str());
    EXPECT_TRUE(bitmap == NULL) << file;
    if (bitmap)
        DeleteObject(bitmap);
    std::string want = "Bitmap File bits Read failed! " + name + ": " + why;
    EXPECT_TRUE(diag.has(want)) << want;
}

TEST(mediafiles, loadedasotherprogramsreadthem)
{
    const char *folder = getenv("VORN_MEDIAFILES");
    if (!folder)
        GTEST_SKIP() << "VORN_MEDIAFILES names no folder (tests/e2e/test_mediafiles.sh sets it)";
    std::string dir = std::string(folder) + "\\";
    sounddevicestub device;
    int savedsyntax = syntaxcheck;
    HWND saved = displaywnd;
    displaywnd = CreateWindowA("STATIC", "files", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL,
                               NULL);
    syntaxcheck = 1;
    FILE *manifest = fopen((dir + "manifest.txt").c_str(), "r");
    ASSERT_TRUE(manifest != NULL);
    char line[600];
    int checked = 0;
    while (fgets(line, sizeof line, manifest)) {
        char file[128], ref[128], a[64], b[64];
        unsigned x, y, tolerance;
        int at = 0;
        if (sscanf(line, "wave %127s %127s %63s %63s %u %u", file, ref, a, b, &x, &y) == 6) {
            checkwave(dir, file, ref, a, b, x, y);
            checked++;
        } else if (sscanf(line, "picture %127s %127s %u %u %u", file, ref, &x, &y, &tolerance)
                   == 5) {
            checkpicture(dir, file, ref, (int)x, (int)y, (int)tolerance);
            checked++;
        } else if (sscanf(line, "refused %127s %n", file, &at) == 1 && at > 0) {
            line[strcspn(line, "\r\n")] = 0;
            checkrefused(dir, file, line + at);
            checked++;
        } else {
            ADD_FAILURE() << "manifest line " << line;
        }
    }
    fclose(manifest);
    EXPECT_GE(checked, 20);
    DestroyWindow(displaywnd);
    displaywnd = saved;
    syntaxcheck = savedsyntax;
    EXPECT_EQ(0, device.alive());
}
