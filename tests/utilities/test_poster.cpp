/*
 * test_poster.cpp: poster's encodings against references computed by
 * Python (posterref.inc), the chunk decoder fed in pieces, the command
 * line (options, pairs, file values and every attempt to add a line to the
 * request head) and the request heads.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

#include "tests/utilities/utiltesting.h"
#include "utilities/command/poster/poster.h"

#include "posterref.inc"

namespace {

// B64REF was computed from exactly these bytes, so a change to the formula needs new references.
// As 37 is odd, the values run through all 256 before one repeats; byte 0 is 11, byte 1 is 48.
std::string b64data(size_t n)
{
    std::string data;
    for (size_t i = 0; i < n; i++)
        data += (char)((i * 37 + 11) & 255);
    return data;
}

// Each byte is encoded twice, alone in a new form and at the end of a growing one, so the test
// also covers appending to text already there.
TEST(PosterEncode, EveryByteUrlEncodesAsTheReference)
{
    // All zeros is the empty form: no text, length 0, capacity 0. The first append allocates the
    // text and formfree releases it.
    formdata all = {NULL, 0, 0};
    std::string want;
    for (int b = 0; b < 256; b++) {
        formdata one = {NULL, 0, 0};
        unsigned char byte = (unsigned char)b;
        ASSERT_TRUE(urlencodeappend(&one, &byte, 1));
        EXPECT_EQ(std::string(one.text, (size_t)one.len), URLREF[b]) << "byte " << b;
        formfree(&one);
        ASSERT_TRUE(urlencodeappend(&all, &byte, 1));
        want += URLREF[b];
    }
    EXPECT_EQ(std::string(all.text, (size_t)all.len), want);
    // The text is closed by a NUL that len does not count.
    EXPECT_EQ(all.text[all.len], '\0');
    formfree(&all);
}

TEST(PosterEncode, Base64AsTheReferenceForLengthsUpTo80)
{
    for (size_t n = 0; n <= 80; n++) {
        std::string data = b64data(n);
        const unsigned char *p = (const unsigned char *)data.data();
        // base64encode takes the start and the end of the data, not a length, and returns text the
        // caller must free. Empty data must still give a string, not NULL.
        char *text = base64encode(p, p + n);
        ASSERT_NE(text, (char *)NULL);
        EXPECT_EQ(std::string(text), B64REF[n]) << "length " << n;
        free(text);
    }
    // 57 bytes are 19 groups of 3, which make 76 characters; CR LF brings them to 78.
    EXPECT_EQ(std::string(B64REF[57]).size(), 78u); /* one full line and its CR LF */
}

// Doubling from 1 byte would reach 131072 after 18 changes of capacity, within the limit of 20.
// Growing by a fixed 1024 bytes would need 98 and fail.
TEST(PosterEncode, FormGrowsGeometrically)
{
    formdata form = {NULL, 0, 0};
    int grows = 0;
    uint64_t cap = 0;
    for (int i = 0; i < 100000; i++) {
        ASSERT_TRUE(formappend(&form, "x", 1));
        if (form.cap != cap) {
            grows++;
            cap = form.cap;
        }
    }
    EXPECT_EQ(form.len, 100000u);
    EXPECT_LT(grows, 20);
    formfree(&form);
}

/* ---- the chunk decoder ---- */

std::string decode(const std::string &answer, size_t piece)
{
    // The decoder keeps its place in the answer between calls, so chunkstart runs once per answer
    // and not once per piece. chunkbyte returns nonzero only for body bytes; head, sizes, chunk
    // line ends and trailers are dropped.
    chunkdecoder dec;
    chunkstart(&dec);
    std::string body;
    for (size_t at = 0; at < answer.size(); at += piece) {
        std::string part = answer.substr(at, piece);
        for (char c : part)
            if (chunkbyte(&dec, (unsigned char)c))
                body += c;
    }
    return body;
}

// Sequences of 256 bytes or more hold each byte value, among them NUL, CR and LF, so a decoder
// that treated data as text would change them. The seed makes the two large chunks start
// differently.
std::string binary(size_t n, int seed)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += (char)((i * 131 + seed) & 255);
    return s;
}

