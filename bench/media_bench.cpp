/*
 * media_bench.cpp: how long the media loaders take, beside references
 * measured in the same run:
 *   - a full-screen JPEG picture (loadjpeg), beside libjpeg's decode alone
 *     into memory and the file read alone;
 *   - a full-screen 24-bit bitmap (loadbitmap), beside LoadImage alone and
 *     the file read alone;
 *   - a 10 s stereo 16-bit 44100 Hz wave (loadwave into a real DirectSound
 *     buffer), beside the file read alone;
 *   - an item naming all three, scanned again and again with a MEDIALIFE
 *     that keeps them (loadframemedia): the media must not be loaded again,
 *     so each repeat costs only the scan.
 * Then what one picture costs the process in memory: a small JPEG
 * (640 x 480) and a 1 KB progressive JPEG whose header claims 65500 x 1365
 * pixels (just under the picture cap, but a progressive file is decoded
 * into whole-image coefficient arrays), each prepared by an item's media
 * scan (loadframemedia), first in the run: its preparation time and how
 * far it raised the process's peaks of working set and committed memory
 * (PeakWorkingSetSize, PeakPagefileUsage).
 * Then the slack before an item's first frame is due when the item brings
 * one new full-screen picture: one (DELAY 0) or two (DELAY 1) 60 Hz
 * periods minus the JPEG load and the full-screen picture's rendering time
 * (render_bench's figure, given as the second argument; 15.5 ms when not).
 *
 *   media_bench [repeats [renderms]]        (default 10, 15.5)
 *
 * The files are made in the temp folder at the desktop's size (1024 x 768
 * when that cannot be read), by the media tests' makers, and removed at
 * the end.  Pictures are made on
 * a window's context, as during a syntax check.  Times in milliseconds:
 * the least and the mean of the repeats.  Nothing is asserted.  Exit codes:
 * 0 measured, 1 a set-up or load failure.
 *
 * Single-threaded (the sound thread that loadframemedia starts stays
 * idle); no locks.
 */
#include "bench/benchcommon.h"
#include "present/media.h"
#include "itemlang/mediascan.h"
#include "present/sound.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "tests/present/mediatesting.h"

#include <mmsystem.h>
#include <dsound.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include <jpeglib.h>

#define RETRACEMS (1000.0 / 60)
#define WAVESECONDS 10

struct timing {
    double least, mean;
};

static timing measure(int repeats, bool (*once)(void *), void *arg)
{
    timing t = {1e30, 0};
    for (int i = 0; i < repeats; i++) {
        double start = nowms();
        if (!once(arg)) {
            fprintf(stderr, "media_bench: a load failed\n");
            exit(1);
        }
        double ms = nowms() - start;
        t.least = ms < t.least ? ms : t.least;
        t.mean += ms / repeats;
    }
    return t;
}

static void print(const char *what, timing vorn, const char *refname, timing ref)
{
    printf("%-34s Vorn %8.3f ms (mean %8.3f)   %-22s %8.3f ms (mean %8.3f)\n", what, vorn.least,
           vorn.mean, refname, ref.least, ref.mean);
}

/* ---- the files ---- */

static std::string folder;

static std::string place(const char *name)
{
    return folder + name;
}

