/*
 * concat.cpp: one concatenation: the .CAT lines, the loaded .DAS files and
 * the output .DAS file.
 *
 * A .DAS file holds up to four matrices of fixed-width fields, each after
 * its header line.  Rows are read whole, however long.  A row shorter than
 * the matrix's widest gets missing cells in the columns it lacks, and a
 * column that first appears in a later row gets missing cells above it, so
 * every field stays in its own row.  Output lines end in CR LF.
 *
 * Owns the concatenation's state (settings, title, loaded files, output
 * matrices), reset at its start.  Main thread only, no locks.
 *
 * The output never replaces one of its inputs (compared by file identity,
 * not by name) and is written through a temporary file beside it.
 */
#include "utilities/zuzadaduvaz/zuzadaduvaz.h"
#include "utilities/common/utilcommon.h"
#include "common/errtext.h"
#include "common/strutil.h"

#include <charconv>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#define NUMBERLEN 2048          /* a double in fixed notation with ZUZMAXWIDTH decimals */

static const char *const headers[m_count] = {"SUBJECT RT", "SUBJ % ERRS", "ITEM RT",
                                             "ITEM % ERRS"};

/* The concatenation being run. */
static struct {
    int rtwidth, rtprecision, errwidth, errprecision;
    std::string title;
    int titleset;               /* a title: line was read; later ones are ignored */
    int warned;                 /* the line-length warning was shown */
    dasfile *files, *lastfile;
    catmatrix output[m_count];
} cc;

static int iserrmatrix(int m)
{
    return m == m_subjerr || m == m_itemerr;
}

static int widthof(int m)
{
    return iserrmatrix(m) ? cc.errwidth : cc.rtwidth;
}

static void resetsettings(void)
{
    cc.rtwidth = 5;
    cc.rtprecision = 0;
    cc.errwidth = 5;
    cc.errprecision = 1;
    cc.title.clear();
    cc.titleset = 0;
    cc.warned = 0;
    for (catmatrix &m : cc.output) {
        m.head.next = NULL;
        m.last = NULL;
    }
}

static int isblanktext(const char *p, const char *end)
{
    for (; p < end; p++)
        if (!isspace((unsigned char)*p))
            return 0;
    return 1;
}

/* ---- reading .DAS files ---- */

static dascell *newcell(dascolumn *column)
{
    dascell *cell = (dascell *)calloc(1, sizeof *cell);
    if (cell == NULL)
        return NULL;
    if (column->lastcell != NULL)
        column->lastcell->next = cell;
    else
        column->cells = cell;
    column->lastcell = cell;
    return cell;
}

/* A new last column holding a missing cell for each row read before. */
static dascolumn *newcolumn(dasmatrix *matrix)
{
    dascolumn *column = (dascolumn *)calloc(1, sizeof *column);
    if (column == NULL)
        return NULL;
    if (matrix->lastcolumn != NULL)
        matrix->lastcolumn->next = column;
    else
        matrix->columns = column;
    matrix->lastcolumn = column;
    matrix->ncolumns++;
    for (int r = 0; r < matrix->rows; r++) {
        dascell *cell = newcell(column);
        if (cell == NULL)
            return NULL;
        cell->missing = 1;
    }
    return column;
}

/* A field as "%lf" reads it: white space, an optional sign, a number. */
static void readfield(dascell *cell, const char *p, const char *end)
{
    const char *start = p;
    while (p < end && isspace((unsigned char)*p))
        p++;
    if (p < end && *p == '+')
        p++;
    double value = 0;
    if (p < end && std::from_chars(p, end, value).ec == std::errc())
        cell->value = value;
    else if (!isblanktext(start, end))
        cell->missing = 1;
}

int parseline(dasmatrix *matrix, const char *line, size_t len, int width)
{
    if (len % (size_t)width != 0 && !cc.warned) {
        cc.warned = 1;
        msgboxw("Warning",
                "Length of line in .DAS file is not a multiple of the format width.  If a non "
                "standard RT_width:\n\twas used to produce the .DAS source files it must also be "
                "specified in the .CAT file.\n");
    }
    dascolumn *column = matrix->columns;
    size_t at = 0;
    for (int k = 0; at < len; k++, at += (size_t)width) {
        if (column == NULL && (column = newcolumn(matrix)) == NULL)
            goto nomemory;
        dascell *cell = newcell(column);
        if (cell == NULL)
            goto nomemory;
        size_t n = len - at < (size_t)width ? len - at : (size_t)width;
        readfield(cell, line + at, line + at + n);
        column = column->next;
    }
    /* A short row: its missing fields are missing cells. */
    for (; column != NULL; column = column->next) {
        dascell *cell = newcell(column);
        if (cell == NULL)
            goto nomemory;
        cell->missing = 1;
    }
    matrix->rows++;
    return 1;
nomemory:
    msgboxw(errorcaption, "Error allocating parseline memory");
    return 0;
}

