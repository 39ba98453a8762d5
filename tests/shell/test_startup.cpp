/*
 * Command line, renderer choice and Priorities, against the real (Wine)
 * registry and with the box and priority-class calls stood in for.
 */
#include "shell/startup.h"
#include "shell/vorn.h"
#include "shell/registry.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <string>

// Feeds command lines, Windows versions and registry strings to the startup code and checks the
// option globals, recorded boxes and priority calls that result. The globals and the registry
// outlast a case, so the tables set them again before each call and the tests put them back at the
// end. Box text is read from a boxrecorder that must exist before the call that shows the box.
// Priority changes go through the setpriorityclass pointer, which is aimed at a fake while those
// rows run.
static const WCHAR program[] = L"\"C:\\vorn\\Vorn.exe\" ";

struct cmdcase {
    const char *ansi;
    const WCHAR *args;          /* the UTF-16 line after the program name */
    // 0 turns automode on with no option given, so rows that test something else pass 1.
    int inprogfiles;
    const char *runfile;        /* null: none */
    const char *subjid;         /* null: none */
    // With no option the rows expect soldieron 1, buffers 0 and display -1. EZ mode and automode
    // raise buffers to 2, but an explicit count wins: "-ez -buffer 1" gives 1.
    int used3d, ez, automode, soldieron, buffers, display;
};

// Blanks count differently by option. "-buffer   3" skips the run of blanks and gives 3, while
// "-subjid  word" ends at the second blank and gives an empty ID. An item name after -run takes
// the rest of the line, so its own "-d3d" text also sets used3d.
static const cmdcase cmdcases[] = {
    /* A blank in the path is kept, and everything to the end of the line. */
    {"-run C:\\my items\\a b.rtf", L"-run C:\\my items\\a b.rtf", 1,
     "C:\\my items\\a b.rtf", NULL, 0, 0, 0, 1, 0, -1},
    /* One pair of quotes and trailing blanks go. */
    {"-run \"C:\\my items\\x.rtf\"  ", L"-run \"C:\\my items\\x.rtf\"  ", 1,
     "C:\\my items\\x.rtf", NULL, 0, 0, 0, 1, 0, -1},
    {"-run \"C:\\x y.rtf  \"", L"-run \"C:\\x y.rtf  \"", 1, "C:\\x y.rtf", NULL, 0, 0, 0, 1, 0, -1},
    /* An option's text inside the file name takes effect too. */
    {"-run C:\\x-d3d\\a.rtf", L"-run C:\\x-d3d\\a.rtf", 1, "C:\\x-d3d\\a.rtf", NULL, 1, 0, 0, 1, 0, -1},
    {"-run", L"-run", 1, "", NULL, 0, 0, 0, 1, 0, -1},
    {"-subjid  word", L"-subjid  word", 1, NULL, "", 0, 0, 0, 1, 0, -1},
    {"-subjid S12 -d3d -display 2", L"-subjid S12 -d3d -display 2", 1, NULL, "S12", 1, 0, 0, 1, 0, 2},
    {"-buffer   3", L"-buffer   3", 1, NULL, NULL, 0, 0, 0, 1, 3, -1},
    /* A bare argument names the item file; its quotes go with the split. */
    {"\"C:\\my items\\x.rtf\"", L"\"C:\\my items\\x.rtf\"", 1, "C:\\my items\\x.rtf", NULL, 0, 0, 0, 1, 0, -1},
    /* A '-' anywhere means the line is not a bare item file name. */
    {"C:\\my-items\\x.rtf", L"C:\\my-items\\x.rtf", 1, NULL, NULL, 0, 0, 0, 1, 0, -1},
    {"-ez -nosoldieron", L"-ez -nosoldieron", 1, NULL, NULL, 0, 1, 0, 0, 2, -1},
    {"-easy", L"-easy", 1, NULL, NULL, 0, 1, 0, 1, 2, -1},
    {"-ez -buffer 1", L"-ez -buffer 1", 1, NULL, NULL, 0, 1, 0, 1, 1, -1},
    /* Outside "Program Files" automode is on as with -auto. */
    {"", L"", 0, NULL, NULL, 0, 0, 1, 1, 2, -1},
    {"-auto -nosoldieron", L"-auto -nosoldieron", 1, NULL, NULL, 0, 0, 1, 0, 2, -1},
};

TEST(cmdline, table)
{
    for (const cmdcase &c : cmdcases) {
        SCOPED_TRACE(c.ansi);
        // A row's expected values are the defaults plus what its own line sets, so nothing may
        // carry over from the row before.
        resetoptions();
        // The wide line starts with the quoted program name and the ANSI line does not; the parser
        // has to step over it in the wide one.
        std::wstring wide = std::wstring(program) + c.args;
        ASSERT_EQ(cl_ok, parsecmdline(c.ansi, wide.c_str(), c.inprogfiles));
        if (c.runfile) {
            // "-run" with nothing after it must give an empty string, not null, so the two are
            // told apart before the text is compared.
            ASSERT_TRUE(runfileoverride) << "no item file";
            EXPECT_STREQ(c.runfile, runfileoverride);
        } else {
            EXPECT_EQ(nullptr, runfileoverride);
        }
        if (c.subjid) {
            ASSERT_TRUE(subjectidoverride);
            EXPECT_STREQ(c.subjid, subjectidoverride);
        } else {
            EXPECT_EQ(nullptr, subjectidoverride);
        }
        EXPECT_EQ(c.used3d, used3d);
        EXPECT_EQ(c.ez, ezmode);
        EXPECT_EQ(c.automode, automode);
        EXPECT_EQ(c.soldieron, soldieron);
        EXPECT_EQ(c.buffers, requestedbackbuffers);
        EXPECT_EQ(c.display, displayindex);
    }
    resetoptions();
}

