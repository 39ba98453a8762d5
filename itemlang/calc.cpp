/*
 * calc.cpp: CALC expressions.  An expression is parsed into a postfix
 * list (operator precedence over the binding strengths below) and run on
 * a value stack; counters are its variables, keywords such as lastrt give
 * run-time values.  All arithmetic is on 32-bit ints and wraps; nothing
 * here traps: division of INT_MIN by -1, over-wide shifts, over-long
 * literals and over-deep nesting are all defined or reported.
 *
 * The quirks item files rely on are kept: a prefix operator in front of
 * anything but a constant or a counter, and a function call, take the whole
 * rest of the enclosing expression (-(1)+2 is -3); a prefix operator on a
 * counter is folded with the counter's value when the expression is
 * parsed; a comma list yields its first value; a parse error returns the
 * previous result word.
 *
 * Main thread only: one evaluation at a time in static storage, no locks.
 */
#include "itemlang/calc.h"
#include "itemlang/counters.h"
#include "itemlang/paramline.h"
#include "present/display.h"
#include "present/retraceclock.h"
#include "shell/job/jobblock.h"
#include "shell/job/msclock.h"
#include "shell/diag.h"
#include "common/strutil.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#define NUMBERMAX 127           /* characters of a numeric literal */
#define WORDMAX 79              /* letters of a word */
#define NAMEMAX 38              /* characters of a counter's name */

/* Postfix operations beyond the operator characters themselves. */
enum {
    op_constant = 'C', op_counter = 'S', op_value = '$', op_function = 'F',
    op_negate = '_', op_end = ';', op_error = 'E',
};

enum { fn_max, fn_min, fn_abs, fn_random };

/* An operand's kind: a counter's address on the stack, or a value. */
enum { kind_failed = -1, kind_value, kind_lvalue };

struct calcentry {
    char op;
    int value;
};

struct calcslot {
    int value;
    int *address;       /* a counter's value; null for a plain value */
};

static calcentry list[CALCLISTLEN];
static int listcount;
static calcslot stack[CALCSTACKLEN];
static int stackcount;

static const char *cursor;      /* the text not yet read */
static char token;              /* the current token's kind */
static int tokenvalue;
static int resultword;          /* latest result, or the last token's value */
static int failed;              /* a parse error was reported */
static int runfailed;           /* a run error was reported */
static int nesting;

/* ---- run-time values ---- */

/* A double truncated toward zero into an int, wrapping modulo 2^32;
   0 for what no 64-bit integer holds. */
static int truncated(double v)
{
    if (!(v > -9.2e18 && v < 9.2e18))
        return 0;
    return (int)(unsigned)(long long)v;
}

static int errorrate(void)
{
    long long scored = (long long)job.errorcount + job.correctcount;
    return scored ? (int)((long long)job.errorcount * 100 / scored) : 0;
}

static int namedvalue(int which)
{
    switch (which) {
    case 0:
        return truncated(job.lastrt < 0 ? -job.lastrt : job.lastrt);
    case 1:
        return truncated(job.lastrt);
    case 2:
        return errorrate();
    case 3:
        return truncated(job.clockonstamp - job.firstclockon);
    case 4:
        return truncated(mstime());
    case 5:
        return (int)retracecount;
    case 6:
        return modeinuse()->width;
    case 7:
        return modeinuse()->height;
    case 8:
        return job.zillionnumber;
    }
    return (int)job.jobstatus;
}

/* In the order the tokenizer tries them as prefixes. */
static const char *const valuewords[] = {
    "lastrt", "lastxt", "errorrate", "clockontime", "millisectime",
    "videotime", "videomodex", "videomodey", "atoizilliontext", "jobstatus",
};

int calcnamedvalue(const char *word, int *value)
{
    for (int i = 0; i < (int)(sizeof valuewords / sizeof *valuewords); i++)
        if (strcmp(word, valuewords[i]) == 0) {
            *value = namedvalue(i);
            return 1;
        }
    return 0;
}

