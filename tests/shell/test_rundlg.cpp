/*
 * The Run dialog on a real control window with the program's own dialog
 * resource, against the real (Wine) registry: the history, the U+FEFF rule
 * of the combo box, the chained-name rule, Browse and the Unicode prompt,
 * the check boxes and their keys, over-long names, a run that is pressed
 * again while it runs, the command-line run and the introduction.
 */
#include "shell/rundlg.h"
#include "shell/dialogs.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/wndproc.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "itemlang/nextitem.h"
#include "itemlang/rtfconvert.h"
#include "resources/resource.h"
#include "tests/support/boxrecorder.h"
#include "tests/support/vornmodule.h"

#include <ddraw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Keys of the two check boxes and of the Unicode question. cleankeys deletes them before and after
// a test, so a further key that the dialog writes has to be added here, or one test's choice
// reaches the next.
const char *const boxkeys[] = {UNICODEBOXKEY, IGNORERTFKEY, UNICODEPROMPTKEY};


// Two passes: the first call counts the UTF-16 units, the second fills them in. As the length is
// given explicitly, no terminator is counted, and an empty string yields 0 and stays empty.
std::wstring widen(const std::string &s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), NULL, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

// Takes off at most one leading U+FEFF and leaves other text alone, so an expectation can be
// written without the mark.
std::wstring dropbom(std::wstring w)
{
    if (!w.empty() && w[0] == 0xFEFF)
        w.erase(0, 1);
    return w;
}

/* A registry slot as the system reads it; "<absent>" when it is not text. */
std::string regtext(const char *path, const char *value)
{
    // Any failure gives "<absent>" below: a missing key or value, another type, or a text that
    // does not fit these 600 bytes.
    char buf[600];
    DWORD size = sizeof buf;
    if (RegGetValueA(HKEY_CURRENT_USER, path, value, RRF_RT_REG_SZ, NULL, buf, &size)
        != ERROR_SUCCESS)
        return "<absent>";
    return buf;
}

// Slot 0 is the key's default value, which the registry calls take as a null name; the others are
// "01", "02" and so on. The result points into buf, which needs 4 bytes and must live as long as
// the name is used.
const char *slotname(int i, char *buf)
{
    if (i == 0)
        return NULL;
    snprintf(buf, 4, "%02d", i);
    return buf;
}

std::vector<std::string> readslots()
{
    std::vector<std::string> got;
    for (int i = 0; i < HISTORYSLOTS; i++) {
        char name[4];
        got.push_back(regtext(HISTORYKEY, slotname(i, name)));
    }
    // Absent slots at the end are cut so that a short history compares equal to a short list; a
    // gap between two entries stays visible as "<absent>".
    while (!got.empty() && got.back() == "<absent>")
        got.pop_back();
    return got;
}

/* Slots written with the system's calls; "<dword>" is a value that is no
   text, "<absent>" none. */
void writeslots(const std::vector<std::string> &slots)
{
    // The old key goes first, or slots beyond the end of the new list would survive from the row
    // before. The result is not checked, since the key may well not exist.
    RegDeleteKeyA(HKEY_CURRENT_USER, HISTORYKEY);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, HISTORYKEY, 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    for (size_t i = 0; i < slots.size(); i++) {
        char name[4];
        const char *vn = slotname((int)i, name);
        // A skipped entry still uses up its index: {"C:\\a", "<absent>", "C:\\c"} puts C:\c under
        // "02" and leaves "01" missing.
        if (slots[i] == "<absent>")
            continue;
        if (slots[i] == "<dword>") {
            DWORD v = 7;
            RegSetValueExA(key, vn, 0, REG_DWORD, (const BYTE *)&v, sizeof v);
        } else {
            RegSetValueExA(key, vn, 0, REG_SZ, (const BYTE *)slots[i].c_str(),
                           (DWORD)slots[i].size() + 1);
        }
    }
    RegCloseKey(key);
}

// Sets the default value of a key, creating the key when needed. The tests use it to prepare a
// stored choice before the dialog reads it.
void setkey(const char *path, const char *text)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS,
                                             NULL, &key, NULL));
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
}

/* The open-file box's stand-in: answers with `chosen` and keeps what it was
   asked. */
int fileboxcalls;
std::wstring fileboxchosen, fileboxstartfile, fileboxstartdir, fileboxtitle;
BOOL WINAPI fakefilebox(LPOPENFILENAMEW ofn)
{
    fileboxcalls++;
    // The starting name has to be copied now, because the answer below overwrites the same buffer.
    fileboxstartfile = ofn->lpstrFile;
    fileboxstartdir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"<none>";
    fileboxtitle = ofn->lpstrTitle;
    // These settings are the same for each Browse, so they are checked here rather than in the
    // tests.
    EXPECT_EQ(1u, ofn->nFilterIndex);
    EXPECT_EQ(std::wstring(L"itm"), ofn->lpstrDefExt);
    EXPECT_EQ((DWORD)(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR), ofn->Flags);
    // An empty choice stands for Cancel, which the real box also reports as FALSE. The caller's
    // buffer is then left as it was.
    if (fileboxchosen.empty())
        return FALSE;
    // There is no length check here, so a test must choose a path that fits the caller's buffer.
    wcscpy(ofn->lpstrFile, fileboxchosen.c_str());
    return TRUE;
}

// Optional hook that recordingrunner calls in the middle of a run. It is a plain function pointer,
// so a lambda assigned to it can capture nothing, and tests pass data to it through statics.
void (*nestedcheck)(void);
int runnercalls;
// Takes the place of both job runners. The hook comes before abortjob because it has to see the
// job while it is still live; afterwards the run ends as an aborted one and control returns to the
// command that started it.
void recordingrunner(void)
{
    runnercalls++;
    if (nestedcheck)
        nestedcheck();
    abortjob();
}

