/*
 * test_zuzadaduvaz.cpp: concatenations of small .DAS files, byte for byte,
 * and every error box a .CAT or .DAS file can cause.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/boxrecorder.h"
#include "tests/utilities/utiltesting.h"
#include "utilities/common/utilcommon.h"
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"

namespace {

/* a.DAS: four subject columns of two rows, one missing field; no item
   matrices.  b.DAS: two columns of three rows in every matrix. */
const std::string adas = "made by the lab\r\n"
                         "SUBJECT RT    first\r\n"
                         "  523  600  700  800\r\n"
                         "  524 ****701.5  801\r\n"
                         "SUBJ % ERRS\r\n"
                         " 12.5  1.0  2.0  3.0\r\n"
                         "  0.0  1.5  2.5  3.5\r\n";
// The subject matrices have three rows against two in a.DAS, so joining the files shows how the
// shorter one is filled up; the item matrices have one row.
const std::string bdas = "SUBJECT RT\r\n"
                         "   10   20\r\n"
                         "   11   21\r\n"
                         "   12   22\r\n"
                         "SUBJ % ERRS\r\n"
                         "  0.1  0.2\r\n"
                         "  1.1  1.2\r\n"
                         "  2.1  2.2\r\n"
                         "ITEM RT\r\n"
                         "  900  901\r\n"
                         "ITEM % ERRS\r\n"
                         " 50.0 50.5\r\n";

// One run of zuzadaduvaz and what must come of it. ok decides how out is read: when true, out is
// the exact bytes of the output and no box may appear; when false, out is the box texts joined by
// "|" and no output may exist.
struct zuzcase {
    const char *what;
    std::string cat;
    // Written after a.DAS and b.DAS, so an entry under either name would replace that file.
    std::vector<std::pair<std::string, std::string>> das; /* more files beside a and b */
    bool ok;
    std::string out;                                    /* the .DAS written, or the box texts */
};

std::vector<zuzcase> zuzcases()
{
    // Column errors count characters from 1 and include the blank after the colon: in " 1 x" the x
    // is character 4, and in " 1-" character 4 is the end of the text, where a digit was still
    // due. In r.DAS the line with only a 5 is ten characters long, so its blank first field reads
    // as 0 and its absent third one as missing.
    return {
        {"columns 1, 3-4 and 2 from two files; unequal lengths", "title: two files\n"
                                                                 "dasfile: a.DAS\n"
                                                                 "subject: 1 3 - 4\n"
                                                                 "# b next\n"
                                                                 "   \n"
                                                                 "DASFILE:b.DAS\n"
                                                                 "Subject: 2\n"
                                                                 "title: ignored\n",
         {}, true,
         "SUBJECT RT     two files\r\n"
         "  523  700  800   20\r\n"
         "  524  702  801   21\r\n"
         " **** **** ****   22\r\n"
         "SUBJ % ERRS\r\n"
         " 12.5  2.0  3.0  0.2\r\n"
         "  0.0  2.5  3.5  1.2\r\n"
         " **** **** ****  2.2\r\n"},
        {"a missing field stays missing; items from b only", "dasfile: a.DAS\nsubject: 2\nitem: 1\n"
                                                             "dasfile: b.DAS\nitem: 2 1\n",
         {}, true,
         "SUBJECT RT    \r\n"
         "  600\r\n"
         " ****\r\n"
         "SUBJ % ERRS\r\n"
         "  1.0\r\n"
         "  1.5\r\n"
         "ITEM RT\r\n"
         "  901  900\r\n"
         "ITEM % ERRS\r\n"
         " 50.5 50.0\r\n"},
        {"err_width 6, precisions, a range ending below its start", "err_width: 6\n"
                                                                    "rt_precision: 2\n"
                                                                    "ERR_PRECISION: 0\n"
                                                                    "dasfile: c.DAS\n"
                                                                    "subject: 2 1 2-1\n",
         {{"c.DAS", "SUBJECT RT\r\n  1.5    2\r\nSUBJ % ERRS\r\n  10.5   7.5\r\n"}}, true,
         "SUBJECT RT    \r\n"
         " 2.00 1.50\r\n"
         "SUBJ % ERRS\r\n"
         "     8    10\r\n"},
        {"a file named twice is read once, with its first widths", "dasfile: a.DAS\n"
                                                                   "rt_width: 10\n"
                                                                   "dasfile:   a.DAS\n"
                                                                   "subject: 4\n",
         {}, true,
         "SUBJECT RT    \r\n"
         "       800\r\n"
         "       801\r\n"
         "SUBJ % ERRS\r\n"
         "  3.0\r\n"
         "  3.5\r\n"},
        {"ragged rows keep their fields in place; blank fields are 0", "dasfile: r.DAS\nsubject: 1-3\n",
         {{"r.DAS", "SUBJECT RT\r\n    1\r\n    2    3    4\r\n         5\r\n    6    7\r\n"}}, true,
         "SUBJECT RT    \r\n"
         "    1 **** ****\r\n"
         "    2    3    4\r\n"
         "    0    5 ****\r\n"
         "    6    7 ****\r\n"},
        {"unknown line", "dasfile: a.DAS\ncolumns: 1\n", {}, false, "columns: 1\nparameter error"},
        {"subject before dasfile", "subject: 1\n", {}, false, "subject: 1\nparameter error"},
        {"width 0", "rt_width: 0\n", {}, false, "rt_width: 0\nparameter error"},
        {"width 1024", "err_width: 1024\n", {}, false, "err_width: 1024\nparameter error"},
        {"negative precision", "rt_precision: -1\n", {}, false,
         "rt_precision: -1\nparameter error"},
        {"a value that does not read", "err_precision: x\n", {}, false,
         "err_precision: x\nparameter error"},
        {"a missing .DAS file", "dasfile: none.DAS\n", {}, false, "unable to open input none.DAS"},
        {"a letter in the list", "dasfile: a.DAS\nsubject: 1 x\n", {}, false,
         "Column format error in line:\n\n 1 x\nCharacter 4 is not a space or a digit"},
        {"a digit followed by a letter", "dasfile: a.DAS\nsubject: 12a\n", {}, false,
         "Column format error in line:\n\n 12a\nCharacter 4 is not a space or a digit"},
        {"a '-' without its end", "dasfile: a.DAS\nsubject: 1-\n", {}, false,
         "Column format error in line:\n\n 1-\nCharacter 4 is not a space or a digit"},
        {"a column beyond the file", "dasfile: a.DAS\nsubject: 3-5\n", {}, false,
         "Column number exceeds those in DAS file"},
        {"a bad item line also says parameter error", "dasfile: b.DAS\nitem: 3\n", {}, false,
         "Column number exceeds those in DAS file|item: 3\nparameter error"},
    };
}