TEST(PosterChunks, BodiesComeOutWholeInEveryPieceSize)
{
    // The middle chunk looks like the end of a chunked body. It must come through as data, because
    // its 7 bytes are counted by the chunk size and not searched for line ends.
    std::string a = binary(1500, 3), b = "\r\n0\r\n\r\n", c = binary(70000, 9);
    std::string chunkedhead = "HTTP/1.1 200 OK\r\nContent-Type: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are hexadecimal: 5dc is 1500 and 11170 is 70000, the lengths of a and c. The X-Note
    // row shows that the coding counts only as a field of its own, not inside another field's
    // value. After an empty or refused size nothing more is taken as body.
    struct row {
        const char *name;
        std::string answer, body;
    } rows[] = {
        {"chunked, binary, over 1023, extension and trailer",
         chunkedhead + "5dc\r\n" + a + "\r\n7;ext=1\r\n" + b + "\r\n11170\r\n" + c
             + "\r\n0\r\nX-Trailer: abc\r\n\r\n",
         a + b + c},
        {"field name in other case",
         "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc"},
        {"not chunked: body as it comes",
         "HTTP/1.0 200 OK\r\nContent-Length: 1500\r\n\r\n" + a, a},
        {"not chunked, body looking like chunks",
         "HTTP/1.1 200 OK\r\nX-Note: Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "3\r\nabc\r\n0\r\n\r\n"},
        {"empty size ends the body", chunkedhead + "2\r\nab\r\n\r\n1\r\nc\r\n", "ab"},
        {"a size of 15 digits is refused", chunkedhead + "100000000000000\r\nabc", ""},
        {"no body", "HTTP/1.1 204 No Content\r\nServer: t\r\n\r\n", ""},
    };
    for (const row &r : rows)
        for (size_t piece : {1, 7, 1023})
            EXPECT_EQ(decode(r.answer, piece), r.body) << r.name << ", pieces of " << piece;
}

/* 2026-12-17: a body cut before its last chunk or its Content-Length was
   taken for a whole answer and poster exited 0.  An answer is whole when
   its last chunk, or every byte its length names, came; one without a
   stated end only when the peer closed in order. */
TEST(PosterChunks, WholeOnlyWhenTheBodyEnded)
{
    std::string chunkedhead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string a = binary(256, 5);
    // closed says whether the peer ended the connection in order. It decides only for a complete
    // head without chunks or length: rows that reached a stated end are whole with closed false,
    // and cut ones are not whole even with closed true. The size 100 is hexadecimal for the 256
    // bytes of a.
    struct row {
        const char *name;
        std::string answer;
        bool closed, whole;
    } rows[] = {
        {"chunked, last chunk", chunkedhead + "100\r\n" + a + "\r\n0\r\n\r\n", false, true},
        {"chunked, cut after 40 of 256", chunkedhead + "100\r\n" + a.substr(0, 40), true, false},
        {"chunked, no last chunk", chunkedhead + "100\r\n" + a + "\r\n", true, false},
        {"chunked, empty size", chunkedhead + "2\r\nab\r\n\r\n", true, false},
        {"chunked, size too long", chunkedhead + "100000000000000\r\nabc", true, false},
        {"length, whole", "HTTP/1.1 200 OK\r\nContent-Length: 256\r\n\r\n" + a, false, true},
        {"length, cut after 40", "HTTP/1.1 200 OK\r\ncontent-length:256\r\n\r\n" + a.substr(0, 40),
         true, false},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, true},
        {"no stated end, closed", "HTTP/1.0 200 OK\r\n\r\n" + a, true, true},
        {"no stated end, reset", "HTTP/1.0 200 OK\r\n\r\n" + a, false, false},
        {"head cut", "HTTP/1.1 200 OK\r\nContent-Le", true, false},
        {"nothing", "", true, false},
    };
    for (const row &r : rows) {
        chunkdecoder dec;
        chunkstart(&dec);
        // The body bytes are not kept here; chunkwhole judges by the state that chunkbyte leaves
        // in the decoder.
        for (char c : r.answer)
            chunkbyte(&dec, (unsigned char)c);
        EXPECT_EQ(r.whole, chunkwhole(&dec, r.closed) != 0) << r.name;
    }
    /* Bytes after the stated length are no body. */
    EXPECT_EQ(a, decode("HTTP/1.1 200 OK\r\nContent-Length: 256\r\n\r\n" + a + "extra", 7));
}

/* ---- the command line ---- */

std::string fakeidentity = "lab7.example.org";

// Stands in for identitypair while parse runs, so the -i rows expect a fixed text on whatever
// machine the test runs. It returns 1 for success.
int testidentity(char *out, size_t len)
{
    snprintf(out, len, "%s", fakeidentity.c_str());
    return 1;
}

// What postarguments left behind, also after a refusal. hasform tells a form that was never
// started from one with empty text.
struct parsed {
    int result;
    postsettings settings;
    std::string form;
    bool hasform;
};

