/*
 * utiltesting.h: what the utilities' unit tests share: a scratch folder
 * removed with its files at the end of a test, and whole-file reads.
 */
#ifndef TESTS_UTILITIES_UTILTESTING_H
#define TESTS_UTILITIES_UTILTESTING_H

#include <windows.h>

#include <stdio.h>
#include <string>
#include <vector>

/* Only files that went through name() or write() are deleted, and RemoveDirectoryA removes only an
   empty folder, so a test must register each file that the code under test leaves there. */
struct tempfolder {
    std::string path;           /* no trailing backslash */
    std::vector<std::string> files;

    tempfolder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        static int serial;
        char name[MAX_PATH];
        /* base already ends in a backslash. The second folder of process 4242 is utiltest4242_2,
           so test programs running side by side get different names. */
        snprintf(name, sizeof name, "%sutiltest%lu_%d", base, GetCurrentProcessId(), ++serial);
        CreateDirectoryA(name, NULL);
        path = name;
    }
    ~tempfolder()
    {
        for (const std::string &f : files)
            DeleteFileA(f.c_str());
        RemoveDirectoryA(path.c_str());
    }
    std::string name(const std::string &file)
    {
        std::string full = path + "\\" + file;
        files.push_back(full);
        return full;
    }
    std::string write(const std::string &file, const std::string &bytes)
    {
        std::string full = name(file);
        /* Binary mode keeps each "\r\n" exactly as given. */
        FILE *f = fopen(full.c_str(), "wb");
        if (f != NULL) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return full;
    }
};

/* "<missing>" tells a file that cannot be opened from an empty one, which gives "". */
inline std::string readfile(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

#endif
