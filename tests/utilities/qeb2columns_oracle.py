#!/usr/bin/env python3
"""qeb2columns held to the independent reader of bench/qeb2columns.

Usage: qeb2columns_oracle.py QEB2COLUMNS_EXE
Writes result files into a scratch folder (the fixture of 2026-12-17,
whose two subjects ran different items; random files with subjects of
different lengths, repeated items and display errors; one of 3,000
subjects that each ran one item of its own, which gave 135 MB of zeros
for 311 KB), converts them with qeb2columns.exe under Wine, in run order
and with -sort -d, and compares every .txt byte for byte, and the count
of display errors, with reference.py's.  Then the files reference.py
refuses (item numbers and RTs past what a reader holds, of 2026-12-18,
and a subject header of 40 MB without a line end), each on its own:
qeb2columns must fail them with exit code 1 and say why, as the
reference does.  Exit status 0 when all agree.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'bench', 'qeb2columns'))
from reference import Refused, columns, layout  # noqa: E402


def makefile(rng, nsubjects, pool, most):
    lines = ['', 'Subjects incorporated to date: %03d' % nsubjects,
             'Data file started on machine LAB', '']
    for n in range(1, nsubjects + 1):
        lines += ['*' * 70, 'Subject %d, 12/17/2026 10:00:00 on LAB, VORN 6.3.5.1' % n,
                  '  Item       RT']
        for _ in range(rng.randint(0, most)):
            item = rng.choice(pool)
            if rng.random() < 0.1:
                lines.append('!  Display error of 2 retraces at item %d' % item)
            lines.append('%6d %9.2f' % (item, rng.randint(-99999, 99999) / 100))
        lines.append('')
    return '\r\n'.join(lines).encode()


def manysubjects(n):
    parts = [makefile(random.Random(1), 0, [1], 0)]
    for s in range(1, n + 1):
        parts.append(('\r\n%s\r\nSubject %d, x\r\n  Item       RT\r\n%6d %9.2f\r\n'
                      % ('*' * 70, s, s, s / 4)).encode())
    return b''.join(parts)


def refusedfiles():
    """Files the reference refuses: the first refusal of each is another."""
    with open(os.path.join(HERE, 'data', 'qeb-item-numbers-out-of-range.qeb'), 'rb') as f:
        numbers = f.read()
    lines = numbers.split(b'\r\n')
    notbig = b'\r\n'.join(l for l in lines if not l.startswith(b'99999999999 '))
    notnan = b'\r\n'.join(l for l in lines if not l.startswith((b'99999999999 ', b'6 nan')))
    header = makefile(random.Random(1), 0, [1], 0)
    long = (header + b'\r\n' + b'*' * 70 + b'\r\nSubject 1, 12/18/2026 10:00:00 on LAB, ID '
            + b'x' * 40000000)
    return {'numbers': numbers, 'nan': notbig, 'inf': notnan, 'long': long}


def refusals(exe, work, env):
    """Each refused file alone: exit code 1 and the reference's reason."""
    failed = 0
    for name, data in refusedfiles().items():
        path = os.path.join(work, name + '.qeb')
        with open(path, 'wb') as f:
            f.write(data)
        try:
            columns(path, False)
            print('%s: the reference does not refuse it' % name)
            failed += 1
            continue
        except Refused as e:
            reason = str(e)
        run = subprocess.run(['wine', exe, 'Z:' + path.replace('/', '\\')], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        out = run.stdout.decode(errors='replace')
        if run.returncode != 1 or reason not in out or 'errors encountered' not in out:
            print('%s: exit code %d, want 1 and %r; output %r'
                  % (name, run.returncode, reason, out[-600:]))
            failed += 1
        else:
            print('%s: refused, %s' % (name, reason))
        os.remove(path)
    return failed


def main():
    exe = sys.argv[1]
    rng = random.Random(20261217)
    work = tempfile.mkdtemp(prefix='qeb2columns_oracle')
    try:
        with open(os.path.join(HERE, 'data', 'qeb2columns-disjoint-items.qeb'), 'rb') as f:
            files = {'disjoint': f.read()}
        for k in range(40):
            files['random%d' % k] = makefile(rng, rng.randint(0, 6),
                                             list(range(1, rng.randint(2, 30))), 12)
        files['many'] = manysubjects(3000)
        for name, data in files.items():
            with open(os.path.join(work, name + '.qeb'), 'wb') as f:
                f.write(data)

        def winname(n):
            return 'Z:' + os.path.join(work, n + '.qeb').replace('/', '\\')
        env = dict(os.environ)
        env.setdefault('WINEDEBUG', '-all')
        failed = 0
        # The sorted layout is a full matrix by design: the 3,000 subjects
        # stay out of it.
        runs = (([], False, list(files)),
                (['-sort', '-d'], True, [n for n in files if n != 'many']))
        for options, discard, names in runs:
            run = subprocess.run(['wine', exe] + options + [winname(n) for n in names], env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            if b'errors encountered' in run.stdout:
                print(run.stdout.decode(errors='replace')[-3000:])
                return 1
            for name in names:
                subjects, distinct, errors = columns(os.path.join(work, name + '.qeb'), discard)
                want = layout(subjects, distinct, bool(options)).encode()
                with open(os.path.join(work, name + '.txt'), 'rb') as f:
                    got = f.read()
                what = ' '.join(options) or 'run order'
                if got != want:
                    failed += 1
                    print('%s %s: %d bytes, want %d' % (name, what, len(got), len(want)))
                    if len(want) < 2000:
                        print('  got  %r\n  want %r' % (got[:2000], want))
                summary = '\n%d display error%s%s' % (errors, '' if errors == 1 else 's',
                                                       ' discarded' if discard else '')
                if summary.encode() not in run.stdout:
                    failed += 1
                    print('%s %s: no summary %r' % (name, what, summary))
        failed += refusals(exe, work, env)
        print('qeb2columns oracle: %d files, %d differences' % (len(files), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