/* A box's text without the mark of a UTF-8 text. */
std::string boxtext(const boxseen &box)
{
    std::wstring text = box.text;
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    return utf8of(text);
}

// Joins the texts in recorded order, so one comparison checks number, order and wording: boxes "A"
// and "B" give "A|B", no box gives "".
std::string boxtexts(const boxrecorder &boxes)
{
    std::string all;
    for (const boxseen &b : boxes.boxes)
        all += (all.empty() ? "" : "|") + boxtext(b);
    return all;
}

TEST(Zuzadaduvaz, Concatenates)
{
    for (const zuzcase &c : zuzcases()) {
        tempfolder dir;
        dir.write("a.DAS", adas);
        dir.write("b.DAS", bdas);
        for (const auto &f : c.das)
            dir.write(f.first, f.second);
        // The name has two dots to show that only the last suffix gives way to .DAS.
        std::string cat = dir.write("run.v2.cat", c.cat);
        std::string out = dir.name("run.v2.DAS");
        // The dasfile: lines name files without a folder, so the scratch folder must be the
        // current directory before the run.
        ASSERT_TRUE(chdirtofile(cat.c_str()));
        boxrecorder boxes;
        EXPECT_EQ(c.ok, zuzadaduvaz(cat.c_str()) != 0) << c.what;
        // Called after failed runs too, before the next case names a.DAS again in another folder.
        freedasfiles();
        // Checked after success and failure alike. This name is not registered with dir, so a
        // leftover would also keep the folder from being removed.
        EXPECT_EQ("<missing>", readfile(dir.path + "\\~run.v2.DAS~")) << c.what;
        if (c.ok) {
            EXPECT_EQ(c.out, readfile(out)) << c.what;
            EXPECT_EQ("", boxtexts(boxes)) << c.what;
        } else {
            EXPECT_EQ(c.out, boxtexts(boxes)) << c.what;
            EXPECT_EQ("<missing>", readfile(out)) << c.what;
        }
        // Windows does not remove a folder that is the process's current directory, so it must be
        // left before dir's destructor runs at the end of this pass.
        SetCurrentDirectoryA("C:\\");
    }
}