// Gives each test a visible control window driven by controlwnd_proc, the dialog resource from
// Vorn.exe, clean registry keys and an empty folder for item files. The program's state is global,
// so SetUp replaces its hooks and modes and TearDown puts them back. A test prepares keys and
// settings, calls open, sends commands to the control window, then reads the combo box, the list,
// the registry or the posted messages.
class rundlg : public ::testing::Test {
public:
    HWND wnd;
    HMODULE vorn;
    WCHAR savedcwd[MAX_PATH];
    char folder[MAX_PATH];
    void SetUp() override
    {
        // One test changes the current directory, so it is kept here for TearDown.
        GetCurrentDirectoryW(MAX_PATH, savedcwd);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"rundlgtestcontrol";
        // The class is not unregistered between tests, so from the second test on this call fails
        // and the existing class is used. That is why the result goes unchecked.
        RegisterClassW(&wc);
        wnd = CreateWindowExW(0, L"rundlgtestcontrol", L"Control", WS_POPUP | WS_VISIBLE, 0, 0,
                              1000, 740, NULL, NULL, wc.hInstance, NULL);
        // The window is created with the default procedure and switched over afterwards, so
        // controlwnd_proc sees none of the creation messages.
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, (LONG_PTR)controlwnd_proc);
        controlwnd = wnd;
        vorn = loadvornmodule();
        // When this fails, googletest skips the test's body but still calls TearDown.
        ASSERT_NE((HMODULE)NULL, vorn) << "Vorn.exe is built beside the tests folder";
        dlgresourcemodule = vorn;
        vorninstance = (HINSTANCE)vorn;
        cleankeys();
        unicodemode = unicodeoption = ignorertf = ignoreunknownrtf = 0;
        // Both kinds of run end in recordingrunner, so a test can count runs and look into one
        // without the job being carried out.
        syntaxcheckrunner = recordingrunner;
        displayrunner = recordingrunner;
        openfilebox = fakefilebox;
        nestedcheck = NULL;
        runnercalls = fileboxcalls = 0;
        fileboxchosen.clear();
        GetTempPathA(MAX_PATH, folder);
        // The folder keeps its closing backslash: file names are appended straight to it, and it
        // is compared as it stands with job.itemfolder. The blank and the dot make the path one
        // that careless splitting would get wrong.
        strcat(folder, "vorn rundlg.test\\");
        CreateDirectoryA(folder, NULL);
        // Messages left by creating the window must not be counted as the test's own.
        drain();
    }
    void TearDown() override
    {
        // The dialog goes first, while its control window and the module that holds its resource
        // still exist.
        killdlg();
        dlgactive = 0;
        dlgcallback = NULL;
        dlgresourcemodule = NULL;
        vorninstance = NULL;
        syntaxcheckrunner = NULL;
        displayrunner = NULL;
        // Unlike the runners, this hook goes back to a real function, the system's own open-file
        // box.
        openfilebox = GetOpenFileNameW;
        // The overrides are heap strings released with free, so a test must set them with
        // something like _strdup. Freeing null does nothing, which covers the tests that set none.
        free(runfileoverride);
        free(subjectidoverride);
        runfileoverride = subjectidoverride = NULL;
        unicodemode = unicodeoption = ignorertf = ignoreunknownrtf = 0;
        cleankeys();
        // The default procedure is put back before the window is destroyed, so controlwnd_proc
        // does not see the destruction.
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, (LONG_PTR)DefWindowProcW);
        DestroyWindow(wnd);
        controlwnd = NULL;
        // vorn is null when the assertion in SetUp failed.
        if (vorn)
            FreeLibrary(vorn);
        drain();
        // This has to come before removefolder: Windows does not remove a folder that is a
        // process's current directory.
        SetCurrentDirectoryW(savedcwd);
        removefolder();
    }
    /* The item files and whatever the runs wrote beside them. */
    void removefolder()
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((std::string(folder) + "*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                // The search also returns "." and "..", which are directories and are passed over
                // here.
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((std::string(folder) + found.cFileName).c_str());
            } while (FindNextFileA(find, &found));
            FindClose(find);
        }
        RemoveDirectoryA(folder);
    }
    static void cleankeys()
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, HISTORYKEY);
        for (const char *k : boxkeys)
            RegDeleteKeyA(HKEY_CURRENT_USER, k);
    }
    // SendMessageW returns when the handler has finished, so the whole run, nested hook included,
    // is over when this returns. The command goes to the control window, as a button's click
    // would, with notification code 0.
    void command(int id) { SendMessageW(wnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // Builds the Run dialog inside the control window. The check boxes and the history are filled
    // at this moment, so keys, options and settings must be in place before the call; later
    // changes to them do not show by themselves.
    void open()
    {
        dlgcallback = runDlg_Proc;
        ASSERT_EQ(1, makedlg(wnd, IDD_RUN, runDlg_Proc, &dlgactive, 1));
    }
    // Empties the message queue. WM_CLOSE and WM_COMMAND posted to the control window are returned
    // instead of dispatched, so a test can see that Vorn asked to exit without the exit taking
    // place. WM_QUIT is dropped, and everything else is delivered as usual.
    std::vector<std::pair<UINT, WPARAM>> drain()
    {
        std::vector<std::pair<UINT, WPARAM>> got;
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            if (m.hwnd == wnd && (m.message == WM_CLOSE || m.message == WM_COMMAND))
                got.push_back({m.message, m.wParam});
            else if (m.message != WM_QUIT)
                DispatchMessageW(&m);
        }
        return got;
    }
    /* The combo box's entries as they stand, U+FEFF included. */
    std::vector<std::wstring> comboentries()
    {
        std::vector<std::wstring> got;
        HWND combo = dlgitem(rd_history);
        LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; i++) {
            // CB_GETLBTEXT takes no buffer size, so this array must be larger than the longest
            // entry a test puts in.
            WCHAR buf[600];
            SendMessageW(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
            got.push_back(buf);
        }
        return got;
    }
    std::wstring text(int id)
    {
        // GetWindowTextW cuts a text that is longer than the buffer, so a comparison holds for up
        // to 1199 characters.
        WCHAR buf[1200];
        GetWindowTextW(dlgitem(id), buf, 1200);
        return buf;
    }
    // Returns the diagnostics list as UTF-8 without the marks, so that lines can be compared with
    // ordinary byte strings and registry values.
    std::vector<std::string> listlines()
    {
        std::vector<std::string> got;
        HWND list = dlgitem(rd_diaglist);
        LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; i++) {
            // LB_GETTEXT has no size argument either; a line must stay below 900 characters.
            WCHAR buf[900];
            SendMessageW(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            got.push_back(utf8of(dropbom(buf)));
        }
        return got;
    }
    // Compares whole lines, so the blank at the end of "Item File <name> " has to be part of the
    // expectation.
    bool haslistline(const std::string &line)
    {
        for (const std::string &l : listlines())
            if (l == line)
                return true;
        return false;
    }
    int checkstate(int id) { return (int)SendMessageW(dlgitem(id), BM_GETCHECK, 0, 0); }
    // Binary mode keeps the line ends exactly as given. The path is returned even when the file
    // could not be opened: a googletest ASSERT cannot be used in a function that returns a value,
    // so the failure is recorded and the test goes on.
    std::string writefile(const char *name, const char *contents)
    {
        std::string path = std::string(folder) + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE((FILE *)NULL, f);
        if (f) {
            fputs(contents, f);
            fclose(f);
        }
        return path;
    }
};