TEST(cmdline, unicodeandnames)
{
    resetoptions();
    // The ANSI line holds "?" for the three characters outside its code page, so the right name
    // can come only from the wide line. Expected is UTF-8: U+00D6 becomes c3 96, U+00E4 becomes c3
    // a4 and U+4E2D becomes e4 b8 ad.
    std::wstring wide = std::wstring(program) + L"-unicode -run C:\\\u00d6l\\\u00e4 \u4e2d.rtf";
    ASSERT_EQ(cl_ok, parsecmdline("-unicode -run C:\\?l\\? ?.rtf", wide.c_str(), 1));
    EXPECT_EQ(1, unicodemode);
    EXPECT_EQ(1, unicodeoption);
    EXPECT_STREQ("C:\\\xc3\x96l\\\xc3\xa4 \xe4\xb8\xad.rtf", runfileoverride);
    resetoptions();
}

TEST(cmdline, overlongnamefails)
{
    resetoptions();
    // With "C:\" in front the name is 603 bytes, over the limit of 519. It must be refused whole,
    // leaving runfileoverride null, not cut short.
    std::wstring name(600, L'a');
    std::wstring wide = std::wstring(program) + L"-run C:\\" + name;
    std::string ansi = "-run C:\\" + std::string(600, 'a');
    EXPECT_EQ(cl_toolong, parsecmdline(ansi.c_str(), wide.c_str(), 1));
    EXPECT_EQ(nullptr, runfileoverride);
    boxrecorder rec;
    startupfailure(cl_toolong);
    ASSERT_EQ(1u, rec.boxes.size());
    // substr(1) drops the first UTF-16 unit, which the renderer test checks to be 0xFEFF.
    EXPECT_EQ("Item file name on the command line is longer than 519 bytes",
              utf8of(rec.boxes[0].text.substr(1)));
    resetoptions();
}

static const char used3dkey[] = "SOFTWARE\\Ristel\\5\\Use_D3D";

// Deletes first, so null leaves the setting absent; the delete's result is ignored because the key
// may not exist. A failed ASSERT here leaves only this helper, and the calling test goes on.
static void setused3d(const char *value)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, used3dkey);
    if (value) {
        ASSERT_EQ(1, setregstring(NULL, used3dkey, value));
    }
}

// The setting is the default value of its own key, hence the null value name. Any error reads as
// "<absent>", including a value of another type or one too long for buf.
static std::string readused3d()
{
    char buf[64];
    DWORD size = sizeof buf;
    if (RegGetValueA(HKEY_CURRENT_USER, used3dkey, NULL, RRF_RT_REG_SZ, NULL, buf, &size))
        return "<absent>";
    return buf;
}

