/*
 * convert.cpp: one result file into one text file of columns.
 *
 * Owns the tables of the file being converted (one at a time).  Main
 * thread only, no locks.
 *
 * Input lines and what they give (the first rule that fits):
 *   " %d %lf" or "Item %d, %lf"   an item of the current subject (the first
 *                                 line of an item number counts)
 *   "Subject N..."               a new subject: a new column
 *   "... Display error ... item N"   item N's RT is a display error
 *   "********"                   no current subject
 * Everything else is ignored; a data line whose item number or RT cannot
 * be held fails the file.  Subjects are columns in file order; their
 * numbers and IDs are not used.  Every item sits in one array, subject by
 * subject; item numbers are found through a hash map and a per-item stamp
 * of the last subject that had it, so the work grows linearly with the
 * file.
 */
#include "utilities/command/qeb2columns/qeb2columns.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <algorithm>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <unordered_map>
#include <vector>

columnoptions colopts = {7, 2, 1, 0};

struct colitem {
    int item;
    int global;                 /* index into the distinct items */
    double rt;
};

struct colsubject {
    size_t first, count;        /* its items: items[first .. first + count) */
};

struct columns {
    linereader in;
    outfile out;
    std::vector<colitem> items;
    std::vector<colsubject> subjects;
    std::vector<int> distinct;              /* item numbers, first-seen order */
    std::vector<size_t> lastsubject;        /* per distinct item: 1 + last subject holding it */
    std::unordered_map<int, int> index;     /* item number -> distinct index */
    int current;                            /* a subject is open */
    int errorpending;                       /* display-error item, -1 none */
    int displayerrors;
    int discard;
};

