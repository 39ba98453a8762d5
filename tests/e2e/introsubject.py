#!/usr/bin/env python3
"""introsubject.py: a scripted new user for the built-in introduction.

Follows Vorn's diagnostics.txt: the line "Item File <NAME> " starts a job,
and each item line (an optional sign, the item number, the item's text)
is the item that the job has just read, which waits for its request unless
it follows a skip-display item or an item that continues by itself.  The
script says, for each item line in order, which file and item it must be
and what the subject does then:

    FILE ITEM ACTION...

FILE is the introduction file's name ("introduction", "introduction2"
...), ITEM the item number, or "*" for any item with a sign (the
scrambled trials, answered by their sign).  Each ACTION is WHAT@MS, sent
MS milliseconds after the previous action (the first after the line was
seen): space, key:KEY (an xdotool key name), sign (l for a + item, a for
a - item), click:X,Y (the left button at that screen point), type:TEXT
(the characters, then Return), shot:NAME or shot:NAME:N (the screen is
read, saved as NAME.png in the folder of --shots when one is given, and
its text rows are logged as "shot NAME N TOP BOTTOM BANDS": N the number
of text rows the screen should hold (-1 when not given), the first and
last inked row, and per run of inked rows "FIRST-LAST/LEFT-RIGHT", its
rows and the first and last column that hold ink, in pixels).  "-"
does nothing.  "up" (no @) waits for the next line of the diagnostics:
an item's line is written when the item is read, before it is shown,
and the next line ("Preparation A ..." or the next item) only once its
last frame is on the screen.  So a screen is read, and the request for
an item that follows one shown without a request is sent, after "up";
a request sent while the item before is still being shown is lost.
The last item of a job writes no line after it: wait:N (after @MS) reads
the screen until it holds N runs of inked rows, the item's lines.

    introsubject.py SCRIPT DIAGNOSTICS LOG [--timeout S]

Writes each line matched and each action sent to LOG; exits 1 when a line
does not match the script, or when the script is not done in time.
Single-threaded; one persistent xdotool reads the commands from a pipe.
"""
import argparse
import os
import struct
import re
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from xlib import X, grab  # noqa: E402

ITEMLINE = re.compile(r'^([-+=^]?)(\d+) [<@"*]')
FILELINE = re.compile(r'^Item File <(introduction\d?)> $')


def readscript(path):
    steps = []
    for line in open(path, encoding='utf-8'):
        line = line.split('#')[0].split()
        if line:
            steps.append((line[0], line[1], line[2:]))
    return steps


class Lines:
    """The new whole lines of a file that another program appends to."""

    def __init__(self, path):
        self.path, self.offset, self.rest = path, 0, b''
        self.queue = []

    def next(self):
        """The next unread line, or None when none has come yet."""
        if not self.queue:
            self.queue = self.new()
        return self.queue.pop(0) if self.queue else None

    def peek(self):
        """True when a line after the last one read has come."""
        if not self.queue:
            self.queue = self.new()
        return bool(self.queue)

    def new(self):
        try:
            with open(self.path, 'rb') as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        self.offset += len(data)
        data = self.rest + data
        lines = data.split(b'\n')
        self.rest = lines.pop()
        return [line.rstrip(b'\r').decode('utf-8', 'replace') for line in lines]


def inkbands(raw, stride, width, height):
    """The runs [first, last, left, right] of screen rows that hold ink,
    with the first and last column inked in each run: ink is any pixel that
    differs from the colour of the top-left pixel, which Vorn's frames
    leave as background."""
    background = raw[0:4]
    blank = background * width
    runs = []
    for y in range(height):
        row = raw[y * stride:y * stride + 4 * width]
        if row == blank:
            continue
        # The lowest and highest bit that differs from the background row
        # (pixel x holds bytes 4x to 4x + 3, the lowest byte first).
        diff = int.from_bytes(row, 'little') ^ int.from_bytes(blank, 'little')
        left = ((diff & -diff).bit_length() - 1) // 32
        right = (diff.bit_length() - 1) // 32
        if runs and runs[-1][1] == y - 1:
            run = runs[-1]
            run[1], run[2], run[3] = y, min(run[2], left), max(run[3], right)
        else:
            runs.append([y, y, left, right])
    return runs