// An option on the line decides first, then the stored key, then automode, which takes Direct3D
// without asking or storing. The question comes only with no key, no automode and version 6.2 or
// later: 6.1 with IDYES waiting still shows no box. The answer is stored as "1" or "0".
TEST(renderer, choice)
{
    static const char *question =
        "It appears that you have Windows 8 (or later), it is strongly recommended that you use "
        "Direct3D for rendering instead of the classic and now emulated DirectDraw renderer that "
        "is likely to produce display errors that VORN can't detect.\n\nDo you wish to do so?";
    struct {
        const char *key;        /* Use_D3D before; null: absent */
        const char *line;
        DWORD major, minor;
        int automode, answer;
        // A stored "0" warns on 10.0 but not on 6.1. A fresh IDNO stores "0" without a warning in
        // that same run.
        int used3d, warned, buffers, asked;
        const char *keyafter;
    } cases[] = {
        {NULL, "-d3d", 10, 0, 0, IDNO, 1, 0, 0, 0, "<absent>"},
        {"1", "-ddoverride", 10, 0, 0, IDNO, 0, 0, 0, 0, "1"},
        {"0", "", 10, 0, 0, IDNO, 0, 1, 0, 0, "0"},
        {"0", "", 10, 0, 1, IDNO, 0, 1, 1, 0, "0"},
        {"0", "", 6, 1, 0, IDNO, 0, 0, 0, 0, "0"},
        {"1", "", 10, 0, 0, IDNO, 1, 0, 0, 0, "1"},
        {NULL, "", 10, 0, 1, IDNO, 1, 0, 0, 0, "<absent>"},
        {NULL, "", 6, 2, 0, IDNO, 0, 0, 0, 1, "0"},
        {NULL, "", 10, 0, 0, IDYES, 1, 0, 0, 1, "1"},
        {NULL, "", 6, 1, 0, IDYES, 0, 0, 0, 0, "<absent>"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "absent") + " " + c.line);
        setused3d(c.key);
        resetoptions();
        // automode and used3d are set after the reset so that it cannot undo them. The parser is
        // not run here, so the test sets used3d for -d3d itself.
        automode = c.automode;
        if (strstr(c.line, "-d3d"))
            used3d = 1;
        boxrecorder rec(c.answer);
        chooserenderer(c.line, c.major, c.minor);
        EXPECT_EQ(c.used3d, used3d);
        EXPECT_EQ(c.warned, rendererwarning != NULL);
        // The one row that expects 1 has automode on and a stored "0" on 10.0.
        EXPECT_EQ(c.buffers, requestedbackbuffers);
        // ASSERT, because boxes[0] is read next and must exist.
        ASSERT_EQ((size_t)c.asked, rec.boxes.size());
        if (c.asked) {
            EXPECT_EQ(L"Use Direct3D?", rec.boxes[0].caption);
            EXPECT_EQ(std::string(question), utf8of(rec.boxes[0].text.substr(1)));
            EXPECT_EQ(0xFEFF, rec.boxes[0].text[0]);
            EXPECT_EQ((UINT)(MB_YESNO | MB_TASKMODAL), rec.boxes[0].style);
        }
        EXPECT_EQ(std::string(c.keyafter), readused3d());
    }
    /* The stored answer means the next start asks nothing. */
    setused3d(NULL);
    resetoptions();
    {
        // One recorder spans both calls, so a count of 1 proves that the second asked nothing. The
        // first call stores "0" from IDNO; the second reads it and sets the warning instead.
        boxrecorder rec(IDNO);
        chooserenderer("", 10, 0);
        resetoptions();
        chooserenderer("", 10, 0);
        EXPECT_EQ(1u, rec.boxes.size());
        EXPECT_STREQ("WARNING: VORN is using the legacy emulated DirectDraw renderer, use "
                     "Ristel's File / Change Renderer command to rectify this.",
                     rendererwarning);
    }
    setused3d(NULL);
    resetoptions();
}

static DWORD classset;
static int classcalls;
static BOOL failclass;
// Must keep the signature of SetPriorityClass, since it is assigned to the same pointer. On
// failure it sets error 5, the number expected in the box text "[5]".
static BOOL WINAPI fakeclass(HANDLE, DWORD cls)
{
    classset = cls;
    classcalls++;
    if (failclass)
        SetLastError(5);
    return !failclass;
}

// The four numbers are the flush flag, the time-critical flag, the class index and the sound
// index. "1 1 1 2" sets both flags, picks HIGH_PRIORITY_CLASS by index 1 and sets sound to 2. A
// class index of 7 makes no call yet the other three values still apply, and a sound index of 9
// ends as 0.
TEST(priorities, applied)
{
    const char *key = "SOFTWARE\\Ristel\\5\\Priorities";
    // Swapped before the first row, or the row with index 2 would put the test process itself in
    // the realtime class.
    setpriorityclass = fakeclass;
    struct {
        const char *value;
        BOOL fail;
        int flush, timecritical, calls;
        DWORD cls;
        int sound, boxes;
    } cases[] = {
        {"1 1 1 2", FALSE, 1, 1, 1, HIGH_PRIORITY_CLASS, 2, 0},
        {"0 0 2 3", FALSE, 0, 0, 1, REALTIME_PRIORITY_CLASS, 3, 0},
        {"1 2 3", FALSE, 0, 0, 0, 0, 0, 0},           /* not four numbers: nothing */
        {"1 0 7 1", FALSE, 1, 0, 0, 0, 1, 0},         /* index out of the table */
        {"0 1 0 9", FALSE, 0, 1, 1, NORMAL_PRIORITY_CLASS, 0, 0},
        {"1 1 1 1", TRUE, 1, 1, 1, HIGH_PRIORITY_CLASS, 1, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(1, setregstring(NULL, key, c.value));
        // Zeroed for each row, so that "1 2 3" shows that nothing was set; the row before it left
        // sound at 3.
        flushflag = timecriticalretrace = soundpriorityindex = 0;
        classcalls = 0;
        classset = 0;
        failclass = c.fail;
        boxrecorder rec;
        readpriorities();
        EXPECT_EQ(c.flush, flushflag);
        EXPECT_EQ(c.timecritical, timecriticalretrace);
        EXPECT_EQ(c.calls, classcalls);
        EXPECT_EQ(c.cls, classset);
        EXPECT_EQ(c.sound, soundpriorityindex);
        ASSERT_EQ((size_t)c.boxes, rec.boxes.size());
        if (c.boxes) {
            EXPECT_EQ("Could not SetPriorityClass [5]", utf8of(rec.boxes[0].text.substr(1)));
            EXPECT_EQ(L"Failure", rec.boxes[0].caption);
        }
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    setpriorityclass = SetPriorityClass;
}
