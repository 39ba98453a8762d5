/*
 * Counters: the pending operations' truth table; counters-file names; a
 * counters file written with its macros and read back byte for byte and
 * value for value (a long macro included); the places a counters file is
 * sought; the silent option; bad lines and names too long.
 */
#include "itemlang/counters.h"
#include "itemlang/keywords.h"
#include "itemlang/macros.h"
#include "itemlang/paramline.h"
#include "shell/job/job.h"
#include "shell/job/jobblock.h"
#include "shell/vorn.h"
#include "common/tables.h"
#include "tests/support/jobtesting.h"
#include "tests/support/boxrecorder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <string.h>

class countertest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeCriticalSection(&macrolock);
        job.macrolist = NULL;
        job.macrowarningoff = 0;
        job.counterlist = NULL;
        job.methodofdisplay = 0;
        job.timelimit = 2000;
        syntaxcheck = 0;
        strcpy(job.subjectid, "17");
        strcpy(job.itemfilename, "C:\\exp\\list.rtf");
        job.itemfolder[0] = 0;
        runningjob();
    }
    void TearDown() override
    {
        freemacros();
        freetbl(&job.counterlist);
        job.jobaborted = 0;
        setjobstatus(js_stopped);
        DeleteCriticalSection(&macrolock);
    }
    static void forget()
    {
        freemacros();
        freetbl(&job.counterlist);
    }
};

TEST_F(countertest, PendingOperationsTruthTable)
{
    /* RTs: correct, wrong, missed where a response was expected (minus the
       time limit), missed where none was (plus the time limit). */
    static const double rts[4] = {512.0, -512.0, -2000.0, 2000.0};
    struct opcase {
        int code;
        int delta[4];
    };
    static const opcase cases[] = {
        {kw_incrementifcorrect, {1, 0, 0, 1}},
        {kw_incrementifwrong, {0, 1, 1, 0}},
        {kw_incrementifnoresponse, {0, 0, 1, 0}},
        {kw_decrementifcorrect, {-1, 0, 0, -1}},
        {kw_decrementifwrong, {0, -1, -1, 0}},
        {kw_decrementifnoresponse, {0, 0, -1, 0}},
    };
    boxrecorder r;
    for (const opcase &c : cases)
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(std::string(keywordname(c.code)) + " " + std::to_string(rts[i]));
            counternode *n = makecounter(1);
            n->value = 10;
            n->pendingop = c.code;
            applycounterops(rts[i]);
            EXPECT_EQ(10 + c.delta[i], n->value);
            EXPECT_EQ(0, n->pendingop);
        }
    counternode *n = makecounter(1);
    n->value = 2147483647;
    n->pendingop = kw_incrementifcorrect;
    applycounterops(1.0);
    EXPECT_EQ(-2147483647 - 1, n->value);
    EXPECT_EQ("", recordedtexts(r));
    n->pendingop = kw_emitcounter;
    applycounterops(1.0);
    EXPECT_EQ(std::string("Unknown counter operation ") + std::to_string(kw_emitcounter) + " <" +
                  keywordname(kw_emitcounter) + ">",
              recordedtexts(r));
}

TEST_F(countertest, FileNames)
{
    struct namecase {
        const char *argument;
        const char *name;
    };
    std::string longname(600, 'a');
    std::string nearlimit = std::string(510, 'b');     /* + "_17.txt" is 517 of 519 */
    std::string nearname = nearlimit + "_17.txt", overlimit = nearlimit + "bbb";
    const namecase cases[] = {
        {NULL, "C:\\exp\\list_17.txt"},
        {"", "C:\\exp\\list_17.txt"},
        {"results.txt", "results_17.txt"},
        {"data.old.txt", "data.old_17.txt"},
        {"C:\\\\data.2024\\\\results", "C:\\data.2024\\results_17.txt"},
        {"../run.1/scores", "../run.1/scores_17.txt"},
        {" \"C:/a b/r.txt\"", "C:/a b/r_17.txt"},
        {nearlimit.c_str(), nearname.c_str()},
        {overlimit.c_str(), ""},
        {longname.c_str(), ""},
    };
    for (const namecase &c : cases) {
        SCOPED_TRACE(c.argument ? std::string(c.argument).substr(0, 40) : "(null)");
        char result[COUNTERFILELEN];
        EXPECT_EQ(*c.name != 0, counterfilename(result, c.argument));
        EXPECT_EQ(c.name, std::string(result));
    }
    /* The item file's own name is taken as it is. */
    strcpy(job.itemfilename, "C:\\data.2024\\list");
    char result[COUNTERFILELEN];
    EXPECT_EQ(1, counterfilename(result, NULL));
    EXPECT_STREQ("C:\\data.2024\\list_17.txt", result);
    /* 2026-12-17: a subject ID with a path in it moved the counters file
       elsewhere (C:\data.2024\list_..\..\x.txt). */
    static const char *const unsafe[] = {"..\\..\\x", "a/b", "C:", ".."};
    for (const char *id : unsafe) {
        strcpy(job.subjectid, id);
        EXPECT_EQ(0, counterfilename(result, NULL)) << id;
        EXPECT_STREQ("", result) << id;
    }
}

