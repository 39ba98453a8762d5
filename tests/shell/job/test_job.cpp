/*
 * A job's life: openjob (mapping, temp-folder fallback, failures, what a
 * second open clears and keeps, run-mode lines, the Unicode warning of a
 * syntax check), stopjob by state and output kind (.qeb, .dtp), abortjob,
 * releasejob closing a job1.zil left open, and an error left pending
 * between jobs.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "shell/job/job.h"
#include "shell/job/output.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "common/utf8file.h"
#include "itemlang/rtfconvert.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <string.h>
#include <thread>

static const char itembytes[] = "<fd 18>\r\n1 \"one\";\r\n2 \"two\";\r\n";

TEST(job, open_mapsitemtext_and_keepsfolder)
{
    diaglines diag;
    jobfolder f("open");
    strcpy(job.itemfolder, "C:\\kept\\");
    ASSERT_EQ(1, openjob("items.itm", 1, "subject 9", "C:\\exp\\items.rtf"));
    EXPECT_EQ(js_nextitem, (int)job.jobstatus);
    EXPECT_EQ(std::string(itembytes), std::string(job.itemtext, job.itemtextend));
    /* The parameter line ends just after its first line-end character. */
    EXPECT_EQ(job.itemtext + strlen("<fd 18>\r"), job.itemreadpos);
    EXPECT_STREQ("C:\\kept\\", job.itemfolder);
    EXPECT_STREQ("C:\\exp\\items.rtf", job.itemfilename);
    EXPECT_STREQ("subject 9", job.subjectid);
    EXPECT_EQ(1, job.diagnosticmode);
    EXPECT_EQ(256, job.dtpcount);
    EXPECT_EQ(ITEMBUFINITIAL, job.itembufsize);
    EXPECT_TRUE(job.item_buf != NULL);
    EXPECT_TRUE(responsefile != NULL);
    std::vector<std::string> lines = diag.lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Temporary job output data file <job1.zil>", lines[0]);
    EXPECT_EQ("EXPERIMENT READY", lines[1]);

    /* Whatever the first job left, a second open starts clean. */
    job.itemnumber = 17;
    job.rtlist[3] = 250;
    strcpy(job.correcttext, "Yes!");
    job.noresponsetext[0] = 0;
    job.framesoutstanding = 3;
    job.jobaborted = 1;
    releasejob();
    ASSERT_EQ(1, openjob("items.itm", 0, "", "C:\\exp\\items.rtf"));
    EXPECT_EQ(0, job.itemnumber);
    EXPECT_EQ(0, job.rtlist[3]);
    EXPECT_STREQ("Correct", job.correcttext);
    EXPECT_STREQ("... Wrong ...", job.wrongtext);
    EXPECT_STREQ("No response", job.noresponsetext);
    EXPECT_EQ(0, (int)job.framesoutstanding);
    EXPECT_EQ(0, job.jobaborted);
    EXPECT_STREQ("C:\\kept\\", job.itemfolder);
    job.itemfolder[0] = 0;
}

TEST(job, open_fallsbacktotempfolder)
{
    diaglines diag;
    jobfolder f("tempfallback");
    std::string temp = temppath("vornjobonlyintemp.itm");
    writefile(temp, "<fd 18> <t 2000>\r\n");
    EXPECT_EQ(1, openjob("vornjobonlyintemp.itm", 0, "", "items.rtf"));
    EXPECT_EQ(std::string("<fd 18> <t 2000>\r\n"), std::string(job.itemtext, job.itemtextend));
    releasejob();
    DeleteFileA(temp.c_str());
}

TEST(job, open_failures_releasethejob)
{
    struct {
        const char *file;
        const char *bytes;      /* null: no such file anywhere */
        std::string line;
    } cases[] = {
        {"vornjobnosuch.itm", NULL, "Cannot open file <" + std::string(temppath("vornjobnosuch.itm")) + ">"},
        {"empty.itm", "", "Cannot create file mapping object"},
    };
    for (auto &c : cases) {
        diaglines diag;
        jobfolder f("openfail");
        if (c.bytes)
            writefile(c.file, c.bytes);
        EXPECT_EQ(0, openjob(c.file, 0, "", "items.rtf"));
        EXPECT_TRUE(diag.has(c.line)) << c.line;
        EXPECT_FALSE(diag.has("EXPERIMENT READY"));
        EXPECT_TRUE(job.itemtext == NULL && job.itemmapping == NULL && job.itemfile == NULL);
        EXPECT_TRUE(job.item_buf == NULL);
        EXPECT_TRUE(responsefile == NULL);
    }
}

