#!/usr/bin/env python3
"""An independent model of CALC expressions, checked against the real one.

Builds random expression trees over constants (decimal, hexadecimal, octal,
character), counters c1-c5 and the binary operators, prints each with the
language's binding strengths (parentheses only where a strength needs
them), and evaluates it as C does on 32-bit ints: truncating division,
wrapping arithmetic, INT_MIN / -1 = INT_MIN, shift counts taken & 31,
arithmetic right shifts.  Prefix operators are printed only on a constant
or a counter (where the language folds them), or on a parenthesised
expression inside its own parentheses, since a prefix operator in front of
anything else takes the whole rest of the expression.

Usage: calcoracle.py TEST_VORN_EXE [COUNT] [SEED]
writes the cases to a temporary file and runs the unit test
calctest.AgreesWithTheOracle of TEST_VORN_EXE under wine with
VORN_CALC_CASES naming it; exits with the test's status.
  calcoracle.py --print [COUNT] [SEED]   prints the cases instead.
"""
import os
import random
import subprocess
import sys
import tempfile

INT_MIN = -(1 << 31)

# (text, strength, function of two ints)
BINARY = {
    '*': (80,), '/': (80,), '%': (80,),
    '+': (70,), '-': (70,),
    '.SHL.': (60,), '.SHR.': (60,),
    '.LT.': (56,), '.GT.': (56,), '.LE.': (56,), '.GE.': (56,),
    '.EQ.': (54,), '.NE.': (54,),
    '&': (50,), '^': (40,), '|': (30,),
    '.AND.': (26,), '.OR.': (24,),
}