/* ---- reports ---- */

/* A parse error: reported once per evaluation, and parsing winds down. */
static void calcerror(const char *fmt, const char *text)
{
    if (!failed)
        joberror(fmt, text);
    failed = 1;
    token = op_error;
}

/* A run error: reported once per evaluation; the run goes on. */
static void runerror(const char *message)
{
    if (!runfailed)
        joberror("%s", message);
    runfailed = 1;
}

/* ---- tokens ---- */

static int charinset(char c, const char *set)
{
    return c && strchr(set, c) != NULL;
}

static int ishexchar(char c)
{
    return charinset(c, "0123456789abcdefABCDEF");
}

static int isoctchar(char c)
{
    return charinset(c, "01234567");
}

static void settoken(char kind, int value)
{
    token = kind;
    tokenvalue = value;
    resultword = value;
}

/* The digits at p in base (all of them), as an int of at most 32 bits;
   the cursor moves past them.  0 after a report. */
static int readliteral(const char *start, const char *p, int base, int (*isdigitchar)(char),
                       unsigned *value)
{
    unsigned long long v = 0;
    const char *s = p;
    for (; isdigitchar(*s); s++) {
        if (s - start >= NUMBERMAX) {
            calcerror("CALC: bad syntax: %s", start);
            return 0;
        }
        int d = isdigit((unsigned char)*s) ? *s - '0' : tolower((unsigned char)*s) - 'a' + 10;
        v = v * (unsigned)base + (unsigned)d;
        if (v > 0xFFFFFFFFull) {
            calcerror("CALC: bad syntax: %s", start);
            return 0;
        }
    }
    cursor = s;
    *value = (unsigned)v;
    return 1;
}

static int isdecchar(char c)
{
    return c >= '0' && c <= '9';
}

static void numbertoken(const char *start)
{
    unsigned v;
    if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
        if (!ishexchar(start[2])) {
            calcerror("CALC: missing or bad hexadecimal value: %s", start);
            return;
        }
        if (readliteral(start, start + 2, 16, ishexchar, &v))
            settoken(op_constant, (int)v);
    } else if (start[0] == '0' && isdecchar(start[1])) {
        if (!isoctchar(start[1])) {
            calcerror("CALC: missing or bad octal value: %s", start);
            return;
        }
        if (readliteral(start, start + 1, 8, isoctchar, &v))
            settoken(op_constant, (int)v);
    } else if (start[0] == '0') {
        cursor = start + 1;
        settoken(op_constant, 0);
    } else if (readliteral(start, start, 10, isdecchar, &v)) {
        settoken(op_constant, (int)v);
    }
}

/* c, C, counter: a number, or a name between dots. */
static void countertoken(const char *start)
{
    const char *p = start + 1;
    if (_strnicmp(p, "ounter", 6) == 0)
        p += 6;
    if (*p != '.') {
        unsigned v = 0;
        cursor = p;
        if (!readliteral(start, p, 10, isdecchar, &v))
            return;
        if (v > INT_MAX) {
            calcerror("CALC: bad syntax: %s", start);
            return;
        }
        settoken(op_counter, (int)v);
        return;
    }
    const char *name = p + 1;
    size_t n = strcspn(name, ". ");
    if (n == 0 || n > NAMEMAX) {
        calcerror("CALC: bad syntax: %s", start);
        return;
    }
    char buf[NAMEMAX + 3];
    memcpy(buf, name, n);
    buf[n] = 0;
    const char *dot = strchr(name + n, '.');
    cursor = dot ? dot + 1 : name + strlen(name);
    counternode *c = findnamedcounter(buf);
    if (!c) {
        calcerror("CALC: unknown counter name: %s", buf);
        return;
    }
    settoken(op_counter, c->number);
}

