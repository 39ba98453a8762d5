/*
 * test_unloadqeb.cpp: unload on small result files with its boxes
 * recorded: the counts and renumbering, the first unload, refused sources,
 * destinations that cannot be opened, the lock; the .rdb names and the
 * comparison of names; and a crash at every step of an unload (the
 * unload driver killed there), after which the destination is whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/boxrecorder.h"
#include "tests/utilities/utiltesting.h"
#include "utilities/unloadqeb/unloadqeb.h"

namespace {

// Each subject block opens with this line, and appended() looks for its first star to find where
// the blocks begin.
const std::string stars(70, '*');
// Only the fixed part of the marker line is here. The time and date that follow differ at each
// run, so unmarked() replaces them with "T" before any comparison.
const std::string marker = "!  Zuzadaduvazd by UnloadQEB 3.1 at ";

std::string crlf(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

/* A header with the count line, then subjects numbered from first. */
std::string header(const std::string &count)
{
    return crlf({"", "Subjects incorporated to date: " + count, "Data file started on machine LAB1"});
}

// The block begins with an empty line, and its two data rows are the same for every n. After
// renumbering, source subject 1 must therefore equal subject(6) byte for byte.
std::string subject(int n, const std::string &extra = "")
{
    return crlf({"", stars,
                 "Subject " + std::to_string(n) + ", 12/17/2026 10:00:00 on LAB1, VORN 6.3.5.1" +
                     extra,
                 "  Item       RT", "     1    500.00", "     2   -612.25"});
}

std::string subjects(int first, int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += subject(first + i);
    return out;
}

/* The file with its marker line's time and date cut out. */
std::string unmarked(const std::string &bytes)
{
    // Text without a marker comes back unchanged, so the tests can pass a first unload's copy or
    // the "<missing>" of an absent file through here as well.
    std::string out = bytes;
    size_t at = out.find(marker);
    if (at != std::string::npos) {
        size_t end = out.find("\r\n", at);
        // The replaced stretch runs from the end of the fixed text up to the CR LF, which stays,
        // so a marker line with a wrong line end would still be noticed.
        out.replace(at + marker.size(), end - at - marker.size(), "T");
    }
    return out;
}

/* The destination with the marker line and the source's subjects from
   its first star line on (the blank line before it is the header's). */
std::string appended(const std::string &dest, const std::string &tail)
{
    // The tail must contain a star line. A block starts with an empty line, and the substr drops
    // it for the first block: the marker line is followed at once by the stars, while later blocks
    // keep their empty line.
    return dest + "\r\n" + marker + "T\r\n" + tail.substr(tail.find('*'));
}

/* A recorded box's text without the U+FEFF mark of ASCII texts. */
std::string boxtext(const boxrecorder &r, size_t i = 0)
{
    // The recorder must hold a box number i, so callers assert the number of boxes first. The mark
    // is three bytes in UTF-8, and rfind from position 0 tests the start of the text only.
    std::string text = utf8of(r.boxes[i].text);
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
}

