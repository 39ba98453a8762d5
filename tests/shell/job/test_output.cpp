/*
 * The result files: job1.zil records (keyed, zillion, aborted), the saved
 * .qeb / .zil with their header and subject count, rollback of a failed
 * append, the result-file names, the .dtp record and outputprintf.
 */
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"
#include "shell/job/job.h"
#include "shell/job/output.h"
#include "shell/job/typedtext.h"
#include "shell/diag.h"
#include "itemlang/paramline.h"
#include "input/responses.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>

/* An opened job in a fresh folder; items are simulated by setting the
   fields the input and presentation threads would set. */
struct openedjob : jobfolder {
    // Mode 2 makes the keyed tests save a .qeb and mode 1 makes the zillion tests save a .zil. The
    // checks are EXPECT because gtest's ASSERT returns from the function, which a constructor does
    // not allow.
    explicit openedjob(const char *subfolder, int outputmode = 2) : jobfolder(subfolder)
    {
        EXPECT_EQ(1, openjob("items.itm", 0, "sub7", path("items.itm").c_str()));
        job.outputmode = outputmode;
        // Fixes the date and time, so the saved headers can be compared byte for byte with stored
        // files; here the subject line shows 03/04/2025.
        setsubjectclock(3, 4, 2025, 5, 6, 7);
    }
    void keyed(int item, double rt, double clockonstamp)
    {
        // Only the previous item is written here, so the item set up by the latest call stays
        // pending in job until writeitemresults, savejoboutput or abortjob is called.
        writeitemresults();     /* as the next item starts */
        job.itemnumber = item;
        job.rtlist[0] = rt;
        job.clockonstamp = clockonstamp;
    }
};

/* job1.zil is open without sharing while a job runs: read it through the
   job's own handle, leaving its position where it was. */
static std::string job1zil(void)
{
    // Once the handle is closed nothing blocks sharing any more, and the file can be read by name.
    if (!responsefile)
        return readfile("job1.zil");
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    // Moving by zero from the current position changes nothing but returns where the handle
    // stands, for the seek back at the end.
    SetFilePointerEx(responsefile, zero, &at, FILE_CURRENT);
    SetFilePointerEx(responsefile, zero, NULL, FILE_BEGIN);
    std::string bytes;
    char block[4096];
    DWORD got;
    // Ends on a failed read as well as at end of file, so a handle without read access yields an
    // empty string.
    while (ReadFile(responsefile, block, sizeof block, &got, NULL) && got)
        bytes.append(block, got);
    // Without this, later output through the same handle would start wherever the reading stopped.
    SetFilePointerEx(responsefile, at, NULL, FILE_BEGIN);
    return bytes;
}

TEST(output, keyedjobfile_and_firstsubject)
{
    diaglines diag;
    openedjob j("keyed");
    // Selects the clock-on column for this subject, which is why keyed passes a clockonstamp; the
    // second subject below leaves the flag unset.
    job.methodofdisplay = md_recordclockontime;
    diagprintf("a comment line");
    j.keyed(1, 523.456, 1000);
    j.keyed(2, -612.5, 3500.25);
    j.keyed(3, 0, 4000);            /* an RT of 0 leaves no line */
    j.keyed(4, 300.004, 5000);
    // The abort belongs to item 4, which is still pending, and is therefore written along with it
    // by the next call.
    job.abortitemfired = 1;
    job.abortitemtime = 5200;
    writeitemresults();
    EXPECT_EQ(expectedfile("keyed_job1.zil"), job1zil());
    // Writing clears the RT, and since an RT of 0 leaves no line, the same result cannot be
    // written twice.
    EXPECT_EQ(0, job.rtlist[0]);

    job.itemnumber = 0;             /* the last item is written already */
    savejoboutput(j.path("items.itm").c_str());
    EXPECT_EQ(expectedfile("keyed_first.qeb"), readfile(j.path("items.qeb")));
    EXPECT_TRUE(diag.has("Saved job output data file <" + j.path("items.qeb") + ">"));
    // Saving closes the job file, so the job1zil() call below reads it by name.
    EXPECT_EQ(NULL, responsefile);
    EXPECT_EQ(expectedfile("keyed_job1.zil"), job1zil()) << "job1.zil stays on disk";

    /* A second subject: count 001 -> 002, no ID, no COT column. */
    releasejob();
    ASSERT_EQ(1, openjob("items.itm", 0, "", j.path("items.itm").c_str()));
    setsubjectclock(12, 31, 2025, 23, 59, 58);
    // Unlike the first subject, this item is still unwritten when saving starts, so savejoboutput
    // has to write it before copying.
    job.itemnumber = 1;
    job.rtlist[0] = -1.5;
    savejoboutput(j.path("items.itm").c_str());
    EXPECT_EQ(expectedfile("keyed_second.qeb"), readfile(j.path("items.qeb")));
}