TEST_F(countertest, SavedAndRestoredWithMacros)
{
    jobfolder f("counters");
    snprintf(job.itemfilename, sizeof job.itemfilename, "%slist.rtf", f.dir.c_str());
    makecounter(3)->value = 4;
    char name[41] = "score";
    makenamedcounter(name)->value = -9;
    makecounter(12)->value = 2147483647;
    std::string longvalue;
    for (int i = 0; i < 700; i++)
        longvalue += "word" + std::to_string(i) + " ";
    ASSERT_GT(definemacro("x'a b'", 1), 0);
    ASSERT_GT(definemacro((".long. " + longvalue).c_str(), 1), 0);
    boxrecorder r;
    savecounters(" macrostoo");
    EXPECT_EQ("", recordedtexts(r));
    std::string file = f.path("list_17.txt");
    EXPECT_EQ("3 4\r\n.score. -9\r\n12 2147483647\r\nm x a b\r\nm .long. " + longvalue + "\r\n",
              readfile(file));

    /* Restored into a fresh job: the named counter is made first, so it
       becomes -1 again; the long macro comes back whole. */
    forget();
    loadcounters(NULL);
    EXPECT_EQ("", recordedtexts(r));
    EXPECT_EQ(4, findcounter(3)->value);
    EXPECT_EQ(2147483647, findcounter(12)->value);
    char again[41] = "score";
    EXPECT_EQ(-9, findnamedcounter(again)->value);
    EXPECT_EQ(-1, findnamedcounter(again)->number);
    EXPECT_STREQ("a b", findmacro("x")->value);
    EXPECT_EQ(longvalue, findmacro(".long.")->value);

    /* Without macrostoo only the counters are written. */
    savecounters("other.dat");
    EXPECT_EQ("3 4\r\n.score. -9\r\n12 2147483647\r\n", readfile(f.path("other_17.txt")));
}

/* 2026-12-18: "m x| F|" read back as " F", was saved as "m x  F" and
   then read as "F".  What Vorn writes, it reads back as it was: a leading
   blank, pushed bytes that are line breaks, a tab or Ctrl-Z, a blank name,
   a value holding every delimiter. */
TEST_F(countertest, MacrosComeBackAsTheyWereSaved)
{
    jobfolder f("counters3");
    snprintf(job.itemfilename, sizeof job.itemfilename, "%slist.rtf", f.dir.c_str());
    std::string file = f.path("list_17.txt");
    writefile(file, "m x| F|\n");
    boxrecorder r;
    loadcounters(NULL);
    EXPECT_STREQ(" F", findmacro("x")->value);
    const struct {
        const char *definition;
        const char *name, *value;
    } cases[] = {
        {"Mb'\n\x05'", "b", "\n\x05"},
        {"Mc'\r\t\x1a'", "c", "\r\t\x1a"},
        {"M |blank name|", " ", "blank name"},
        {"Md' |/#!^`@%&*+=:;,?<>[]()_-'", "d", " |/#!^`@%&*+=:;,?<>[]()_-"},
        {".e.'  two'", ".e.", "  two"},
        {".f.''", ".f.", ""},
    };
    for (const auto &c : cases) {
        /* The M switch keeps what a keyword's text would lose. */
        macronode *m = NULL;
        ASSERT_GT(parsemacro(c.definition, c.definition[0] != 'M', 0, &m), 0) << c.definition;
        free(m->value);
        m->value = _strdup(c.value);
    }
    makecounter(4)->value = 10;
    savecounters(" macrostoo");
    std::string saved = readfile(file);
    EXPECT_EQ("4 10\r\nm x| F|\r\nM 62 0a05\r\nM 63 0d091a\r\n"
              "M 20 626c616e6b206e616d65\r\n"
              "M 64 207c2f23215e604025262a2b3d3a3b2c3f3c3e5b5d28295f2d\r\n"
              "m .e.|  two|\r\nm .f. \r\n",
              saved);
    forget();
    loadcounters(NULL);
    EXPECT_EQ("", recordedtexts(r));
    EXPECT_STREQ(" F", findmacro("x")->value);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(nullptr, findmacro(c.name));
        EXPECT_EQ(std::string(c.value), findmacro(c.name)->value);
    }
    savecounters(" macrostoo");
    EXPECT_EQ(saved, readfile(file)) << "saved again, the same bytes";
    /* A hex line that is not one is a bad line. */
    writefile(file, "M 7 00\n");
    forget();
    loadcounters(NULL);
    EXPECT_EQ("Invalid saved counter <M 7 00>", recordedtexts(r));
}

