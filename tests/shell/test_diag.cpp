/*
 * Diagnostics lines (list, file, bounds, lines from other threads), the
 * job's pending error (and a worker's post that its stop rules out), and
 * diagnostics.txt's header.
 */
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/registry.h"
#include "shell/job/jobblock.h"
#include "shell/job/output.h"
#include "present/textures.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/jobtesting.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>

// In unicode mode a line that opens with an ASCII character is stored with U+FEFF in front, while
// one that opens with a non-ASCII character is only converted from UTF-8. With the mode off no
// mark is added.
TEST(diag, listlines)
{
    diaglines w;
    unicodemode = 1;
    diaglog("abc %d", 1);
    // The literal is split because a hex escape takes every hex digit that follows, and "b" and
    // "c" would be read as part of it.
    diaglog("\xc3\xa4" "bc");
    unicodemode = 0;
    diaglog("plain");
    ASSERT_EQ(3, w.count());
    EXPECT_EQ(std::wstring(L"\xfeff" L"abc 1"), w.line(0));
    EXPECT_EQ(std::wstring(L"\x00e4" L"bc"), w.line(1));
    EXPECT_EQ(std::wstring(L"plain"), w.line(2));
    // The newest line is the selected one: index 2 after three lines.
    EXPECT_EQ(2, (int)SendMessageW(w.list, LB_GETCURSEL, 0, 0));
}

TEST(diag, fulllistdropsoldest)
{
    diaglines w;
    for (int i = 0; i < DIAGLISTMAX + 2; i++)
        diaglog("line %d", i);
    ASSERT_EQ(DIAGLISTMAX + 1, w.count());
    EXPECT_EQ(std::wstring(L"line 1"), w.line(0));
    EXPECT_EQ(std::wstring(L"line 8001"), w.line(DIAGLISTMAX));
    EXPECT_EQ(DIAGLISTMAX, (int)SendMessageW(w.list, LB_GETCURSEL, 0, 0));
}

/* 2026-12-17: a worker's line used to be sent synchronously; with the main
   thread not pumping the worker hung.  It must return at once and the line
   must arrive when the main thread pumps. */
TEST(diag, workerlinesarepostednotsent)
{
    diaglines w;
    std::thread worker([] { diaglog("from worker"); });
    // The join blocks the main thread without pumping, so a synchronous send would hang here.
    // Count 0 afterwards shows that the line is still waiting in the queue.
    worker.join();
    EXPECT_EQ(0, w.count());
    w.pump();
    ASSERT_EQ(1, w.count());
    EXPECT_EQ(std::wstring(L"from worker"), w.line(0));
}

