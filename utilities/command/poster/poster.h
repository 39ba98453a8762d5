/*
 * poster.h: sending a form to a CGI script over HTTP/1.1 as a browser
 * would, from a batch file: the form built from the command line, its
 * encodings, the request and the decoder of a chunked answer.
 *
 * Single-threaded: everything runs on the main thread.  The settings and
 * the form belong to main; the routines here only get them passed.  No
 * locks.
 */
#ifndef UTILITIES_POSTER_H
#define UTILITIES_POSTER_H

#include <winsock2.h>
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define POSTERVERSION "5.0.0"
#define POSTERAGENT "radiro"
#define DEFAULTPORT "80"
#define DEFAULTRETRIES 10
#define RETRYSLEEPMS 60000
#define RECVTIMEOUTMS 120000 /* a server that never closes fails the attempt */
#define RECVPIECE 1023

extern const char posterbanner[];

/* What the options set.  host is null until -h gives one: there is no
   built-in server. */
struct postsettings {
    const char *host;
    const char *port;
    const char *agent;
    int retries;
    int base64next;       /* -b seen, not yet used by a file value */
    FILE *out;            /* -o file, or null */
    const char *outname;  /* its name as given */
    const char *path;     /* the script path, or null */
};

/* The form data: absent (text null) until the first pair; len is the
   Content-Length.  Grows geometrically and keeps a NUL after the data. */
struct formdata {
    char *text;
    uint64_t len;
    uint64_t cap;
};

/* ---- encode.cpp ---- */

/* Makes room for more bytes after the data (and a NUL); false when the
   size overflows or memory runs out (the data is then unchanged). */
int formreserve(formdata *form, uint64_t more);
int formappend(formdata *form, const char *data, uint64_t len);
/* Appends the bytes URL-encoded: 0-31, 127-255 and "%&+=" as %xx in lower
   case, a blank as '+'.  False when memory runs out (nothing appended). */
int urlencodeappend(formdata *form, const unsigned char *data, uint64_t len);
void formfree(formdata *form);

/* Four base64 characters for the n (1-3) bytes at in. */
void base64quantum(const unsigned char *in, int n, char *out);
/* A new heap text holding data..end in base64, "\r\n" after every 76
   characters; null after "\nfailure, can't mallocate base64 memory\n". */
char *base64encode(const unsigned char *data, const unsigned char *end);

/* ---- args.cpp ---- */

enum { ARGSOK, ARGSUSAGE, ARGSFAILED };

void postdefaults(postsettings *settings);
void printusage(const postsettings *settings);
/* True when text may go into a request head: no control character, and
   no blank unless blankok. */
int headerfieldok(const char *text, int blankok);
/* Applies the options and builds the form from argv[1..argc-1] (wargv
   holds the same arguments as UTF-16).  ARGSUSAGE: the usage must be
   printed; ARGSFAILED: the message is out.  Either way exit code 1. */
int postarguments(int argc, char **argv, wchar_t **wargv, postsettings *settings,
                  formdata *form);
/* Test seam: the -i pair's "name@domain" part, identitypair by default. */
extern int (*identitytext)(char *out, size_t len);
int identitypair(char *out, size_t len);

/* ---- chunk.cpp ---- */

/* The decoder of the -o file: it follows the answer byte by byte and says
   which bytes belong to the body.  A chunked answer (its head says
   "Transfer-Encoding: chunked") loses its chunk framing and trailer; any
   other answer's body is kept as it comes. */
struct chunkdecoder {
    int state;
    int chunked;            /* the head announced chunked coding */
    char line[256];         /* the head line so far (enough to match) */
    size_t linelen;
    char size[15];          /* up to 14 hexadecimal digits */
    int sizelen;
    uint64_t left;          /* bytes left in the current chunk or body */
    int64_t length;         /* the head's Content-Length, -1 without one */
    int complete;           /* the last chunk or the last byte of the length came */
};

void chunkstart(chunkdecoder *dec);
/* True when the byte is body data for the file. */
int chunkbyte(chunkdecoder *dec, unsigned char byte);
/* True when the answer so far is whole: its last chunk or all the bytes
   its Content-Length names came, or (closed: the peer ended the
   connection in order) its body had no stated end. */
int chunkwhole(const chunkdecoder *dec, int closed);

/* ---- send.cpp ---- */

/* The request head for the settings and form, as a heap text; null when
   memory runs out. */
char *requesthead(const postsettings *settings, const formdata *form);
/* Prints "SENT: " and the data, then sends every byte; false after
   "\nCannot send http %s". */
int sendall(SOCKET sock, const char *data, uint64_t len);
/* Every attempt as the retry limit allows; exit code 0 or 1. */
int postform(postsettings *settings, const formdata *form);
/* Test seam: the pause before a third or later attempt. */
extern void(WINAPI *retrysleep)(DWORD ms);

#endif