TEST(job, open_refusesnamesthatdonotfit)
{
    diaglines diag;
    jobfolder f("longnames");
    std::string longid(NAMELEN, 's');
    EXPECT_EQ(0, openjob("items.itm", 0, longid.c_str(), "items.rtf"));
    EXPECT_EQ(1, openjob("items.itm", 0, longid.substr(1).c_str(), "items.rtf"));
    EXPECT_EQ(longid.substr(1), job.subjectid);
}

/* The desktop mode as Direct3D tells it, read here independently. */
static std::string desktopmodeline(IDirect3D9 *d)
{
    D3DDISPLAYMODE m;
    if (FAILED(d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m)))
        return "<no desktop mode>";
    int bits = m.Format == D3DFMT_R5G6B5 ? 16 : 24;
    return "D3D Video Mode " + std::to_string(m.Width) + "," + std::to_string(m.Height) + "," +
           std::to_string(bits) + "," + std::to_string(m.RefreshRate);
}

TEST(job, runmodelines)
{
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_TRUE(d3d != NULL);
    std::string desktop = desktopmodeline(d3d);
    struct {
        int ez, autom, d3d;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {"VORN is running in EZ mode (no raster synch)", "Video Mode 1024,768,16,60", "Item File <items.rtf>"}},
        {0, 1, 1, {"VORN is running in auto mode (automatically determined raster sync)", desktop, "Item File <items.rtf>"}},
        {1, 1, 1, {"VORN is running in relaxed auto mode (automatically determined raster sync)", desktop, "Item File <items.rtf>"}},
    };
    for (auto &c : cases) {
        diaglines diag;
        jobfolder f("runmode");
        ezmode = c.ez;
        automode = c.autom;
        used3d = c.d3d;
        int opened = openjob("items.itm", 0, "", "items.rtf");
        EXPECT_EQ(1, opened);
        if (!opened)
            continue;
        std::string expected;
        for (auto &l : c.lines) {
            EXPECT_TRUE(diag.has(l)) << l;
            expected += "\r\n!  " + l;
        }
        releasejob();
        EXPECT_EQ(expected, readfile("job1.zil"));
    }
    ezmode = automode = used3d = 0;
    d3d->Release();
    d3d = NULL;
}

TEST(job, syntaxcheck_warnsaboutunicodeonce)
{
    boxrecorder boxes(IDYES);
    jobfolder f("unicodewarning");
    syntaxcheck = 1;
    rtfhasunicode = 1;
    unicodemode = 0;
    EXPECT_EQ(1, openjob("items.itm", 1, "", "items.rtf"));
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(0u, utf8of(boxes.boxes[0].text).find("\xEF\xBB\xBFRTF in item file contains Unicode but Unicode code path not turned on.\n\n"));
    EXPECT_NE(std::string::npos, utf8of(boxes.boxes[0].text).find("Continue the syntax check?"));
    EXPECT_EQ(0, rtfhasunicode);
    EXPECT_EQ(js_nextitem, (int)job.jobstatus) << "the user continued";
    releasejob();
    EXPECT_EQ(1, openjob("items.itm", 1, "", "items.rtf"));
    EXPECT_EQ(1u, boxes.boxes.size());
    syntaxcheck = 0;
}

TEST(job, stop_bystate)
{
    struct {
        LONG state;
        const char *line;
        LONG after;
    } cases[] = {
        {js_stopped, "JOB ALREADY STOPPED", js_stopped},
        {js_awaitresponse, "JOB NOT FINISHED", js_awaitresponse},
        {js_endofjob, "JOB NOT FINISHED", js_endofjob},
        {js_finished, "JOB STOPPED", js_stopped},
    };
    for (auto &c : cases) {
        diaglines diag;
        jobfolder f("stopstate");
        ASSERT_EQ(1, openjob("items.itm", 0, "", f.path("items.rtf").c_str()));
        setjobstatus(c.state);
        stopjob();
        EXPECT_TRUE(diag.has(c.line)) << c.line;
        EXPECT_EQ(c.after, job.jobstatus) << c.line;
        EXPECT_EQ(c.state == js_finished, job.itemtext == NULL) << "released only when stopped";
        EXPECT_EQ(c.state == js_finished, fileexists(f.path("items.qeb"))) << c.line;
    }
}

