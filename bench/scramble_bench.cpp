/*
 * scramble_bench.cpp: how long scrambling and RTF conversion take before a
 * run starts.  Scrambles 10,000 and 100,000 one-line items (plain; in
 * groups of two; with a fixed block after every 50 items; both) and
 * converts a 5 MB RTF file in Unicode mode.  Beside each time it prints
 * its reference measured in the same run: copying the same file with
 * CopyFileW, the floor of reading and writing those bytes.  The goal is
 * 10,000 items under 100 ms, growing close to linearly (the per-item
 * figure should stay about the same at 100,000).  Nothing is asserted.
 *
 *   scramble_bench [repeats]          (default 5; the best time is shown)
 *
 * Works in a folder "vornscramblebench" under the temp folder, removed at
 * the end.  Exit codes: 0 measured, 1 a scramble or conversion failed.
 *
 * Single-threaded; no locks.
 */
#include "itemlang/rtfconvert.h"
#include "itemlang/scramble.h"
#include "shell/vorn.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>

static double nowms(void)
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * (double)now.QuadPart / (double)frequency.QuadPart;
}

static void writefile(const char *name, const std::string &bytes)
{
    FILE *f = fopen(name, "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

/* An item text as the converter writes it: one item per line. */
static std::string itemtext(int items, int grouping, int fixedevery)
{
    std::string text = "<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><SCRAMBLE 1><SCRAMBLESEED 7>";
    if (grouping > 1)
        text += "<GROUPING " + std::to_string(grouping) + ">";
    text += "\r\n";
    char line[96];
    for (int i = 1; i <= items; i++) {
        snprintf(line, sizeof line, "+%d \"word%d\" / * \"\" ;\r\n", i, i);
        text += line;
        if (fixedevery && i % fixedevery == 0)
            text += "$0 \"Have a rest\" ;$\r\n";
    }
    return text;
}

/* A rich-text document of about size bytes: quoted words with bold,
   colour and Cyrillic \u characters, as a word processor writes them. */
static std::string rtfdocument(size_t size)
{
    std::string doc = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                      "{\\f1\\froman\\fcharset204 Times New Roman Cyr;}}\r\n"
                      "{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\pard\\f0\\fs24 "
                      "<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD>\\par\r\n";
    char line[256];
    for (int i = 1; doc.size() < size; i++) {
        snprintf(line, sizeof line,
                 "+%d \\ldblquote {\\b word}%d {\\cf1 red} \\u1055?\\u1088?\\rdblquote  / * "
                 "\\ldblquote\\rdblquote  ;\\par\r\n",
                 i, i);
        doc += line;
    }
    return doc + "}\r\n";
}

static double best(double (*measure)(const char *), const char *name, int repeats)
{
    double least = 1e30;
    for (int i = 0; i < repeats; i++) {
        double t = measure(name);
        if (t < 0)
            return -1;
        if (t < least)
            least = t;
    }
    return least;
}

static double timescramble(const char *name)
{
    double start = nowms();
    const char *result = scramble(name);
    double took = nowms() - start;
    return result ? took : -1;
}

static double timeconvert(const char *name)
{
    double start = nowms();
    const char *result = rtfparsefile(name);
    double took = nowms() - start;
    return result ? took : -1;
}

static double timecopy(const char *name)
{
    double start = nowms();
    BOOL ok = CopyFileA(name, "copy.out", FALSE);
    double took = nowms() - start;
    return ok ? took : -1;
}

int main(int argc, char **argv)
{
    int repeats = argc > 1 ? atoi(argv[1]) : 5;
    if (repeats < 1)
        repeats = 1;
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    strcat(folder, "vornscramblebench");
    CreateDirectoryA(folder, NULL);
    SetCurrentDirectoryA(folder);

    static const struct {
        const char *what;
        int grouping, fixedevery;
    } variants[] = {
        {"plain", 1, 0},
        {"groups of 2", 2, 0},
        {"fixed blocks", 1, 50},
        {"groups and fixed blocks", 2, 50},
    };
    printf("%-26s %8s %10s %10s %12s\n", "scramble", "items", "Vorn ms", "copy ms",
           "Vorn us/item");
    int failed = 0;
    for (int items : {10000, 100000}) {
        for (const auto &v : variants) {
            writefile("items.itm", itemtext(items, v.grouping, v.fixedevery));
            double vorn = best(timescramble, "items.itm", repeats);
            double copy = best(timecopy, "items.itm", repeats);
            if (vorn < 0) {
                printf("%-26s %8d   failed\n", v.what, items);
                failed = 1;
                continue;
            }
            printf("%-26s %8d %10.1f %10.1f %12.2f\n", v.what, items, vorn, copy,
                   1000.0 * vorn / items);
        }
    }

    unicodemode = 1;
    writefile("items.rtf", rtfdocument(5u << 20));
    double vorn = best(timeconvert, "items.rtf", repeats);
    double copy = best(timecopy, "items.rtf", repeats);
    if (vorn < 0) {
        printf("RTF conversion failed\n");
        failed = 1;
    } else {
        printf("\n%-26s %8s %10.1f %10.1f\n", "convert 5 MB RTF", "", vorn, copy);
    }

    for (const char *name : {"items.itm", "items.rtf", "copy.out", "scrambled.itm", "rtfparsed.itm"})
        DeleteFileA(name);
    SetCurrentDirectoryA("..");
    RemoveDirectoryA(folder);
    return failed;
}
