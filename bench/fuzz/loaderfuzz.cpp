/*
 * loaderfuzz.cpp: the media loaders under Wine, fed mutated files by
 * fuzzdriver: loadbitmap (the headers checked before the system's
 * LoadImage sees a file, then LoadImage or the direct read), loadjpeg
 * (libjpeg) and loadwave (the mapped RIFF form, cues and probe times, into
 * the stand-in sound device), and the tcpip device's reading of a
 * server's replies (the line cutter in passes, then each line's macro text
 * and position).  Run by winefuzz.sh; not a test.
 *
 * Single-threaded, as the media scan is: the job block, a hidden display
 * window and the syntax-check flag are set up once, as the media tests do.
 */
#include "bench/fuzz/fuzzdriver.h"
#include "input/tcpip.h"
#include "tests/present/mediatesting.h"
#include "tests/support/boxrecorder.h"
#include "present/media.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"

#include <stdio.h>
#include <string.h>

static std::vector<std::string> bmpseeds(void)
{
    std::vector<std::string> seeds;
    static const int depths[] = {1, 4, 8, 24, 32};
    for (int bits : depths)
        for (int topdown = 0; topdown < 2; topdown++)
            seeds.push_back(makebmp(5 + bits % 7, 3 + topdown, bits, topdown != 0));
    for (const variant &v : bmpvariants(makebmp(9, 4, 1, false)))
        seeds.push_back(v.bytes);
    return seeds;
}

static std::vector<std::string> jpegseeds(void)
{
    return {makejpeg(16, 8, false, false), makejpeg(9, 5, true, false),
            makejpeg(24, 16, false, true)};
}

static std::vector<std::string> waveseeds(void)
{
    std::vector<std::string> seeds;
    wavespec w;
    w.frames = 400;
    w.cues = {{1, 100, "from"}, {2, 300, "to"}, {3, 200, "probe"}};
    seeds.push_back(makewave(w));
    w.oddchunk = true;
    w.padded = false;
    w.channels = 2;
    seeds.push_back(makewave(w));
    w.cues.clear();
    w.bits = 8;
    seeds.push_back(makewave(w));
    return seeds;
}

/* A picture that loads is a real GDI bitmap of sensible size. */
static bool bitmapok(HBITMAP bitmap)
{
    if (!bitmap)
        return true;
    BITMAP b;
    bool ok = GetObject(bitmap, sizeof b, &b) == sizeof b && b.bmWidth > 0 && b.bmHeight > 0;
    DeleteObject(bitmap);
    return ok;
}

static bool runbmp(const std::string &path, const std::string &, uint32_t)
{
    return bitmapok(loadbitmap(path.c_str()));
}

static bool runjpeg(const std::string &path, const std::string &, uint32_t)
{
    return bitmapok(loadjpeg(path.c_str()));
}

static bool runwave(const std::string &path, const std::string &bytes, uint32_t choice)
{
    static const char *const cues[] = {NULL, "", "from", "to", "probe", "end", "start", "x"};
    static const char *const probes[] = {NULL, "probe", "end -5", "start 7", "from 2147483647",
                                         "to -2147483648", "x"};
    int probe = 0;
    IDirectSoundBuffer *buffer = loadwave(path.c_str(), (int)(choice % 3) - 1, 0, &probe,
                                          cues[choice / 3 % 8], cues[choice / 24 % 8],
                                          probes[choice / 192 % 7]);
    if (!buffer)
        return true;
    bool ok = bufferbytes(buffer).size() <= bytes.size() && probe >= 0;
    buffer->Release();
    return ok;
}

static std::vector<std::string> replyseeds(void)
{
    std::string nul("POS x\0\0=0.75 y=0.5\r\n", 21);
    return {"POS x=0.75 y=0.5\nsecond\r\n", nul + "tail without end",
            std::string(TCPIPLINEMAX + 100, 'l') + "\nafter\n" + std::string(TCPIPLINEMAX, 'e'),
            "\n\r\n" + std::string(600, 'q') + "\ry=1e300 x=-0.5\n"};
}

/* A line handed over is terminated, without CR, LF or NUL, at most
   TCPIPLINEMAX bytes; its macro text and position are bounded. */
static void checkreply(char *line, int, void *context)
{
    bool *ok = (bool *)context;
    size_t len = strlen(line);
    if (len > TCPIPLINEMAX || strpbrk(line, "\r\n"))
        *ok = false;
    char text[TCPIPMACROLEN + 2];
    text[TCPIPMACROLEN + 1] = 'X';
    tcpipmacrotext(line, text);
    if (text[TCPIPMACROLEN + 1] != 'X' || strlen(text) > TCPIPMACROLEN)
        *ok = false;
    int x;
    tcpipcoordinate(line, "x", 1024, &x);
}

/* The bytes arrive in passes of 1 to 64 bytes, or of a wake's most (choice);
   then the connection ends and every kept byte must be handled. */
static bool runreply(const std::string &, const std::string &bytes, uint32_t choice)
{
    tcpiplines lines;
    if (!tcpiplinesopen(&lines))
        return false;
    bool ok = true;
    size_t pass = choice % 65 == 0 ? TCPIPPASSMAX : choice % 65;
    for (size_t at = 0; at < bytes.size() && ok; at += pass) {
        size_t n = bytes.size() - at < pass ? bytes.size() - at : pass;
        /* a full buffer always holds a line to hand over */
        while (ok && lines.len + (int)n > lines.capacity)
            if (tcpipcutlines(&lines, 0, TCPIPWAKELINES, checkreply, &ok) == 0)
                ok = false;
        if (!ok)
            break;
        memcpy(lines.data + lines.len, bytes.data() + at, n);
        lines.len += (int)n;
        tcpipcutlines(&lines, 0, choice % 3 + 1, checkreply, &ok);
    }
    while (ok && lines.len > 0)
        if (tcpipcutlines(&lines, 1, TCPIPWAKELINES, checkreply, &ok) == 0 && lines.len > 0)
            ok = false;
    tcpiplinesclose(&lines);
    return ok;
}

static const fuzztarget targets[] = {
    {"bmp", ".bmp", bmpseeds, runbmp},
    {"jpeg", ".jpg", jpegseeds, runjpeg},
    {"wav", ".wav", waveseeds, runwave},
    {"tcpip", ".txt", replyseeds, runreply},
};

int main(int argc, char **argv)
{
    sounddevicestub device;
    boxrecorder boxes;          /* a job error would otherwise wait for a click */
    memset(&job, 0, sizeof job);
    if (argc > 2)
        snprintf(job.itemfolder, sizeof job.itemfolder, "%s\\", argv[2]);
    displaywnd = CreateWindowA("STATIC", "fuzz", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    syntaxcheck = 1;
    int result = fuzzmain(argc, argv, targets, sizeof targets / sizeof *targets);
    printf("sound buffers left %d, boxes %u\n", device.alive(), (unsigned)boxes.boxes.size());
    return result != 0 ? result : device.alive() != 0;
}