TEST(output, zillionrecords_and_bom)
{
    boxrecorder boxes;
    openedjob j("zillion", 1);
    responserec store[4];
    /* The job's own array goes back before the job is released. */
    responserec *owned = responses;
    // From here the responses come from a local array, so the test sets their number and the
    // capacity directly instead of through the input code.
    responses = store;
    job.responsecapacity = 4;
    job.proseutf8bom = 1;
    struct {
        int item, clockonkind, methodofdisplay;
        double clockontime, rt;
        std::vector<std::pair<const char *, double>> inputs;
    } items[] = {
        {1, 1, 0, 1000, 0, {{"+a", 1100.5}, {"-a", 1180.25}, {"+Space", 1300}}},
        {2, 1, 0, 1000, 0, {}},
        {3, 0, 0, 1000, 0, {{"+a", 1100}}},     /* no clock on: no record */
        {4, 1, md_zillionenterkey | md_zilliononeresponse | md_merrow | md_recordclockontime,
         2000, 250, {{"+h", 2050}, {"+i", 2060}}},
        {5, 1, 0, 0, 0, {{"+x", 1}, {"+y", 2}}},    /* full array: the banner */
    };
    job.firstclockon = 500;
    for (auto &it : items) {
        job.itemnumber = it.item;
        job.clockonkind = it.clockonkind;
        job.methodofdisplay = it.methodofdisplay;
        job.clockontime = it.clockontime;
        job.clockonstamp = 1500;
        job.rtlist[0] = it.rt;
        // Two inputs then fill the array exactly, which is the condition for the banner.
        if (it.item == 5)
            job.responsecapacity = 2;
        for (size_t i = 0; i < it.inputs.size(); i++)
            store[i] = {it.inputs[i].first, it.inputs[i].second};
        responsecount = (LONG)it.inputs.size();
        writeitemresults();
        EXPECT_EQ(0, job.clockonkind);
        // Writing a record uses up the responses, while item 3, having no clock on, writes nothing
        // and keeps its count of 1.
        EXPECT_EQ(it.clockonkind ? 0 : (int)it.inputs.size(), (int)responsecount) << "item " << it.item;
    }
    // The count belongs to the last record, item 5 with two inputs; it is not the sum over the
    // items.
    EXPECT_EQ(2, savedresponsecount);
    EXPECT_EQ(0, job.zillionnumber);
    // A full array is noted in the record only and must not interrupt the job with a message box.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(expectedfile("zillion_job1.zil"), job1zil());

    job.itemnumber = 0;
    job.subjectid[0] = 0;
    savejoboutput(j.path("items.itm").c_str());
    EXPECT_EQ(expectedfile("zillion_first.zil"), readfile(j.path("items.zil")));
    // Must happen before j goes out of scope, or the release would find the local array in place
    // of the job's own.
    responses = owned;
}