def inkedrows(dpy, width, height):
    """The ink runs of the screen as it is now (inkbands)."""
    raw, stride = grab(dpy, X.XDefaultRootWindow(dpy), width, height)
    return inkbands(raw, stride, width, height)


def savepng(path, raw, stride, width, height):
    """The grab (blue, green, red and a pad byte a pixel) as an RGB PNG."""
    rows = bytearray()
    for y in range(height):
        row = raw[y * stride:y * stride + 4 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows += b'\0' + rgb

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(bytes(rows), 3)))
        f.write(chunk(b'IEND', b''))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('script')
    ap.add_argument('diagnostics')
    ap.add_argument('log')
    ap.add_argument('--timeout', type=float, default=600)
    ap.add_argument('--size', default='1024x768')
    ap.add_argument('--shots', help='the folder the screens read by shot: are saved in')
    a = ap.parse_args()
    steps = readscript(a.script)
    log = open(a.log, 'w', encoding='utf-8')
    xdo = subprocess.Popen(['xdotool', '-'], stdin=subprocess.PIPE, text=True)

    def send(command):
        xdo.stdin.write(command + '\n')
        xdo.stdin.flush()
        log.write('sent %s\n' % command)
        log.flush()

    dpy = X.XOpenDisplay(None)
    if not dpy:
        sys.exit('introsubject: cannot open the display')
    lines = Lines(a.diagnostics)
    current = None
    deadline = time.time() + a.timeout
    step = 0
    while step < len(steps):
        if time.time() > deadline:
            log.write('timed out at step %d %s\n' % (step, steps[step][:2]))
            return 1
        line = lines.next()
        if line is None:
            time.sleep(0.02)
            continue
        m = FILELINE.match(line)
        if m:
            current = m.group(1)
            log.write('file %s\n' % current)
            continue
        m = ITEMLINE.match(line)
        if not m or current is None or step >= len(steps):
            continue
        sign, number = m.group(1), m.group(2)
        want_file, want_item, actions = steps[step]
        log.write('item %s %s%s\n' % (current, sign, number))
        log.flush()
        if current != want_file or (want_item != '*' and want_item != number) \
                or (want_item == '*' and sign not in '+-'):
            log.write('expected %s %s\n' % (want_file, want_item))
            return 1
        for action in actions:
            if action == '-':
                continue
            if action == 'up':
                while not lines.peek():
                    if time.time() > deadline:
                        log.write('timed out waiting for item %s to be shown\n' % number)
                        return 1
                    time.sleep(0.02)
                continue
            what, ms = action.rsplit('@', 1)
            time.sleep(int(ms) / 1000.0)
            if what == 'space':
                send('key space')
            elif what == 'sign':
                send('key ' + ('l' if sign == '+' else 'a'))
            elif what.startswith('key:'):
                send('key ' + what[4:])
            elif what.startswith('click:'):
                x, y = what[6:].split(',')
                send('mousemove %s %s click 1' % (x, y))
            elif what.startswith('shot:'):
                name, _, rows = what[5:].partition(':')
                width, height = (int(v) for v in a.size.split('x'))
                raw, stride = grab(dpy, X.XDefaultRootWindow(dpy), width, height)
                runs = inkbands(raw, stride, width, height)
                if a.shots:
                    savepng(os.path.join(a.shots, name + '.png'), raw, stride, width, height)
                log.write('shot %s %s %d %d %s\n' % (
                    name, rows or '-1', runs[0][0] if runs else -1, runs[-1][1] if runs else -1,
                    ' '.join('%d-%d/%d-%d' % tuple(r) for r in runs)))
            elif what.startswith('wait:'):
                width, height = (int(v) for v in a.size.split('x'))
                while len(inkedrows(dpy, width, height)) != int(what[5:]):
                    if time.time() > deadline:
                        log.write('timed out waiting for %s lines of item %s\n'
                                  % (what[5:], number))
                        return 1
                    time.sleep(0.05)
            elif what.startswith('type:'):
                for ch in what[5:]:
                    send('key ' + ch)
                    time.sleep(0.15)
                send('key Return')
        step += 1
    log.write('done\n')
    time.sleep(0.2)
    xdo.stdin.close()
    xdo.wait()
    return 0


if __name__ == '__main__':
    sys.exit(main())