static const struct {
    const char *text;
    char op;
} dotoperators[] = {
    {".SHL.", 'L'}, {".SHR.", 'R'}, {".AND.", 'a'}, {".OR.", 'b'}, {".EQ.", 'c'},
    {".NE.", 'd'}, {".LT.", 'g'}, {".GT.", 'e'}, {".GE.", 'f'}, {".LE.", 'h'},
};

static const char *const functions[] = {"max", "min", "abs", "random"};

/* A word of letters that is a function's whole name: 1 (token set). */
static int functiontoken(const char *start, size_t letters)
{
    for (int i = 0; i < (int)(sizeof functions / sizeof *functions); i++)
        if (strlen(functions[i]) == letters && _strnicmp(start, functions[i], letters) == 0) {
            cursor = start + letters;
            settoken(op_function, i);
            return 1;
        }
    return 0;
}

static int valuewordtoken(const char *start)
{
    for (int i = 0; i < (int)(sizeof valuewords / sizeof *valuewords); i++) {
        size_t len = strlen(valuewords[i]);
        if (_strnicmp(start, valuewords[i], len) == 0) {
            cursor = start + len;
            settoken(op_constant, namedvalue(i));
            return 1;
        }
    }
    return 0;
}

static void calctoken(void)
{
    if (failed) {
        token = op_error;
        return;
    }
    cursor = skipblanks(cursor, blanks_spacetab);
    const char *start = cursor;
    char c = *start;
    if (!c) {
        token = op_end;
        return;
    }
    if (isdecchar(c)) {
        numbertoken(start);
        return;
    }
    if (isalpha((unsigned char)c)) {
        size_t letters = 0;
        while (isalpha((unsigned char)start[letters]))
            letters++;
        if (letters > WORDMAX) {
            calcerror("CALC: bad syntax: %s", start);
            return;
        }
        if (functiontoken(start, letters))
            return;
    }
    if (charinset(c, ",=()*/%+-^&|~!")) {
        cursor = start + 1;
        token = c;
        return;
    }
    for (const auto &d : dotoperators) {
        size_t len = strlen(d.text);
        if (_strnicmp(start, d.text, len) == 0) {
            cursor = start + len;
            token = d.op;
            return;
        }
    }
    if ((c == 'c' || c == 'C')
        && (isdecchar(start[1]) || start[1] == '.' || _strnicmp(start + 1, "ounter", 6) == 0)) {
        countertoken(start);
        return;
    }
    if (c == '\'' && start[1] && start[2] == '\'') {
        cursor = start + 3;
        settoken(op_constant, (signed char)start[1]);
        return;
    }
    if (valuewordtoken(start))
        return;
    calcerror("CALC: bad syntax: %s", start);
    cursor = start + 1;
}

/* ---- parsing ---- */

static int calcprecedence(char t)
{
    switch (t) {
    case '!': case '~':
        return 90;
    case '*': case '/': case '%':
        return 80;
    case '+': case '-':
        return 70;
    case 'L': case 'R':
        return 60;
    case 'g': case 'e': case 'h': case 'f':
        return 56;
    case 'c': case 'd':
        return 54;
    case '&':
        return 50;
    case '^':
        return 40;
    case '|':
        return 30;
    case 'a':
        return 26;
    case 'b':
        return 24;
    case '=':
        return 20;
    case ',':
        return 10;
    }
    return 0;
}

static void calcemit(char op, int value)
{
    if (listcount >= CALCLISTLEN) {
        calcerror("%s", "CALC: expression too complex");
        return;
    }
    list[listcount].op = op;
    list[listcount].value = value;
    listcount++;
}

static int calcexpression(void);

/* A prefix operator folded into a constant operand. */
static int folded(char op, int v)
{
    if (op == '-')
        return (int)(0u - (unsigned)v);
    if (op == '~')
        return ~v;
    return v == 0;
}

