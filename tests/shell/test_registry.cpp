/*
 * Settings in the real (Wine) registry: reading, writing, the limits of a
 * value and the calibration program's key paths.
 */
#include "shell/registry.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <string>

// Checks the registry layer from three sides: the key paths it builds, a text value written and
// read back, and stored values that its reader must refuse. The last two tests share this one key
// under HKEY_CURRENT_USER, so they depend on running one after the other, and both delete it when
// they finish. Values are planted or checked through the system's own calls where a fault common
// to reader and writer would otherwise cancel out. A boxrecorder alive during a call catches the
// message boxes, so a test can tell a silent "absent" from a reported failure.
static const char testkey[] = "SOFTWARE\\VORN\\5\\TestSetting";

TEST(registry, keypaths)
{
    // One buffer serves the whole test, because the returned path is compared before the next call
    // builds another.
    char buf[REGPATHLEN];
    struct {
        int index;
        std::string want;
    } cases[] = {
        {rk_videodriver, "SOFTWARE\\Ristel\\5\\Video_Driver\\3"},
        {rk_sounddriver, "SOFTWARE\\Ristel\\5\\Sound_Driver"},
        {rk_priorities, "SOFTWARE\\Ristel\\5\\Priorities"},
        {rk_cumudiags, "SOFTWARE\\Ristel\\5\\Cumudiags"},
        {rk_used3d, "SOFTWARE\\Ristel\\5\\Use_D3D"},
        {14, "SOFTWARE\\Ristel\\5\\Invalid_Key_Name"},
        {-1, "SOFTWARE\\Ristel\\5\\Invalid_Key_Name"},
    };
    // The trailing 3 is passed for each index, but just the video driver's path shows it, as its
    // last part. Indices 14 and -1 stand for numbers without a name.
    for (auto &c : cases)
        EXPECT_EQ(c.want, ristelkeyname(c.index, buf, sizeof buf, 3));
    EXPECT_STREQ("SOFTWARE\\Ristel\\5\\NV\\1024x768_32bpp_60Hz_22fmt",
                 ristelkeyname(rk_modetiming, buf, sizeof buf, "NV", 1024, 768, 32, 60, 22));
    EXPECT_STREQ("SOFTWARE\\Ristel\\5\\Speakers\\Onset",
                 ristelkeyname(rk_onset, buf, sizeof buf, "Speakers"));
    /* A device name that does not fit gives a path that reads as absent,
       never a cut path that might name another key. */
    std::string longname(300, 'x');
    EXPECT_STREQ("SOFTWARE\\Ristel\\5\\Invalid_Key_Name",
                 ristelkeyname(rk_touchscreen, buf, sizeof buf, longname.c_str()));
}

TEST(registry, readwrite)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, testkey);
    boxrecorder rec;
    char buf[REGVALUELEN];
    // Old contents make the empty string below a real result: the reader has to clear the buffer
    // even when it returns 0.
    strcpy(buf, "junk");
    EXPECT_EQ(0, getregstring(NULL, testkey, buf));
    EXPECT_STREQ("", buf);
    EXPECT_TRUE(rec.boxes.empty()) << "an absent setting is no error";

    ASSERT_EQ(1, setregstring(NULL, testkey, "0"));
    /* Read back with the system's own call, not ours. */
    char check[16];
    DWORD size = sizeof check;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, testkey, NULL, RRF_RT_REG_SZ, NULL,
                                          check, &size));
    EXPECT_STREQ("0", check);
    // The size counts the terminator: one byte for "0" and one for the NUL.
    EXPECT_EQ(2u, size);
    EXPECT_EQ(1, getregstring(NULL, testkey, buf));
    EXPECT_STREQ("0", buf);

    // With its terminator this text fills a buffer of REGVALUELEN bytes exactly, so it is the
    // longest that can make the round trip.
    std::string longest(REGVALUELEN - 1, 'a');
    ASSERT_EQ(1, setregstring(NULL, testkey, longest.c_str()));
    EXPECT_EQ(1, getregstring(NULL, testkey, buf));
    EXPECT_EQ(longest, buf);
    EXPECT_TRUE(rec.boxes.empty());
    RegDeleteKeyA(HKEY_CURRENT_USER, testkey);
}

// Stores bytes under the key's default value with a type and length of the caller's choice,
// without going through setregstring. A failed ASSERT leaves this helper but not the test that
// called it.
static void setraw(DWORD type, const void *data, DWORD size)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, testkey, 0, NULL, 0, KEY_ALL_ACCESS,
                                             NULL, &key, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, NULL, 0, type, (const BYTE *)data, size));
    RegCloseKey(key);
}

TEST(registry, unreadablevalues)
{
    std::string toolong(REGVALUELEN, 'b');
    DWORD number = 7;
    // REGVALUELEN bytes of text leave no room for a terminator in the reader's buffer, so this
    // counts as too long although the bytes themselves would fit.
    std::string unterminated(REGVALUELEN, 'c');
    struct {
        const char *what;
        DWORD type;
        const void *data;
        DWORD size;
        int code;
    } cases[] = {
        {"260 characters", REG_SZ, toolong.c_str(), (DWORD)toolong.size() + 1, ERROR_MORE_DATA},
        {"a number", REG_DWORD, &number, sizeof number, ERROR_DATATYPE_MISMATCH},
        {"260 bytes without terminator", REG_SZ, unterminated.data(), REGVALUELEN, ERROR_MORE_DATA},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        setraw(c.type, c.data, c.size);
        boxrecorder rec;
        // The eight bytes past REGVALUELEN are a guard zone: filled with 'z', the first of them
        // shows whether the reader wrote beyond its limit.
        char buf[REGVALUELEN + 8];
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(0, getregstring(NULL, testkey, buf));
        EXPECT_STREQ("", buf);
        EXPECT_EQ('z', buf[REGVALUELEN]) << "written past the buffer";
        ASSERT_EQ(1u, rec.boxes.size());
        // The text's first character is dropped unseen before the comparison; the rest must name
        // both the key and the system's error code.
        EXPECT_EQ("Could not Query Registry Key <SOFTWARE\\VORN\\5\\TestSetting> Error Code " +
                      std::to_string(c.code),
                  utf8of(rec.boxes[0].text.substr(1)));
        EXPECT_EQ(L"Failure", rec.boxes[0].caption);
        EXPECT_EQ((UINT)(MB_ICONWARNING | MB_SYSTEMMODAL), rec.boxes[0].style);
    }
    /* A short value stored without its terminator still reads terminated. */
    setraw(REG_SZ, "abc", 3);
    char buf[REGVALUELEN];
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(1, getregstring(NULL, testkey, buf));
    EXPECT_STREQ("abc", buf);
    RegDeleteKeyA(HKEY_CURRENT_USER, testkey);
}
