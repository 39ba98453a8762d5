#!/usr/bin/env python3
"""A second, independent scrambler, written from the scrambling rules alone
(not from Vorn's code), and the differential test that holds Vorn's
scrambler to it.

The oracle follows the rules as plainly as it can: it walks blocks and
groups again from the region's start for every output position and draws
permutations from its own copy of the C runtime's generator
(state * 214013 + 2531011, (state >> 16) & 0x7FFF).  Output position j
(from 1) shows unit order[j - 1], and a variable group is written as the
group search found it (two faults of the rules, mended in Vorn).

Usage: scramble_oracle.py TEST_VORN_EXE [COUNT]
Writes COUNT random small item texts (seeded, so every run tests the same
texts) into a scratch folder, has test_vorn.exe scramble each one
(gtest filter scrambleoracle.*, the folder in SCRAMBLE_ORACLE_DIR), and
compares every scrambled.itm byte for byte, and every failure, with the
oracle's.  Exit status 0 when all agree.
"""
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vorndriver import run_driver  # noqa: E402

WHITE = b' \t\n\x0b\x0c\r'
INT_MAX = 2**31 - 1

# Keyword spellings the generated texts use, with their codes.
KEYWORDS = {
    b'SCRAMBLE': 0, b'S': 0, b'GROUPING': 1, b'G': 1, b'SCRAMBLESEED': 2, b'SS': 2,
    b'VARIABLEGROUPING': 165, b'VG': 165, b'EXTENDEDPARAMETERS': 9, b'EP': 9,
    b'ENDOFPARAMETERS': 10, b'EOP': 10, b'FD': 1000,
}


