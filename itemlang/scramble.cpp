/*
 * scramble.cpp: the scrambler.  Maps the converted item text, reads the
 * scramble parameters from its parameter line (SCRAMBLE, GROUPING,
 * SCRAMBLESEED, VARIABLEGROUPING and the legacy letters S, G and I),
 * copies that line and writes the body to "scrambled.itm": region by
 * region (a backslash at a line start divides them), the blocks of S
 * groups in a random order and the groups of each block in a random
 * order, fixed blocks ($...$) staying at their position counted in groups.
 * Also owns the seeding rule of the item language's generator, which is
 * the C runtime's rand and srand (one state per thread): SCRAMBLESEED
 * seeds it once per scramble, else the process's first permutation seeds
 * it from the tick count.
 *
 * Owns the module state below: the parameters (read anew by every
 * scramble), mread's one mapping, the output file with its buffer, the
 * fixed-block table, the order arrays and the process-wide seeded flag.
 * Every exit of a scramble closes the mapping and the output and frees the
 * fixed-block table (mreadclose); the orders stay allocated for the next.
 *
 * Scrambled lines end in CR, CR, LF: the text's own CR is kept and every
 * LF written becomes CR LF, as in a text-mode write.
 *
 * Main thread only, one scramble at a time; no locks.
 */
#include "itemlang/scramble.h"
#include "itemlang/keywords.h"
#include "common/msgbox.h"
#include "common/utf8file.h"
#include "shell/diag.h"
#include "shell/vorn.h"
#include "shell/job/jobblock.h"
#include "common/strutil.h"

#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define ARRAYSTEP 100           /* growth of the order arrays and the fixed-block table */
#define SNIPPETLEN 79           /* item text quoted in a message, bytes */
#define SCRAMBLEMSGLEN 520      /* a scramble error's formatted text */
#define OUTBUFLEN 65536         /* output bytes gathered per write call */
#define RANDSPAN 32768          /* rand() gives 0 .. RANDSPAN - 1 */

/* ---- module state (main thread) ---- */

/* S, G, SS and VG of the text being scrambled. */
static int scramblecount, groupsize, scrambleseed, variablegrouping;
static int seeded;              /* the process has seeded the generator */

static HANDLE mreadfile, mreadmapping;
static const char *mreadview;

static int outfd = -1;          /* scrambled.itm, -1 when closed */
static int outfailed;           /* a write failed */
static int scramblefailed;      /* the body scan or a group search failed */
static char outbuf[OUTBUFLEN];
static size_t outlen;

/* Fixed blocks in text order: the groups that precede each one, and its
   first byte after the opening '$'.  A position of -1 marks a free slot, so
   the table always ends with one. */
static int *fixedpos;
static const char **fixedptr;
static int fixedcap, fixednext;

static int *blockorder, *grouporder;
static int blockcap, groupcap;
/* The starts of a region's groups, with the end of its last group after
   them: found once per region, so a scramble stays linear in its groups. */
static const char **groupstarts;
static int groupstartcap;

static const char *textend;     /* end of the mapped text */
static const char *textbegin;   /* its first byte */
static char scrambledpath[PATHBUFLEN];

/* ---- bytes ---- */

/* The decimal number at p (which is a digit), INT_MAX when it does not fit. */
static int numberat(const char *p, const char *end)
{
    long long n = 0;
    for (; p < end && lexdigit(*p); p++)
        if ((n = n * 10 + (*p - '0')) > INT_MAX)
            return INT_MAX;
    return (int)n;
}

/* The leading integer after a legacy letter: white space, an optional
   sign, digits; 0 without digits or when it does not fit an int. */
static int leadingnumber(const char *p, const char *end)
{
    while (p < end && isblankin(*p, blanks_white))
        p++;
    int negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        p++;
    long long n = 0;
    for (; p < end && lexdigit(*p); p++)
        if ((n = n * 10 + (*p - '0')) > INT_MAX)
            return 0;
    return (int)(negative ? -n : n);
}

