/*
 * multiscramble.cpp: scrambling in passes.  The text is scrambled once;
 * then, while the parameter line holds multiscramble keywords of the next
 * pass, pass i rewrites the scrambled text into "multiscramble<i>.itm":
 * the keywords of iteration i become the plain parameters and marks that
 * the scrambler reads (G, S and I letters, <vg>, '$', a region backslash),
 * earlier passes' letters are dropped, and the pass file is scrambled
 * again.  Pass files stay on disk; one that found no keyword is deleted.
 *
 * Owns the names of the result and the pass file (static buffers: the
 * path actually written, also when that is in the temp folder).  Shares
 * the scrambler's mapping (mread) and module state.
 *
 * Main thread only, inside the Run dialog's callback; no locks.
 */
#include "itemlang/multiscramble.h"
#include "itemlang/keywords.h"
#include "itemlang/scramble.h"
#include "common/utf8file.h"
#include "shell/diag.h"
#include "shell/vorn.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define PASSNAME "multiscramble%d.itm"

static char resultpath[PATHBUFLEN];     /* the text the last scramble gave */
static char passpath[PATHBUFLEN];       /* the pass file as written */

/* One pass being written. */
struct pass {
    int iteration;
    int announced;              /* the iteration already announced */
    FILE *out;
    const char *cursor, *end;
    int found, more, extended;
};

/* result := text, which must fit; 0 after the report. */
static int keepresult(const char *text)
{
    if (strlen(text) >= sizeof resultpath) {
        diaglog("Scrambled file name longer than %d bytes <%s>", (int)sizeof resultpath - 1, text);
        return 0;
    }
    if (text != resultpath)
        strcpy(resultpath, text);
    return 1;
}

/* Opens the pass file here, else in the temp folder; passpath gets the
   path written.  Null after the report. */
static FILE *openpass(int iteration)
{
    char name[32];
    snprintf(name, sizeof name, PASSNAME, iteration);
    FILE *out = fopenutf8(name, "wt");
    if (out) {
        strcpy(passpath, name);
        return out;
    }
    const char *temp = temppath(name);
    out = *temp ? fopenutf8(temp, "wt") : NULL;
    if (!out) {
        diaglog("Unable to open output file for multiscrambling <%s>", temp);
        return NULL;
    }
    strcpy(passpath, temp);
    return out;
}

static int putbytes(pass *ps, const char *from, size_t n)
{
    return fwrite(from, 1, n, ps->out) == n;
}

static int putformat(pass *ps, const char *format, int value)
{
    return fprintf(ps->out, format, value) >= 0;
}

static int isscramblekeyword(int code)
{
    return code == kw_multiscrambleg || code == kw_multiscrambles || code == kw_multiscramblei
           || code == kw_multiscramblevariablegroup || code == kw_multiscrambledollars
           || code == kw_multiscramblebackslash;
}

/* The iteration (and value) of a multiscramble keyword; 0 after the
   report. */
static int readiteration(int code, const char *argument, int number, int valid, int *iteration,
                         int *value)
{
    int ok;
    if (code == kw_multiscrambledollars || code == kw_multiscramblebackslash) {
        ok = valid;
        *iteration = number;
    } else {
        ok = sscanf(argument, " %d , %d", iteration, value) == 2;
    }
    if (!ok)
        diaglog("Invalid multiscramble keyword <%s %s>", keywordname(code), argument);
    return ok;
}

/* What a keyword of this pass's iteration becomes. */
static int putreplacement(pass *ps, int code, int value)
{
    switch (code) {
    case kw_multiscrambleg:
        return putformat(ps, "G%d", value);
    case kw_multiscrambles:
        return putformat(ps, "S%d", value);
    case kw_multiscramblei:
        return putformat(ps, "I%d", value);
    case kw_multiscramblevariablegroup:
        return putformat(ps, "<vg %d>", value);
    case kw_multiscrambledollars:
        return putbytes(ps, "$", 1);
    default:
        return putbytes(ps, "\n\\", 2);
    }
}

/* Reads the keyword at the cursor and writes it, or what it becomes in
   this pass.  inbody: only MS# and MSB are rewritten.  -1 after an
   invalid keyword (reported), 0 after a failed write, else 1; *code gets
   the keyword's code. */