class Generator:
    def __init__(self, state):
        self.state = state & 0xFFFFFFFF

    def srand(self, seed):
        self.state = seed & 0xFFFFFFFF

    def rand(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


class Failed(Exception):
    pass


def leading_integer(text, p, end):
    """White space, an optional sign, digits: (value, had digits);
    a number beyond an int is no number."""
    while p < end and text[p] in WHITE:
        p += 1
    negative = p < end and text[p] == ord('-')
    if p < end and text[p] in b'+-':
        p += 1
    n = None
    while p < end and 48 <= text[p] <= 57:
        n = (n or 0) * 10 + text[p] - 48
        p += 1
    if n is None or n > INT_MAX:
        return 0, False
    return (-n if negative else n), True


def parse_keyword(text, p):
    """The lexer's reading of one keyword at p: (code or None, cursor, argument)."""
    end = len(text)
    while text[p] == ord('<') or text[p] in WHITE:
        p += 1
        if p >= end:
            return None, p, b''
    name = bytearray()
    while text[p] not in WHITE and text[p] not in b'">;':
        name.append(text[p] - 32 if 97 <= text[p] <= 122 else text[p])
        p += 1
        if p >= end:
            return None, p, b''
    while text[p] in WHITE:
        p += 1
        if p >= end:
            return None, p, b''
    code = KEYWORDS.get(bytes(name))
    if code is None:
        return None, p, b''
    argument = bytearray()
    quoted = False
    while text[p] != ord(';') and (text[p] != ord('>') or quoted):
        if text[p] == ord('"'):
            quoted = not quoted
        argument.append(text[p])
        p += 1
        if p >= end:
            return None, p, b''
    if text[p] == ord(';'):
        return None, p, b''
    p += 1
    if p >= end:
        return None, p, b''
    return code, p, bytes(argument)


class Scrambler:
    """One scramble of one text, as the rules describe it."""

    def __init__(self, text, generator, syntaxcheck):
        self.t = text
        self.end = len(text)
        self.gen = generator
        self.syntaxcheck = syntaxcheck
        self.out = bytearray()

    # -- the generator's seeding and permutations

    def permutation(self, n):
        order = [0] * n
        if self.SS != 0:
            self.gen.srand(self.SS)
            self.SS = 0
        i = 0
        while i < n:
            if n <= 32768:
                r = self.gen.rand() % n
            else:
                high = self.gen.rand()
                r = ((high << 15) | self.gen.rand()) % n
            if order[r] == 0:
                i += 1
                order[r] = i
        return order

    # -- small readers

    def is_digit(self, p):
        return 48 <= self.t[p] <= 57

    def number(self, p, limit):
        n = 0
        while p < limit and self.is_digit(p):
            n = min(n * 10 + self.t[p] - 48, INT_MAX)
            p += 1
        return n

    def line_start_backslash(self, p):
        return self.t[p] == ord('\\') and p > 0 and self.t[p - 1] == ord('\n')

    def put(self, data):
        for b in data:
            if b == 0:
                continue
            if b == ord('\n'):
                self.out += b'\r\n'
            else:
                self.out.append(b)

    def fixed_end(self, p, limit):
        """From the byte after an opening '$': the closing '$', or None."""
        quoted = False
        while p < limit:
            c = self.t[p]
            if c == ord('"'):
                quoted = not quoted
            elif c == ord(';'):
                quoted = False
            elif c == ord('$') and not quoted:
                return p
            p += 1
        return None

    # -- the parameter line

    def read_parameters(self):
        t, end = self.t, self.end
        depth = dollars = 0
        extended = False
        p = 0
        body = end
        while p < end:
            c = t[p]
            if c == ord('\n') and not extended:
                body = p + 1
                break
            if c == ord('<'):
                code, cursor, argument = parse_keyword(t, p)
                value, valid = leading_integer(argument, 0, len(argument))
                if code in (0, 1, 2, 165):
                    if not valid:
                        raise Failed('invalid parameter')
                    if code == 0:
                        self.S = value
                    elif code == 1:
                        self.G = value
                    elif code == 2:
                        self.SS = value
                    else:
                        self.VG = value
                elif code == 9:
                    extended = True
                p = cursor if cursor > p else p + 1
                if code == 10:
                    body = p
                    break
                continue
            u = c - 32 if 97 <= c <= 122 else c
            if c == ord('$'):
                dollars += 1
            elif c == ord('{'):
                depth += 1
            elif c == ord('}'):
                depth -= 1
            elif depth <= 0 and u in b'SGI':
                value, _ = leading_integer(t, p + 1, end)
                if u == ord('S'):
                    self.S = value
                elif u == ord('G'):
                    self.G = value
                else:
                    self.SS = value
            p += 1
        if dollars % 2:
            q = t.find(b'$', body)
            body = end if q < 0 else q + 1
        return body

    # -- the body scan

    def scan_body(self, body):
        t = self.t
        self.fixed = []
        count = 0
        last_key = -1
        key_taken = False
        in_item = None
        quoted = False
        p = body
        while p < self.end:
            c = t[p]
            if c == ord('"'):
                quoted = not quoted
            if c == ord(';'):
                in_item = None
                quoted = False
                if self.VG > 0:
                    key_taken = False
                else:
                    count += 1
                p += 1
                continue
            if self.line_start_backslash(p):
                if in_item is not None and self.syntaxcheck:
                    raise Failed('missing semicolon')
                in_item = None
                p += 1
                continue
            if c == ord('$'):
                if quoted:
                    p += 1
                    continue
                if in_item is not None and self.syntaxcheck:
                    raise Failed('missing semicolon')
                self.fixed.append((count // self.G, p + 1))
                q = p + 1
                bq = False
                while True:
                    if q >= self.end:
                        raise Failed('MISSING $')
                    d = t[q]
                    if d == ord('"'):
                        bq = not bq
                    elif d == ord(';'):
                        bq = False
                    elif d == ord('$') and not bq:
                        break
                    elif self.line_start_backslash(q):
                        raise Failed('backslash in fixed block')
                    q += 1
                p = q + 1
                continue
            if self.is_digit(p) and self.VG > 0 and not key_taken:
                key_taken = True
                key = self.number(p, self.end) // self.VG
                if key != last_key:
                    count += 1
                    last_key = key
            if in_item is None and c not in WHITE:
                in_item = p
            p += 1
        if in_item is not None and self.syntaxcheck:
            raise Failed('missing semicolon')

    # -- groups and blocks

    def group_end(self, p, region_end):
        t = self.t
        n = self.G
        key = None
        last_semi = None
        quoted = False
        key_taken = False
        while p < region_end:
            c = t[p]
            if c == ord('"'):
                quoted = not quoted
            elif c == ord('$') and not quoted:
                close = self.fixed_end(p + 1, region_end)
                if close is None:
                    break
                p = close + 1
                continue
            elif self.is_digit(p) and self.VG > 0 and not key_taken:
                key_taken = True
                k = self.number(p, region_end) // self.VG
                if key is None:
                    key = k
                elif k != key:
                    return last_semi + 1
            elif c == ord(';'):
                quoted = False
                key_taken = False
                last_semi = p
                if self.VG <= 0:
                    n -= 1
                    if n == 0:
                        return p + 1
            p += 1
        if self.VG > 0:
            return None if last_semi is None else last_semi + 1
        if n == self.G:
            return None
        if self.syntaxcheck:
            raise Failed('incomplete group')
        return None

    def block_end(self, p, region_end):
        found = 0
        for _ in range(self.S):
            q = self.group_end(p, region_end)
            if q is None:
                break
            p = q
            found += 1
        return p if found else None

    # -- writing

    def write_fixed_at(self, k):
        while self.next_fixed < len(self.fixed) and self.fixed[self.next_fixed][0] == k:
            start = self.fixed[self.next_fixed][1]
            close = self.fixed_end(start, self.end)
            self.put(self.t[start:close])
            self.put(b'\r\n')
            self.next_fixed += 1

    def write_group(self, p, region_end, group_end):
        t = self.t
        n = self.G
        while True:
            quoted = False
            while True:
                c = t[p]
                if c == ord('"'):
                    quoted = not quoted
                if c == ord('$') and not quoted:
                    p = self.fixed_end(p + 1, self.end) + 1
                    continue
                if c not in b'\r\n':
                    self.put(bytes([c]))
                p += 1
                if c == ord(';'):
                    break
            self.put(b'\r\n')
            if self.VG <= 0:
                n -= 1
                if n == 0:
                    return
            elif p >= group_end:
                # Vorn's mend: a variable group is written as the group
                # search found it, not up to the next item whose key
                # differs, so an item without a number inside it is not
                # lost.
                return

    def run(self):
        self.S = self.G = self.SS = self.VG = 0
        body = self.read_parameters()
        if self.S < 0 or self.G < 0 or self.VG < 0:
            raise Failed('negative')
        if self.S == 0:
            self.permutation(0)
            return 'same'
        if self.G == 0:
            self.G = 1
        quoted = False
        for c in self.t[:body]:
            if c == ord('"'):
                quoted = not quoted
            if c != ord('$') or quoted:
                self.put(bytes([c]))
        self.scan_body(body)
        self.next_fixed = 0
        k = 0
        p = body
        while p < self.end:
            region_end = p
            while region_end < self.end and not self.line_start_backslash(region_end):
                region_end += 1
            blocks = 0
            q = p
            while True:
                q = self.block_end(q, region_end)
                if q is None:
                    break
                blocks += 1
            block_order = self.permutation(blocks)
            if blocks == 0:
                self.write_fixed_at(k)
            for j in range(1, blocks + 1):
                start = p
                for _ in range(block_order[j - 1] - 1):
                    start = self.block_end(start, region_end)
                groups = []
                q = start
                while len(groups) < self.S:
                    e = self.group_end(q, region_end)
                    if e is None:
                        break
                    groups.append((q, e))
                    q = e
                group_order = self.permutation(len(groups))
                for t_ in range(1, len(groups) + 1):
                    self.write_fixed_at(k)
                    start_, end_ = groups[group_order[t_ - 1] - 1]
                    self.write_group(start_, region_end, end_)
                    k += 1
                self.write_fixed_at(k)
            p = region_end + 1
        return 'out'


def oracle(text, state, syntaxcheck):
    """('same' | 'out' | 'null', the scrambled bytes)."""
    s = Scrambler(text, Generator(state), syntaxcheck)
    try:
        kind = s.run()
    except Failed:
        return 'null', b''
    return kind, bytes(s.out)


# ---- random item texts

def random_item(rng, number, vg):
    words = [b'word', b'"text"', b'"a;b"', b'"q$q"', b'<fd 2>', b'x y', b'"{\\b bold}"',
             b'"7"', b'$F$', b'$"in;$"out$', b'$$']
    parts = [b'%d' % number if (vg or rng.random() < 0.9) else b'n']
    for _ in range(rng.randint(0, 3)):
        parts.append(rng.choice(words))
    sep = rng.choice([b' ', b' ', b'\r\n', b'  '])
    return sep.join(parts) + b';'


def random_text(rng):
    vg = rng.random() < 0.25
    param = []
    if rng.random() < 0.7:
        param.append(b'<scramble %d>' % rng.choice([1, 1, 2, 3, 5]))
    else:
        param.append(b's%d' % rng.choice([0, 1, 2]))
    if rng.random() < 0.5:
        param.append(rng.choice([b'<grouping %d>', b'g%d', b'<G %d>']) % rng.choice([0, 1, 2, 3]))
    if rng.random() < 0.7:
        param.append(rng.choice([b'<scrambleseed %d>', b'i%d', b'<ss %d>'])
                     % rng.randint(-5, 99999))
    if vg:
        param.append(b'<vg %d>' % rng.choice([1, 10, 100]))
    if rng.random() < 0.2:
        param.append(b'<fd 18>')
    if rng.random() < 0.1:
        param.append(b'$P$')
    if rng.random() < 0.05:
        param.append(b'<scramble -1>')
    if rng.random() < 0.03:
        param.append(b'<grouping x>')
    rng.shuffle(param)
    if rng.random() < 0.15:
        head = b'<ep>' + b'\r\n'.join(param) + b'\r\n<eop>'
    else:
        head = b' '.join(param)
    body = []
    number = rng.randint(1, 30)
    for _ in range(rng.randint(0, 14)):
        r = rng.random()
        if r < 0.08:
            body.append(b'\\ region')
        elif r < 0.14:
            body.append(rng.choice([b'$fixed$', b'$$', b'$two\r\nlines$', b'$"$";x$']))
        else:
            number += rng.choice([1, 1, 2, 9]) if vg else 1
            body.append(random_item(rng, number, vg))
    if rng.random() < 0.05:
        body.append(b'tail without semicolon')
    if rng.random() < 0.02:
        body.append(b'$never closed')
    joiner = rng.choice([b'\r\n', b'\r\n', b' '])
    text = head + b'\r\n' + joiner.join(body)
    if rng.random() < 0.8:
        text += b'\r\n'
    return text


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(20261217)
    work = tempfile.mkdtemp(prefix='vorn-scramble-oracle-')
    cases = []
    with open(os.path.join(work, 'cases.txt'), 'w') as manifest:
        for i in range(count):
            text = random_text(rng)
            state = rng.randint(1, 0xFFFFFFFF)
            syntaxcheck = rng.random() < 0.2
            with open(os.path.join(work, 'case%05d.itm' % i), 'wb') as f:
                f.write(text)
            manifest.write('%d %u %d\n' % (i, state, int(syntaxcheck)))
            cases.append((text, state, syntaxcheck))
    if not run_driver(exe, 'scrambleoracle.*', 'SCRAMBLE_ORACLE_DIR', work):
        return 1
    bad = 0
    kinds = {}
    for i, (text, state, syntaxcheck) in enumerate(cases):
        kind, expected = oracle(text, state, syntaxcheck)
        kinds[kind] = kinds.get(kind, 0) + 1
        with open(os.path.join(work, 'case%05d.result' % i), 'rb') as f:
            got_kind = f.read().decode().strip()
        got = b''
        if got_kind == 'out':
            with open(os.path.join(work, 'case%05d.out' % i), 'rb') as f:
                got = f.read()
        if (got_kind, got) != (kind, expected):
            bad += 1
            if bad <= 5:
                print('case %d (state %u, syntax check %d) differs: oracle %s, Vorn %s'
                      % (i, state, syntaxcheck, kind, got_kind))
                print('  text:   %r' % text)
                print('  oracle: %r' % expected)
                print('  vorn:   %r' % got)
    print('%d texts, %d differ; oracle results %s' % (len(cases), bad, sorted(kinds.items())))
    if bad == 0:
        shutil.rmtree(work)
    else:
        print('cases kept in %s' % work)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