// The data lines are 6 and 3 characters long, neither a multiple of the default width 5, yet the
// two together may raise only one box.
TEST(Zuzadaduvaz, WarnsOnceOfOddLineLengths)
{
    tempfolder dir;
    dir.write("w3.DAS", "SUBJECT RT\r\n  1  2\r\n  3\r\n");
    std::string cat = dir.write("w.cat", "dasfile: w3.DAS\nsubject: 1-2\n");
    dir.name("w.DAS");
    ASSERT_TRUE(chdirtofile(cat.c_str()));
    boxrecorder boxes;
    EXPECT_TRUE(zuzadaduvaz(cat.c_str()));
    freedasfiles();
    // An ASSERT, because the lines below index boxes[0] and must not be reached with an empty
    // list.
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(L"Warning", boxes.boxes[0].caption);
    EXPECT_EQ("Length of line in .DAS file is not a multiple of the format width.  If a non "
              "standard RT_width:\n\twas used to produce the .DAS source files it must also be "
              "specified in the .CAT file.\n",
              boxtext(boxes.boxes[0]));
    // The rows are still cut every five characters: "  1  2" splits into "  1  " and "2", while "
    // 3" fills only the first field and leaves the second missing.
    EXPECT_EQ("SUBJECT RT    \r\n    1    2\r\n    3 ****\r\n", readfile(dir.path + "\\w.DAS"));
    SetCurrentDirectoryA("C:\\");
}

/* 2026-12-17: study.cat listing "dasfile: study.DAS" emptied that source,
   wrote the concatenation in its place and said "Successfully
   concatenated".  The output is refused when it is the same file as any
   input, however the name is spelt; the source stays as it was and no
   temporary file is left.  An existing output of its own is replaced. */
TEST(Zuzadaduvaz, RefusesAnOutputThatIsAnInput)
{
    const std::string study = "SUBJECT RT\r\n  523  600\r\n";
    tempfolder dir;
    std::string das = dir.write("study.DAS", study);
    dir.write("a.DAS", adas);
    // Creates nothing; it registers the temporary name so that a leftover is deleted and the
    // folder can still be removed.
    dir.name("~study.DAS~");
    // On Windows these all name one file. The output is known by its full path, so comparing the
    // text of the names would catch only the last.
    const std::string spellings[] = {"study.DAS", "STUDY.das", ".\\study.DAS", das};
    for (const std::string &name : spellings) {
        // study.cat makes study.DAS the output. The clashing input comes second, so checking the
        // first input alone would let it through.
        std::string cat = dir.write("study.cat", "dasfile: a.DAS\nsubject: 1\ndasfile: " + name +
                                                     "\nsubject: 2\n");
        ASSERT_TRUE(chdirtofile(cat.c_str()));
        boxrecorder boxes;
        EXPECT_FALSE(zuzadaduvaz(cat.c_str())) << name;
        freedasfiles();
        // The box gives the output by its full path but the input as the .CAT file spells it.
        EXPECT_EQ("unable to open output <" + dir.path + "\\study.DAS>:\nit is the input file <" +
                      name + ">",
                  boxtexts(boxes))
            << name;
        EXPECT_EQ(study, readfile(das)) << name;
        EXPECT_EQ("<missing>", readfile(dir.path + "\\~study.DAS~")) << name;
        SetCurrentDirectoryA("C:\\");
    }
    /* Not an input: the old output is replaced. */
    std::string cat = dir.write("study.cat", "dasfile: a.DAS\nsubject: 1\n");
    // Each pass of the loop left the folder, so it has to be entered again.
    ASSERT_TRUE(chdirtofile(cat.c_str()));
    boxrecorder boxes;
    EXPECT_TRUE(zuzadaduvaz(cat.c_str()));
    freedasfiles();
    EXPECT_EQ("SUBJECT RT    \r\n  523\r\n  524\r\nSUBJ % ERRS\r\n 12.5\r\n  0.0\r\n",
              readfile(das));
    SetCurrentDirectoryA("C:\\");
}

TEST(Zuzadaduvaz, OutputNames)
{
    // A dot in a folder name starts no suffix: "C:\lab.v2\exp" keeps its folder and gains .DAS.
    struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\lab\\exp.cat", "C:\\lab\\exp.DAS"},
        {"C:\\lab.v2\\exp", "C:\\lab.v2\\exp.DAS"},
        {"exp.v1.cat", "exp.v1.DAS"},
    };
    for (const auto &c : cases) {
        char out[ZUZNAMELEN];
        EXPECT_TRUE(zuzoutputname(c.in, out, sizeof out)) << c.in;
        EXPECT_STREQ(c.out, out) << c.in;
    }
}

} // namespace