// The index in such a list is the slot number, with the newest name at 0.
typedef std::vector<std::string> slots;

} // namespace

/* Run puts the name at the top; the entries above its old place move down
   one, the rest keep their slots, and a name not there pushes out the
   sixteenth.  Unreadable slots are passed over, neither searched nor
   moved. */
TEST_F(rundlg, historyupdates)
{
    // A full history, f0 the newest and f15 the oldest. Pushing a new name gives new, f0 to f14
    // and loses f15; running f15 again gives f15, f0 to f14 and loses nothing.
    slots full;
    for (int i = 0; i < 16; i++)
        full.push_back("C:\\f" + std::to_string(i) + ".itm");
    slots pushed = {"C:\\new.itm"};
    pushed.insert(pushed.end(), full.begin(), full.begin() + 15);
    slots oldestup = {full[15]};
    oldestup.insert(oldestup.end(), full.begin(), full.begin() + 15);
    // An unreadable slot does not stop the shift, but nothing is copied out of it. From a, number,
    // c, d with d run again, slot 1 receives a, slot 2 has an unreadable source and keeps c, and
    // slot 3 receives c from slot 2. The outcome is d, a, c, c, with c twice.
    struct row {
        const char *what;
        slots before;
        const char *name;
        slots after;
    } rows[] = {
        {"no key yet", {}, "C:\\a.itm", {"C:\\a.itm"}},
        {"third moves up", {"C:\\a", "C:\\b", "C:\\c", "C:\\d"}, "C:\\c", {"C:\\c", "C:\\a", "C:\\b", "C:\\d"}},
        {"already newest", {"C:\\a", "C:\\b"}, "C:\\a", {"C:\\a", "C:\\b"}},
        {"case counts", {"C:\\a", "C:\\b"}, "c:\\B", {"c:\\B", "C:\\a", "C:\\b"}},
        {"seventeenth drops the oldest", full, "C:\\new.itm", pushed},
        {"the oldest comes back up", full, full[15].c_str(), oldestup},
        {"empty default is taken", {"", "C:\\b", "C:\\c"}, "C:\\x", {"C:\\x", "C:\\b", "C:\\c"}},
        {"unreadable slot passed over", {"C:\\a", "<dword>", "C:\\c", "C:\\d"}, "C:\\d", {"C:\\d", "C:\\a", "C:\\c", "C:\\c"}},
        {"gap passed over", {"C:\\a", "<absent>", "C:\\c"}, "C:\\n", {"C:\\n", "C:\\a", "C:\\c", "C:\\c"}},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The slots change behind the open dialog's back, so the combo box can match below only if
        // addtohistory reloads it.
        writeslots(r.before);
        boxrecorder boxes;
        addtohistory(r.name);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(r.after, readslots());
        /* The combo box follows the registry, newest first and selected. */
        std::vector<std::wstring> want;
        for (const std::string &s : r.after)
            if (s != "<absent>")
                want.push_back(L"\xFEFF" + widen(s));
        // The names in these rows begin with ASCII letters, so the mark is expected in front of
        // each entry.
        EXPECT_EQ(want, comboentries());
        EXPECT_EQ(0, SendMessageW(dlgitem(rd_history), CB_GETCURSEL, 0, 0));
    }
}

/* loadhistory decodes UTF-8, then the ANSI code page, and marks names that
   begin with an ASCII character with U+FEFF; a missing key shows the
   placeholder. */
TEST_F(rundlg, historyloadsandmarks)
{
    // SetUp has deleted the history key, which makes this the case without one.
    open();
    EXPECT_EQ((std::vector<std::wstring>{L"\xFEFF<No Item File Selected>"}), comboentries());
    EXPECT_EQ(L"\xFEFF<No Item File Selected>", text(rd_history));

    std::string ansi = "C:\\caf\xE9.itm";       /* é in code page 1252, no UTF-8 */
    // Slot 2 holds the single byte E9 before a dot. In UTF-8 that byte must be followed by
    // continuation bytes, so decoding fails and the ANSI code page is tried. The last slot is
    // present but empty.
    writeslots({"C:\\caf\xC3\xA9.itm", "\xC3\xA9t\xC3\xA9.itm", ansi, ""});
    loadhistory();
    std::vector<std::wstring> got = comboentries();
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(L"\xFEFF" L"C:\\caf\x00E9.itm", got[0]);
    EXPECT_EQ(L"\x00E9t\x00E9.itm", got[1]) << "a non-ASCII first character needs no mark";
    // Another code page may turn E9 into a different character, so the text is compared just under
    // 1252. The count of four holds either way.
    if (GetACP() == 1252) {
        EXPECT_EQ(L"\xFEFF" L"C:\\caf\x00E9.itm", got[2]);
    }
    // An empty stored name still makes an entry, and with no first character it gets the mark
    // alone.
    EXPECT_EQ(L"\xFEFF", got[3]);
    EXPECT_EQ(L"\xFEFF" L"C:\\caf\x00E9.itm", text(rd_history));
}

