/*
 * Recorded vocal responses: the sizes of the record and capture buffers,
 * the WAV file's name and its cue, the file as exact bytes (no samples, an
 * odd count, a recording cut at the buffer's end), and one item's
 * recording taken by the voice-key thread's wake from a capture buffer in
 * memory and written by writerecordvocal, including the item numbered 0
 * whose recording is never written under another item's name.
 *
 * Test thread only; the job record is the response tests' own.
 */
#include "tests/input/capturetesting.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "input/capture.h"
#include "input/devsetup.h"
#include "input/responses.h"
#include "input/voicekey.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/job/output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>

TEST(capturesizes, recordandcapturebuffers)
{
    struct {
        int recordtime, poll, timelimit;
        unsigned long long record;
    } records[] = {
        {1000, 100, 2500, 158760},      /* 3600 ms, the whole of it */
        {0, 100, 700, 35280},           /* 800 ms: no longer nothing */
        {0, 100, 1400, 66150},          /* 1500 ms: no longer 1 s */
        {0, 0, 1, 46},                  /* 22.05 samples: up to 23 */
        {0, 100, -300, 0},
        {2147483647, 2147483647, 2147483647, 284112086500ull},
    };
    for (const auto &c : records)
        EXPECT_EQ(c.record, recordbufferbytes(c.recordtime, c.poll, c.timelimit))
            << c.recordtime << " " << c.poll << " " << c.timelimit;
    struct {
        int recordtime, poll;
        unsigned long long capture;
    } captures[] = {
        {1000, 100, 132300}, {0, 100, 88200}, {700, 100, 92610}, {0, 1, 88200},
        {-50, -50, 88200},
        {2147483647, 100, 284112086498ull},
    };
    for (const auto &c : captures)
        EXPECT_EQ(c.capture, capturebufferbytes(c.recordtime, c.poll))
            << c.recordtime << " " << c.poll;
}

TEST(capturesizes, arecordbuffernofilecanholdisrefused)
{
    boxrecorder boxes;
    memset(&job, 0, sizeof job);
    job.recordvocalon = 1;
    job.timelimit = 2147483647;
    job.capturepoll = 100;
    job.recordtime = 2147483647;
    EXPECT_EQ(0, allocrecordbuffer());
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("\xEF\xBB\xBF" "malloc of record vocal buffer failed, bytes 189408062076",
              utf8of(boxes.boxes[0].text));
    memset(&job, 0, sizeof job);
}

