/*
 * test_utilcommon.cpp: the utilities' history in a combo box, skiplines,
 * the text box's sizing and scrolling, registry default values on both
 * hives, buildtblafter and chdirtofilew.
 *
 * The history and value tests use keys of their own under SOFTWARE\VornTest
 * and delete them afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/history.h"
#include "tests/support/boxrecorder.h"
#include "tests/utilities/utiltesting.h"
#include "utilities/common/utilcommon.h"

namespace {

const char testkey[] = "SOFTWARE\\VornTest\\history";
const int comboid = 1002;

/* A top-level window with one combo box, as a dialog holds it. */
struct combowindow {
    HWND parent, combo;
    combowindow()
    {
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, NULL, NULL,
                                 GetModuleHandleW(NULL), NULL);
        // For a child window the menu argument carries the control's number, hence the cast of
        // comboid.
        combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWN, 0, 0, 380, 200,
                                parent, (HMENU)(INT_PTR)comboid, GetModuleHandleW(NULL), NULL);
    }
    // Destroying the parent destroys its children too, so the combo box needs no call of its own.
    ~combowindow() { DestroyWindow(parent); }
    std::vector<std::wstring> entries()
    {
        std::vector<std::wstring> out;
        int n = (int)SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            // CB_GETLBTEXT copies the whole entry without being told the buffer's size, so entries
            // in these tests must stay below 600 characters.
            WCHAR text[600];
            SendMessageW(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
            out.push_back(text);
        }
        return out;
    }
    void settext(const std::wstring &text) { SetWindowTextW(combo, text.c_str()); }
};

// The key is removed from both hives with everything under it, so that no test sees values of an
// earlier one. A key that does not exist gives an error, which is ignored.
void clearkey(const char *key)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, key);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
}

/* Slots 0..count-1 hold "name<i>"; each value stored without its NUL. */
void fillhistory(int count)
{
    // The key is created even for a count of 0, which gives the "a new key" case a key without
    // values.
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, testkey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    for (int i = 0; i < count; i++) {
        std::string v = "c:\\data\\name" + std::to_string(i) + ".qeb";
        // The size leaves out the NUL, so whoever reads a slot has to end the string itself and
        // cannot rely on the stored bytes.
        RegSetValueExA(key, combovaluename(i), 0, REG_SZ, (const BYTE *)v.data(),
                       (DWORD)v.size());
    }
    RegCloseKey(key);
}

std::vector<std::string> slots()
{
    std::vector<std::string> out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, testkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (int i = 0; i < HISTORYSLOTS; i++) {
        char value[HISTORYVALUELEN + 1];
        out.push_back(readhistoryslot(key, i, value) ? value : "<none>");
    }
    RegCloseKey(key);
    return out;
}

// The text must stay the same as the one fillhistory() stores for slot i, since the expected lists
// are built from it.
std::string nameof(int i)
{
    return "c:\\data\\name" + std::to_string(i) + ".qeb";
}

struct historycase {
    const char *what;
    int filled;                 /* slots filled before the save */
    std::string saved;          /* the combo text */
    std::vector<std::string> after;
};

TEST(history, SaveMovesAndDrops)
{
    // For slot 7 the wanted order is name 7, then names 0 to 6 one place further down, then the
    // names from 8 on where they were. A new name in a full history moves all of them down by one
    // and the last falls out.
    std::vector<std::string> movedslot7, full, fresh;
    for (int i = 0; i < HISTORYSLOTS; i++) {
        movedslot7.push_back(i == 0 ? nameof(7) : i <= 7 ? nameof(i - 1) : nameof(i));
        full.push_back(i == 0 ? "c:\\new.qeb" : nameof(i - 1));
        fresh.push_back(i == 0 ? "c:\\new.qeb" : "<none>");
    }
    const historycase cases[] = {
        {"a name in slot 7 moves to the front", HISTORYSLOTS, nameof(7), movedslot7},
        {"a new name into a full history drops slot 15", HISTORYSLOTS, "c:\\new.qeb", full},
        {"a new key", 0, "c:\\new.qeb", fresh},
    };
    combowindow w;
    for (const historycase &c : cases) {
        clearkey(testkey);
        fillhistory(c.filled);
        // The box text carries the U+FEFF mark that loadcombo puts before ASCII names. The slots
        // compared below hold the name without it, so savecombo has to take it off.
        w.settext(L"\xFEFF" + std::wstring(c.saved.begin(), c.saved.end()));
        boxrecorder boxes;
        EXPECT_TRUE(savecombo(w.parent, comboid, testkey)) << c.what;
        EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        EXPECT_EQ(slots(), c.after) << c.what;
        /* The reloaded combo box shows the new name first, marked. */
        std::wstring first = w.entries().empty() ? L"" : w.entries()[0];
        EXPECT_EQ(first, L"\xFEFF" + std::wstring(c.saved.begin(), c.saved.end())) << c.what;
    }
    clearkey(testkey);
}