/* Reading the combo box drops the mark: the name run and stored has none,
   whether the mark was there or not. */
TEST_F(rundlg, comboreaddropsthemark)
{
    // Neither file exists, so a run stores the name, reports it and stops before a job is opened.
    // That is enough to see which name was used.
    struct row {
        const wchar_t *combo;
        const char *name;
    } rows[] = {
        {L"\xFEFF" L"C:\\none\\a.itm", "C:\\none\\a.itm"},
        {L"C:\\none\\b.itm", "C:\\none\\b.itm"},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetWindowTextW(dlgitem(rd_history), r.combo);
        boxrecorder boxes;
        command(rd_run);
        EXPECT_TRUE(boxes.boxes.empty());
        // The null value name reads slot 0, where the name just run must stand.
        EXPECT_EQ(r.name, regtext(HISTORYKEY, NULL));
        EXPECT_TRUE(haslistline(std::string("Item File <") + r.name + "> "));
        EXPECT_TRUE(haslistline(std::string("Cannot open file <") + r.name + ">"));
    }
    // The runner is reached when a job has been opened, and here neither run got that far.
    EXPECT_EQ(0, runnercalls);
    EXPECT_EQ(1, dlgactive);
}

/* Without a history the placeholder stands and Run refuses it. */
TEST_F(rundlg, runwithoutitemfile)
{
    open();
    boxrecorder boxes;
    command(rd_run);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"Failure", boxes.boxes[0].caption);
    EXPECT_EQ(L"You must select an item file first", dropbom(boxes.boxes[0].text));
    EXPECT_EQ("<absent>", regtext(HISTORYKEY, NULL));
    EXPECT_EQ(1, dlgactive);
    // A refused Run must not ask for an exit either; the dialog stays for another try.
    EXPECT_TRUE(drain().empty());
}

/* The chained name: the introduction's as it is; otherwise in the chaining
   file's folder, with ".rtf" only when the file name has no dot. */
TEST_F(rundlg, chainednames)
{
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // GetCurrentDirectoryA ends in a backslash at a drive's root but not elsewhere, so one is
    // added just where it is missing.
    std::string here = std::string(cwd) + (cwd[strlen(cwd) - 1] == '\\' ? "" : "\\");
    // Dots in folder names do not count: "C:\\items.v2\\first" with "sub.d\\second" still gets
    // ".rtf", because "second" itself has no dot. A current name without a folder puts the chained
    // file in the current directory. The introduction's names are resource names, so they get
    // neither folder nor extension.
    struct row {
        int intro;
        std::string current, chained, want;
    } rows[] = {
        {0, "C:\\items\\first.rtf", "second", "C:\\items\\second.rtf"},
        {0, "C:\\items.v2\\first.rtf", "second", "C:\\items.v2\\second.rtf"},
        {0, "C:\\items\\first.rtf", "second.itm", "C:\\items\\second.itm"},
        {0, "C:\\items.v2\\first", "sub.d\\second", "C:\\items.v2\\sub.d\\second.rtf"},
        {0, "C:\\items\\first.rtf", "sub/second", "C:\\items\\sub/second.rtf"},
        {0, "first.rtf", "second", here + "second.rtf"},
        {0, "C:\\d\xC3\xA9j\xC3\xA0\\first.rtf", "\xE6\xAC\xA1", "C:\\d\xC3\xA9j\xC3\xA0\\\xE6\xAC\xA1.rtf"},
        {1, "introduction", "introduction2", "introduction2"},
        {1, "introduction2", "introduction", "introduction"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.current + " + " + r.chained);
        char out[NAMELEN];
        ASSERT_EQ(1, chainedname(r.intro, r.current.c_str(), r.chained.c_str(), out, sizeof out));
        EXPECT_EQ(r.want, out);
    }
}

/* A chained name that does not fit is refused with a line, never cut. */
TEST_F(rundlg, chainednametoolong)
{
    // Room for 39 bytes and the terminator, which is the limit the message below quotes.
    char out[40];
    memset(out, 'x', sizeof out);
    std::string current = "C:\\items\\first.rtf";          /* folder: 9 bytes */
    // The extension counts towards the limit: 9 + 27 + 4 = 40 is one too many, although folder and
    // name alone make 36. With ".itm" already there nothing is added, and 9 + 30 = 39 fits. The
    // 31-byte name is too long before any extension, 9 + 31 = 40.
    struct row {
        std::string chained;
        int ok;
    } rows[] = {
        {std::string(26, 'n'), 1},     /* 9 + 26 + ".rtf" = 39 */
        {std::string(27, 'n'), 0},
        {std::string(26, 'n') + ".itm", 1},
        {std::string(31, 'n'), 0},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.chained);
        // The list is emptied for each row, so a refused name must account for exactly one line.
        SendMessageW(dlgitem(rd_diaglist), LB_RESETCONTENT, 0, 0);
        ASSERT_EQ(r.ok, chainedname(0, current.c_str(), r.chained.c_str(), out, sizeof out));
        if (r.ok) {
            EXPECT_EQ(std::string("C:\\items\\") + r.chained + (strchr(r.chained.c_str(), '.') ? "" : ".rtf"), out);
            EXPECT_TRUE(listlines().empty());
        } else {
            // The buffer held something before the call, so an empty string shows that a refusal
            // clears it and leaves no part of a name behind.
            EXPECT_STREQ("", out);
            std::vector<std::string> lines = listlines();
            ASSERT_EQ(1u, lines.size());
            // The message shows folder and chained name without the ".rtf" that would have been
            // added.
            EXPECT_EQ("Chained item file name <C:\\items\\" + r.chained + "> longer than 39 bytes",
                      lines[0]);
        }
    }
    // The introduction's names skip the folder step but not the length check: 40 bytes do not fit
    // into 39.
    EXPECT_EQ(0, chainedname(1, "introduction", std::string(40, 'i').c_str(), out, sizeof out));
}

