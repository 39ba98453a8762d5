/*
 * test_utf8file.cpp: the UTF-8 file calls, utf8towide, temppath and the
 * media-path routines.
 *
 * Single-threaded.  The round-trip tests create files with non-ASCII names
 * in the user's temp folder and delete them again; every file is read back
 * through a wide-name call on a name built here, not through the call that
 * wrote it.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>
#include <string>

#include <windows.h>

#include "common/utf8file.h"

namespace {

/* One name in both forms, written out independently of each other. */
const char u8name[] = "vorn-t\xC3\xA9st-\xE2\x82\xAC-\xF0\x9F\x98\x80";
const wchar_t widename[] = L"vorn-t\x00E9st-\x20AC-\xD83D\xDE00";

std::wstring widetemp()
{
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return std::wstring(buf, n);
}

/* The temp folder as the ANSI call gives it; empty when it is not plain
   ASCII (then the ANSI text would not be UTF-8 and cannot serve). */
std::string asciitemp()
{
    char buf[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH + 1, buf);
    for (DWORD i = 0; i < n; i++)
        if ((unsigned char)buf[i] >= 128)
            return std::string();
    return std::string(buf, n);
}

std::string readwide(const std::wstring &name)
{
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return "<cannot open>";
    char buf[256];
    DWORD got = 0;
    BOOL ok = ReadFile(h, buf, sizeof(buf), &got, NULL);
    CloseHandle(h);
    return ok ? std::string(buf, got) : "<cannot read>";
}

bool writewide(const std::wstring &name, const void *data, DWORD len)
{
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, data, len, &put, NULL);
    CloseHandle(h);
    return ok && put == len;
}

TEST(utf8towide, AlternatesBetweenTwoBuffers)
{
    wchar_t *first = utf8towide("one");
    wchar_t *second = utf8towide("two");
    wchar_t *third = utf8towide("three");
    EXPECT_EQ(first, third);
    EXPECT_NE(first, second);
    EXPECT_STREQ(second, L"two");   /* still intact beside the third */
    EXPECT_STREQ(third, L"three");
}

TEST(utf8towide, ConvertsToUtf16)
{
    EXPECT_STREQ(utf8towide(u8name), widename);
    EXPECT_STREQ(utf8towide(""), L"");
    EXPECT_STREQ(utf8towide(NULL), L"");
}

/* 260 units with the terminator fit; one more unit gives "", never a cut
   text (nor half of a surrogate pair). */
TEST(utf8towide, TooLongGivesEmptyString)
{
    const char *emoji = "\xF0\x9F\x98\x80";   /* two UTF-16 units */
    struct row {
        const char *what;
        std::string text;
        size_t units;   /* expected length, 0 for "" */
    } rows[] = {
        {"259 ASCII", std::string(259, 'a'), 259},
        {"260 ASCII", std::string(260, 'a'), 0},
        {"pair ends at 259", std::string(257, 'a') + emoji, 259},
        {"pair would end at 260", std::string(258, 'a') + emoji, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        wchar_t *w = utf8towide(r.text.c_str());
        EXPECT_EQ(wcslen(w), r.units);
    }
    std::string twobyte;
    for (int i = 0; i < 259; i++)
        twobyte += "\xC3\xA9";
    EXPECT_EQ(wcslen(utf8towide(twobyte.c_str())), 259u);
}

class utf8roundtrip : public ::testing::Test {
protected:
    std::string u8path;     /* the file's name as the UTF-8 calls get it */
    std::wstring widepath;  /* the same name built from wide parts */

    void SetUp() override
    {
        std::string folder = asciitemp();
        if (folder.empty())
            GTEST_SKIP() << "temp folder is not plain ASCII";
        u8path = folder + u8name + ".txt";
        widepath = widetemp() + widename + L".txt";
        DeleteFileW(widepath.c_str());
    }
    void TearDown() override
    {
        if (!widepath.empty())
            DeleteFileW(widepath.c_str());
    }
};

TEST_F(utf8roundtrip, CreateFileWritesUnderTheWideName)
{
    HANDLE h = createfileutf8(u8path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, "created\r\n", 9, &put, NULL));
    CloseHandle(h);
    EXPECT_EQ(readwide(widepath), "created\r\n");

    /* and read back through the stream call */
    FILE *f = fopenutf8(u8path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[32] = {0};
    EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 9u);
    fclose(f);
    EXPECT_STREQ(buf, "created\r\n");
}