/* Lines break before a response once the line is over 495 characters. */
TEST(output, zillionlinebreaks)
{
    struct {
        int merrow;
        // Four entries of 109 make 436, so a fifth still joins the line and brings it to at least
        // 545; the sixth then starts a new one, giving 5 and 2. With md_merrow the line is never
        // broken.
        std::vector<size_t> perline;
    } cases[] = {{0, {5, 2}}, {1, {7}}};
    for (auto &c : cases) {
        openedjob j("breaks", 1);
        std::string name = "+" + std::string(100, 'n');    /* " 100.00,+n..." is 109 */
        responserec store[7];
        for (auto &r : store)
            r = {name.c_str(), 100};
        responserec *owned = responses;
        responses = store;
        responsecount = 7;
        job.itemnumber = 1;
        job.clockonkind = 1;
        job.methodofdisplay = c.merrow ? md_merrow : 0;
        writeitemresults();
        std::string text = job1zil();
        std::vector<size_t> perline;
        // Skips the six characters of "Item 1". Without md_merrow the responses begin on the next
        // line, so the line break is skipped too.
        size_t start = text.find("Item 1") + 6;
        if (!c.merrow)
            start += 2;
        // The <= lets an empty last line be counted: a record ending in a line break would add a 0
        // to perline and fail the comparison.
        for (size_t at = start; at <= text.size();) {
            size_t end = text.find("\r\n", at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t n = 0;
            // Each name has a single plus sign, directly after the comma, so this finds one match
            // per response however long the names are.
            for (size_t p = line.find(",+n"); p != std::string::npos; p = line.find(",+n", p + 1))
                n++;
            perline.push_back(n);
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        EXPECT_EQ(c.perline, perline) << "merrow " << c.merrow;
        responses = owned;
    }
}

TEST(output, abortedtrailer_closesjobfile)
{
    diaglines diag;
    openedjob j("aborted");
    j.keyed(1, 100, 0);
    j.keyed(2, -200, 0);
    abortjob();
    EXPECT_EQ(NULL, responsefile);
    EXPECT_EQ(expectedfile("aborted_job1.zil"), job1zil());
    EXPECT_EQ(js_stopped, (int)job.jobstatus);
    EXPECT_EQ(1, job.jobaborted);
    EXPECT_TRUE(diag.has("JOB ABORTED"));
    // A second abort only reports that the job is over; the file was closed by the first, so
    // nothing more can be added to it.
    abortjob();
    EXPECT_TRUE(diag.has("Job already terminated"));
}

TEST(output, zillionwithrc_isrefused)
{
    boxrecorder boxes;
    openedjob j("zillionrc", 1);
    job.itemnumber = 3;
    job.clockonkind = 1;
    job.methodofdisplay = md_responsecontingent;
    writeitemresults();
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("RC not allowed with Multiple Responses", utf8of(boxes.boxes[0].text.substr(1)));
    // The refusal comes before any output, so the file stays empty instead of holding part of a
    // record.
    EXPECT_EQ("", job1zil());
}

/* The subject count of an existing file, and where the block goes. */
TEST(output, subjectcount)
{
    struct {
        const char *before, *after;
        // The number the new block must carry. The three characters ending at the last digit are
        // overwritten: ": 7" becomes "008" and " 12" becomes "013". 999 wraps to 000, and a file
        // without a count stays as it is and gives subject 0.
        int subject;
    } cases[] = {
        {"\r\nSubjects incorporated to date: 001\r\nx\r\n", "\r\nSubjects incorporated to date: 002\r\nx\r\n", 2},
        {"\r\nSubjects incorporated to date: 999\r\nx\r\n", "\r\nSubjects incorporated to date: 000\r\nx\r\n", 0},
        {"\r\nSubjects incorporated to date: 7\r\nx\r\n", "\r\nSubjects incorporated to date008\r\nx\r\n", 8},
        {"\r\nSubjects incorporated to date: 041\r\nx\r\n\x1A", "\r\nSubjects incorporated to date: 042\r\nx\r\n", 42},
        {"\r\nno count here\r\n", "\r\nno count here\r\n", 0},
        {"Subjects 12", "Subjects013", 13},      /* a count at the very end */
    };
    for (auto &c : cases) {
        openedjob j("count");
        // With an ID the subject line would not have the plain "Subject 2, 03/04/2025" form
        // searched for below.
        job.subjectid[0] = 0;
        writefile(j.path("items.qeb"), c.before);
        savejoboutput(j.path("items.itm").c_str());
        std::string after = readfile(j.path("items.qeb"));
        std::string head = after.substr(0, strlen(c.after));
        EXPECT_EQ(c.after, head) << c.before;
        std::string subject = "\r\nSubject " + std::to_string(c.subject) + ", 03/04/2025";
        // The subject line must start exactly 72 characters after the old text, so the block was
        // appended right there. If the line is missing, find returns npos and the difference is
        // not 0 either.
        EXPECT_EQ(0u, after.find(subject, strlen(c.after)) - strlen(c.after) - 72) << c.before;
        // The old end-of-file mark has to go, or it would sit between the earlier subjects and the
        // new block.
        EXPECT_EQ(std::string::npos, after.find('\x1A')) << c.before;
    }
}

/* A failed append leaves the result file exactly as it was and job1.zil
   holding the data. */
TEST(output, failedappend_leavesfileasitwas)
{
    diaglines diag;
    boxrecorder boxes;
    openedjob j("rollback");
    j.keyed(1, 100, 0);
    writeitemresults();
    // Taken while the handle can still read, for comparison after the failed save.
    std::string data = job1zil();
    const std::string before = "\r\nSubjects incorporated to date: 041\r\nold subjects\r\n\x1A";
    writefile(j.path("items.qeb"), before);
    /* job1.zil reopened for writing only: the copy cannot read it. */
    CloseHandle(responsefile);
    // The earlier handle shares nothing, so it has to be closed before this open can succeed. With
    // write access alone, ReadFile on the handle fails, which makes the copying step fail.
    responsefile = CreateFileA("job1.zil", GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, responsefile);
    job.itemnumber = 0;
    savejoboutput(j.path("items.itm").c_str());
    // Compares the whole file, so the count must be back at 041 and the final \x1A in place, as
    // well as the appended block gone.
    EXPECT_EQ(before, readfile(j.path("items.qeb")));
    EXPECT_TRUE(diag.has("read file failed, data left in job1.zil"));
    EXPECT_EQ(data, job1zil());
    EXPECT_EQ(NULL, responsefile);

    /* A new file that fails is not left behind. */
    DeleteFileA(j.path("items.qeb").c_str());
    // The failed save closed the handle, so the write-only one has to be opened again for the
    // second attempt.
    responsefile = CreateFileA("job1.zil", GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    savejoboutput(j.path("items.itm").c_str());
    EXPECT_FALSE(fileexists(j.path("items.qeb")));
}

static BOOL WINAPI failedendseek(HANDLE file, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD how)
{
    // Fails only seeks relative to the end and passes the others on, so the append breaks at its
    // first step while other positioning still works.
    if (how == FILE_END) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    return SetFilePointerEx(file, to, at, how);
}

/* 2026-12-17: when the first seek of an append failed, the undo still ran
   with a size of 0 and emptied the result file, losing every earlier
   subject.  Nothing was written then, so there is nothing to undo. */
TEST(output, failedfirstseek_keepsearliersubjects)
{
    diaglines diag;
    openedjob j("firstseek");
    j.keyed(1, 100, 0);
    const std::string before = "\r\nSubjects incorporated to date: 041\r\nold subjects\r\n";
    writefile(j.path("items.qeb"), before);
    job.itemnumber = 0;
    resultseek = failedendseek;
    savejoboutput(j.path("items.itm").c_str());
    // The pointer is global, so it is put back before any check; otherwise later saves would fail
    // as well.
    resultseek = SetFilePointerEx;
    EXPECT_EQ(before, readfile(j.path("items.qeb")));
    EXPECT_TRUE(diag.has("Cannot seek ascii output file, data left in job1.zil"));
}

TEST(output, resultfilenames)
{
    struct {
        const char *item, *ext;
        // 0 cuts the name at its last dot and 1 at its first. Dots in folder names do not count:
        // "d:/a.b/c.d.e" is searched from "c.d.e" on and gives "c", and either slash ends the
        // folder part.
        int firstdot;
        const char *name;
    } cases[] = {
        {"C:\\exp.v2\\items", ".qeb", 0, "C:\\exp.v2\\items.qeb"},
        {"C:\\exp.v2\\items.rtf", ".qeb", 0, "C:\\exp.v2\\items.qeb"},
        {"C:\\exp\\items.v2.rtf", ".zil", 0, "C:\\exp\\items.v2.zil"},
        {"C:\\exp\\items.v2.rtf", ".dtp", 1, "C:\\exp\\items.dtp"},
        {"C:\\exp.v2\\items", ".dtp", 1, "C:\\exp.v2\\items.dtp"},
        {"d:/a.b/c.d.e", ".dtp", 1, "d:/a.b/c.dtp"},
        {"plain", ".qeb", 0, "plain.qeb"},
    };
    for (auto &c : cases) {
        char name[64];
        EXPECT_EQ(1, resultfilename(name, sizeof name, c.item, c.ext, c.firstdot));
        EXPECT_STREQ(c.name, name);
    }
    char small[12];
    // "C:\items.qeb" has 12 characters and needs 13 bytes with its terminator, so it fails and
    // leaves an empty string; "C:\item.qeb" below needs exactly 12 and fits.
    EXPECT_EQ(0, resultfilename(small, sizeof small, "C:\\items.rtf", ".qeb", 0));
    EXPECT_STREQ("", small);
    EXPECT_EQ(1, resultfilename(small, sizeof small, "C:\\item.rtf", ".qeb", 0));
}

TEST(output, dtprecord)
{
    struct {
        int dtpcount;
        const char *subjectid;
        std::vector<std::pair<int, double>> rts;
        // Fractions are dropped toward zero, so -612.9 gives -612, and values outside the int16
        // range stop at its ends. The last two slots do not hold RTs: 111 and 222 are replaced,
        // the first of them by the ID's first byte as a signed char, 0xC3 giving -61.
        std::vector<std::pair<int, int>> values;    /* slot, expected int16 */
    } cases[] = {
        {256, "", {{0, 523.9}, {1, -612.9}, {2, 40000}, {3, -40000}, {4, 32767.0}, {5, -32768.0}},
         {{0, 523}, {1, -612}, {2, 32767}, {3, -32768}, {4, 32767}, {5, -32768}, {254, 0}, {255, 0}}},
        {256, "\xC3\xA9t", {{254, 111}, {255, 222}}, {{254, -61}, {255, 0}}},
        {512, "A", {{299, -1.5}}, {{299, -1}, {510, 65}, {511, 1}}},
    };
    for (auto &c : cases) {
        jobfolder f("dtp");
        // The job block is global, so RTs of the previous case would otherwise show up in this
        // record.
        memset(job.rtlist, 0, sizeof job.rtlist);
        job.dtpcount = c.dtpcount;
        strcpy(job.subjectid, c.subjectid);
        for (auto &rt : c.rts)
            job.rtlist[rt.first] = rt.second;
        // Binary mode matters: in text mode the C runtime would put a carriage return before each
        // byte of value 10 and shift the slots after it.
        int fd = _open("x.dtp", _O_WRONLY | _O_BINARY | _O_CREAT | _O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(1, writedtprecord(fd));
        _close(fd);
        std::string bytes = readfile("x.dtp");
        ASSERT_EQ((size_t)(2 * c.dtpcount), bytes.size());
        for (auto &v : c.values) {
            // Joins the low byte and the high byte, then restores the sign through short: 0B 02
            // gives 523. Without the unsigned casts a low byte of 0x80 or more would spill into
            // the high one.
            int value = (short)((unsigned char)bytes[2 * v.first] | ((unsigned char)bytes[2 * v.first + 1] << 8));
            EXPECT_EQ(v.second, value) << "slot " << v.first;
        }
    }
}

TEST(output, longtextwrittenwhole)
{
    openedjob j("longtext");
    std::string id(3000, 'i');
    // Puts a line break deep inside the argument, to show that text coming from %s also gets \r\n
    // and that nothing of the 3000 characters is cut.
    id[1500] = '\n';
    EXPECT_EQ(1, outputprintf("\n%s!", id.c_str()));
    std::string expected = "\r\n" + id.substr(0, 1500) + "\r\n" + id.substr(1501) + "!";
    EXPECT_EQ(expected, job1zil());

    CloseHandle(responsefile);
    // Cleared as well as closed, because NULL is how the output code knows that there is no job
    // file.
    responsefile = NULL;
    boxrecorder boxes;
    EXPECT_EQ(1, outputprintf("no file: %d", 1)) << "a job without job1.zil writes nothing";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(typedtext, keys)
{
    struct {
        std::vector<const char *> keys;
        // Only presses, marked by a plus, add text. A one-character name types itself, so "+#"
        // gives "#", while unknown codes, unknown longer names and a name without a sign give
        // nothing. An erasing key on empty text leaves it empty.
        const char *text;
    } cases[] = {
        {{}, ""},
        {{"+h", "-h", "+I", "+Space", "+#57", "+#16", "+#82", "+#79"}, "hI  Q01"},
        {{"+a", "+b", "+BACKSPACE", "+c", "+numpad .", "+d", "+#14", "+#211", "+#83", "+#203", "+x"}, "x"},
        {{"+Delete"}, ""},
        {{"+a", "+Left Arrow", "+Num Del", "+b"}, "b"},
        {{"+Num 5", "+Numpad 7", "+Num Enter"}, "57r"},
        {{"+#999", "+#1", "+#x", "+ab", "+", "a", "+#"}, "#"},
        {{"+Enter", "+space", "+#5"}, " 4"},
    };
    for (auto &c : cases) {
        std::vector<responserec> store;
        for (const char *k : c.keys)
            store.push_back({k, 0});
        // An empty vector's data() need not be null, so the case without responses sets NULL
        // explicitly. The pointer is valid for this pass only, since store is local to it.
        responses = store.empty() ? NULL : store.data();
        responsecount = (LONG)store.size();
        job.responsecapacity = 100;
        char buf[TYPEDTEXTLEN];
        EXPECT_STREQ(c.text, typedresponsetext(buf));
    }
    std::vector<responserec> many(700, responserec{"+w", 0});
    responses = many.data();
    responsecount = 700;
    job.responsecapacity = 700;
    char buf[TYPEDTEXTLEN];
    // 700 presses are more than the text may hold, so it is cut at 519 characters and still
    // terminated.
    EXPECT_EQ(519u, strlen(typedresponsetext(buf)));
    // many is destroyed when the test returns, so the global pointer and count must not outlive
    // it.
    responses = NULL;
    responsecount = 0;
}