// With Unicode on, just a missing key calls for action, a note. With it off, a missing key, "1" or
// "2" leads to the question, while "0", an empty or an unknown text keeps quiet. Browse stores "0"
// for No, "1" for Yes and "2" for the note.
TEST(rundlgdecisions, unicodeprompt)
{
    struct row {
        int on, present;
        const char *value;
        int want;
    } rows[] = {
        {1, 0, "", up_note},      {1, 1, "0", up_nothing}, {1, 1, "1", up_nothing},
        {0, 0, "", up_ask},       {0, 1, "1", up_ask},     {0, 1, "2", up_ask},
        {0, 1, "0", up_nothing},  {0, 1, "", up_nothing},  {0, 1, "x", up_nothing},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.want, unicodepromptdecision(r.on, r.present, r.value))
            << r.on << " " << r.present << " '" << r.value << "'";
}

/* Browse: a non-ASCII path with Unicode off asks until "No", then never
   again; "Yes" turns Unicode on and asks again whenever it is off. */
TEST_F(rundlg, browseasksaboutunicode)
{
    const std::wstring question = widen(
        "It appears that you have selected an item file name with non-ASCII characters in it "
        "however the Unicode option is not in effect.  Without it VORN's diagnostics display and "
        "data file may contain mojibake -- additionally if you use non-ASCII characters in "
        "graphic or sound resource file names they probably won't be recognized.\n\n"
        "Would you like to turn the Unicode option on?");
    open();
    fileboxchosen = L"C:\\d\x00E9j\x00E0\\first.itm";
    {
        // The recorder is given the answer that the question box is to return, here No.
        boxrecorder boxes(IDNO);
        command(rd_browse);
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(L"Use Unicode?", boxes.boxes[0].caption);
        EXPECT_EQ(question, dropbom(boxes.boxes[0].text));
        EXPECT_EQ("0", regtext(UNICODEPROMPTKEY, NULL));
        EXPECT_EQ(0, unicodemode);
        // The answer decides about Unicode alone; the chosen path goes into the combo box even
        // after No.
        EXPECT_EQ(L"\xFEFF" + fileboxchosen, text(rd_history));
        command(rd_browse);
        EXPECT_EQ(1u, boxes.boxes.size()) << "after No it never asks again";
    }
    // The "0" left by the first part would silence the question for good, so the key is set back
    // to a value that allows it.
    setkey(UNICODEPROMPTKEY, "1");
    {
        boxrecorder boxes(IDYES);
        command(rd_browse);
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(1, unicodemode);
        // Yes has to reach three places: the setting, the visible box and the box's key, so that
        // the next start agrees with what the user sees.
        EXPECT_EQ(BST_CHECKED, checkstate(rd_unicode));
        EXPECT_EQ("1", regtext(UNICODEBOXKEY, NULL));
        EXPECT_EQ("1", regtext(UNICODEPROMPTKEY, NULL));
        command(rd_browse);             /* Unicode is on now: no question */
        EXPECT_EQ(1u, boxes.boxes.size());
    }
    /* With Unicode on and no prompt key, the key only notes it. */
    RegDeleteKeyA(HKEY_CURRENT_USER, UNICODEPROMPTKEY);
    {
        boxrecorder boxes;
        command(rd_browse);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ("2", regtext(UNICODEPROMPTKEY, NULL));
    }
    EXPECT_EQ("<absent>", regtext(HISTORYKEY, NULL)) << "browsing is no run";
}

/* Browse starts from the combo's file and folder (from "C:\" with none);
   an ASCII path asks nothing; cancel changes nothing. */
TEST_F(rundlg, browsestartsandcancels)
{
    open();
    boxrecorder boxes;
    fileboxchosen = L"C:\\items\\plain.itm";
    command(rd_browse);
    // The placeholder in the combo box is not taken for a file name: the box opens with an empty
    // name and the default folder.
    EXPECT_EQ(L"", fileboxstartfile);
    EXPECT_EQ(L"C:\\", fileboxstartdir);
    EXPECT_EQ(L"Select Item File", fileboxtitle);
    EXPECT_EQ(L"\xFEFF" L"C:\\items\\plain.itm", text(rd_history));
    // A combo box with an edit field passes the focus on to that child window, so either one may
    // hold it.
    HWND combo = GetDlgItem(wnd, rd_history);
    EXPECT_TRUE(GetFocus() == combo || IsChild(combo, GetFocus()));

    fileboxchosen.clear();              /* cancel */
    command(rd_browse);
    // The path chosen before is now split for the next call: "C:\\items\\" with its backslash as
    // the folder and "plain.itm" as the name, without the mark.
    EXPECT_EQ(L"plain.itm", fileboxstartfile);
    EXPECT_EQ(L"C:\\items\\", fileboxstartdir);
    EXPECT_EQ(L"\xFEFF" L"C:\\items\\plain.itm", text(rd_history));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ("<absent>", regtext(UNICODEPROMPTKEY, NULL));
}

/* The boxes start from the option, else their key, else the setting; a
   click sets the setting and writes the key unless the option holds it. */