TEST_F(utf8roundtrip, FopenConvertsNameAndMode)
{
    FILE *f = fopenutf8(u8path.c_str(), "w");   /* text mode: \n becomes CR LF */
    ASSERT_NE(f, nullptr) << errno;
    fputs("line\n", f);
    fclose(f);
    EXPECT_EQ(readwide(widepath), "line\r\n");

    HANDLE h = createfileutf8(u8path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[32];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &got, NULL));
    CloseHandle(h);
    EXPECT_EQ(std::string(buf, got), "line\r\n");
}

TEST_F(utf8roundtrip, CreatTruncatesAnExistingFile)
{
    ASSERT_TRUE(writewide(widepath, "a much longer old content", 25));
    int fd = creatutf8(u8path.c_str(), _S_IREAD | _S_IWRITE);
    ASSERT_NE(fd, -1) << errno;
    EXPECT_EQ(_write(fd, "new", 3), 3);
    _close(fd);
    EXPECT_EQ(readwide(widepath), "new");
}

TEST_F(utf8roundtrip, MissingFileFails)
{
    SetLastError(0);
    EXPECT_EQ(createfileutf8(u8path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fopenutf8(u8path.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(loadimageutf8(u8path.c_str()), nullptr);
}

/* A 2 x 3 bitmap of 24 bits, laid out here byte by byte. */
TEST_F(utf8roundtrip, LoadImageReadsABitmapFile)
{
    unsigned char bmp[54 + 3 * 8] = {0};
    const unsigned int size = sizeof(bmp);
    bmp[0] = 'B';
    bmp[1] = 'M';
    memcpy(bmp + 2, &size, 4);
    bmp[10] = 54;           /* pixel offset */
    bmp[14] = 40;           /* info header size */
    bmp[18] = 2;            /* width */
    bmp[22] = 3;            /* height */
    bmp[26] = 1;            /* planes */
    bmp[28] = 24;           /* bits per pixel */
    std::wstring bmpwide = widepath + L".bmp";
    ASSERT_TRUE(writewide(bmpwide, bmp, sizeof(bmp)));
    HBITMAP h = loadimageutf8((u8path + ".bmp").c_str());
    DeleteFileW(bmpwide.c_str());
    ASSERT_NE(h, nullptr) << GetLastError();
    BITMAP info;
    ASSERT_NE(GetObjectW(h, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_EQ(info.bmHeight, 3);
    DeleteObject(h);
}

/* Names whose UTF-16 form exceeds 519 units fail before any system call,
   as for a missing file, and say why. */
TEST(utf8file, OverLongNamesFailCleanly)
{
    std::string twobyte;
    for (int i = 0; i < 600; i++)
        twobyte += "\xC3\xA9";
    const std::string names[] = {std::string(520, 'a'), std::string(600, 'b'), twobyte};
    for (const std::string &name : names) {
        SCOPED_TRACE(name.size());
        SetLastError(0);
        EXPECT_EQ(createfileutf8(name.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);

        SetLastError(0);
        errno = 0;
        EXPECT_EQ(fopenutf8(name.c_str(), "rb"), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(errno, ENAMETOOLONG);

        SetLastError(0);
        errno = 0;
        EXPECT_EQ(creatutf8(name.c_str(), _S_IREAD | _S_IWRITE), -1);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
        EXPECT_EQ(errno, ENAMETOOLONG);

        SetLastError(0);
        EXPECT_EQ(loadimageutf8(name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
    }
}

TEST(utf8file, OverLongModeFails)
{
    errno = 0;
    EXPECT_EQ(fopenutf8("any.txt", std::string(30, 'r').c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(temppath, FolderFollowedByFilePart)
{
    std::string folder = asciitemp();
    if (folder.empty())
        GTEST_SKIP() << "temp folder is not plain ASCII";
    ASSERT_EQ(folder.back(), '\\');
    struct row {
        const char *name;
        const char *part;
    } rows[] = {
        {"C:\\other\\dir\\result.qeb", "result.qeb"},
        {"plain.txt", "plain.txt"},
        {"C:/fwd/slashes/z.zil", "z.zil"},
        {"sub\\..\\deeper\\q.itm", "q.itm"},
        {"\\\\server\\share\\dir\\job1.zil", "job1.zil"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(std::string(temppath(r.name)), folder + r.part);
    }
}

TEST(temppath, OwnResultAsName)
{
    std::string folder = asciitemp();
    if (folder.empty())
        GTEST_SKIP() << "temp folder is not plain ASCII";
    EXPECT_EQ(std::string(temppath(temppath("again.txt"))), folder + "again.txt");
}

/* A bare name gives the same result whether or not the system can form its
   full path, so the limit can be probed exactly. */
TEST(temppath, ResultOfExactlyTheBufferFitsOneMoreIsEmpty)
{
    std::string folder = asciitemp();
    if (folder.empty())
        GTEST_SKIP() << "temp folder is not plain ASCII";
    size_t room = PATHBUFLEN - 1 - folder.size();
    std::string fits(room, 'f');
    EXPECT_EQ(std::string(temppath(fits.c_str())), folder + fits);
    std::string over(room + 1, 'o');
    EXPECT_STREQ(temppath(over.c_str()), "");
    EXPECT_STREQ(temppath(std::string(700, 'x').c_str()), "");
}

TEST(mediapath, NameKeepsSubFolderFilepartKeepsLastComponent)
{
    const char *folder = "C:\\items\\";
    struct row {
        const char *name;
        const char *asname;
        const char *asfilepart;
    } rows[] = {
        {"pics\\cat.bmp", "C:\\items\\pics\\cat.bmp", "C:\\items\\cat.bmp"},
        {"..\\up\\v.avi", "C:\\items\\..\\up\\v.avi", "C:\\items\\v.avi"},
        {"D:\\elsewhere\\snd.wav", "C:\\items\\D:\\elsewhere\\snd.wav", "C:\\items\\snd.wav"},
        {"plain.jpg", "C:\\items\\plain.jpg", "C:\\items\\plain.jpg"},
        {"pics\\t\xC3\xA9st.bmp", "C:\\items\\pics\\t\xC3\xA9st.bmp",
         "C:\\items\\t\xC3\xA9st.bmp"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(mediapath_name(folder, r.name), r.asname);
        EXPECT_STREQ(mediapath_filepart(folder, r.name), r.asfilepart);
    }
}

TEST(mediapath, BothShareOneBuffer)
{
    char *a = mediapath_filepart("C:\\f\\", "x\\a.bmp");
    char *b = mediapath_name("C:\\f\\", "x\\b.bmp");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "C:\\f\\x\\b.bmp");
}

TEST(mediapath, TooLongGivesEmptyString)
{
    std::string folder = "C:\\" + std::string(PATHBUFLEN - 1 - 3 - 1 - 8, 'd') + "\\";
    ASSERT_EQ(folder.size() + 8, (size_t)PATHBUFLEN - 1);
    EXPECT_EQ(std::string(mediapath_name(folder.c_str(), "abcd.wav")), folder + "abcd.wav");
    EXPECT_EQ(std::string(mediapath_filepart(folder.c_str(), "sub\\abcd.wav")),
              folder + "abcd.wav");
    EXPECT_STREQ(mediapath_name(folder.c_str(), "abcde.wav"), "");
    EXPECT_STREQ(mediapath_filepart(folder.c_str(), "sub\\abcde.wav"), "");
}

}  // namespace