static bool writefile(const char *name, const void *bytes, size_t n)
{
    FILE *f = fopen(place(name).c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

static bool writestring(const char *name, const std::string &bytes)
{
    return writefile(name, bytes.data(), bytes.size());
}

/* A 10 s stereo 16-bit 44100 Hz wave. */
static std::string longwave(void)
{
    wavespec spec;
    spec.channels = 2;
    spec.rate = 44100;
    spec.frames = 44100 * WAVESECONDS;
    return makewave(spec);
}

/* ---- the timed steps ---- */

static bool readwhole(void *name)
{
    HANDLE f = CreateFileA(place((const char *)name).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    GetFileSizeEx(f, &size);
    std::vector<char> bytes((size_t)size.QuadPart);
    DWORD got = 0;
    bool ok = ReadFile(f, bytes.data(), (DWORD)bytes.size(), &got, NULL) && got == bytes.size();
    CloseHandle(f);
    return ok;
}

static bool jpegload(void *)
{
    HBITMAP b = loadjpeg(place("scene.jpg").c_str());
    DeleteObject(b);
    return b != NULL;
}

static bool jpegdecodeonly(void *)
{
    FILE *f = fopen(place("scene.jpg").c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    std::vector<unsigned char> pixels((size_t)c.output_width * 3 * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = &pixels[(size_t)c.output_scanline * c.output_width * 3];
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return true;
}

static bool bmpload(void *)
{
    HBITMAP b = loadbitmap(place("face.bmp").c_str());
    DeleteObject(b);
    return b != NULL;
}

static bool loadimageonly(void *)
{
    HBITMAP b = (HBITMAP)LoadImageA(NULL, place("face.bmp").c_str(), IMAGE_BITMAP, 0, 0,
                                    LR_LOADFROMFILE);
    DeleteObject(b);
    return b != NULL;
}

static bool waveload(void *)
{
    int probe;
    IDirectSoundBuffer *b = loadwave(place("long.wav").c_str(), 0, 0, &probe, NULL, NULL, NULL);
    if (b)
        b->Release();
    return b != NULL;
}

static const char keptitem[] = "<MEDIALIFE 100> \"face\" G / <MEDIALIFE 100> <JPEG> \"scene\" / "
                               "<MEDIALIFE 100> <SOUND> \"long\" / \"\" ;";

static bool keptscan(void *)
{
    loadframemedia(keptitem);
    return job.jobstatus != js_finished;
}

static bool nothing(void *)
{
    return true;
}

/* ---- what one picture costs ---- */

/* The process's peaks, in MB: of its working set and of its committed
   memory (what Wine reports for them, from the system's own counters). */
struct peaks {
    double workingset, committed;
};

static peaks memorypeaks(void)
{
    PROCESS_MEMORY_COUNTERS c;
    memset(&c, 0, sizeof c);
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    peaks p = {c.PeakWorkingSetSize / 1048576.0, c.PeakPagefileUsage / 1048576.0};
    return p;
}

/* A progressive JPEG of a few hundred bytes whose frame header claims
   65500 x 1365 pixels: 256 MB of pixels, and as much again of
   coefficients for a decoder that keeps them all. */
static std::string claimingjpeg(void)
{
    std::string jpeg = makejpeg(16, 16, false, true);
    size_t sof = jpeg.find("\xFF\xC2");
    if (sof == std::string::npos)
        return std::string();
    jpeg[sof + 5] = 0x05;
    jpeg[sof + 6] = 0x55;
    jpeg[sof + 7] = (char)0xFF;
    jpeg[sof + 8] = (char)0xDC;
    return jpeg;
}

/* One item naming the picture, scanned as Vorn prepares an item; the
   picture is released again by the next scan. */
static void picturecost(const char *what, const char *item)
{
    peaks before = memorypeaks();
    double start = nowms();
    loadframemedia(item);
    double ms = nowms() - start;
    bool loaded = job.jobstatus != js_finished;
    peaks after = memorypeaks();
    printf("%-34s Vorn %8.1f ms, %s; peak working set %7.1f MB (+%.1f), "
           "peak committed %7.1f MB (+%.1f)\n",
           what, ms, loaded ? "loaded" : "refused", after.workingset,
           after.workingset - before.workingset, after.committed,
           after.committed - before.committed);
    job.jobstatus = 0;
    loadframemedia("\"\" ;");
}

/* The handles of the loaded media; unchanged handles mean nothing was
   loaded again. */
static std::vector<void *> handles(void)
{
    std::vector<void *> out;
    for (medianode *node = medialist; node; node = node->next)
        out.push_back(node->handle);
    return out;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 10;
    double renderms = argc > 2 ? atof(argv[2]) : 15.5;
    if (repeats < 1)
        repeats = 1;
    int w, h;
    screensize(&w, &h);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "media_bench\\";
    CreateDirectoryA(folder.c_str(), NULL);
    if (!writestring("small.jpg", makejpeg(640, 480, false, false))
        || !writestring("claiming.jpg", claimingjpeg())
        || !writestring("scene.jpg", makejpeg(w, h, false, false))
        || !writestring("face.bmp", makebmp(w, h, 24, false))
        || !writestring("long.wav", longwave())) {
        fprintf(stderr, "media_bench: cannot write the files in %s\n", folder.c_str());
        return 1;
    }
    displaywnd = CreateWindowA("STATIC", "media_bench", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL,
                               NULL);
    syntaxcheck = 1;
    if (FAILED(DirectSoundCreate(NULL, &directsound, NULL))
        || FAILED(directsound->SetCooperativeLevel(displaywnd, DSSCL_PRIORITY))) {
        fprintf(stderr, "media_bench: no DirectSound device\n");
        return 1;
    }
    memset(&job, 0, sizeof job);
    strcpy(job.itemfolder, folder.c_str());
    job.requestedmode.width = w;
    job.requestedmode.height = h;

    printf("media_bench: %dx%d pictures, a %d s stereo wave, %d repeats\n", w, h, WAVESECONDS,
           repeats);
    /* First, while the peak is still the start-up's. */
    picturecost("small JPEG 640x480 (item scan)", "<JPEG> \"small\" ;");
    picturecost("progressive JPEG claiming 65500x1365", "<JPEG> \"claiming\" ;");
    measure(1, jpegload, NULL);     /* first-use costs out of the figures */
    measure(1, bmpload, NULL);
    measure(1, waveload, NULL);
    timing jpeg = measure(repeats, jpegload, NULL);
    print("full-screen JPEG (loadjpeg)", jpeg, "libjpeg decode alone", measure(repeats, jpegdecodeonly, NULL));
    print("", jpeg, "file read alone", measure(repeats, readwhole, (void *)"scene.jpg"));
    timing bmp = measure(repeats, bmpload, NULL);
    print("full-screen 24-bit BMP (loadbitmap)", bmp, "LoadImage alone", measure(repeats, loadimageonly, NULL));
    print("", bmp, "file read alone", measure(repeats, readwhole, (void *)"face.bmp"));
    timing wave = measure(repeats, waveload, NULL);
    print("10 s stereo WAV (loadwave)", wave, "file read alone", measure(repeats, readwhole, (void *)"long.wav"));

    timing first = measure(1, keptscan, NULL);
    std::vector<void *> loaded = handles();
    timing kept = measure(repeats, keptscan, NULL);
    bool reloaded = handles() != loaded;
    print("item with all three, first scan", first, "empty step", measure(1, nothing, NULL));
    print("same item again, MEDIALIFE kept", kept, "empty step", measure(repeats, nothing, NULL));
    printf("%-34s %s\n", "", reloaded ? "MEDIA WERE LOADED AGAIN" : "nothing loaded again");

    for (int delay = 0; delay < 2; delay++)
        printf("slack with one new full-screen JPEG at DELAY %d: %7.3f ms "
               "(%d retrace%s - load %.3f - render %.1f)\n",
               delay, (delay + 1) * RETRACEMS - jpeg.mean - renderms, delay + 1,
               delay ? "s" : "", jpeg.mean, renderms);
    loadframemedia(NULL);
    stopsound();
    directsound->Release();
    DeleteFileA(place("small.jpg").c_str());
    DeleteFileA(place("claiming.jpg").c_str());
    DeleteFileA(place("scene.jpg").c_str());
    DeleteFileA(place("face.bmp").c_str());
    DeleteFileA(place("long.wav").c_str());
    RemoveDirectoryA(folder.c_str());
    return reloaded ? 1 : 0;
}