TEST_F(rundlg, checkboxesandkeys)
{
    // Both boxes follow the same rules, so each row is run for each of them through pointers to
    // their setting and option.
    struct box {
        int id;
        int *setting;
        int *option;
        const char *key;
    } boxes[] = {
        {rd_unicode, &unicodemode, &unicodeoption, UNICODEBOXKEY},
        {rd_ignorertf, &ignorertf, &ignoreunknownrtf, IGNORERTFKEY},
    };
    // The starting value differs from the expected one wherever the key or the option must decide:
    // key "0" starts from 1, key "1" from 0. In the rows without a key the two are equal, as the
    // setting must survive.
    struct row {
        const char *what;
        int option;
        const char *key;        /* null: absent */
        int before;
        int initial;            /* setting and box after init */
        int enabled;
    } rows[] = {
        {"key 1", 0, "1", 0, 1, 1},
        {"key 0", 0, "0", 1, 0, 1},
        {"no key keeps the setting", 0, NULL, 1, 1, 1},
        {"no key, off", 0, NULL, 0, 0, 1},
        {"option wins over key 0", 1, "0", 0, 1, 0},
    };
    for (const box &b : boxes) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(b.key) + ": " + r.what);
            RegDeleteKeyA(HKEY_CURRENT_USER, b.key);
            if (r.key)
                setkey(b.key, r.key);
            *b.option = r.option;
            *b.setting = r.before;
            open();
            // Opening the dialog changes the setting itself, not just the look of the box.
            EXPECT_EQ(r.initial, *b.setting);
            EXPECT_EQ(r.initial ? BST_CHECKED : BST_UNCHECKED, checkstate(b.id));
            EXPECT_EQ(r.enabled, IsWindowEnabled(dlgitem(b.id)) ? 1 : 0);
            /* A click: the box toggles itself and tells the control window. */
            SendMessageW(dlgitem(b.id), BM_SETCHECK, r.initial ? BST_UNCHECKED : BST_CHECKED, 0);
            // The command is sent even when the box is disabled, so the handler has to respect the
            // option by itself.
            command(b.id);
            // With the option given, the setting stays 1 and the key keeps what it had, "0" or
            // nothing. An option for one session must not replace the stored choice.
            if (r.option) {
                EXPECT_EQ(1, *b.setting);
                EXPECT_EQ(r.key ? r.key : "<absent>", regtext(b.key, NULL));
            } else {
                EXPECT_EQ(!r.initial, *b.setting);
                EXPECT_EQ(r.initial ? "0" : "1", regtext(b.key, NULL));
            }
            // The starting state is read when the dialog is built, so the next row needs a new
            // one.
            killdlg();
            *b.option = 0;
        }
    }
}

/* Names longer than their buffers are refused with a box and nothing runs;
   259 bytes of UTF-8 still fit. */
TEST_F(rundlg, overlongnames)
{
    std::string fit = "C:\\" + std::string(252, 'a') + ".itm";     /* 259 bytes */
    // Just 133 characters but 259 bytes, because each é takes two bytes in UTF-8. Together with
    // its longer twin below it shows that the limit counts bytes, not characters.
    std::string twobytes = "C:\\";
    for (int i = 0; i < 126; i++)
        twobytes += "\xC3\xA9";                                   /* 3 + 252 + 4 = 259 */
    twobytes += ".itm";
    // Two limits apply. 260 bytes of UTF-8 fail the byte limit after conversion; 520 characters
    // already exceed what is read from the combo box and get the other message.
    struct row {
        std::string name;
        const char *box;        /* null: it runs */
    } rows[] = {
        {fit, NULL},
        {twobytes, NULL},
        {fit + "m", "Item file name longer than 259 bytes <"},
        {twobytes + "m", "Item file name longer than 259 bytes <"},
        {std::string(520, 'b'), "Item file name longer than 519 characters"},
    };
    unicodemode = 1;            /* the list then holds the non-ASCII names as they are */
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name.size());
        // History and list are cleared for each row, so that "absent" and "empty" below speak of
        // this row and not of an earlier run.
        RegDeleteKeyA(HKEY_CURRENT_USER, HISTORYKEY);
        SendMessageW(dlgitem(rd_diaglist), LB_RESETCONTENT, 0, 0);
        SetWindowTextW(dlgitem(rd_history), widen(r.name).c_str());
        boxrecorder boxes;
        command(rd_run);
        if (r.box) {
            ASSERT_EQ(1u, boxes.boxes.size());
            std::string got = utf8of(dropbom(boxes.boxes[0].text));
            EXPECT_EQ(0u, got.find(r.box)) << got;
            // The message about the 519-character limit is not expected to quote the name; the one
            // about bytes must show it uncut.
            if (r.name.size() < 520) {
                EXPECT_NE(std::string::npos, got.find(r.name)) << "the whole name is shown";
            }
            EXPECT_EQ("<absent>", regtext(HISTORYKEY, NULL));
            EXPECT_TRUE(listlines().empty());
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(r.name, regtext(HISTORYKEY, NULL));
            EXPECT_TRUE(haslistline("Cannot open file <" + r.name + ">"));
        }
    }
}

/* A subject ID that does not fit opens no job. */
TEST_F(rundlg, overlongsubjectid)
{
    // A small item file that can be opened as a job, so the subject ID alone decides whether the
    // runner is reached.
    std::string item = writefile("subject.itm", "<TIMEOUT 1000><MSFRAMEDURATION 100>\n+1 \"x\" ;\n");
    // Written before open, so that the dialog starts with this file selected and a run needs no
    // Browse.
    writeslots({item});
    struct row {
        size_t length;
        int runs;
    } rows[] = {{259, 1}, {260, 0}};
    // 259 bytes and the terminator fill 260; one more byte must be refused and not cut, as a cut
    // ID could be another subject's.
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.length);
        runnercalls = 0;
        SetWindowTextW(dlgitem(rd_subjectid), std::wstring(r.length, L's').c_str());
        boxrecorder boxes;
        command(rd_syntaxcheck);
        EXPECT_EQ(r.runs, runnercalls);
        if (r.runs) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(std::string(r.length, 's'), job.subjectid);
        } else {
            ASSERT_EQ(1u, boxes.boxes.size());
            EXPECT_EQ(L"Subject ID longer than 259 bytes", dropbom(boxes.boxes[0].text));
            EXPECT_FALSE(haslistline("EXPERIMENT READY"));
        }
    }
}