TEST(history, EmptyDefaultIsReplacedOnly)
{
    clearkey(testkey);
    fillhistory(3);
    HKEY key;
    RegOpenKeyExA(HKEY_CURRENT_USER, testkey, 0, KEY_ALL_ACCESS, &key);
    // The default value, which is slot 0, exists but is empty. The new name takes its place and
    // names 1 and 2 stay in their slots, where an ordinary save would have moved everything down
    // by one.
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)"", 0);
    RegCloseKey(key);
    combowindow w;
    w.settext(L"c:\\x.qeb");
    EXPECT_TRUE(savecombo(w.parent, comboid, testkey));
    std::vector<std::string> s = slots();
    EXPECT_EQ(s[0], "c:\\x.qeb");
    EXPECT_EQ(s[1], nameof(1));
    EXPECT_EQ(s[2], nameof(2));
    EXPECT_EQ(s[3], "<none>");
    clearkey(testkey);
}

TEST(history, EmptyHistoryTextIsRefused)
{
    clearkey(testkey);
    combowindow w;
    // Loading without a key succeeds and shows the placeholder as the one entry.
    EXPECT_TRUE(loadcombo(w.parent, comboid, testkey));
    EXPECT_EQ(w.entries(), std::vector<std::wstring>{L"\xFEFF<No File Selected>"});
    // The placeholder must be recognised with and without its mark; otherwise it would be saved
    // into the history as if it were a file name.
    for (const wchar_t *text : {L"<No File Selected>", L"\xFEFF<No File Selected>"}) {
        w.settext(text);
        boxrecorder boxes;
        EXPECT_FALSE(savecombo(w.parent, comboid, testkey));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(utf8of(boxes.boxes[0].text), "\xEF\xBB\xBFYou must select a file first");
        EXPECT_EQ(utf8of(boxes.boxes[0].caption), "Failure");
    }
    EXPECT_TRUE(slots().empty()) << "nothing was written";
    /* A program's own empty text. */
    setemptyhistorytext("<No .CAT file Selected>");
    loadcombo(w.parent, comboid, testkey);
    EXPECT_EQ(w.entries(), std::vector<std::wstring>{L"\xFEFF<No .CAT file Selected>"});
    // The placeholder text is shared by the whole program, so the usual one is put back for the
    // tests that follow.
    setemptyhistorytext(NOFILESELECTED);
}

TEST(history, LoadShowsEachCoding)
{
    clearkey(testkey);
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, testkey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    const char ascii[] = "c:\\a.qeb";
    const char utf8[] = "\xC3\xA9t\xC3\xA9.qeb";     /* "été.qeb" */
    const char ansi[] = "c:\\caf\xE9.qeb";           /* "café" in code page 1252 */
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)ascii, (DWORD)strlen(ascii));
    RegSetValueExA(key, "01", 0, REG_SZ, (const BYTE *)utf8, (DWORD)strlen(utf8));
    RegSetValueExA(key, "02", 0, REG_SZ, (const BYTE *)ansi, (DWORD)strlen(ansi));
    RegCloseKey(key);
    combowindow w;
    loadcombo(w.parent, comboid, testkey);
    // ASCII names and those read through the code page get the mark, and the UTF-8 name does not.
    // The literals are split after \xFEFF because the c that follows is a hexadecimal digit and
    // would be read as part of the escape.
    std::vector<std::wstring> want = {L"\xFEFF" L"c:\\a.qeb", L"\x00E9t\x00E9.qeb",
                                      L"\xFEFF" L"c:\\caf\x00E9.qeb"};
    // The byte E9 is an é in code page 1252 only. Under another code page the test expects the
    // replacement character U+FFFD in its place.
    if (GetACP() != 1252)
        want[2] = L"\xFEFF" L"c:\\caf\xFFFD.qeb";
    EXPECT_EQ(w.entries(), want);
    /* The selected ASCII entry reads back without its mark. */
    char text[100];
    ASSERT_TRUE(combotext(w.parent, comboid, text, sizeof text));
    EXPECT_STREQ(text, ascii);
    clearkey(testkey);
}