int columnsoutputname(const char *input, char *out, size_t len)
{
    size_t n = strlen(input);
    if (n + 5 > len) {
        out[0] = 0;
        return 0;
    }
    for (size_t i = 0; i <= n; i++) {
        char c = input[i];
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    /* Only the file name's own extension counts: a folder may hold a dot. */
    char *part = out + (filenamepart(input) - input);
    char *ext = strstr(part, ".qeb");
    memcpy(ext != NULL ? ext : out + n, ".txt", 5);
    return 1;
}

static int dataitem(columns *c, const dataline *d, const char *line, const char *end)
{
    if (!c->current) {
        say("\ndata encountered before subject definition in .qeb\n<%.*s>", (int)(end - line),
            line);
        return 0;
    }
    double rt = d->rt;
    if (d->item == c->errorpending) {
        c->displayerrors++;
        if (c->discard)
            rt = 0.0;
    }
    c->errorpending = -1;
    size_t subject = c->subjects.size();   /* 1 + the current subject's index */
    std::pair<std::unordered_map<int, int>::iterator, bool> found =
        c->index.emplace(d->item, (int)c->distinct.size());
    int global = found.first->second;
    if (found.second) {
        c->distinct.push_back(d->item);
        c->lastsubject.push_back(0);
    } else if (c->lastsubject[(size_t)global] == subject) {
        return 1;               /* the subject has this item already */
    }
    c->lastsubject[(size_t)global] = subject;
    colitem it = {d->item, global, rt};
    c->items.push_back(it);
    c->subjects.back().count++;
    return 1;
}

static int columnline(columns *c, const char *line, size_t len)
{
    const char *end = line + len;
    dataline d = readdataline(line, end);
    if (d.matched < 0) {
        say("\n%s in .qeb\n<%.*s>", d.unheld, (int)len, line);
        return 0;
    }
    if (d.matched == 2)
        return dataitem(c, &d, line, end);
    if (issubjectline(line, end)) {
        colsubject s = {c->items.size(), 0};
        c->subjects.push_back(s);
        c->current = 1;
        c->errorpending = -1;
        return 1;
    }
    if (findtext(line, end, " Display error ") != NULL) {
        const char *item = findtext(line, end, " item ");
        if (item == NULL) {
            say("\" Display error \" encountered without \" item \" in .qeb\n<%.*s>", (int)len,
                line);
            return 0;
        }
        c->errorpending = atoiat(item + 6, end);
        return 1;
    }
    if (beginswith(line, end, "********"))
        c->current = 0;
    return 1;
}

/* Rows in run order: row i holds each subject's i-th item, or item 0 with
   RT 0 when it has fewer.  There are as many rows as the longest subject
   has items: counting the distinct items of the whole file instead would
   pad every column of subjects that ran different items with rows of
   zeros, growing the output with the square of the file. */
static void writerunorder(columns *c)
{
    size_t rows = 0;
    for (const colsubject &sub : c->subjects)
        rows = std::max(rows, sub.count);
    for (size_t r = 0; r < rows && c->out.error == 0; r++) {
        for (size_t s = 0; s < c->subjects.size(); s++) {
            const colsubject &sub = c->subjects[s];
            int item = 0;
            double rt = 0.0;
            if (r < sub.count) {
                item = c->items[sub.first + r].item;
                rt = c->items[sub.first + r].rt;
            }
            outint(&c->out, item, 6);
            outwrite(&c->out, " ", 1);
            outfixed(&c->out, rt, 2, 7);
            if (s + 1 < c->subjects.size())
                outwrite(&c->out, " ", 1);
        }
        outwrite(&c->out, "\r\n", 2);
    }
}

/* Rows by ascending item number, one RT column per subject (0 where a
   subject lacks the item).  Each subject's items are sorted by row, and a
   cursor per subject walks them as the rows go by. */
static void writesorted(columns *c)
{
    size_t n = c->distinct.size();
    std::vector<int> order(n);
    std::vector<int> rank(n);
    for (size_t g = 0; g < n; g++)
        order[g] = (int)g;
    std::sort(order.begin(), order.end(),
              [c](int a, int b) { return c->distinct[(size_t)a] < c->distinct[(size_t)b]; });
    for (size_t r = 0; r < n; r++)
        rank[(size_t)order[r]] = (int)r;
    std::vector<size_t> cursor(c->subjects.size());
    for (size_t s = 0; s < c->subjects.size(); s++) {
        colsubject &sub = c->subjects[s];
        std::sort(c->items.begin() + (ptrdiff_t)sub.first,
                  c->items.begin() + (ptrdiff_t)(sub.first + sub.count),
                  [&rank](const colitem &a, const colitem &b) {
                      return rank[(size_t)a.global] < rank[(size_t)b.global];
                  });
        cursor[s] = sub.first;
    }
    for (size_t r = 0; r < n && c->out.error == 0; r++) {
        int global = order[r];
        outint(&c->out, c->distinct[(size_t)global], 6);
        outwrite(&c->out, " ", 1);
        for (size_t s = 0; s < c->subjects.size(); s++) {
            const colsubject &sub = c->subjects[s];
            double rt = 0.0;
            if (cursor[s] < sub.first + sub.count && c->items[cursor[s]].global == global)
                rt = c->items[cursor[s]++].rt;
            outwrite(&c->out, " ", 1);
            outfixed(&c->out, rt, colopts.precision, colopts.width);
        }
        outwrite(&c->out, "\r\n", 2);
    }
}

static int readlines(columns *c, const char *input)
{
    for (;;) {
        const char *line;
        size_t len;
        int got = linenext(&c->in, &line, &len);
        if (got == 0)
            return 1;
        if (got < 0) {
            say("\nError reading input <%s>: %s", input, linefailure(&c->in));
            return 0;
        }
        if (!columnline(c, line, len))
            return 0;
    }
}

/* Reads the file and writes the columns; false after a message. */
static int convertopen(columns *c, const char *input, const char *output, int keeporder)
{
    try {
        if (!readlines(c, input))
            return 0;
        if (keeporder)
            writerunorder(c);
        else
            writesorted(c);
    } catch (const std::bad_alloc &) {
        say("\nerror allocating memory for <%s> (%u subjects, %u items)", input,
            (unsigned)c->subjects.size(), (unsigned)c->distinct.size());
        return 0;
    }
    if (!outflush(&c->out)) {
        say("\nError writing output <%s>: %s", output, syserrortext(c->out.error));
        return 0;
    }
    say("\n%d display error%s%s", c->displayerrors, c->displayerrors == 1 ? "" : "s",
        c->discard ? " discarded" : "");
    return 1;
}

int convertcolumns(const char *input, int keeporder, int discard)
{
    say("<%s>\n", input);
    char output[COLUMNSNAMELEN];
    if (!columnsoutputname(input, output, sizeof output)) {
        say("\nOutput name for <%s> longer than %d bytes", input, COLUMNSNAMELEN - 1);
        return 0;
    }
    columns *c = new (std::nothrow) columns();
    if (c == NULL) {
        say("\nerror allocating memory for <%s>", input);
        return 0;
    }
    c->discard = discard;
    c->errorpending = -1;
    int ok = 0;
    if (!lineopen(&c->in, input)) {
        say("\nCannot open input <%s>", input);
    } else {
        c->in.maxline = RESULTLINEMAX;
        if (!outcreate(&c->out, output))
            say("\nCannot open output <%s>", output);
        else
            ok = convertopen(c, input, output, keeporder);
        if (c->out.file != INVALID_HANDLE_VALUE && !outclose(&c->out) && ok) {
            say("\nError writing output <%s>: %s", output, syserrortext(c->out.error));
            ok = 0;
        }
        lineclose(&c->in);
    }
    delete c;
    return ok;
}