// A folder of that name counts as existing too, which the tests that put a folder in the way of a
// file make use of.
bool exists(const std::string &name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The lock test installs this as lockpause so that the pause between tries is 0 and a held lock is
// reported without real waiting.
DWORD nopause(void)
{
    return 0;
}

// The source lies in the temporary folder and the destination in its subfolder dest, under the
// same file name. The members name each file an unload may create, so that a test can look for
// what was left behind.
struct unloadfiles {
    tempfolder dir;
    std::string src, srcrdb, dst, dstrdb, lock, temp;
    unloadfiles()
    {
        // These calls only form the names and enter them in dir.files; put() or unload creates the
        // files later. Names such as the lock and the temporary file are listed so that leftovers
        // get deleted between cases.
        src = dir.name("all.qeb");
        srcrdb = dir.name("all.rdb");
        CreateDirectoryA((dir.path + "\\dest").c_str(), NULL);
        dst = dir.name("dest\\all.qeb");
        dstrdb = dir.name("dest\\all.rdb");
        lock = dir.name("dest\\all.qeb.lock");
        temp = dir.name("dest\\~all.qeb~");
    }
    // This body runs before the member dir is destroyed. The files have to go first because a
    // folder that is not empty cannot be removed, and dest has to go before the folder that holds
    // it.
    ~unloadfiles()
    {
        for (const std::string &f : dir.files)
            DeleteFileA(f.c_str());
        RemoveDirectoryA((dir.path + "\\dest").c_str());
    }
    void put(const std::string &name, const std::string &bytes)
    {
        // Binary mode keeps CR LF and 0x1A as given. The ASSERT below leaves put() alone and not
        // the calling test, which then fails on the missing contents.
        FILE *f = fopen(name.c_str(), "wb");
        ASSERT_TRUE(f != NULL);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Every listed file is deleted first, also the .rdb, lock and temporary files of the case
    // before; failures for absent files do not matter. A null dest leaves no destination, which
    // makes the next unload a first one. Folders are not removed here.
    void reset(const std::string &source, const std::string *dest)
    {
        for (const std::string &f : dir.files)
            DeleteFileA(f.c_str());
        put(src, source);
        if (dest != NULL)
            put(dst, *dest);
    }
};

// A result of 0 means refused. For an append it is the new subject count, as in 5 + 3 = 8, and for
// a first unload it is 1 whatever the source's count, as the case with three subjects shows.
struct countcase {
    const char *what;
    bool hasdest;
    std::string dest, source;
    int result;
    std::string want;           /* the destination afterwards ("" = unchanged) */
    std::string box;            /* the one box, "" for none */
};

std::vector<countcase> countcases()
{
    /* A source line far past 1023 bytes, with a stray 0x1A inside. */
    std::string longline = "!  typed " + std::string(3000, 'x') + "\x1A" + "y";
    // The long line stands between subjects 1 and 2, so a reader that split it at a buffer's end
    // or stopped at the 0x1A byte would lose or misnumber the subjects after it.
    std::string src3 = header("003") + subject(1) + crlf({longline}) + subject(2) + subject(3);
    std::string five = header("005") + subjects(1, 5);
    // In the 998 + 5 case the count grows to four digits, so everything behind it moves by one
    // byte and the line cannot simply be overwritten. A destination without a count line gets
    // none: its subject 7 stays, and source subjects 4 and 5 become 1 and 2.
    return {
        {"005 + 3 gives 008, subjects 6 to 8; the destination's subjects keep their numbers",
         true, five, src3, 8,
         appended(header("008") + subjects(1, 5),
                  subject(6) + crlf({longline}) + subject(7) + subject(8)),
         ""},
        {"998 + 5 gives 1003", true, header("998") + subject(998), header("005") + subjects(1, 5),
         1003, appended(header("1003") + subject(998), subjects(999, 5)), ""},
        {"a destination without a count line: numbered from 1", true,
         crlf({"", "Data file started on machine LAB1"}) + subject(7), header("002") + subjects(4, 2),
         2, appended(crlf({"", "Data file started on machine LAB1"}) + subject(7), subjects(1, 2)),
         ""},
        {"a first unload copies the source whole", false, "", src3, 1, src3, ""},
        {"a source whose count is 0 is refused", true, five, header("000") + subject(1), 0, "",
         "Invalid \"Subjects incorporated\" line in <SRC>:\nSubjects incorporated to date: 000"},
        {"a source without digits in its count line is refused", true, five,
         crlf({"", "Subjects incorporated to date: none"}) + subject(1), 0, "",
         "Invalid \"Subjects incorporated\" line in <SRC>:\nSubjects incorporated to date: none"},
        {"a source whose star line comes before its count is refused", true, five,
         subject(1) + header("001"), 0, "", "Missing \"Subjects incorporated\" line in <SRC>:\n"},
        {"a destination whose count is 0 is refused", true, header("000") + subject(1),
         header("001") + subject(1), 0, "",
         "Invalid \"Subjects incorporated\" line in <DST>:\nSubjects incorporated to date: 000"},
    };
}

// The table is built before the folder's paths are known, so its texts carry placeholders. The
// search stops because the angle brackets put back enclose a full path and not SRC or DST.
std::string named(std::string text, const unloadfiles &f)
{
    size_t at;
    while ((at = text.find("<SRC>")) != std::string::npos)
        text.replace(at, 5, "<" + f.src + ">");
    while ((at = text.find("<DST>")) != std::string::npos)
        text.replace(at, 5, "<" + f.dst + ">");
    return text;
}

}  // namespace

TEST(unload, CountsRenumberingAndRefusals)
{
    unloadfiles f;
    for (const countcase &c : countcases()) {
        // The address of the case's destination is passed only when it has one; an empty string
        // there would create an empty file instead of testing a first unload.
        f.reset(c.source, c.hasdest ? &c.dest : NULL);
        // A new recorder for each case starts with no boxes, so the counts below belong to this
        // case alone.
        boxrecorder boxes;
        EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), c.result) << c.what;
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxtext(boxes), named(c.box, f)) << c.what;
            EXPECT_EQ(utf8of(boxes.boxes[0].caption), "Error") << c.what;
        }
        bool done = c.result != 0;
        // After a refusal the destination must hold its old bytes, or still be absent, in which
        // case readfile gives "<missing>". Otherwise it must equal the wanted text with the
        // marker's time cut out.
        EXPECT_EQ(unmarked(readfile(f.dst)), done ? c.want : (c.hasdest ? c.dest : "<missing>"))
            << c.what;
        /* The source moves to its .rdb only when its data arrived. */
        EXPECT_EQ(readfile(done ? f.srcrdb : f.src), c.source) << c.what;
        EXPECT_EQ(exists(f.src), !done) << c.what;
        // The destination's former contents are kept in its .rdb only when there was a destination
        // and data were added to it. A refusal or a first unload leaves no such file.
        EXPECT_EQ(readfile(f.dstrdb), done && c.hasdest ? c.dest : "<missing>") << c.what;
        EXPECT_FALSE(exists(f.lock)) << c.what;
        EXPECT_FALSE(exists(f.temp)) << c.what;
    }
}