static int failingclose(FILE *file)
{
    fclose(file);
    return EOF;
}

/* 2026-12-18: the counters file was truncated before it was written, so a
   write that failed lost the progress it held.  The new file takes the
   old one's place only once it is whole. */
TEST_F(countertest, AFailedSaveKeepsThePreviousFile)
{
    jobfolder f("counters4");
    snprintf(job.itemfilename, sizeof job.itemfilename, "%slist.rtf", f.dir.c_str());
    std::string file = f.path("list_17.txt");
    writefile(file, "3 4\r\nm x done\r\n");
    makecounter(3)->value = 5;
    boxrecorder r;
    counterfileclose = failingclose;
    savecounters(NULL);
    counterfileclose = fclose;
    EXPECT_EQ("Error writing counter output file <" + file + ">", recordedtexts(r));
    EXPECT_EQ("3 4\r\nm x done\r\n", readfile(file));
    EXPECT_FALSE(fileexists(file + ".tmp"));
    runningjob();
    savecounters(NULL);
    EXPECT_EQ("3 5\r\n", readfile(file));
    EXPECT_FALSE(fileexists(file + ".tmp"));
}

TEST_F(countertest, RestoreFindsTheFileAndReportsBadLines)
{
    jobfolder f("counters2");
    CreateDirectoryA(f.path("items").c_str(), NULL);
    snprintf(job.itemfolder, sizeof job.itemfolder, "%sitems\\", f.dir.c_str());
    snprintf(job.itemfilename, sizeof job.itemfilename, "%sitems\\list.rtf", f.dir.c_str());
    struct loadcase {
        const char *file, *bytes, *argument;
        const char *message;
        int counter, value;     /* a counter expected afterwards, or 0 */
    };
    static const loadcase cases[] = {
        /* the item file's folder with the file part of a relative name */
        {"items\\saved_17.txt", ".score. 9\n", "elsewhere/saved.txt", "", -1, 9},
        {"items\\saved_17.txt", "5 6\n\n", "saved", "", 5, 6},
        {"saved_17.txt", "5 7\n7\n8 1\n", "saved", "Invalid saved counter <7>", 5, 7},
        {"saved_17.txt", "5 7\n.x 1\n", "saved", "Invalid saved counter <.x 1>", 5, 7},
        {"saved_17.txt", "5 99999999999\n", "saved", "Invalid saved counter <5 99999999999>", 0,
         0},
        {"saved_17.txt", "m x\"y\n", "saved", "MACRO DEFINITION ERROR", 0, 0},
        {NULL, NULL, "missing silent", "", 0, 0},
        {NULL, NULL, "missing", "", 0, 0},
    };
    for (const loadcase &c : cases) {
        SCOPED_TRACE(c.argument);
        forget();
        runningjob();
        DeleteFileA(f.path("saved_17.txt").c_str());
        DeleteFileA(f.path("items\\saved_17.txt").c_str());
        if (c.file)
            writefile(f.path(c.file), c.bytes);
        boxrecorder r;
        loadcounters(c.argument);
        std::string message = c.message;
        if (!c.file && !strstr(c.argument, "silent"))
            message = "Cannot open counter input file <missing_17.txt>";
        EXPECT_EQ(message, recordedtexts(r));
        if (c.counter) {
            counternode *n = job.counterlist;
            while (n && n->number != c.counter)
                n = n->next;
            ASSERT_NE(nullptr, n);
            EXPECT_EQ(c.value, n->value);
        }
    }
}

TEST_F(countertest, UnwritableAndOverlongNames)
{
    boxrecorder r;
    std::string longname(600, 'a');
    savecounters(longname.c_str());
    EXPECT_EQ("Cannot open counter output file <" + longname + ">", recordedtexts(r).substr(0, 634));
    runningjob();
    boxrecorder r2;
    loadcounters((longname + " silent").c_str());
    EXPECT_EQ(0u, recordedtexts(r2).find("Cannot open counter input file <aaaa"));
}