static int prefixoperand(char op)
{
    calctoken();
    if (token == op_constant) {
        calcemit(op_constant, folded(op, tokenvalue));
        calctoken();
        return kind_value;
    }
    if (token == op_counter) {
        counternode *c = findcounter(tokenvalue);
        if (!c) {
            failed = 1;     /* reported; no further reports */
            return kind_failed;
        }
        calcemit(op_constant, folded(op, c->value));
        calctoken();
        return kind_value;
    }
    if (calcexpression() == kind_failed)
        return kind_failed;
    calcemit(op == '-' ? (char)op_negate : op, 0);
    return kind_value;
}

static int calcoperand(void)
{
    switch (token) {
    case op_constant:
        calcemit(op_constant, tokenvalue);
        calctoken();
        return kind_value;
    case op_counter:
        calcemit(op_counter, tokenvalue);
        calctoken();
        return kind_lvalue;
    case '(':
        calctoken();
        if (calcexpression() == kind_failed)
            return kind_failed;
        if (token != ')') {
            calcerror("%s", "CALC: missing ')'");
            return kind_failed;
        }
        calctoken();
        return kind_value;
    case '-':
    case '~':
    case '!':
        return prefixoperand(token);
    case '+':
        calctoken();
        return calcexpression();
    case op_function: {
        int which = tokenvalue;
        calctoken();
        if (calcexpression() == kind_failed)
            return kind_failed;
        calcemit(op_function, which);
        return kind_value;
    }
    }
    return kind_failed;
}

/* An operator chain above strength m, on a left operand of the kind
   given; the chain's resulting kind. */
static int calcbinary(int m, int left)
{
    while (token != op_end && !failed) {
        char t = token;
        int s = calcprecedence(t);
        if (!((s > m && s > 0) || (t == '=' && s >= m))) {
            if (m == 0 && t == ')' && left == kind_lvalue) {
                calcemit(op_value, 0);
                left = kind_value;
            }
            break;
        }
        if (t == '=') {
            if (left != kind_lvalue) {
                calcerror("%s", "CALC: = needs and lvalue");
                return kind_failed;
            }
        } else if (left == kind_lvalue) {
            calcemit(op_value, 0);
        }
        calctoken();
        int right = calcoperand();
        if (right == kind_failed) {
            calcerror("%s", "CALC: missing an operand");
            return kind_failed;
        }
        right = calcbinary(s, right);
        if (right == kind_failed)
            return kind_failed;
        if (token != '=' && right == kind_lvalue) {
            calcemit(op_value, 0);
            right = kind_value;
        }
        if (t != '=' && token == '=') {
            calcerror("%s", "CALC: = needs an lvalue");
            return kind_failed;
        }
        calcemit(t, 0);
        left = right;
    }
    return failed ? kind_failed : left;
}

/* A whole expression; its value is on the stack when it runs. */
static int calcexpression(void)
{
    if (++nesting > CALCNESTLIMIT) {
        calcerror("%s", "CALC: expression too complex");
        nesting--;
        return kind_failed;
    }
    int kind = calcoperand();
    if (kind == kind_failed) {
        calcerror("%s", "CALC: bad expression");
    } else if (token != op_end) {
        kind = calcbinary(0, kind);
    }
    /* An lvalue left over (the text ended, or text follows that is
       ignored) stands for its value. */
    if (kind == kind_lvalue) {
        calcemit(op_value, 0);
        kind = kind_value;
    }
    nesting--;
    return failed ? kind_failed : kind;
}

/* ---- running ---- */

static void calcpush(int value, int *address)
{
    if (stackcount >= CALCSTACKLEN) {
        runerror("CALC: stack overflow");
        return;
    }
    stack[stackcount].value = value;
    stack[stackcount].address = address;
    stackcount++;
}

/* Popping an empty stack gives its bottom slot again. */
static calcslot calcpop(void)
{
    if (stackcount > 0)
        stackcount--;
    return stack[stackcount];
}

static int shiftright(int a, int n)
{
    /* Arithmetic without relying on the compiler's choice for negatives. */
    return a < 0 ? ~(~a >> n) : a >> n;
}