static int passkeyword(pass *ps, int inbody, int *code)
{
    const char *start = ps->cursor;
    char *argument = NULL;
    int number = 0, valid = 0;
    *code = parsekeyword(1, &ps->cursor, ps->end, &argument, &number, &valid);
    if (ps->cursor <= start)
        ps->cursor = start + 1;
    size_t len = (size_t)(ps->cursor - start);
    int rewritten = inbody ? *code == kw_multiscrambledollars || *code == kw_multiscramblebackslash
                           : isscramblekeyword(*code);
    if (!rewritten)
        return putbytes(ps, start, len);
    int iteration = 0, value = 0;
    if (!readiteration(*code, argument ? argument : "", number, valid, &iteration, &value))
        return -1;
    if (!inbody)
        ps->found = 1;
    if (!inbody && iteration == ps->iteration + 1)
        ps->more = 1;
    if (iteration != ps->iteration)
        return putbytes(ps, start, len);
    if (!inbody && ps->announced != ps->iteration) {
        diaglog("Multi-Scrambling iteration %d", ps->iteration);
        UpdateWindow(controlwnd);
        ps->announced = ps->iteration;
    }
    return putreplacement(ps, *code, value);
}

/* The parameter line; 0 after the report. */
static int passparameters(pass *ps)
{
    while (ps->cursor < ps->end) {
        char c = *ps->cursor;
        int ok = 1;
        if (c == '<') {
            int code;
            ok = passkeyword(ps, 0, &code);
            if (ok < 0)
                return 0;
            if (code == kw_extendedparameters)
                ps->extended = 1;
            if (ok && code == kw_endofparameters)
                return 1;
        } else {
            ps->cursor++;
            char u = lexupper(c);
            if ((c == '"' || c == ';') && ps->extended) {
                diaglog("Illegal parameter character '%c', missing <eop> maybe?", c);
                return 0;
            }
            if (c == '"' || c == ';')
                continue;
            if (u == 'G' || u == 'I' || u == 'S') {
                /* An earlier pass's letter goes, with its number. */
                while (ps->cursor < ps->end && lexdigit(*ps->cursor))
                    ps->cursor++;
                continue;
            }
            ok = putbytes(ps, &c, 1);
            if (ok && c == '\n' && !ps->extended)
                return 1;
        }
        if (!ok) {
            diaglog("Error writing multiscramble parameter line <%s>", passpath);
            return 0;
        }
    }
    return 1;
}

/* The body; 0 after the report. */
static int passbody(pass *ps)
{
    int quoted = 0;
    while (ps->cursor < ps->end) {
        char c = *ps->cursor;
        int ok;
        if (c == '<' && !quoted) {
            int code;
            ok = passkeyword(ps, 1, &code);
            if (ok < 0)
                return 0;
        } else {
            if (c == '"')
                quoted = !quoted;
            else if (c == ';')
                quoted = 0;
            ok = putbytes(ps, &c, 1);
            ps->cursor++;
        }
        if (!ok) {
            diaglog("Error writing multiscramble item file body <%s>", passpath);
            return 0;
        }
    }
    return 1;
}

/* Writes pass i from the result; 1 when the pass file is ready to
   scramble, 0 when there is no pass (no keyword: the file is deleted), -1
   after a failure (reported). */
static int writepass(pass *ps)
{
    size_t size = 0;
    const char *text = mread(resultpath, &size);
    if (!text) {
        diaglog("Unable to open file for multiscrambling <%s>", resultpath);
        return -1;
    }
    ps->out = openpass(ps->iteration);
    if (!ps->out) {
        mreadclose();
        return -1;
    }
    ps->cursor = text;
    ps->end = text + size;
    ps->found = ps->more = ps->extended = 0;
    int ok = passparameters(ps);
    if (ok && !ps->found) {
        mreadclose();
        fclose(ps->out);
        _wremove(utf8towide(passpath));
        return 0;
    }
    ok = ok && passbody(ps);
    mreadclose();
    if (fclose(ps->out) != 0 && ok) {
        diaglog("Error writing multiscramble item file body <%s>", passpath);
        ok = 0;
    }
    return ok ? 1 : -1;
}

const char *multiscramble(const char *path)
{
    const char *result = scramble(path);
    if (!result || !keepresult(result))
        return NULL;
    pass ps = {};
    for (ps.iteration = 1;; ps.iteration++) {
        int written = writepass(&ps);
        if (written < 0)
            return NULL;
        if (written == 0)
            return resultpath;
        /* The pass file as written: a stale one elsewhere is never read. */
        result = scramble(passpath);
        if (!result || !keepresult(result))
            return NULL;
        if (!ps.more)
            return resultpath;
    }
}