/* A backslash at the start of a line: a region boundary. */
static int atlinestart(const char *p)
{
    return p > textbegin && p[-1] == '\n';
}

/* The closing '$' of the fixed block whose text starts at p (a double
   quote toggles the quote state, ';' resets it, the first '$' outside
   quotes closes it), or null when limit comes first.  With mark, a region
   backslash inside the block also ends the search: null, and *mark is
   that backslash. */
static const char *fixedclose(const char *p, const char *limit, const char **mark)
{
    int quoted = 0;
    for (; p < limit; p++) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ';') {
            quoted = 0;
        } else if (*p == '$' && !quoted) {
            return p;
        } else if (mark && *p == '\\' && atlinestart(p)) {
            *mark = p;
            return NULL;
        }
    }
    return NULL;
}

/* ---- the mapping ---- */

static void unmapread(void)
{
    if (mreadview)
        UnmapViewOfFile(mreadview);
    if (mreadmapping)
        CloseHandle(mreadmapping);
    if (mreadfile)
        CloseHandle(mreadfile);
    mreadview = NULL;
    mreadmapping = NULL;
    mreadfile = NULL;
}

static HANDLE openread(const char *path)
{
    return createfileutf8(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL);
}

const char *mread(const char *path, size_t *size)
{
    if (mreadfile) {
        diaglog("Previous mread() not completed");
        unmapread();
    }
    HANDLE file = openread(path);
    if (file == INVALID_HANDLE_VALUE) {
        const char *temp = temppath(path);
        file = *temp ? openread(temp) : INVALID_HANDLE_VALUE;
        if (file == INVALID_HANDLE_VALUE) {
            diaglog("Cannot open file <%s>", *temp ? temp : path);
            return NULL;
        }
    }
    mreadfile = file;
    mreadmapping = CreateFileMappingA(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (!mreadmapping) {
        diaglog("Cannot create file mapping object");
        unmapread();
        return NULL;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    mreadview = high ? NULL : (const char *)MapViewOfFile(mreadmapping, FILE_MAP_READ, 0, 0, 0);
    if (!mreadview) {
        diaglog("Cannot Map file <%s>, maybe too large", path);
        unmapread();
        return NULL;
    }
    *size = low;
    return mreadview;
}

/* ---- the output ---- */

static void flushout(void)
{
    size_t done = 0;
    while (done < outlen) {
        int n = _write(outfd, outbuf + done, (unsigned)(outlen - done));
        if (n <= 0) {
            outfailed = 1;
            break;
        }
        done += (size_t)n;
    }
    outlen = 0;
}

static void closeout(void)
{
    if (outfd < 0)
        return;
    flushout();
    if (_close(outfd) != 0)
        outfailed = 1;
    outfd = -1;
}

/* One byte of output: a zero byte is left out, a line feed becomes CR LF. */
static void scrputc(char c)
{
    if (c == 0 || outfd < 0)
        return;
    if (outlen + 2 > OUTBUFLEN)
        flushout();
    if (c == '\n')
        outbuf[outlen++] = '\r';
    outbuf[outlen++] = c;
}

static void scrputs(const char *s)
{
    while (*s)
        scrputc(*s++);
}

static void freefixed(void)
{
    free(fixedpos);
    free(fixedptr);
    fixedpos = NULL;
    fixedptr = NULL;
    fixedcap = 0;
}

void mreadclose(void)
{
    unmapread();
    closeout();
    freefixed();
}

static void scrambleerror(const char *fmt, ...) PRINTFLIKE(1, 2);

static void scrambleerror(const char *fmt, ...)
{
    /* Formatted first: the arguments may point into the mapped text. */
    char text[SCRAMBLEMSGLEN];
    va_list ap;
    va_start(ap, fmt);
    boundedvformat(text, sizeof text, fmt, ap);
    va_end(ap);
    mreadclose();
    diaglog("%s", text);
    outfailed = 0;
}

/* Creates scrambled.itm here, else in the temp folder; the path used goes
   to scrambledpath.  0 after the report. */
static int createout(void)
{
    outlen = 0;
    outfailed = 0;
    outfd = creatutf8(SCRAMBLEDNAME, _S_IREAD | _S_IWRITE);
    if (outfd >= 0) {
        strcpy(scrambledpath, SCRAMBLEDNAME);
    } else {
        const char *temp = temppath(SCRAMBLEDNAME);
        outfd = *temp ? creatutf8(temp, _S_IREAD | _S_IWRITE) : -1;
        if (outfd < 0) {
            scrambleerror("Scramble output error -- Disk full?\nCannot create <%s>", temp);
            return 0;
        }
        diaglog("Using temp file <%s>", temp);
        /* The file written is the one handed on: a stale scrambled.itm in
           the item folder must not be read in its place. */
        strcpy(scrambledpath, temp);
    }
    _setmode(outfd, _O_BINARY);
    return 1;
}

/* ---- the generator ---- */

void randompermutation(int n, int *order)
{
    if (n > 0)
        memset(order, 0, (size_t)n * sizeof *order);
    if (scrambleseed != 0) {
        srand((unsigned)scrambleseed);
        scrambleseed = 0;
        seeded = 1;
    } else if (!seeded) {
        srand((unsigned)GetTickCount());
        seeded = 1;
    }
    int i = 0;
    while (i < n) {
        int r;
        if (n <= RANDSPAN) {
            r = rand() % n;
        } else {
            /* One draw reaches only 32768 units: two make 30 bits. */
            unsigned high = (unsigned)rand();
            unsigned low = (unsigned)rand();
            r = (int)(((high << 15) | low) % (unsigned)n);
        }
        if (order[r] == 0)
            order[r] = ++i;
    }
}

/* ---- the parameter line ---- */

/* Sets one parameter from a keyword's argument; 0 after the report. */
static int keywordparameter(int code, int *target, const char *format, const char *argument,
                            int number, int valid)
{
    if (!valid) {
        scrambleerror(format, keywordname(code), argument ? argument : "");
        return 0;
    }
    *target = number;
    return 1;
}

/* Reads S, G, SS and VG; returns the start of the body, or null after the
   report. */
static const char *readparameters(const char *text, const char *end)
{
    int depth = 0, dollars = 0, extended = 0;
    const char *p = text;
    const char *body = end;
    while (p < end) {
        char c = lexupper(*p);
        if (c == '\n' && !extended) {
            body = p + 1;
            break;
        }
        if (c == '<') {
            const char *cursor = p;
            char *argument = NULL;
            int number = 0, valid = 0;
            int code = parsekeyword(0, &cursor, end, &argument, &number, &valid);
            int ok = 1;
            if (code == kw_scramble)
                ok = keywordparameter(code, &scramblecount, "Invalid scrmable parameter <%s %s>",
                                      argument, number, valid);
            else if (code == kw_grouping)
                ok = keywordparameter(code, &groupsize, "Invalid grouping parameter <%s %s>",
                                      argument, number, valid);
            else if (code == kw_scrambleseed)
                ok = keywordparameter(code, &scrambleseed, "Invalid scrmable seed <%s %s>",
                                      argument, number, valid);
            else if (code == kw_variablegrouping)
                ok = keywordparameter(code, &variablegrouping, "Invalid variable grouping <%s %s>",
                                      argument, number, valid);
            else if (code == kw_extendedparameters)
                extended = 1;
            if (!ok)
                return NULL;
            p = cursor > p ? cursor : p + 1;
            if (code == kw_endofparameters) {
                body = p;
                break;
            }
            continue;
        }
        if (c == '$')
            dollars++;
        else if (c == '{')
            depth++;
        else if (c == '}')
            depth--;
        else if (depth <= 0 && (c == 'S' || c == 'G' || c == 'I')) {
            int value = leadingnumber(p + 1, end);
            if (c == 'S')
                scramblecount = value;
            else if (c == 'G')
                groupsize = value;
            else
                scrambleseed = value;
        }
        p++;
    }
    if (dollars % 2) {
        /* A fixed block opened in the parameter line stays with it. */
        const char *close = (const char *)memchr(body, '$', (size_t)(end - body));
        body = close ? close + 1 : end;
    }
    return body;
}

/* The parameter line as it stands, without '$' outside double quotes. */
static void copyparameters(const char *text, const char *body)
{
    int quoted = 0;
    for (const char *p = text; p < body; p++) {
        if (*p == '"')
            quoted = !quoted;
        if (*p != '$' || quoted)
            scrputc(*p);
    }
}

/* ---- the body scan ---- */

/* The text of the item in progress, at most SNIPPETLEN bytes. */
static int snippetlen(const char *from, const char *to)
{
    return (int)(to - from < SNIPPETLEN ? to - from : SNIPPETLEN);
}

/* An item without its ';': a failure in a syntax check (0), else a line. */
static int missingsemicolon(const char *start, const char *at, int withtext)
{
    if (syntaxcheck) {
        scrambleerror("Missing semi-colon <%.*s>", snippetlen(start, at), start);
        scramblefailed = 1;
        return 0;
    }
    if (withtext)
        diaglog("Missing semi-colon <%.*s>", snippetlen(start, at), start);
    else
        diaglog("Missing semi-colon");
    return 1;
}

static int growfixed(void)
{
    int cap = fixedcap + ARRAYSTEP;
    int *pos = (int *)realloc(fixedpos, (size_t)cap * sizeof *pos);
    if (pos)
        fixedpos = pos;
    const char **ptr = pos ? (const char **)realloc(fixedptr, (size_t)cap * sizeof *ptr) : NULL;
    if (!ptr) {
        scrambleerror("TOO MANY $, realloc error to %d", cap);
        scramblefailed = 1;
        return 0;
    }
    fixedptr = ptr;
    for (int i = fixedcap; i < cap; i++)
        fixedpos[i] = -1;
    fixedcap = cap;
    return 1;
}

/* Records the fixed block that opens at the '$' at p and returns its
   closing '$', or null after the failure. */
static const char *scanfixed(const char *p, int *count, int fixed)
{
    if (fixed + 1 >= fixedcap && !growfixed())
        return NULL;
    fixedpos[fixed] = *count / groupsize;
    fixedptr[fixed] = p + 1;
    const char *mark = NULL;
    const char *close = fixedclose(p + 1, textend, &mark);
    if (close)
        return close;
    if (mark)
        scrambleerror("Backslash in fixed block (MISSING $ perhaps?) <%.*s>",
                      snippetlen(mark, textend), mark);
    else
        scrambleerror("MISSING $");
    scramblefailed = 1;
    return NULL;
}

/* Fills the fixed-block table and checks the items; 0 after a failure. */
static int scanbody(const char *body)
{
    for (int i = 0; i < fixedcap; i++)
        fixedpos[i] = -1;
    int count = 0, lastkey = -1, keytaken = 0, fixed = 0, quoted = 0;
    const char *item = NULL;    /* the item in progress */
    for (const char *p = body; p < textend; p++) {
        char c = *p;
        if (c == ';') {
            item = NULL;
            quoted = 0;
            if (variablegrouping > 0)
                keytaken = 0;
            else
                count++;
            continue;
        }
        if (c == '\\' && atlinestart(p)) {
            /* A region mark ends the region's text; it starts no item. */
            if (item && !missingsemicolon(item, p, 0))
                return 0;
            item = NULL;
            continue;
        } else if (c == '$') {
            if (quoted)
                continue;
            if (item && !missingsemicolon(item, p, 1))
                return 0;
            p = scanfixed(p, &count, fixed++);
            if (!p)
                return 0;
            continue;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (lexdigit(c) && variablegrouping > 0 && !keytaken) {
            keytaken = 1;
            int key = numberat(p, textend) / variablegrouping;
            if (key != lastkey) {
                count++;
                lastkey = key;
            }
        }
        if (!item && !isblankin(c, blanks_white))
            item = p;
    }
    if (item && !missingsemicolon(item, textend, 0))
        return 0;
    return 1;
}

/* ---- groups and blocks ---- */

/* The end of the region that starts at p: its first backslash at a line
   start, else the end of the text. */
static const char *findregionend(const char *p)
{
    for (; p < textend; p++)
        if (*p == '\\' && atlinestart(p))
            return p;
    return textend;
}

/* The end of the group that starts at p (after its last ';'), or null when
   the region holds no complete group there; an incomplete group is
   reported (and fails a syntax check). */
static const char *groupend(const char *p, const char *regionend)
{
    int wanted = groupsize, quoted = 0, keytaken = 0, haskey = 0, groupkey = 0;
    const char *lastsemi = NULL;
    for (const char *q = p; q < regionend; q++) {
        char c = *q;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '$' && !quoted) {
            const char *close = fixedclose(q + 1, regionend, NULL);
            if (!close)
                break;
            q = close;
        } else if (lexdigit(c) && variablegrouping > 0 && !keytaken) {
            keytaken = 1;
            int key = numberat(q, regionend) / variablegrouping;
            if (!haskey) {
                groupkey = key;
                haskey = 1;
            } else if (key != groupkey && lastsemi) {
                return lastsemi + 1;
            }
        } else if (c == ';') {
            quoted = 0;
            keytaken = 0;
            lastsemi = q;
            if (variablegrouping <= 0 && --wanted == 0)
                return q + 1;
        }
    }
    if (variablegrouping > 0)
        return lastsemi ? lastsemi + 1 : NULL;
    if (wanted == groupsize)
        return NULL;
    int found = groupsize - wanted;
    const char *s = found == 1 ? "" : "s";
    diaglog("Incomplete group, only found %d item%s (item%s will be excised) <%.*s>", found, s, s,
            snippetlen(p, regionend), p);
    if (syntaxcheck)
        scramblefailed = 1;
    return NULL;
}

/* Grows an int order to hold count entries; 0 after the report. */
static int growint(int **array, int *cap, int count, const char *message)
{
    if (count < *cap)
        return 1;
    int newcap = count + ARRAYSTEP;
    int *grown = (int *)realloc(*array, (size_t)newcap * sizeof **array);
    if (!grown) {
        diaglog(message, newcap);
        return 0;
    }
    *array = grown;
    *cap = newcap;
    return 1;
}

/* The starts of the region's complete groups, the end of the last one
   after them; the number of groups, or -1 after a failure. */
static int findgroups(const char *p, const char *regionend)
{
    int n = 0;
    for (;;) {
        if (n + 1 >= groupstartcap) {
            int cap = n + 1 + ARRAYSTEP;
            const char **grown =
                (const char **)realloc(groupstarts, (size_t)cap * sizeof *groupstarts);
            if (!grown) {
                diaglog("TOO MANY ITEMS, realloc error to %d", cap);
                return -1;
            }
            groupstarts = grown;
            groupstartcap = cap;
        }
        groupstarts[n] = p;
        const char *next = groupend(p, regionend);
        if (scramblefailed)
            return -1;
        if (!next)
            return n;
        p = next;
        n++;
    }
}

/* ---- writing ---- */

static void writefixed(const char *p)
{
    const char *close = fixedclose(p, textend, NULL);
    for (; p < close; p++)
        scrputc(*p);
    scrputs("\r\n");
}

/* The fixed blocks that follow k groups, in text order. */
static void writefixedat(int k)
{
    while (fixednext < fixedcap && fixedpos[fixednext] == k)
        writefixed(fixedptr[fixednext++]);
}

/* The items from p to end (a group as groupend found it), each on its own
   line without its line breaks, fixed blocks inside left out. */
static void writegroup(const char *p, const char *end)
{
    int quoted = 0;
    while (p < end) {
        char c = *p;
        if (c == '$' && !quoted) {
            const char *close = fixedclose(p + 1, end, NULL);
            p = close ? close + 1 : end;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c != '\r' && c != '\n')
            scrputc(c);
        p++;
        if (c == ';') {
            scrputs("\r\n");
            quoted = 0;
        }
    }
}

/* Writes one region's groups in scrambled order; k counts the groups
   written so far.  0 after a failure. */
static int writeregion(const char *p, const char *regionend, int *k)
{
    int groups = findgroups(p, regionend);
    if (groups < 0)
        return 0;
    /* Rounded up without forming groups + S - 1, which overflows for an S
       near the largest int. */
    int blocks = groups == 0 ? 0 : (groups - 1) / scramblecount + 1;
    if (!growint(&blockorder, &blockcap, blocks, "TOO MANY BLOCKS, realloc error to %d"))
        return 0;
    randompermutation(blocks, blockorder);
    if (blocks == 0)
        writefixedat(*k);
    for (int j = 0; j < blocks; j++) {
        int first = (blockorder[j] - 1) * scramblecount;
        int m = groups - first < scramblecount ? groups - first : scramblecount;
        if (!growint(&grouporder, &groupcap, m, "TOO MANY ITEMS, realloc error to %d"))
            return 0;
        randompermutation(m, grouporder);
        for (int t = 0; t < m; t++) {
            writefixedat(*k);
            if (outfailed) {
                scrambleerror("Output error");
                return 0;
            }
            int g = first + grouporder[t] - 1;
            writegroup(groupstarts[g], groupstarts[g + 1]);
            (*k)++;
        }
        writefixedat(*k);
    }
    return 1;
}

/* ---- the scramble ---- */

static int allocateorders(void)
{
    if (!growint(&grouporder, &groupcap, 0, "Scramble i_order malloc error")
        || !growint(&blockorder, &blockcap, 0, "Scramble b_order malloc error"))
        return 0;
    fixedcap = ARRAYSTEP;
    fixedpos = (int *)malloc(ARRAYSTEP * sizeof *fixedpos);
    fixedptr = fixedpos ? (const char **)malloc(ARRAYSTEP * sizeof *fixedptr) : NULL;
    if (!fixedptr) {
        diaglog(fixedpos ? "Scramble fxd_ptr malloc error" : "Scramble fxd_pos malloc error");
        freefixed();
        return 0;
    }
    return 1;
}

/* The body, region by region; 0 after a failure (reported). */
static int writebody(const char *body)
{
    fixednext = 0;
    int k = 0;
    for (const char *p = body; p < textend;) {
        const char *regionend = findregionend(p);
        if (!writeregion(p, regionend, &k))
            return 0;
        if (regionend == textend)
            break;
        p = regionend + 1;
    }
    return 1;
}

const char *scramble(const char *path)
{
    outfailed = 0;
    scramblefailed = 0;
    diaglog("Getting file -- Wait");
    UpdateWindow(controlwnd);
    size_t size = 0;
    const char *text = mread(path, &size);
    if (!text)
        return NULL;
    textbegin = text;
    textend = text + size;
    scramblecount = groupsize = scrambleseed = variablegrouping = 0;
    const char *body = readparameters(text, textend);
    if (!body)
        return NULL;
    if (scramblecount < 0 || groupsize < 0 || variablegrouping < 0) {
        scrambleerror("NEGATIVE SCRAMBLE PARAMETERS");
        return NULL;
    }
    if (scramblecount == 0) {
        mreadclose();
        diaglog("No scramble");
        randompermutation(0, NULL);
        return path;
    }
    if (!createout())
        return NULL;
    if (groupsize == 0)
        groupsize = 1;
    if (!allocateorders()) {
        mreadclose();
        return NULL;
    }
    copyparameters(text, body);
    if (!scanbody(body) || !writebody(body)) {
        mreadclose();
        return NULL;
    }
    mreadclose();
    if (outfailed) {
        scrambleerror("Output error");
        return NULL;
    }
    diaglog("  ");
    return scrambledpath;
}