/* The matrix a header line selects, or -1. */
static int headerof(const char *line, size_t len)
{
    if (len >= 10 && memcmp(line, "SUBJECT RT", 10) == 0)
        return m_subjrt;
    for (int m = m_subjerr; m < m_count; m++)
        if (strlen(headers[m]) == len && memcmp(line, headers[m], len) == 0)
            return m;
    return -1;
}

static int readdas(dasfile *file)
{
    linereader in;
    if (!lineopen(&in, file->name)) {
        msgboxw(errorcaption, "unable to open input %s", file->name);
        return 0;
    }
    int matrix = -1, got;
    const char *line;
    size_t len;
    while ((got = linenext(&in, &line, &len)) > 0) {
        int m = headerof(line, len);
        if (m >= 0) {
            matrix = m;
            continue;
        }
        /* An empty line is no row (one of blanks is a row of zeros). */
        if (matrix < 0 || len == 0)
            continue;
        if (!parseline(&file->matrix[matrix], line, len, widthof(matrix))) {
            lineclose(&in);
            return 0;
        }
    }
    lineclose(&in);
    if (got < 0) {
        if (in.error == ERROR_NOT_ENOUGH_MEMORY)
            msgboxw(errorcaption, "Error allocating parsedas memory");
        else
            msgboxw(errorcaption, "unable to read input %s", file->name);
        return 0;
    }
    return 1;
}

dasfile *parsedas(const char *name)
{
    while (*name && isspace((unsigned char)*name))
        name++;
    for (dasfile *f = cc.files; f != NULL; f = f->next)
        if (strcmp(f->name, name) == 0)
            return f;
    dasfile *file = (dasfile *)calloc(1, sizeof *file);
    char *copy = _strdup(name);
    if (file == NULL || copy == NULL) {
        free(file);
        free(copy);
        msgboxw(errorcaption, "Error allocating parsedas memory");
        return NULL;
    }
    file->name = copy;
    if (cc.lastfile != NULL)
        cc.lastfile->next = file;
    else
        cc.files = file;
    cc.lastfile = file;
    return readdas(file) ? file : NULL;
}

/* ---- the output matrices ---- */

static int columnerror(const char *list, const char *at)
{
    msgboxw(errorcaption, "Column format error in line:\n\n%s\nCharacter %d is not a space or a digit",
            list, (int)(at - list) + 1);
    return 0;
}

/* Reads a column number at *p (a digit); large numbers stay large. */
static long readnumber(const char **p)
{
    long n = 0;
    for (; isdigit((unsigned char)**p); (*p)++)
        if (n < 1000000000L)
            n = n * 10 + (**p - '0');
    return n;
}