TEST(unload, DestinationsThatCannotBeOpenedChangeNothing)
{
    unloadfiles f;
    std::string source = header("001") + subject(1);
    /* The destination is a folder. */
    f.reset(source, NULL);
    // The obstacle must really exist, hence the ASSERT: without the folder this would be an
    // ordinary first unload, which succeeds.
    ASSERT_TRUE(CreateDirectoryA(f.dst.c_str(), NULL));
    {
        boxrecorder boxes;
        EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // Only the first line of the text is compared; what follows the line break is left open
        // and is printed if the check fails.
        EXPECT_EQ(boxtext(boxes).rfind("Unable to open destination <" + f.dst + ">:\n", 0),
                  0u)
            << boxtext(boxes);
    }
    // reset() deletes files and cannot remove a folder, so it has to go here before the second
    // half writes a file of the same name.
    RemoveDirectoryA(f.dst.c_str());
    EXPECT_EQ(readfile(f.src), source);
    EXPECT_FALSE(exists(f.dst));
    EXPECT_FALSE(exists(f.srcrdb));

    /* The destination is held open without sharing (Vorn saving into it). */
    std::string dest = header("002") + subjects(1, 2);
    f.reset(source, &dest);
    // Share mode 0 makes every other attempt to open the file fail while this handle is open, for
    // reading as well as writing.
    HANDLE held = CreateFileA(f.dst.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        boxrecorder boxes;
        EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxtext(boxes).rfind("Unable to open destination", 0), 0u);
    }
    // The handle must be closed before the check below, since readfile could not open the
    // destination either.
    CloseHandle(held);
    EXPECT_EQ(readfile(f.dst), dest);
    EXPECT_EQ(readfile(f.src), source);
    EXPECT_FALSE(exists(f.dstrdb));
    EXPECT_FALSE(exists(f.temp));
}