/* A run pumps messages: Run, Syntax Check, Introduction, Browse, Exit and
   close pressed meanwhile are ignored, and the live job stays as it is. */
TEST_F(rundlg, pressesduringarunareignored)
{
    std::string item = writefile("check.itm", "<TIMEOUT 1000><MSFRAMEDURATION 100>\n+1 \"x\" ;\n");
    // A second valid file with different contents, so that a wrongly accepted press would have
    // something to run.
    std::string other = writefile("other.itm", "<TIMEOUT 1000><MSFRAMEDURATION 100>\n+2 \"y\" ;\n");
    writeslots({item, other});
    // The hook is a lambda without captures, so the fixture and the expected name reach it through
    // statics.
    static rundlg *self;
    static std::string itemname;
    self = this;
    itemname = item;
    nestedcheck = [] {
        // Taken before the presses, for comparison after them: a second run would clear the list
        // and change the job's status.
        int lines = (int)self->listlines().size();
        LONG state = job.jobstatus;
        // Selecting the other file first makes a second run visible: job.itemfilename would change
        // from check.itm to other.itm.
        SendMessageW(dlgitem(rd_history), CB_SETCURSEL, 1, 0);
        for (int id : {rd_run, rd_syntaxcheck, rd_introduction, rd_browse, rd_exit, rd_close})
            self->command(id);
        // The nested presses of Exit and Close must leave the dialog up.
        EXPECT_EQ(1, dlgactive);
        EXPECT_EQ(0, fileboxcalls);
        EXPECT_EQ(1, syntaxcheck);
        EXPECT_EQ(state, job.jobstatus);
        EXPECT_EQ(itemname, job.itemfilename);
        EXPECT_EQ(lines, (int)self->listlines().size()) << "no second run cleared the list";
        // Ignored means dropped, not postponed: no close or exit command may be waiting in the
        // queue for the end of the run.
        EXPECT_TRUE(self->drain().empty());
        /* What a syntax check collects: a destination that is no item. */
        additemnumber(&defineditems, 1);
        // Item 1 is both defined and a destination, so it must not be reported; 7 and 9 have no
        // definition.
        additemnumber(&branchdestinations, 1);
        additemnumber(&branchdestinations, 7);
        additemnumber(&branchdestinations, 9);
    };
    open();
    boxrecorder boxes;
    command(rd_syntaxcheck);
    EXPECT_EQ(1, runnercalls);
    EXPECT_TRUE(boxes.boxes.empty());
    // The flag was 1 inside the hook and must be back at 0, or the next Run would count as a
    // syntax check.
    EXPECT_EQ(0, syntaxcheck);
    std::vector<std::string> lines = listlines();
    std::vector<std::string> want = {
        "VORN Vers. 6.3.5.1",
        "Item File <" + item + "> Syntax Check",
        "<" + item + "> is not an RTF file, first chars are not \"{\\rtf\"",
        "Parsed file is <" + item + ">",
        "Getting file -- Wait",
        "No scramble",
        "Scrambled file is <" + item + ">",
    };
    // The range below reaches want.size() lines into the list, so a shorter list has to stop the
    // test here.
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(want, std::vector<std::string>(lines.begin(), lines.begin() + want.size()));
    EXPECT_TRUE(haslistline("EXPERIMENT READY"));
    EXPECT_EQ("Branch destination item number 7 not found in itemfile", lines.back());
    // Both lists are released and null again after the report, so the next syntax check starts
    // with no numbers from this one.
    EXPECT_EQ((itemnumbernode *)NULL, branchdestinations);
    EXPECT_EQ((itemnumbernode *)NULL, defineditems);
    EXPECT_EQ(std::string(folder), job.itemfolder);
    /* The run over, Run works again. */
    nestedcheck = NULL;
    command(rd_run);
    // The count was not reset, so 2 means one further run. It shows that the guard against nested
    // presses is lifted when a run ends.
    EXPECT_EQ(2, runnercalls);
    EXPECT_EQ(L"VORN Vers. 6.3.5.1", [&] {
        WCHAR t[300];
        GetWindowTextW(wnd, t, 300);
        return std::wstring(t);
    }());
}

/* A command-line run: the missing file is reported, Vorn exits after it,
   and a name too long for the buffers is refused and exits as well. */
TEST_F(rundlg, commandlinerunreportsandexits)
{
    char logname[MAX_PATH];
    snprintf(logname, sizeof logname, "%sdiag.txt", folder);
    struct row {
        // For the refused name, lastline serves just as the trace label; its log is expected to be
        // empty.
        std::string name, lastline;
        const char *box;
    } rows[] = {
        {"C:\\no such folder\\item file.rtf", "Cannot open file <C:\\no such folder\\item file.rtf>", NULL},
        {"C:\\" + std::string(300, 'z'), "VORN Vers. 6.3.5.1", "Item file name longer than 259 bytes <"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.lastline);
        // CREATE_ALWAYS empties the log for each row, so its full contents can be compared
        // afterwards.
        HANDLE log = CreateFileA(logname, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, log);
        diagfile = log;
        // A heap copy, because the override is released with free, here or in TearDown if the test
        // ends early.
        runfileoverride = _strdup(r.name.c_str());
        open();
        boxrecorder boxes;
        command(rd_run);
        free(runfileoverride);
        runfileoverride = NULL;
        // The program's handle is reset before the log is closed, so nothing can be written to a
        // closed handle.
        diagfile = INVALID_HANDLE_VALUE;
        CloseHandle(log);
        EXPECT_EQ(0, dlgactive);
        // Exactly one exit command is expected, and it is posted rather than carried out, so it is
        // still in the queue. An unattended run must end in both cases, as nobody is there to
        // press Exit.
        EXPECT_EQ((std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, cmd_exit}}), drain());
        if (r.box) {
            ASSERT_EQ(1u, boxes.boxes.size());
            EXPECT_EQ(0u, utf8of(dropbom(boxes.boxes[0].text)).find(r.box));
        }
        // Binary mode keeps the CR LF pairs, which are part of what is compared.
        FILE *f = fopen(logname, "rb");
        ASSERT_NE((FILE *)NULL, f);
        std::string got;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            got.append(buf, n);
        fclose(f);
        // A name that is too long is refused before the version line, so nothing reaches the log
        // and the box alone tells of it.
        if (r.box) {
            EXPECT_EQ("", got);
        } else {
            EXPECT_EQ("VORN Vers. 6.3.5.1\r\nItem File <" + r.name + "> \r\n" + r.lastline + "\r\n",
                      got);
        }
    }
    remove(logname);
}

