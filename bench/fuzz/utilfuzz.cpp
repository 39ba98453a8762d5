/*
 * utilfuzz.cpp: the result-file utilities' readers under Wine, fed mutated
 * files by fuzzdriver: the line reader (in blocks as small as 16 bytes)
 * under qeb2columns, qeb2csv, Merrow and plinket; Zuzadaduvaz's .CAT and
 * .DAS reading and writing; and poster's decoder of an HTTP answer.  Run
 * by winefuzz.sh; not a test.
 *
 * Single-threaded.  Boxes are recorded, never shown; the converters' own
 * output goes to the standard output, which the script discards.
 */
#include "bench/fuzz/fuzzdriver.h"
#include "tests/support/boxrecorder.h"
#include "utilities/command/merrow/merrow.h"
#include "utilities/command/plinket/plinket.h"
#include "utilities/command/poster/poster.h"
#include "utilities/command/qeb2columns/qeb2columns.h"
#include "utilities/command/qeb2csv/qeb2csv.h"
#include "utilities/common/utilcommon.h"
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"

#include <stdio.h>
#include <string.h>

static std::string folder;

static std::vector<std::string> resultseeds(void)
{
    std::string head = "\r\nSubjects incorporated to date: 002\r\nData file started on machine LAB\r\n";
    std::string star = "\r\n" + std::string(70, '*') + "\r\n";
    std::string keyed = head + star + "Subject 1, 12/17/2026 10:00:00 on LAB, VORN 6.3.5.1, ID p\r\n"
                        "  Item       RT\r\n     1    501.00\r\n     2   -502.25\r\n"
                        "!  Display error of 2 retraces at item 3\r\n     3    503.00\r\n" +
                        star + "Subject 2, x\r\n  Item       RT\r\n     4    604.00\r\n\x1A";
    std::string zil = head + star + "Subject 1, x, ID q\r\nItem 1, COT 0.00\r\n 523.45,+a 600.00,-a\r\n"
                      "Item 2, No Responses.\r\nItem 3, (hi) 812.00,+H 905.50,-H 1100.25,+Enter\r\n"
                      "Item 4, 250.00 300.00,+x\r\n";
    std::string numbers = head + star + "Subject 1, x, ID h\r\n  Item       RT\r\n2147483647 1.0\r\n"
                          "-2147483648 2.0\r\n99999999999 3\r\n5 1e308\r\n6 nan\r\n7 -inf\r\n"
                          "Item 8, 1e999\r\n";
    return {keyed, zil, head, std::string(3000, 'x') + "\n" + keyed, numbers};
}

static bool runlines(const std::string &path, const std::string &, uint32_t choice)
{
    static const size_t blocks[] = {16, 17, 64, 1000, LINEBLOCKSIZE};
    lineblocksize = blocks[choice % 5];
    convertcolumns(path.c_str(), (int)(choice / 5 % 2), (int)(choice / 10 % 2));
    csvopts.discard = (int)(choice / 20 % 2);
    convertcsv(path.c_str(), (folder + "\\out.csv").c_str());
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH);
    convertmrw(wide);
    totaltypingtime(path.c_str());
    return true;
}

/* The .CAT file is the input; its .DAS files are the fixed ones below,
   and a mutated one is written beside it as m.DAS. */
static const char dasa[] = "made by\r\nSUBJECT RT    first\r\n  523  600  700\r\n  524 ****701.5\r\n"
                           "SUBJ % ERRS\r\n 12.5  1.0  2.0\r\nITEM RT\r\n  900  901\r\n"
                           "ITEM % ERRS\r\n 50.0 50.5\r\n";

static std::vector<std::string> catseeds(void)
{
    return {"title: t\ndasfile: a.DAS\nsubject: 1 3 - 2\nitem: 2 1\n# c\n\n"
            "dasfile: m.DAS\nsubject: 1-3\nitem: 1\nrt_width: 5\nerr_precision: 2\n",
            "rt_width: 3\nerr_width: 4\ndasfile: m.DAS\nsubject: 2\n"};
}

static bool unchanged(const std::string &path, const char *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return false;
    std::string got(strlen(bytes) + 1, '\0');
    size_t n = fread(&got[0], 1, got.size(), f);
    fclose(f);
    return n == strlen(bytes) && memcmp(got.data(), bytes, n) == 0;
}

static bool runcat(const std::string &path, const std::string &, uint32_t)
{
    std::vector<std::string> das = {dasa};
    writebytes(folder + "\\a.DAS", dasa);
    writebytes(folder + "\\m.DAS", mutate(dasa, das, [] { return (uint32_t)rand(); }));
    boxrecorder boxes;
    SetCurrentDirectoryA(folder.c_str());
    zuzadaduvaz(path.c_str());
    freedasfiles();
    /* An output name that would be an input is refused, never written. */
    return unchanged(folder + "\\a.DAS", dasa);
}

static bool runhttp(const std::string &, const std::string &bytes, uint32_t choice)
{
    chunkdecoder dec;
    chunkstart(&dec);
    uint64_t body = 0;
    for (char c : bytes)
        body += chunkbyte(&dec, (unsigned char)c) != 0;
    int whole = chunkwhole(&dec, (int)(choice & 1));
    return body <= bytes.size() && (!whole || dec.complete || (choice & 1));
}

static std::vector<std::string> httpseeds(void)
{
    std::string a(300, 'a');
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" + a +
                "\r\n3;x=1\r\nabc\r\n0\r\nT: 1\r\n\r\n",
            "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + a,
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + a};
}

static const fuzztarget targets[] = {
    {"lines", ".qeb", resultseeds, runlines},
    {"cat", ".cat", catseeds, runcat},
    {"http", ".txt", httpseeds, runhttp},
};

int main(int argc, char **argv)
{
    if (argc > 2)
        folder = argv[2];
    boxrecorder boxes;
    return fuzzmain(argc, argv, targets, sizeof targets / sizeof *targets);
}