TEST(unload, LockHeldAskedAndLockLeftBehind)
{
    unloadfiles f;
    std::string source = header("001") + subject(1), dest = header("001") + subject(1);
    f.reset(source, &dest);
    // lockpause is a pointer shared by the whole program, so it is saved here and put back at the
    // end of the test.
    DWORD (*savedpause)(void) = lockpause;
    lockpause = nopause;
    // The open handle with share mode 0 is what makes the lock count as held, not the mere
    // presence of the file; the second half of the test depends on that difference.
    HANDLE held = CreateFileA(f.lock.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        // The recorder answers No to the question whether to try again, so unload gives up and
        // returns 0.
        boxrecorder boxes(IDNO);
        EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxtext(boxes),
                  "Lock for writing data on <" + f.dst + "> not secured\nWould you like to try again?");
        EXPECT_EQ(utf8of(boxes.boxes[0].caption), "Failure");
        // The low four bits of the style hold the set of buttons, so the icon and other flags do
        // not enter into this comparison.
        EXPECT_EQ(boxes.boxes[0].style & 0xF, (UINT)MB_YESNO);
    }
    // Closing the handle leaves the file on disk, which is the state after a crash. The next
    // unload must take it over, append 1 + 1 = 2 subjects and delete the file when it is done.
    CloseHandle(held);
    EXPECT_EQ(readfile(f.dst), dest);
    EXPECT_EQ(readfile(f.src), source);
    /* A lock file that nobody holds (left by a crash) does not block. */
    EXPECT_TRUE(exists(f.lock));
    {
        boxrecorder boxes;
        EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), 2);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_FALSE(exists(f.lock));
    lockpause = savedpause;
}

TEST(unload, SourceThatCannotBeRenamedSaysItWasAppended)
{
    unloadfiles f;
    std::string source = header("001") + subject(1), dest = header("001") + subject(1);
    f.reset(source, &dest);
    /* A folder in the way of the source's .rdb name. */
    ASSERT_TRUE(CreateDirectoryA(f.srcrdb.c_str(), NULL));
    boxrecorder boxes;
    // The result is still 2 although the rename fails: the data are in the destination by then,
    // and a result of 0 would invite a second unload that adds them twice.
    EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), 2);
    // The folder goes before the first ASSERT that could leave the test, because the cleanup of
    // unloadfiles deletes files only.
    RemoveDirectoryA(f.srcrdb.c_str());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    std::string text = boxtext(boxes);
    EXPECT_EQ(text.rfind("The data of <" + f.src + "> were appended to <" + f.dst + ">", 0), 0u)
        << text;
    EXPECT_NE(text.find("Do not unload it again."), std::string::npos) << text;
    EXPECT_EQ(unmarked(readfile(f.dst)), appended(header("002") + subject(1), subject(2)));
}

TEST(unloadnames, RdbNames)
{
    // The extension is what follows the last dot of the file-name part, so all.b.zil becomes
    // all.b.rdb. A name that is nothing but an extension, such as .qeb, is kept and gets .rdb
    // added.
    struct {
        const char *name, *rdb;
    } cases[] = {
        {"C:\\lab\\all.qeb", "C:\\lab\\all.rdb"},
        {"C:\\lab\\all.b.zil", "C:\\lab\\all.b.rdb"},
        {"C:\\lab.d\\all", "C:\\lab.d\\all.rdb"},       /* the folder's dot is no extension */
        {"C:\\lab\\all.rdb", "C:\\lab\\all.rdb.rdb"},   /* must differ from the name */
        {"C:\\lab\\all.RDB", "C:\\lab\\all.RDB.rdb"},
        {"C:\\lab\\.qeb", "C:\\lab\\.qeb.rdb"},
    };
    for (const auto &c : cases) {
        char out[UNLOADNAMELEN];
        ASSERT_TRUE(rdbname(c.name, out, sizeof out)) << c.name;
        EXPECT_STREQ(out, c.rdb) << c.name;
    }
    // The answer would need 14 characters and a NUL, 15 bytes. With 10 the call has to fail and
    // not return a shortened name, which could belong to another file.
    char small[10];
    EXPECT_FALSE(rdbname("C:\\lab\\all.qeb", small, sizeof small));
}