static void calcoperator(char op)
{
    int b = calcpop().value;
    int a = calcpop().value;
    int r;
    switch (op) {
    case '+': r = (int)((unsigned)a + (unsigned)b); break;
    case '-': r = (int)((unsigned)a - (unsigned)b); break;
    case '*': r = (int)((unsigned)a * (unsigned)b); break;
    case '/':
    case '%':
        if (b == 0) {
            runerror("CALC: divide by zero");
            r = a;
        } else if (a == INT_MIN && b == -1) {
            r = op == '/' ? INT_MIN : 0;
        } else {
            r = op == '/' ? a / b : a % b;
        }
        break;
    case '&': r = a & b; break;
    case '^': r = a ^ b; break;
    case '|': r = a | b; break;
    case 'L': r = (int)((unsigned)a << (b & 31)); break;
    case 'R': r = shiftright(a, b & 31); break;
    case 'a': r = a && b; break;
    case 'b': r = a || b; break;
    case 'c': r = a == b; break;
    case 'd': r = a != b; break;
    case 'e': r = a > b; break;
    case 'f': r = a >= b; break;
    case 'g': r = a < b; break;
    default:  r = a <= b; break;
    }
    calcpush(r, NULL);
}

static void calcfunction(int which)
{
    if (which == fn_max || which == fn_min) {
        int b = calcpop().value;
        int a = calcpop().value;
        calcpush(which == fn_max ? (a > b ? a : b) : (a < b ? a : b), NULL);
    } else if (which == fn_abs) {
        int a = calcpop().value;
        calcpush(a < 0 ? (int)(0u - (unsigned)a) : a, NULL);
    } else if (which == fn_random) {
        int n = calcpop().value;
        if (n == 0)
            runerror("CALC: random divide by zero");
        else
            calcpush(rand() % n, NULL);
    } else {
        runerror("CALC: internal missing function");
    }
}

/* 0 when a counter is missing (reported). */
static int calcrun(void)
{
    for (int i = 0; i < listcount; i++) {
        char op = list[i].op;
        int v = list[i].value;
        switch (op) {
        case op_constant:
            calcpush(v, NULL);
            break;
        case op_counter: {
            counternode *c = findcounter(v);
            if (!c)
                return 0;
            if (job.methodofdisplay & md_branchdiagnostics)
                diagprintf("Counter %s referenced, has value %d", c->name, c->value);
            calcpush(c->value, &c->value);
            break;
        }
        case op_value: {
            calcslot s = calcpop();
            calcpush(s.address ? *s.address : s.value, NULL);
            break;
        }
        case '=': {
            int value = calcpop().value;
            calcslot target = calcpop();
            if (target.address)
                *target.address = value;
            calcpush(value, NULL);
            break;
        }
        case ',':
            break;
        case op_negate:
        case '~':
        case '!': {
            int a = calcpop().value;
            calcpush(op == op_negate ? (int)(0u - (unsigned)a) : op == '~' ? ~a : !a, NULL);
            break;
        }
        case op_function:
            calcfunction(v);
            break;
        case '+': case '-': case '*': case '/': case '%': case '&': case '^': case '|':
        case 'L': case 'R': case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
        case 'g': case 'h':
            calcoperator(op);
            break;
        default:
            if (!runfailed)
                joberror("CALC: bad operator in stack: 0x%x (%c)", (unsigned char)op, op);
            runfailed = 1;
            break;
        }
    }
    return 1;
}

int calc(const char *expression)
{
    listcount = 0;
    stackcount = 0;
    stack[0].value = 0;
    stack[0].address = NULL;
    failed = runfailed = 0;
    nesting = 0;
    cursor = expression ? expression : "";
    calctoken();
    if (token == op_end)
        return resultword;
    calcexpression();
    if (failed || job.jobstatus == js_finished)
        return resultword;
    if (!calcrun())
        return resultword = 0;
    resultword = stack[0].value;
    return resultword;
}