// Runs postarguments on a command line given without the program name. args is a copy, so its
// strings can be passed as writable pointers that hold until the function returns.
parsed parse(std::vector<std::string> args)
{
    // The program name goes in before pointers are taken, because inserting moves the strings.
    args.insert(args.begin(), "poster");
    std::vector<char *> argv;
    std::vector<std::wstring> wide;
    for (std::string &a : args) {
        argv.push_back(&a[0]);
        wchar_t w[4096];
        MultiByteToWideChar(CP_ACP, 0, a.c_str(), -1, w, 4096);
        wide.push_back(w);
    }
    // The wide pointers are collected only after wide is complete. A push_back can move the
    // strings, and a short one keeps its characters inside the string object, so an earlier
    // pointer would be left dangling.
    std::vector<wchar_t *> wargv;
    for (std::wstring &w : wide)
        wargv.push_back(&w[0]);
    parsed p;
    formdata form = {NULL, 0, 0};
    postdefaults(&p.settings);
    // The replacement is in place only around the call and identitypair is put back at once, so
    // other tests get the real one.
    identitytext = testidentity;
    p.result = postarguments((int)argv.size(), argv.data(), wargv.data(), &p.settings, &form);
    identitytext = identitypair;
    p.hasform = form.text != NULL;
    p.form = p.hasform ? std::string(form.text, (size_t)form.len) : "";
    formfree(&form);
    if (p.settings.out != NULL)
        fclose(p.settings.out);
    /* settings point into args, gone after return: copy what rows check */
    static std::string keep[4];
    // These four strings are shared by all calls: a result's path, host, port and agent hold only
    // until parse runs again. Null becomes "(null)" so that rows can compare it as text.
    keep[0] = p.settings.path ? p.settings.path : "(null)";
    keep[1] = p.settings.host ? p.settings.host : "(null)";
    keep[2] = p.settings.port;
    keep[3] = p.settings.agent;
    p.settings.path = keep[0].c_str();
    p.settings.host = keep[1].c_str();
    p.settings.port = keep[2].c_str();
    p.settings.agent = keep[3].c_str();
    return p;
}

TEST(PosterArgs, OptionsPairsAndRefusals)
{
    // Arguments are taken in order, so the expected settings show how far parsing got. -x stops it
    // before /p, which leaves the path null, while a missing host is noticed only at the end,
    // after a=1 is in the form. Typed values are joined as they stand: "x y&z" is not encoded. An
    // argument without '=' after the path gives ARGSFAILED, not the usage.
    struct row {
        std::vector<std::string> args;
        int result;
        const char *path, *host, *port, *agent;
        int retries;
        const char *form; /* null: no form (GET) */
    } rows[] = {
        {{"-hlocalhost", "/cgi-bin/x.cgi", "name=abc"}, ARGSOK, "/cgi-bin/x.cgi", "localhost",
         "80", "radiro", 10, "name=abc"},
        {{"-Hh", "-P8080", "-UMozilla (X11)", "-R3", "/p"}, ARGSOK, "/p", "h", "8080",
         "Mozilla (X11)", 3, NULL},
        {{"-hh", "/p", "a=x y&z", "b=%41", "c="}, ARGSOK, "/p", "h", "80", "radiro", 10,
         "a=x y&z&b=%41&c="},
        {{"-hh", "-ilab", "/p", "n=1", "-Ij"}, ARGSOK, "/p", "h", "80", "radiro", 10,
         "lab=radiro_5.0.0@lab7.example.org&n=1&j=radiro_5.0.0@lab7.example.org"},
        {{"-hh", "-r0", "/p"}, ARGSOK, "/p", "h", "80", "radiro", 0, NULL},
        {{"-hh", "/p", "novalue"}, ARGSFAILED, "/p", "h", "80", "radiro", 10, NULL},
        /* refused with the usage */
        {{}, ARGSUSAGE, "(null)", "(null)", "80", "radiro", 10, NULL},
        {{"/p", "a=1"}, ARGSUSAGE, "/p", "(null)", "80", "radiro", 10, "a=1"},
        {{"-hh", "-p81"}, ARGSUSAGE, "(null)", "h", "81", "radiro", 10, NULL},
        {{"-hh", "-ilab"}, ARGSUSAGE, "(null)", "h", "80", "radiro", 10,
         "lab=radiro_5.0.0@lab7.example.org"},
        {{"-hh", "-x", "/p"}, ARGSUSAGE, "(null)", "h", "80", "radiro", 10, NULL},
        {{"-h", "/p"}, ARGSUSAGE, "(null)", "", "80", "radiro", 10, NULL},
    };
    for (const row &r : rows) {
        parsed p = parse(r.args);
        std::string line;
        for (const std::string &a : r.args)
            line += " [" + a + "]";
        EXPECT_EQ(p.result, r.result) << line;
        EXPECT_STREQ(p.settings.path, r.path) << line;
        EXPECT_STREQ(p.settings.host, r.host) << line;
        EXPECT_STREQ(p.settings.port, r.port) << line;
        EXPECT_STREQ(p.settings.agent, r.agent) << line;
        EXPECT_EQ(p.settings.retries, r.retries) << line;
        EXPECT_EQ(p.hasform, r.form != NULL) << line;
        if (r.form != NULL) {
            EXPECT_EQ(p.form, r.form) << line;
        }
    }
}