// The path from GetTempPathA ends in a backslash, so the name is simply appended.
static std::string tempfilename(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

TEST(diag, filelinesandbounds)
{
    std::string name = tempfilename("vorn-diagtest.txt");
    diagfile = CreateFileA(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, diagfile);
    HANDLE h = diagfile;
    diaglog("first %s", "line");
    std::string longtext(2000, 'x');
    diaglog("%s", longtext.c_str());
    // The global is cleared before the handle is closed, so no line can be written to a dead
    // handle. The file was opened without sharing and must be closed before it is read back.
    diagfile = INVALID_HANDLE_VALUE;
    CloseHandle(h);

    std::string got = readfile(name);
    size_t firstend = got.find("\r\n");
    ASSERT_NE(std::string::npos, firstend);
    EXPECT_EQ("first line", got.substr(0, firstend));
    std::string second = got.substr(firstend + 2);
    /* 797 bytes of text at most, then the line end; a cut line says so. */
    EXPECT_EQ((size_t)DIAGLINELEN - 1, second.size());
    // The mark counts towards the limit: 786 bytes of the text and 11 of " [text cut]" make the
    // 797, and CR LF brings the line to 799.
    EXPECT_EQ(" [text cut]\r\n", second.substr(second.size() - 13));
    DeleteFileA(name.c_str());
}

TEST(diag, boxtextbounds)
{
    boxrecorder rec;
    std::string longtext(3000, 'y');
    msgbox(NULL, "Note", "%s", longtext.c_str());
    ASSERT_EQ(1u, rec.boxes.size());
    // The first character is the U+FEFF put before a text that opens in ASCII. It is dropped
    // before the UTF-8 bytes are counted.
    std::string text = utf8of(rec.boxes[0].text.substr(1));
    EXPECT_EQ((size_t)MSGBOXLEN - 3, text.size());
    EXPECT_EQ(" [text cut]", text.substr(text.size() - 11));
    EXPECT_EQ((UINT)MB_SYSTEMMODAL, rec.boxes[0].style) << "no icon for other captions";
    /* A text that opens with a non-ASCII character gets no U+FEFF. */
    msgbox(NULL, errorcaption, "\xc3\xa4rger");
    EXPECT_EQ(std::wstring(L"\x00e4rger"), rec.boxes[1].text);
    EXPECT_EQ((UINT)(MB_ICONERROR | MB_SYSTEMMODAL), rec.boxes[1].style);
}

// Puts the job in a state where each effect of an error can be seen: a status that is not
// finished, no abort, no bell, and a chained file name that is there to be cleared.
static void resetjob()
{
    memset(&job, 0, sizeof job);
    job.jobstatus = js_awaitresponse;
    job.itemnumber = 12;
    bellpending = 0;
    strcpy(chainedfile, "next.rtf");
}

TEST(diag, errorsendthejob)
{
    // Only checkerror during a syntax check asks a question, and only Yes lets the job go on, with
    // 0 returned. No ends it and returns 1, as does checkerror outside a check. The joberror row
    // shows that a check alone does not bring the question.
    struct {
        const char *what;
        int check, answer, use; /* use: 0 post+show, 1 joberror, 2 checkerror */
        const char *text;
        UINT style;
        int ended, returned;
    } cases[] = {
        {"posted", 0, IDOK, 0, "bad 5", MB_ICONERROR | MB_SYSTEMMODAL, 1, 0},
        {"joberror in a check", 1, IDOK, 1, "bad 5", MB_ICONERROR | MB_SYSTEMMODAL, 1, 0},
        {"checkerror, continue", 1, IDYES, 2, "bad 5\n\nContinue the syntax check?",
         MB_ICONERROR | MB_TASKMODAL | MB_YESNO, 0, 0},
        {"checkerror, stop", 1, IDNO, 2, "bad 5\n\nContinue the syntax check?",
         MB_ICONERROR | MB_TASKMODAL | MB_YESNO, 1, 1},
        {"checkerror in a job", 0, IDOK, 2, "bad 5", MB_ICONERROR | MB_SYSTEMMODAL, 1, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetjob();
        syntaxcheck = c.check;
        boxrecorder rec(c.answer);
        // Stays 0 for the post and joberror rows, whose results are not taken, which is why their
        // last column is 0.
        int returned = 0;
        if (c.use == 0) {
            posterror("bad %d", 5);
            EXPECT_TRUE(rec.boxes.empty()) << "posting shows nothing";
            showerror();
        } else if (c.use == 1) {
            joberror("bad %d", 5);
        } else {
            returned = checkerror("bad %d", 5);
        }
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ(c.text, utf8of(rec.boxes[0].text.substr(1)));
        EXPECT_EQ(L"Error", rec.boxes[0].caption);
        EXPECT_EQ(c.style, rec.boxes[0].style);
        EXPECT_EQ(c.returned, returned);
        EXPECT_EQ(c.ended ? js_finished : js_awaitresponse, (int)job.jobstatus);
        EXPECT_EQ(c.ended, job.jobaborted);
        EXPECT_EQ(c.ended, bellpending);
        EXPECT_STREQ(c.ended ? "" : "next.rtf", chainedfile) << "a failed job chains to nothing";
        showerror();
        EXPECT_EQ(1u, rec.boxes.size()) << "an error shows once";
    }
}

/* A worker thread posts only while its run flag is set, the flag tested
   under the lock of the post; once its stop cleared the flag nothing of
   it is left pending. */
TEST(diag, aworkerpostsonlywhileitruns)
{
    resetjob();
    syntaxcheck = 0;
    volatile LONG running = 1;
    // One recorder spans both halves, so the count must still be 1 at the end. A second box could
    // come only from the stopped worker.
    boxrecorder rec;
    std::thread first([&running] { EXPECT_EQ(1, posterrorwhile(&running, "lost %d", 1)); });
    first.join();
    showerror();
    ASSERT_EQ(1u, rec.boxes.size());
    EXPECT_EQ("lost 1", utf8of(rec.boxes[0].text.substr(1)));

    resetjob();
    stoprunning(&running);
    EXPECT_EQ(0, (int)running);
    std::thread second([&running] { EXPECT_EQ(0, posterrorwhile(&running, "lost %d", 2)); });
    second.join();
    showerror();
    EXPECT_EQ(1u, rec.boxes.size()) << "a stopped worker's error was left pending";
    // resetjob set this status, and showing a left-over error would have changed it to
    // js_finished.
    EXPECT_EQ(js_awaitresponse, (int)job.jobstatus);
}

/* 2026-12-18: a failed write of a diagnostics or job1.zil line on a
   worker thread (the tcpip thread logs and writes 2D positions) reset the
   display and showed its box there.  Off the main thread the error now
   waits for the job's step; on it, it shows at once as before. */
TEST(diag, writefailuresoffthemainthreadwaitforthejobstep)
{
    diaglines w;
    std::string name = tempfilename("vorn-diagreadonly.txt");
    // Opened for reading only, so every write through this handle fails, which stands in for a
    // full disk.
    HANDLE readonly = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, readonly);
    // The two diagnostics.txt rows differ in ended: on the main thread the failure is only shown
    // and the job goes on, but from a worker it becomes the job's pending error, and showing that
    // ends the job. A job1.zil failure ends the job either way.
    struct {
        const char *what;
        int zil, worker;
        const char *text;
        int ended;
    } cases[] = {
        {"diagnostics.txt, worker", 0, 1, "Write to diagnostics file failed", 1},
        {"diagnostics.txt, main", 0, 0, "Write to diagnostics file failed", 0},
        {"job1.zil, worker", 1, 1, "Write to output file failed, disk full?", 1},
        {"job1.zil, main", 1, 0, "Write to output file failed, disk full?", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetjob();
        syntaxcheck = 0;
        boxrecorder rec;
        if (c.zil)
            responsefile = readonly;
        else
            diagfile = readonly;
        auto write = [&c] {
            if (c.zil)
                diagprintf("a line");
            else
                diaglog("a line");
        };
        // After the join nothing may have happened yet. The box and the change of status come only
        // with showerror, called here in place of the job's step.
        if (c.worker) {
            std::thread worker(write);
            worker.join();
            EXPECT_TRUE(rec.boxes.empty()) << "no box off the main thread";
            EXPECT_EQ(js_awaitresponse, (int)job.jobstatus);
            showerror();
        } else {
            write();
        }
        // Both globals are detached before the assertions, because a failing ASSERT_EQ leaves the
        // test at once and later lines would still go to the read-only handle.
        responsefile = NULL;
        diagfile = INVALID_HANDLE_VALUE;
        ASSERT_EQ(1u, rec.boxes.size());
        EXPECT_EQ(c.text, utf8of(rec.boxes[0].text.substr(1)));
        EXPECT_EQ(L"Error", rec.boxes[0].caption);
        EXPECT_EQ(c.ended ? js_finished : js_awaitresponse, (int)job.jobstatus);
        showerror();
        EXPECT_EQ(1u, rec.boxes.size()) << "shown once";
    }
    CloseHandle(readonly);
    DeleteFileA(name.c_str());
}

TEST(diag, diagnosticsfileheader)
{
    char dir[MAX_PATH], old[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string folder = std::string(dir) + "vorndiagtest";
    CreateDirectoryA(folder.c_str(), NULL);
    GetCurrentDirectoryA(MAX_PATH, old);
    SetCurrentDirectoryA(folder.c_str());
    DeleteFileA("diagnostics.txt");
    // The header opens with the window title, so a known one is set for the pattern below to
    // match.
    strcpy(windowtitle, "D3D VORN Vers. 6.3.5.1");
    char computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof computer;
    GetComputerNameA(computer, &size);
    std::regex header(std::string("D3D VORN Vers\\. 6\\.3\\.5\\.1 \\d\\d/\\d\\d/\\d{4} "
                                  "\\d\\d:\\d\\d:\\d\\d on machine ") +
                      computer + " under Windows \\d+\\.\\d+\\.\\d+\r\n");
    const char *key = "SOFTWARE\\Ristel\\5\\Cumudiags";
    struct {
        // Without the key or with "0" the second start begins the file anew, leaving one header.
        // With "1" it appends, leaving two.
        const char *cumudiags; /* null: no key */
        int headers;           /* after two starts */
    } cases[] = {{NULL, 1}, {"0", 1}, {"1", 2}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.cumudiags ? c.cumudiags : "no key");
        RegDeleteKeyA(HKEY_CURRENT_USER, key);
        if (c.cumudiags)
            setregstring(NULL, key, c.cumudiags);
        DeleteFileA("diagnostics.txt");
        std::string all;
        for (int start = 0; start < 2; start++) {
            opendiagnostics();
            ASSERT_NE(INVALID_HANDLE_VALUE, diagfile);
            diaglog("line of start %d", start);
            CloseHandle(diagfile);
            diagfile = INVALID_HANDLE_VALUE;
            // The message box code is given the diagnostics handle separately, so it too must
            // forget the closed one.
            setmsgboxdiagfile(INVALID_HANDLE_VALUE);
        }
        all = readfile("diagnostics.txt");
        std::smatch m;
        std::string rest = all;
        int headers = 0;
        while (std::regex_search(rest, m, header)) {
            headers++;
            // The suffix is made into a string of its own before rest is replaced, since the match
            // points into rest.
            rest = m.suffix();
        }
        EXPECT_EQ(c.headers, headers) << all;
        EXPECT_NE(std::string::npos, all.find("line of start 1\r\n"));
        // The first start's line survives only where the file was appended to.
        EXPECT_EQ(c.headers == 2, all.find("line of start 0\r\n") != std::string::npos);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    DeleteFileA("diagnostics.txt");
    // Windows does not remove a directory that is the current one or still holds files, so the
    // file is deleted and the old directory restored first.
    SetCurrentDirectoryA(old);
    RemoveDirectoryA(folder.c_str());
    printhook = dbgprintf;
}