TEST(recordvocalfile, names)
{
    std::string longfolder = "C:\\" + std::string(500, 'x') + "\\a.rtf";
    struct {
        const char *what;
        std::string itemfile;
        const char *subject;
        int item;
        std::string name;
    } cases[] = {
        {"cut at the extension", "C:\\exp\\lexdec.rtf", "S07", 12, "C:\\exp\\lexdecS0712.WAV"},
        {"no dot: the whole name", "C:\\exp\\lexdec", "S07", 12, "C:\\exp\\lexdecS0712.WAV"},
        /* 2026-12-17: cut at the folder's dot, this recorded to C:\expS073.WAV. */
        {"a dot only in a folder", "C:\\exp.v2\\lexdec", "S07", 3, "C:\\exp.v2\\lexdecS073.WAV"},
        {"dots in folder and name", "C:\\exp.v2\\lex.dec.rtf", "S", 1, "C:\\exp.v2\\lex.decS1.WAV"},
        {"the last dot", "C:\\a.b.c", "", 0, "C:\\a.b0.WAV"},
        {"too long", longfolder + "\\" + std::string(20, 'y') + ".rtf", "S07", 12,
         "pathtoolongS0712.WAV"},
        {"just fits", std::string(513, 'z') + ".rtf", "S", 1, std::string(513, 'z') + "S1.WAV"},
        {"one byte too long", std::string(514, 'z') + ".rtf", "S", 1, "pathtoolongS1.WAV"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char name[NAMELEN];
        EXPECT_EQ(1, recordvocalname(name, c.itemfile.c_str(), c.subject, c.item));
        EXPECT_EQ(c.name, name);
    }
    char name[NAMELEN];
    std::string subject(503, 's');
    EXPECT_EQ(1, recordvocalname(name, "C:\\exp\\lexdec.rtf", subject.c_str(), 1));
    EXPECT_EQ("pathtoolong" + subject + "1.WAV", name) << "519 bytes";
    subject += "s";
    EXPECT_EQ(0, recordvocalname(name, "C:\\exp\\lexdec.rtf", subject.c_str(), 1))
        << "no name is cut short";
    /* A subject ID must not move the file out of the item file's folder. */
    static const char *const unsafe[] = {"..\\..\\x", "a/b", "C:", "..", "s\\"};
    for (const char *id : unsafe)
        EXPECT_EQ(-1, recordvocalname(name, "C:\\exp\\lexdec.rtf", id, 1)) << id;
    EXPECT_EQ(1, recordvocalname(name, "C:\\exp\\lexdec.rtf", "S.1 a", 1));
    EXPECT_STREQ("C:\\exp\\lexdecS.1 a1.WAV", name);
}

TEST(recordvocalfile, cueposition)
{
    struct {
        double rt;
        DWORD cue;
    } cases[] = {
        {523.7, 11532}, {-523.7, 11532}, {0, 0}, {0.9, 0}, {-0.9, 0}, {1, 22},
        {86.99999999999, 1918}, /* a difference of clock readings a hair short */
        {-2500, 55125}, {194000, 4277700}, {1e12, 0xFFFFFFFFu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.cue, cueposition(c.rt, 22050)) << c.rt;
}

/* ---- the file as bytes ---- */

/* A file of n sample bytes 0x01, 0x02, ... and cue 11532, as written. */
static std::string written(const char *file, DWORD n)
{
    std::string samples;
    for (DWORD i = 0; i < n; i++)
        samples += (char)(i + 1);
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(1, writerecordvocalfile(h, (const BYTE *)samples.data(), n, 22050, 11532));
    return readfile(file);
}

static std::string le32(unsigned v)
{
    return std::string{(char)(v & 255), (char)((v >> 8) & 255), (char)((v >> 16) & 255),
                       (char)(v >> 24)};
}

/* The layout written out by hand: the reference for every n. */
static std::string expectedwav(const std::string &samples, unsigned cue)
{
    unsigned n = (unsigned)samples.size();
    std::string fmt("\x01\x00\x01\x00\x22\x56\x00\x00\x44\xac\x00\x00\x02\x00\x10\x00\x00\x00", 18);
    return "RIFF" + le32(n + 101) + "WAVE" + "fmt " + le32(18) + fmt + "data" + le32(n) + samples
           + "cue " + le32(28) + le32(1) + le32(1) + le32(cue) + "data" + le32(0) + le32(0)
           + le32(cue) + "LIST" + le32(19) + "adtl" + "labl" + le32(7) + le32(1)
           + std::string("RT\0", 3);
}

TEST(recordvocalfile, exactbytes)
{
    jobfolder folder("wav");
    /* no samples: 109 bytes, every one fixed */
    const unsigned char empty[109] = {
        'R', 'I', 'F', 'F', 101, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
        1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0, 2, 0, 16, 0, 0, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0,
        'c', 'u', 'e', ' ', 28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x0c, 0x2d, 0, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0x0c, 0x2d, 0, 0,
        'L', 'I', 'S', 'T', 19, 0, 0, 0, 'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 7, 0, 0, 0,
        1, 0, 0, 0, 'R', 'T', 0,
    };
    EXPECT_EQ(std::string((const char *)empty, sizeof empty), written("n0.wav", 0));
    EXPECT_EQ(expectedwav("", 11532), written("n0.wav", 0));
    /* an odd count gets no pad byte either */
    EXPECT_EQ(expectedwav(std::string("\x01\x02\x03", 3), 11532), written("n3.wav", 3));
    EXPECT_EQ(3u + 109u, readfile("n3.wav").size());
}

/* ---- one item's recording ---- */

struct recordingtest : ::testing::Test {
    jobfolder folder{"recordvocal"};
    fakecapture *fake = nullptr;
    voxthread s;
    double clockon = 0;
    void SetUp() override
    {
        ASSERT_TRUE(openvoxjob());
        snprintf(job.itemfilename, sizeof job.itemfilename, "%slexdec.rtf", folder.dir.c_str());
        strcpy(job.subjectid, "S07");
        job.recordvocalon = 1;
        job.zeriduzadeon = 1;
        job.timelimit = 200;
        job.capturepoll = 10;
        job.recordtime = 0;
        fake = new fakecapture(40000);
        capturebuffer = fake;
        capturebuffersize = 40000;
        ASSERT_EQ(1, allocrecordbuffer());
        initvoxthread(&s, voxpress());
    }
    void TearDown() override
    {
        closevoxjob();
        delete fake;
    }
    /* An item whose clock came on a second ago, with ramp samples 0, 1,
       2, ... after its mark and a loud one at sample onset. */
    void runitem(int item, DWORD mark, int onset, bool respond = true)
    {
        job.itemnumber = item;
        clockon = mstime() - 1000;
        lockedsetdouble(&job.clockonlock, &job.clockontime, clockon);
        setjobstatus(js_awaitresponse);
        InterlockedExchange(&job.voxtriggered, 0);
        markcapture(mark);
        std::vector<short> ramp(8000);
        for (size_t i = 0; i < ramp.size(); i++)
            ramp[i] = (short)(i & 0xFFF);
        if (respond)
            ramp[(size_t)onset] = 30000;
        fake->put(mark, ramp);
        fake->readpos = (mark + 16000) % 40000;
        s.settings[vk_threshold] = 0x1000;
        ASSERT_EQ(1, voxstep(&s, clockon + 500));
        setjobstatus(js_nextitem);
        ASSERT_EQ(1, voxstep(&s, clockon + 1000)) << "the flush at the item's end";
    }
    std::string samplebytes(DWORD mark, size_t n) const
    {
        std::string bytes;
        for (size_t i = 0; i < n; i++)
            bytes += (char)fake->ring[(mark + i) % 40000];
        return bytes;
    }
};

TEST_F(recordingtest, anitemsfilefromitsownmark)
{
    runitem(12, 30000, 1000);            /* 45.35 ms: RT 45 */
    EXPECT_EQ(clockon + 45, lockedgetdouble(&job.responsetimelock, &job.responsetime));
    job.lastrt = -45.9;
    ASSERT_EQ(1, writerecordvocal());
    /* 200 ms: 4410 samples, the ring wrapped at 40000 */
    std::string wav = readfile(folder.path("lexdecS0712.WAV"));
    EXPECT_EQ(expectedwav(samplebytes(30000, 8820), 992), wav);
    EXPECT_EQ(1, writerecordvocal()) << "written once";
    EXPECT_EQ(0u, recordedbytes());
}

/* The recording is cut at the record buffer's end; the sizes count only
   what was kept. */
TEST_F(recordingtest, acutrecording)
{
    job.timelimit = 50;                 /* buffer: 60 ms, 1323 samples */
    closecapture();
    capturebuffer = fake;
    capturebuffersize = 40000;
    ASSERT_EQ(1, allocrecordbuffer());
    job.itemnumber = 4;
    clockon = mstime() - 1000;
    lockedsetdouble(&job.clockonlock, &job.clockontime, clockon);
    setjobstatus(js_awaitresponse);
    markcapture(0);
    lockedsetdouble(&job.captureendlock, &job.captureendtime, clockon + 400);
    fake->fill(0, 8000, 7);
    fake->readpos = 16000;
    s.settings[vk_threshold] = -1;
    ASSERT_EQ(1, voxstep(&s, clockon + 500));
    setjobstatus(js_nextitem);
    ASSERT_EQ(1, voxstep(&s, clockon + 1000));
    job.lastrt = 400;
    ASSERT_EQ(1, writerecordvocal());
    EXPECT_EQ(expectedwav(samplebytes(0, 2646), 8820), readfile(folder.path("lexdecS074.WAV")));
}

/* Item 0's results are never written, so neither is its recording: not
   under its own name, nor under the next item's, even one without a clock
   on of its own. */
TEST_F(recordingtest, itemzeroneverleaks)
{
    job.outputmode = 2;
    runitem(0, 0, 100);
    writeitemresults();
    EXPECT_FALSE(fileexists(folder.path("lexdecS070.WAV")));
    job.itemnumber = 5;                 /* no clock on: nothing to write */
    ASSERT_EQ(1, writerecordvocal());
    EXPECT_FALSE(fileexists(folder.path("lexdecS075.WAV")));

    runitem(0, 0, 100);
    runitem(6, 20000, 2000);           /* its own clock on: its own samples */
    job.lastrt = 90;
    ASSERT_EQ(1, writerecordvocal());
    EXPECT_EQ(expectedwav(samplebytes(20000, 8820), 1984),
              readfile(folder.path("lexdecS076.WAV")));
}