/* Binary output: one record per stopped job, named from the file-name part
   of the item file even when a folder name holds a dot. */
TEST(job, stop_binarywritesdtp)
{
    diaglines diag;
    jobfolder f("binary");
    std::string folder = f.path("exp.v2\\");
    CreateDirectoryA(folder.c_str(), NULL);
    std::string itemfile = folder + "items.set1.rtf";
    for (int n = 1; n <= 2; n++) {
        ASSERT_EQ(1, openjob("items.itm", 0, "B", itemfile.c_str()));
        job.outputmode = 0;
        job.rtlist[0] = 512.7 * n;
        setjobstatus(js_finished);
        stopjob();
        std::string bytes = readfile(folder + "items.dtp");
        ASSERT_EQ((size_t)(512 * n), bytes.size());
        const unsigned char *rec = (const unsigned char *)bytes.data() + 512 * (n - 1);
        EXPECT_EQ(512 * n + (n == 2 ? 1 : 0), rec[0] | rec[1] << 8);
        EXPECT_EQ('B', rec[508]);
        EXPECT_EQ(0, rec[510] | rec[511]);
        EXPECT_EQ(js_stopped, job.jobstatus);
    }
    EXPECT_FALSE(fileexists(f.path("exp.dtp")));
}

/* A .dtp that cannot be opened anywhere still ends the job. */
TEST(job, stop_dtpthatcannotopen_stillstops)
{
    diaglines diag;
    jobfolder f("dtpblocked");
    std::string temp = temppath("blocked.dtp");
    CreateDirectoryA(f.path("blocked.dtp").c_str(), NULL);
    CreateDirectoryA(temp.c_str(), NULL);
    ASSERT_EQ(1, openjob("items.itm", 0, "", f.path("blocked.rtf").c_str()));
    job.outputmode = 0;
    setjobstatus(js_finished);
    stopjob();
    RemoveDirectoryA(temp.c_str());
    EXPECT_TRUE(diag.has("ERROR OPENING DTP FILE"));
    EXPECT_TRUE(diag.has("JOB STOPPED"));
    EXPECT_EQ(js_stopped, job.jobstatus);
    EXPECT_TRUE(job.itemtext == NULL);
}

/* A job released without its trailer closes job1.zil, so the next job in
   the folder writes its own job1.zil there, not in the temp folder. */
TEST(job, release_closesjobfile)
{
    diaglines diag;
    jobfolder f("release");
    ASSERT_EQ(1, openjob("items.itm", 0, "", "items.rtf"));
    ASSERT_TRUE(responsefile != NULL);
    releasejob();
    EXPECT_TRUE(responsefile == NULL);
    ASSERT_EQ(1, openjob("items.itm", 0, "", "items.rtf"));
    std::vector<std::string> lines = diag.lines();
    int inhere = 0;
    for (auto &l : lines)
        inhere += l == "Temporary job output data file <job1.zil>";
    EXPECT_EQ(2, inhere);
}

/* 2026-12-18: an error that a worker thread posted while no job ran (the
   monitor sender, the update check) stayed pending, and the next job's
   first step showed it and ended that job.  The open now drops it,
   keeping its text in the diagnostics; the job's own errors still end
   it. */
TEST(job, open_dropsanerrorpostedbetweenjobs)
{
    diaglines diag;
    jobfolder f("leftovererror");
    std::thread worker([] { posterror("Cannot send to the monitor %d", 7); });
    worker.join();
    ASSERT_EQ(1, openjob("items.itm", 0, "", "items.rtf"));
    {
        boxrecorder boxes;
        showerror();    /* as the job's first step does */
        EXPECT_TRUE(boxes.boxes.empty()) << "the left-over error was shown";
        EXPECT_EQ(js_nextitem, (int)job.jobstatus);
        EXPECT_EQ(0, job.jobaborted);
    }
    EXPECT_TRUE(diag.has("Error posted while no job ran, not shown: Cannot send to the monitor 7"));

    std::thread own([] { posterror("tcpip wfso failed"); });
    own.join();
    boxrecorder boxes;
    showerror();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(js_finished, (int)job.jobstatus) << "an error of the job itself ends it";
    releasejob();
}