static const char *skipspace(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

static int appendcolumn(dasmatrix *source, catmatrix *output, long k)
{
    if (k < 1 || k > source->ncolumns) {
        msgboxw(errorcaption, "Column number exceeds those in DAS file");
        return 0;
    }
    dascolumn *column = source->columns;
    for (long i = 1; i < k; i++)
        column = column->next;
    catcolumn *c = (catcolumn *)buildtblafter(&output->head, sizeof(catcolumn),
                                              output->last != NULL ? (void *)output->last
                                                                   : (void *)&output->head);
    if (c == NULL)
        return 0;
    c->cells = column->cells;
    output->last = c;
    return 1;
}

int addcolumns(dasmatrix *source, catmatrix *output, const char *list)
{
    if (source->ncolumns == 0)
        return 1;
    const char *p = list;
    for (;;) {
        p = skipspace(p);
        if (*p == 0)
            return 1;
        if (!isdigit((unsigned char)*p))
            return columnerror(list, p);
        long first = readnumber(&p), last = first;
        if (*p && *p != '-' && !isspace((unsigned char)*p))
            return columnerror(list, p);
        const char *after = skipspace(p);
        if (*after == '-') {
            p = skipspace(after + 1);
            if (!isdigit((unsigned char)*p))
                return columnerror(list, p);
            last = readnumber(&p);
            if (*p && !isspace((unsigned char)*p))
                return columnerror(list, p);
        }
        for (long k = first; k <= last; k++)
            if (!appendcolumn(source, output, k))
                return 0;
    }
}

static int writefield(FILE *file, const dascell *cell, int width, int precision)
{
    char number[NUMBERLEN];
    const char *text = "****";
    size_t n = 4;
    if (cell != NULL && !cell->missing) {
        std::to_chars_result r = std::to_chars(number, number + sizeof number, cell->value,
                                               std::chars_format::fixed, precision);
        if (r.ec != std::errc())
            return 0;
        text = number;
        n = (size_t)(r.ptr - number);
    }
    for (size_t pad = n; pad < (size_t)width; pad++)
        if (putc(' ', file) == EOF)
            return 0;
    return fwrite(text, 1, n, file) == n;
}

int dumpcolumns(FILE *file, catmatrix *matrix, int width, int precision)
{
    int ncolumns = 0;
    for (catcolumn *c = (catcolumn *)matrix->head.next; c != NULL; c = c->next)
        ncolumns++;
    if (ncolumns == 0)
        return 1;
    dascell **cursor = (dascell **)calloc((size_t)ncolumns, sizeof *cursor);
    if (cursor == NULL) {
        msgboxw(errorcaption, "Error allocating dumpcolumns memory");
        return 0;
    }
    int k = 0;
    for (catcolumn *c = (catcolumn *)matrix->head.next; c != NULL; c = c->next)
        cursor[k++] = c->cells;
    int ok = 1;
    for (;;) {
        int left = 0;
        for (k = 0; k < ncolumns; k++)
            left |= cursor[k] != NULL;
        if (!left)
            break;
        for (k = 0; k < ncolumns && ok; k++) {
            ok = writefield(file, cursor[k], width, precision);
            if (cursor[k] != NULL)
                cursor[k] = cursor[k]->next;
        }
        if (!ok || fputs("\r\n", file) == EOF) {
            ok = 0;
            break;
        }
    }
    free(cursor);
    return ok;
}

/* ---- freeing ---- */

void freematrix(dasmatrix *matrix)
{
    dascolumn *column = matrix->columns;
    while (column != NULL) {
        dascell *cell = column->cells;
        while (cell != NULL) {
            dascell *next = cell->next;
            free(cell);
            cell = next;
        }
        dascolumn *next = column->next;
        free(column);
        column = next;
    }
    memset(matrix, 0, sizeof *matrix);
}

void freedasfile(dasfile *file)
{
    for (dasmatrix &m : file->matrix)
        freematrix(&m);
    free(file->name);
    free(file);
}

void freedasfiles(void)
{
    dasfile *file = cc.files;
    while (file != NULL) {
        dasfile *next = file->next;
        freedasfile(file);
        file = next;
    }
    cc.files = cc.lastfile = NULL;
    cc.title.clear();
}

static void freeoutput(void)
{
    for (catmatrix &m : cc.output) {
        freetbl(&m.head);
        m.head.next = NULL;
        m.last = NULL;
    }
}

/* ---- the .CAT file ---- */

int zuzoutputname(const char *catname, char *out, size_t len)
{
    return swappedext(catname, ".DAS", out, len);
}

/* The keyword the line begins with (either case): the text after its
   colon, or null. */
static const char *afterkeyword(const char *line, const char *keyword)
{
    size_t n = strlen(keyword);
    return _strnicmp(line, keyword, n) == 0 ? line + n : NULL;
}

static int parametererror(const char *line)
{
    msgboxw(errorcaption, "%s\nparameter error", line);
    return 0;
}

/* A "%d" value within low .. ZUZMAXWIDTH into *value. */
static int setnumber(const char *line, const char *text, int low, int *value)
{
    int n;
    if (sscanf(text, "%d", &n) != 1 || n < low || n > ZUZMAXWIDTH)
        return parametererror(line);
    *value = n;
    return 1;
}

/* Handles one .CAT line; false after an error box. */
static int catline(const char *line, size_t len, dasfile **current)
{
    static const struct {
        const char *keyword;
        int *value;
        int low;
    } numbers[] = {
        {"rt_width:", &cc.rtwidth, 1},
        {"rt_precision:", &cc.rtprecision, 0},
        {"err_width:", &cc.errwidth, 1},
        {"err_precision:", &cc.errprecision, 0},
    };
    const char *text;
    if (line[0] == '#' || isblanktext(line, line + len))
        return 1;
    if ((text = afterkeyword(line, "dasfile:")) != NULL)
        return (*current = parsedas(text)) != NULL;
    if ((text = afterkeyword(line, "title:")) != NULL) {
        if (!cc.titleset)
            cc.title = text;
        cc.titleset = 1;
        return 1;
    }
    if ((text = afterkeyword(line, "subject:")) != NULL) {
        if (*current == NULL)
            return parametererror(line);
        return addcolumns(&(*current)->matrix[m_subjrt], &cc.output[m_subjrt], text) &&
               addcolumns(&(*current)->matrix[m_subjerr], &cc.output[m_subjerr], text);
    }
    if ((text = afterkeyword(line, "item:")) != NULL) {
        if (*current == NULL)
            return parametererror(line);
        if (!addcolumns(&(*current)->matrix[m_itemrt], &cc.output[m_itemrt], text) ||
            !addcolumns(&(*current)->matrix[m_itemerr], &cc.output[m_itemerr], text))
            return parametererror(line);
        return 1;
    }
    for (const auto &n : numbers)
        if ((text = afterkeyword(line, n.keyword)) != NULL)
            return setnumber(line, text, n.low, n.value);
    return parametererror(line);
}

static int readcat(const char *catname)
{
    linereader in;
    if (!lineopen(&in, catname)) {
        msgboxw(errorcaption, "unable to open input %s", catname);
        return 0;
    }
    dasfile *current = NULL;
    const char *line;
    size_t len;
    int got;
    while ((got = linenext(&in, &line, &len)) > 0)
        if (!catline(line, len, &current)) {
            lineclose(&in);
            return 0;
        }
    lineclose(&in);
    if (got < 0) {
        msgboxw(errorcaption, "unable to read input %s", catname);
        return 0;
    }
    return 1;
}

/* The output must not be one of the files it is made from: the .CAT
   file can name its own output ("dasfile: study.DAS" in study.cat), and
   writing it would replace a source with the concatenation. */
static int outputisinput(const char *catname, const char *outname)
{
    const char *input = samefile(outname, catname) ? catname : NULL;
    for (dasfile *f = cc.files; f != NULL && input == NULL; f = f->next)
        if (samefile(outname, f->name))
            input = f->name;
    if (input == NULL)
        return 0;
    msgboxw(errorcaption, "unable to open output <%s>:\nit is the input file <%s>", outname,
            input);
    return 1;
}

static int writematrices(FILE *out)
{
    int ok = 1;
    for (int m = 0; m < m_count && ok; m++) {
        if (cc.output[m].head.next == NULL)
            continue;
        if (m == m_subjrt)
            ok = fprintf(out, "SUBJECT RT    %s\r\n", cc.title.c_str()) >= 0;
        else
            ok = fprintf(out, "%s\r\n", headers[m]) >= 0;
        int precision = iserrmatrix(m) ? cc.errprecision : cc.rtprecision;
        ok = ok && dumpcolumns(out, &cc.output[m], widthof(m), precision);
    }
    return ok;
}

/* The output is written whole beside its place ("~name~") and then
   replaces the old one in one rename, so a failure leaves the old file as
   it was. */
static int writeoutput(const char *outname)
{
    char temp[ZUZNAMELEN + 2];
    FILE *out = tempname(outname, temp, sizeof temp) ? fopenutf8(temp, "wb") : NULL;
    if (out == NULL) {
        msgboxw(errorcaption, "unable to open output <%s>", outname);
        return 0;
    }
    int ok = writematrices(out);
    if (fclose(out) != 0)
        ok = 0;
    if (!ok) {
        msgboxw(errorcaption, "unable to write output <%s>", outname);
    } else if (!movefileexutf8(temp, outname, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        msgboxw(errorcaption, "Unable to rename <%s> to <%s>:\n%s", temp, outname,
                syserrortext(GetLastError()));
        ok = 0;
    }
    if (!ok)
        unlinkutf8(temp);
    return ok;
}

int zuzadaduvaz(const char *catname)
{
    resetsettings();
    int ok = readcat(catname);
    char outname[ZUZNAMELEN];
    if (ok && !zuzoutputname(catname, outname, sizeof outname)) {
        msgboxw(errorcaption, "unable to open output <%s.DAS>", catname);
        ok = 0;
    }
    if (ok && outputisinput(catname, outname))
        ok = 0;
    if (ok)
        ok = writeoutput(outname);
    freeoutput();
    return ok;
}