/* The introduction runs resource 112 in Unicode mode and leaves the box as
   it found it. */
TEST_F(rundlg, introductionrunsinunicode)
{
    // Filled by the hook during the run and checked after it, because Unicode mode is back to 0 by
    // then.
    static int unicodeduring;
    static std::string parsed;
    nestedcheck = [] {
        unicodeduring = unicodemode;
        // The converted text is read while the job is live. The name is relative, so it is found
        // in the current directory.
        FILE *f = fopen("rtfparsed.itm", "rb");
        parsed.clear();
        if (f) {
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                parsed.append(buf, n);
            fclose(f);
        }
    };
    // The run writes rtfparsed.itm into the current directory; moving to the test's folder keeps
    // it out of the place the tests were started from.
    SetCurrentDirectoryA(folder);
    /* Its parameter line asks for the desktop's video mode. */
    ASSERT_EQ(DD_OK, DirectDrawCreate(NULL, &directdraw, NULL));
    open();
    boxrecorder boxes;
    command(rd_introduction);
    // The object belongs to this test and was needed just for the run; the global is set to null
    // so that no later code uses a released one.
    directdraw->Release();
    directdraw = NULL;
    EXPECT_TRUE(boxes.boxes.empty());
    // In Unicode mode the version line differs from the plain "VORN Vers." line of the other
    // tests, which shows that the mode was on before the first line was written.
    EXPECT_TRUE(haslistline("\xE0\xA5\x90 Unicode VORN Vers. 6.3.5.1"));
    EXPECT_TRUE(haslistline("Item File <introduction> "));
    EXPECT_TRUE(haslistline("Parsed file is <rtfparsed.itm>"));
    EXPECT_EQ("<absent>", regtext(HISTORYKEY, NULL)) << "the introduction is no history";
    EXPECT_EQ(0, unicodemode);
    EXPECT_EQ(BST_UNCHECKED, checkstate(rd_unicode));
    // An ASSERT, since the values checked from here on are filled in by the hook or by an opened
    // job.
    ASSERT_EQ(1, runnercalls) << "the introduction's parameter line opens a job";
    EXPECT_EQ(1, unicodeduring);
    EXPECT_EQ("introduction", std::string(job.itemfilename));
    // The resource is also read straight from the module, to show that the plain text found in
    // rtfparsed.itm came from a conversion and not from a copy.
    HRSRC res = FindResourceW(vorn, MAKEINTRESOURCEW(IDR_INTRODUCTION), (LPCWSTR)RT_RCDATA);
    ASSERT_NE((HRSRC)NULL, res);
    std::string resource((const char *)LockResource(LoadResource(vorn, res)),
                         SizeofResource(vorn, res));
    EXPECT_EQ(0u, resource.find("{\\rtf")) << "the introduction is rich text";
    /* Converted in Unicode mode: each character of quoted text is followed
       by the high byte of its UTF-16 unit. */
    EXPECT_EQ(0u, parsed.find("<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD>")) << parsed.substr(0, 200);
    EXPECT_NE(std::string::npos, parsed.find("W\\'00e\\'00l\\'00c\\'00o\\'00m\\'00e\\'00 \\'00t"))
        << parsed.substr(0, 400);
    remove((std::string(folder) + "rtfparsed.itm").c_str());
}

/* Copy puts the list on the clipboard without the marks, one CR LF per
   line, and says so. */
TEST_F(rundlg, copyputsthelistontheclipboard)
{
    open();
    // Whatever opening the dialog put in the list is cleared, so the clipboard text can be
    // compared in full.
    SendMessageW(dlgitem(rd_diaglist), LB_RESETCONTENT, 0, 0);
    SendMessageW(dlgitem(rd_diaglist), LB_ADDSTRING, 0, (LPARAM)L"\xFEFF" L"first line");
    SendMessageW(dlgitem(rd_diaglist), LB_ADDSTRING, 0, (LPARAM)L"\x00E9 second");
    SendMessageW(dlgitem(rd_diaglist), LB_ADDSTRING, 0, (LPARAM)L"");
    boxrecorder boxes;
    command(rd_copy);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"Success", boxes.boxes[0].caption);
    EXPECT_EQ(L"Diagnostics copied to the clipboard.", dropbom(boxes.boxes[0].text));
    // This succeeds just when the Copy command has closed the clipboard again.
    ASSERT_TRUE(OpenClipboard(wnd));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The memory belongs to the clipboard, so the text is copied into a string before it is
    // unlocked and the clipboard closed.
    std::wstring got = data ? (const WCHAR *)GlobalLock(data) : L"<none>";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    // Three lines give three CR LF pairs. The last line is empty and still gets its own, hence the
    // two pairs in a row at the end.
    EXPECT_EQ(L"first line\r\n\x00E9 second\r\n\r\n", got);
}