def wrap(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class DivideByZero(Exception):
    pass


def cdiv(a, b):
    if b == 0:
        raise DivideByZero
    if a == INT_MIN and b == -1:
        return INT_MIN
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def cmod(a, b):
    if b == 0:
        raise DivideByZero
    if a == INT_MIN and b == -1:
        return 0
    return a - cdiv(a, b) * b


def apply(op, a, b):
    if op == '*':
        return wrap(a * b)
    if op == '/':
        return cdiv(a, b)
    if op == '%':
        return cmod(a, b)
    if op == '+':
        return wrap(a + b)
    if op == '-':
        return wrap(a - b)
    if op == '.SHL.':
        return wrap(a << (b & 31))
    if op == '.SHR.':
        return a >> (b & 31)     # Python's >> is arithmetic
    if op == '.LT.':
        return int(a < b)
    if op == '.GT.':
        return int(a > b)
    if op == '.LE.':
        return int(a <= b)
    if op == '.GE.':
        return int(a >= b)
    if op == '.EQ.':
        return int(a == b)
    if op == '.NE.':
        return int(a != b)
    if op == '&':
        return wrap(a & b)
    if op == '^':
        return wrap(a ^ b)
    if op == '|':
        return wrap(a | b)
    if op == '.AND.':
        return int(a != 0 and b != 0)
    if op == '.OR.':
        return int(a != 0 or b != 0)
    raise ValueError(op)


def prefix(op, v):
    if op == '-':
        return wrap(-v)
    if op == '~':
        return wrap(~v)
    return int(v == 0)


class Gen:
    def __init__(self, rng, counters):
        self.rng = rng
        self.counters = counters

    def leaf(self):
        """(text, value) of a constant or a counter, maybe with a prefix."""
        r = self.rng
        kind = r.randrange(8)
        if kind < 3:
            v = r.choice([r.randrange(10), r.randrange(1000), r.randrange(1 << 31),
                          r.randrange(1 << 32)])
            text = str(v)
        elif kind == 3:
            v = r.randrange(1 << r.choice([4, 16, 32]))
            text = r.choice(['0x', '0X']) + r.choice(['%x', '%X']) % v
        elif kind == 4:
            v = r.randrange(1, 1 << r.choice([3, 12, 32]))
            text = '0%o' % v
        elif kind == 5:
            ch = r.choice('AZaz09+- ~')
            v = ord(ch)
            text = "'%s'" % ch
        else:
            n = r.randrange(1, 6)
            v = self.counters[n - 1]
            text = r.choice(['c%d', 'C%d', 'counter%d', 'COUNTER%d']) % n
        v = wrap(v)
        if r.randrange(4) == 0:
            op = r.choice('-~!')
            text = op + text
            v = prefix(op, v)
        return text, v

    def tree(self, depth):
        """(text, value, strength) of an expression; strength 100 for an
        operand that needs no parentheses."""
        r = self.rng
        if depth == 0 or r.randrange(3) == 0:
            text, v = self.leaf()
            return text, v, 100
        choice = r.randrange(10)
        if choice == 0:
            # A prefix operator on a parenthesised expression, kept inside
            # its own parentheses.
            text, v, _ = self.tree(depth - 1)
            op = r.choice('-~!')
            return '(%s(%s))' % (op, text), prefix(op, v), 100
        if choice == 1:
            a, av, _ = self.tree(depth - 1)
            b, bv, _ = self.tree(depth - 1)
            fn = r.choice(['max', 'min', 'MAX', 'Min'])
            v = max(av, bv) if fn.lower() == 'max' else min(av, bv)
            return '(%s(%s, %s))' % (fn, a, b), v, 100
        if choice == 2:
            a, av, _ = self.tree(depth - 1)
            return '(abs(%s))' % a, wrap(abs(av)), 100
        op = r.choice(sorted(BINARY))
        s = BINARY[op][0]
        a, av, sa = self.tree(depth - 1)
        b, bv, sb = self.tree(depth - 1)
        # Left-associative: the left side needs parentheses below s, the
        # right side at s or below.
        if sa < s:
            a = '(%s)' % a
        if sb <= s:
            b = '(%s)' % b
        spell = op.lower() if op.startswith('.') and r.randrange(2) else op
        blank = r.choice(['', ' ', '  ', '\t'])
        return '%s%s%s%s%s' % (a, blank, spell, blank, b), apply(op, av, bv), s


def cases(count, seed):
    rng = random.Random(seed)
    counters = [wrap(rng.randrange(1 << 32)) for _ in range(2)] + \
        [rng.randrange(-100, 100) for _ in range(3)]
    gen = Gen(rng, counters)
    out = []
    while len(out) < count:
        try:
            text, value, _ = gen.tree(rng.randrange(1, 6))
        except DivideByZero:
            continue
        # The postfix list holds 128 entries; keep well inside it.
        if len(text) > 400:
            continue
        out.append((value, text))
    return counters, out


def write(f, counters, items):
    f.write('counters %s\n' % ' '.join(str(c) for c in counters))
    for value, text in items:
        f.write('%d\t%s\n' % (value, text))


def main(argv):
    if len(argv) >= 2 and argv[1] == '--print':
        count = int(argv[2]) if len(argv) > 2 else 3000
        seed = int(argv[3]) if len(argv) > 3 else 2026
        counters, items = cases(count, seed)
        write(sys.stdout, counters, items)
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    exe = argv[1]
    count = int(argv[2]) if len(argv) > 2 else 3000
    seed = int(argv[3]) if len(argv) > 3 else 2026
    counters, items = cases(count, seed)
    fd, path = tempfile.mkstemp(prefix='calcoracle', suffix='.txt')
    try:
        with os.fdopen(fd, 'w') as f:
            write(f, counters, items)
        env = dict(os.environ)
        env['VORN_CALC_CASES'] = 'Z:' + os.path.abspath(path).replace('/', '\\')
        env.setdefault('WINEDEBUG', '-all')
        result = subprocess.run(['wine', exe, '--gtest_filter=calctest.AgreesWithTheOracle'],
                                env=env, stdin=subprocess.DEVNULL)
        return result.returncode
    finally:
        os.unlink(path)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