TEST(skiplines, Table)
{
    // The lines start at offsets 0, 4, 8 and 9, and the NUL is at 13. A negative count skips
    // nothing, and a count past the last line stops at the NUL, not beyond it.
    const char text[] = "one\ntwo\n\nfour";
    const struct {
        int n;
        int offset;
    } cases[] = {{-3, 0}, {0, 0}, {1, 4}, {2, 8}, {3, 9}, {4, 13}, {99, 13}};
    for (auto c : cases)
        EXPECT_EQ(skiplines(c.n, text), text + c.offset) << c.n;
    EXPECT_STREQ(skiplines(5, ""), "");
}

TEST(textbox, WidensToTheWidestLine)
{
    // The initial values are the widths and positions before any text is measured. Widening the
    // static from 263 to 420 adds 157 to the dialog and moves the scroll bar by as much, while the
    // two buttons move by half of it, 157 / 2 = 78.
    textboxlayout l = {301, 263, 276, 95, 155};
    /* 600 pixels at 6 per character: (600 + 30) * 4 / 6 = 420 units. */
    textboxwiden(&l, 600, 6);
    EXPECT_EQ(l.staticwidth, 420);
    EXPECT_EQ(l.dialogwidth, 301 + 157);
    EXPECT_EQ(l.scrollx, 276 + 157);
    EXPECT_EQ(l.okx, 95 + 78);
    EXPECT_EQ(l.copyx, 155 + 78);
    /* A narrower text shrinks it again from where it stands. */
    textboxwiden(&l, 20, 6);
    // The margin shrinks with the text: it was 30 for 600 pixels and is 1 for 20, so (20 + 1) * 4
    // / 6 = 14. The change is 14 - 420 = -406 and applies to the present width, not to the first
    // one.
    EXPECT_EQ(l.staticwidth, 14);
    EXPECT_EQ(l.dialogwidth, 301 + 157 - 406);
}