TEST(PosterArgs, EveryAttemptToAddAHeadLineIsRefused)
{
    // Path, host, port and agent are written into the request head, where CR LF ends a line, so
    // control characters and DEL are refused in them. Blanks are refused too, except in the agent:
    // "Mozilla (X11)" is accepted above.
    const std::vector<std::vector<std::string>> attempts = {
        {"-hh", "/p\r\nX-Evil: 1", "a=1"},
        {"-hh", "/p HTTP/1.0\r\n", "a=1"},
        {"-hh", "/a b", "a=1"},
        {"-hh", "/p\x7f", "a=1"},
        {"-hh\r\nX-Evil: 1", "/p"},
        {"-hh\nX", "/p"},
        {"-ha b", "/p"},
        {"-h\th", "/p"},
        {"-hh", "-p80\r\nX-Evil: 1", "/p"},
        {"-hh", "-p8 0", "/p"},
        {"-hh", "-p", "/p"},
        {"-hh", "-uagent\r\nX-Evil: 1", "/p"},
        {"-hh", "-uagent\n", "/p"},
        {"-hh", "-ua\x01", "/p"},
        {"-hh", "-ua\x7f", "/p"},
    };
    for (const std::vector<std::string> &a : attempts) {
        parsed p = parse(a);
        EXPECT_EQ(p.result, ARGSUSAGE) << a[0] << " " << a[1];
    }
}

TEST(PosterArgs, FileValuesAreEncodedAndBase64OnlyForTheNextFile)
{
    tempfolder dir;
    std::string text = dir.write("text.txt", "a b\r\nc");
    // The length is given because the third byte is NUL, which would otherwise end the string
    // after two bytes.
    std::string bin = dir.write("bin.dat", std::string("\xff\xfe\x00=+", 5));
    std::string empty = dir.write("empty.txt", "");
    // A value that names a file is replaced by its content, URL-encoded; other text, and the name
    // of a folder, goes in as typed. -b waits for the next file: n names none and leaves it in
    // force, x uses it up, and y is encoded without base64.
    parsed p = parse({"-hh", "/p", "t=" + text, "-b", "n=no file", "x=" + bin, "y=" + bin,
                      "e=" + empty, "d=" + dir.path});
    ASSERT_EQ(p.result, ARGSOK);
    /* base64 of ff fe 00 3d 2b is "//4APSs=" */
    EXPECT_EQ(p.form, "t=a+b%0d%0ac&n=no file&x=//4APSs%3d&y=%ff%fe%00%3d%2b&e=&d="
                          + dir.path);
}

/* ---- the request heads ---- */

std::string head(const char *host, const char *port, const formdata &form)
{
    // Path and agent are the same for each head, so the expected texts differ only by host, port
    // and form. requesthead returns allocated text that is freed here after the copy.
    postsettings s;
    postdefaults(&s);
    s.path = "/cgi-bin/x.cgi";
    s.host = host;
    s.port = port;
    char *h = requesthead(&s, &form);
    std::string out = h;
    free(h);
    return out;
}

TEST(PosterHead, PostAndGetHeads)
{
    // An empty form makes a GET without Content-Length; once it has bytes the head is a POST that
    // states them. An IPv6 host gets brackets in the Host line unless it already has them.
    formdata form = {NULL, 0, 0};
    EXPECT_EQ(head("localhost", "80", form),
              "GET /cgi-bin/x.cgi HTTP/1.1\r\nHost: localhost:80\r\nUser-Agent: radiro/5.0.0\r\n"
              "Content-Type: text/html\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(formappend(&form, "name=abc", 8));
    EXPECT_EQ(head("::1", "8080", form),
              "POST /cgi-bin/x.cgi HTTP/1.1\r\nHost: [::1]:8080\r\nUser-Agent: radiro/5.0.0\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
              "Content-Length: 8\r\n\r\n");
    EXPECT_NE(head("[::1]", "80", form).find("Host: [::1]:80\r\n"), std::string::npos);
    // Only the head is built, so the length can be claimed without the data. Cut to 32 bits,
    // 5000000000 would read 705032704.
    form.len = 5000000000ull; /* counted in 64 bits, never cut to 32 */
    EXPECT_NE(head("h", "80", form).find("Content-Length: 5000000000\r\n"), std::string::npos);
    form.len = 8;
    formfree(&form);
}

} // namespace