TEST(unloadnames, RenameReplacesAnOlderRdb)
{
    tempfolder dir;
    // The .rdb exists beforehand with other contents, so a plain rename that refuses an existing
    // target would fail here.
    std::string a = dir.write("a.qeb", "new"), rdb = dir.write("a.rdb", "old");
    std::string bare = dir.write("b", "bare"), bardb = dir.name("b.rdb");
    EXPECT_TRUE(renameext(a.c_str()));
    EXPECT_EQ(readfile(rdb), "new");
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(renameext(bare.c_str()));
    EXPECT_EQ(readfile(bardb), "bare");
    boxrecorder boxes;
    // The first rename has already taken this file away, so the second has no source. It must
    // report that and leave the .rdb untouched, as the last check shows: an older .rdb may not be
    // deleted before the rename is known to work.
    EXPECT_FALSE(renameext(a.c_str()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxtext(boxes).rfind("Unable to rename <" + a + "> to <" + rdb + ">:\n", 0),
              0u);
    EXPECT_EQ(readfile(rdb), "new");
}

TEST(unloadnames, SameFileAndFileNameParts)
{
    tempfolder dir;
    std::string a = dir.write("a.qeb", "x");
    CreateDirectoryA((dir.path + "\\m2").c_str(), NULL);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // The sources below are bare names, so they mean the file in this folder only while it is the
    // current one. That lets "a.qeb" be compared with its full path and with a path through m2 and
    // back.
    SetCurrentDirectoryA(dir.path.c_str());
    // The answer matters just for the Warning box, where Yes alone lets the unload go on and both
    // No and Cancel stop it. The case with equal name parts in another folder shows no box.
    struct {
        const char *what, *source;
        std::string dest;
        int answer;
        bool ok;
        const char *box;        /* caption of the one box, or null */
    } cases[] = {
        {"equal ignoring case", "a.qeb", "A.QEB", IDOK, false, "Failure"},
        {"the same file by its full path", "a.qeb", a, IDOK, false, "Failure"},
        {"the same file through another path", "a.qeb", dir.path + "\\m2\\..\\a.qeb", IDOK, false,
         "Failure"},
        {"same file-name parts in other folders", "a.qeb", dir.path + "\\m2\\a.qeb", IDOK, true,
         NULL},
        {"other file-name parts, Yes", "a.qeb", dir.path + "\\all.qeb", IDYES, true, "Warning"},
        {"other file-name parts, No", "a.qeb", dir.path + "\\all.qeb", IDNO, false, "Warning"},
        {"other file-name parts, Cancel", "a.qeb", dir.path + "\\all.qeb", IDCANCEL, false,
         "Warning"},
    };
    for (const auto &c : cases) {
        boxrecorder boxes(c.answer);
        EXPECT_EQ(checkunloadnames(NULL, c.source, c.dest.c_str()) != 0, c.ok) << c.what;
        ASSERT_EQ(boxes.boxes.size(), c.box ? 1u : 0u) << c.what;
        if (c.box == NULL)
            continue;
        EXPECT_EQ(utf8of(boxes.boxes[0].caption), c.box) << c.what;
        if (std::string(c.box) == "Failure") {
            EXPECT_EQ(boxtext(boxes), "Source and Destination names cannot be the same.");
        } else {
            EXPECT_EQ(boxtext(boxes),
                      "Warning, the filename parts of the source and destination are not the "
                      "same.\n\nAre you sure you wish to continue?");
            EXPECT_EQ(boxes.boxes[0].style & 0xF, (UINT)MB_YESNOCANCEL);
            EXPECT_EQ(boxes.boxes[0].style & MB_ICONMASK, (UINT)MB_ICONWARNING);
        }
    }
    // Windows does not remove a folder that is a process's current directory, so the old one is
    // restored before the temporary folder is cleaned up.
    SetCurrentDirectoryA(cwd);
    RemoveDirectoryA((dir.path + "\\m2").c_str());
}

namespace {

/* Runs the unload driver, killed at step (0: not at all); its exit code. */
DWORD rundriver(const unloadfiles &f, int step)
{
    // The driver is looked for in the folder of the running test program, wherever the tests were
    // started from. The substring keeps the last backslash so that the name can be added directly.
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string path = exe;
    path = path.substr(0, path.find_last_of('\\') + 1) + "unloaddriver.exe";
    std::string cmd = "\"" + path + "\" unload \"" + f.src + "\" \"" + f.dst + "\" " +
                      std::to_string(step);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes the command line as a writable, NUL-terminated buffer, so the string is
    // copied and its NUL added by hand.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(path.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return (DWORD)-1;
    // If the driver still runs after 30 seconds, the exit code read below is STILL_ACTIVE, 259.
    // Neither that nor the -1 for a failed start equals the 0 or 99 the test expects, so both show
    // up as failures.
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

}  // namespace

TEST(unload, CrashAtEveryStepLeavesAWholeDestination)
{
    unloadfiles f;
    std::string source = header("002") + subjects(1, 2);
    std::string old = header("003") + subjects(1, 3);
    // The counts give 3 + 2 = 5, so the source's subjects 1 and 2 appear as 4 and 5 behind the
    // marker.
    std::string now = appended(header("005") + subjects(1, 3), subjects(4, 2));
    for (int first = 0; first <= 1; first++) {
        // The loop and the comparisons below rely on the step values being consecutive and in the
        // order in which unload reaches them; a new step belongs at its place in that order.
        for (int step = us_locked; step <= us_laststep; step++) {
            SCOPED_TRACE((first ? "first unload, step " : "step ") + std::to_string(step));
            f.reset(source, first ? NULL : &old);
            /* A first unload writes no temporary file of its own and
               keeps no .rdb of the destination: it passes those steps. */
            bool passed = first && (step == us_tempwritten || step == us_backedup);
            // 99 is the exit code of a driver stopped at the wanted step. 0 means the unload ran
            // to its end without meeting the step, which is right only for the two that a first
            // unload passes.
            EXPECT_EQ(rundriver(f, step), passed ? 0u : 99u);
            std::string after = unmarked(readfile(f.dst));
            std::string want = first ? source : now;
            std::string before = first ? "<missing>" : old;
            // At any step the destination holds either all the old bytes or all the new ones; a
            // mixture or a shortened file fails here.
            EXPECT_TRUE(after == before || after == want) << after;
            if (step >= us_replaced) {
                EXPECT_EQ(after, want);
            }
            // Once the backup step is reached, the old contents must be found in the destination's
            // .rdb, even if the crash came before the new file took the destination's place.
            if (!first && step >= us_backedup) {
                EXPECT_EQ(readfile(f.dstrdb), old);
            }
            /* The source is gone only once its data are in the destination. */
            if (!exists(f.src)) {
                EXPECT_EQ(after, want);
            }
            // If the data have already arrived, a second unload of a source still present would
            // add them again, so the repeat below runs only where the destination is unchanged.
            if (after != before)
                continue;
            /* The next unload is not blocked by what the crash left. */
            boxrecorder boxes;
            // This unload runs in the test's own process, with whatever lock or temporary file the
            // killed driver left. It must give the normal results, 1 for a first unload and 3 + 2
            // = 5 for an append, without asking anything.
            EXPECT_EQ(unload(f.src.c_str(), f.dst.c_str()), first ? 1 : 5);
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(unmarked(readfile(f.dst)), want);
            EXPECT_FALSE(exists(f.lock));
            EXPECT_FALSE(exists(f.temp));
        }
    }
}