TEST(textbox, ScrollStaysInRange)
{
    // The rows show a page step of 8 (5 to 13, 10 to 2) and a last position of 13 for 20 lines. A
    // thumb position of 40 is brought back to 13, and SB_ENDSCROLL changes nothing.
    const struct {
        int pos, code, thumb, lines, want;
    } cases[] = {
        {0, SB_LINEDOWN, 0, 20, 1},     {0, SB_LINEUP, 0, 20, 0},
        {5, SB_PAGEDOWN, 0, 20, 13},    {13, SB_LINEDOWN, 0, 20, 13},
        {10, SB_PAGEUP, 0, 20, 2},      {0, SB_THUMBTRACK, 9, 20, 9},
        {0, SB_THUMBPOSITION, 40, 20, 13}, {4, SB_ENDSCROLL, 0, 20, 4},
        /* Fewer lines than a page: always the top. */
        {0, SB_LINEDOWN, 0, 3, 0},      {0, SB_PAGEDOWN, 0, 3, 0},
        {0, SB_THUMBTRACK, 2, 3, 0},    {0, SB_LINEUP, 0, 1, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(textboxscroll(c.pos, c.code, c.thumb, c.lines), c.want)
            << c.pos << " code " << c.code << " lines " << c.lines;
}

const char valuekey[] = "SOFTWARE\\VornTest\\value";

void putvalue(HKEY hive, const char *text)
{
    HKEY key;
    RegCreateKeyExA(hive, valuekey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
    RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text));
    RegCloseKey(key);
}

// This reads one hive directly, so the checks do not depend on getregvalue and its order of hives.
std::string valuein(HKEY hive)
{
    HKEY key;
    if (RegOpenKeyExA(hive, valuekey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buf[600];
    // One byte is held back for the NUL added below, because putvalue() stores the text without
    // one.
    DWORD size = sizeof buf - 1;
    LONG rc = RegQueryValueExA(key, NULL, NULL, NULL, (BYTE *)buf, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return "<no value>";
    buf[size] = 0;
    return buf;
}

TEST(regvalue, BothHives)
{
    char buf[REGVALUELEN];
    clearkey(valuekey);
    {
        boxrecorder boxes;
        EXPECT_FALSE(getregvalue(valuekey, buf)) << "neither hive has the key";
        EXPECT_TRUE(boxes.boxes.empty());
    }
    putvalue(HKEY_CURRENT_USER, "5");
    ASSERT_TRUE(getregvalue(valuekey, buf));
    EXPECT_STREQ(buf, "5") << "from HKEY_CURRENT_USER when HKEY_LOCAL_MACHINE lacks it";
    // From here on the test needs the right to write under HKEY_LOCAL_MACHINE. The values in the
    // two hives differ on purpose, so that each answer tells which hive it came from.
    putvalue(HKEY_LOCAL_MACHINE, "3");
    ASSERT_TRUE(getregvalue(valuekey, buf));
    EXPECT_STREQ(buf, "3") << "HKEY_LOCAL_MACHINE first";

    ASSERT_TRUE(setregvalue(valuekey, "7"));
    // The value is written to the first hive only; the 5 in the other one stays, although a later
    // read would no longer show it.
    EXPECT_EQ(valuein(HKEY_LOCAL_MACHINE), "7");
    EXPECT_EQ(valuein(HKEY_CURRENT_USER), "5");

    /* HKEY_LOCAL_MACHINE refused (a user without rights): both calls fall
       back to HKEY_CURRENT_USER. */
    HKEY saved = regvaluehives[0];
    // 0x7777 is not an open key, so each call that uses it fails as it would without rights. Only
    // the table entry changes: valuein() names the hives itself and still sees the real ones.
    regvaluehives[0] = (HKEY)(ULONG_PTR)0x7777;
    EXPECT_TRUE(setregvalue(valuekey, "9"));
    ASSERT_TRUE(getregvalue(valuekey, buf));
    EXPECT_STREQ(buf, "9");
    regvaluehives[0] = saved;
    EXPECT_EQ(valuein(HKEY_CURRENT_USER), "9");
    EXPECT_EQ(valuein(HKEY_LOCAL_MACHINE), "7");

    /* A value too long for the buffer is an error, never cut. */
    putvalue(HKEY_LOCAL_MACHINE, std::string(REGVALUELEN, 'x').c_str());
    {
        boxrecorder boxes;
        EXPECT_FALSE(getregvalue(valuekey, buf));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // 234 is ERROR_MORE_DATA. The value has REGVALUELEN characters, so it leaves no room for a
        // NUL and must be reported instead of being returned one character short.
        EXPECT_EQ(utf8of(boxes.boxes[0].text),
                  "\xEF\xBB\xBF" "Could not Query Registry Key <SOFTWARE\\VornTest\\value> "
                  "Error Code 234");
    }
    clearkey(valuekey);
}

// The table functions are told only the element's size, so they can find the link nowhere but at
// the start: next has to remain the first member.
struct node {
    node *next;
    int value[5];
};

TEST(buildtblafter, LinksBehindTheTail)
{
    node *head = NULL;
    node *a = (node *)buildtblafter(&head, sizeof(node), NULL);
    // Passing the element before spares the search for the end. The next call passes NULL with a
    // list that is not empty and must find b as the last element by itself.
    node *b = (node *)buildtblafter(&head, sizeof(node), a);
    node *c = (node *)buildtblafter(&head, sizeof(node), NULL);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(head, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, (node *)NULL);
    // The last array element is checked to show that the whole new element is zero, not just its
    // link.
    EXPECT_EQ(c->value[4], 0);
    freetbl(&head);

    // The allocator is replaced by one that returns NULL, as when memory runs out. It is put back
    // before the next ASSERT, which could otherwise leave the test with every later allocation
    // failing.
    void *(*saved)(size_t, size_t) = buildtblalloc;
    buildtblalloc = [](size_t, size_t) -> void * { return NULL; };
    boxrecorder boxes;
    EXPECT_EQ(buildtblafter(&head, 24, NULL), (void *)NULL);
    EXPECT_EQ(buildtbl(&head, 24), (void *)NULL);
    buildtblalloc = saved;
    // The two failed calls, one to each building function, must each show one box of their own.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const boxseen &box : boxes.boxes) {
        EXPECT_EQ(utf8of(box.text), "\xEF\xBB\xBF" "Error building table, element size 24");
        EXPECT_EQ(utf8of(box.caption), "Error");
        EXPECT_TRUE(box.style & MB_ICONERROR);
    }
}

TEST(chdirtofile, FolderOfTheFile)
{
    tempfolder dir;
    WCHAR saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    std::string file = dir.write("x.qeb", "x");
    std::wstring wfile(file.begin(), file.end());
    EXPECT_TRUE(chdirtofilew(wfile.c_str()));
    char now[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, now);
    EXPECT_EQ(std::string(now), dir.path);
    // Going back here serves the second call too: it starts from another folder, so its check
    // cannot pass merely because the first call had already changed the directory.
    SetCurrentDirectoryW(saved);
    // A path that ends in a backslash has an empty file part and stands for the folder itself.
    std::string folder = dir.path + "\\";
    EXPECT_TRUE(chdirtofile(folder.c_str()));
    GetCurrentDirectoryA(MAX_PATH, now);
    EXPECT_EQ(std::string(now), dir.path);
    SetCurrentDirectoryW(saved);
    // The folder does not exist, so the change of directory fails and the call must say so.
    EXPECT_FALSE(chdirtofile((dir.path + "\\nofolder\\x.qeb").c_str()));
}

} // namespace
