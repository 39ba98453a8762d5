#!/usr/bin/env python3
"""subject.py: an automatic subject for end-to-end runs on an X display.

Watches one screen pixel for the marker colours of an experiment's frames
and answers with keys through one persistent `xdotool -`, at planned delays
after the retrace on which the marked frame is due.  The retrace grid comes
from tools/vblank (period and phase on the performance counter, which under
Wine is CLOCK_MONOTONIC_RAW in 100 ns units, not CLOCK_MONOTONIC: the two
differ by whatever the clock has been slewed since boot), so send times and
Vorn's own stamps are on one clock.

    subject.py PLAN LOG --vblank FILE [--x X] [--y Y]
               [--fix R,G,B] [--on R,G,B] [--items N] [--timeout S]
               [--vorn PID]

PLAN: one line per item: "<sign> <early> <press>"; sign is the item's
expected response (+ or -, read only by checkrt.py); early and press are
"-" or KEY@MS, press also several: KEY@MS,KEY@MS,... (each MS after the
clock-on retrace); a key "m:X:Y" moves the pointer to X, Y and "c:X:Y"
moves it there and clicks the left button; "t:TEXT" types TEXT (no
blanks, commas or "@") with `xdotool type`.  <early>
is sent MS after the fixation frame's retrace (fixation colour), <press>
MS after the clock-on frame's retrace (clock-on colour).  A line
"markers R,G,B R,G,B" names the experiment's fixation and clock-on
colours (else 8,8,8 and 16,16,16; --fix and --on name them too).
With --vorn the subject stops as soon as that process has ended (a job
that failed to open ends within seconds; nobody waits for the time-out).
LOG: one line per event: "fix|on ITEM RETRACE DETECTED" and
"sent ITEM early|press KEY DUE SENT" (times in 100 ns units).

The frame is presented one retrace ahead of its due time, so the due
retrace is the first blank edge after the frame became visible.
Single-threaded.
"""
import argparse
import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from xlib import ALLPLANES, X, ZPIXMAP  # noqa: E402


class XImageHead(ctypes.Structure):
    # The leading fields of XImage, up to the data pointer.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_uint8))]


def now():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 100


class Pixel:
    def __init__(self, x, y):
        self.dpy = X.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("subject: cannot open the display")
        self.root = X.XDefaultRootWindow(self.dpy)
        self.x, self.y = x, y
        self.image = X.XGetImage(self.dpy, self.root, x, y, 1, 1, ALLPLANES, ZPIXMAP)
        self.head = ctypes.cast(self.image, ctypes.POINTER(XImageHead)).contents

    def read(self):
        X.XGetSubImage(self.dpy, self.root, self.x, self.y, 1, 1, ALLPLANES, ZPIXMAP,
                       self.image, 0, 0)
        d = self.head.data
        return (d[2], d[1], d[0])      # 32-bit TrueColor: blue, green, red


def planlines(path):
    """The fields of a plan's item lines, and its marker colours (fixation,
    clock on) when a "markers" line names them, else None."""
    lines, markers = [], None
    for line in open(path):
        f = line.split("#")[0].split()
        if f and f[0] == "markers":
            if len(f) != 3:
                sys.exit("subject: %s: a markers line names two colours R,G,B" % path)
            markers = tuple(colour(v) for v in f[1:3])
        elif f:
            lines.append(f)
    return lines, markers


def colour(text):
    return tuple(int(v) for v in text.split(","))


def parseplan(lines):
    return [[None if f == "-" else
             [(k.split("@")[0], int(k.split("@")[1])) for k in f.split(",")]
             for f in line[1:3]] for line in lines]


def running(pid):
    """Whether the process still runs: it may have ended and wait, a
    zombie, for the shell that started it, which waits for this script."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def retracegrid(path):
    """Period and phase of the blank edges from tools/vblank's output.

    The display's period is the counter rate over a whole refresh rate;
    edges found late (the poller was descheduled) or missed do not move
    it.  The phase is the earliest edge seen, taken around the typical
    one so that edges near the end of a period do not wrap to 0."""
    freq, edges = 0, []
    for line in open(path):
        f = line.split()
        if f and f[0] == "freq":
            freq = int(f[1])
        elif f and f[0] == "edge":
            edges.append(int(f[1]))
    gaps = sorted(b - a for a, b in zip(edges, edges[1:]))
    if not freq or len(gaps) < 4:
        sys.exit("subject: too few blank edges in %s" % path)
    gaps = [g for g in gaps if g < gaps[0] * 1.5]
    period = freq // round(freq / gaps[len(gaps) // 2])
    typical = sorted(e % period for e in edges)[len(edges) // 2]
    offsets = [(e - typical + period // 2) % period - period // 2 for e in edges]
    return period, (typical + min(offsets)) % period


def command(key):
    """The xdotool command of a plan key: "m:X:Y" moves the pointer there,
    "c:X:Y" moves it there and clicks the left button, "t:TEXT" types the
    text, anything else is a key."""
    if key.startswith("t:"):
        return "type %s" % key[2:]
    f = key.split(":")
    if len(f) == 3 and f[0] in ("m", "c"):
        move = "mousemove %d %d" % (int(f[1]), int(f[2]))
        # Not "click 1": xdotool sleeps its 100 ms repeat delay after every
        # click, so clicks planned closer than that would queue behind it.
        return move + (" mousedown 1 mouseup 1" if f[0] == "c" else "")
    return "key %s" % key


class Sender:
    """One persistent `xdotool -`: a command goes out the moment it is
    written, without a process start on the way."""

    def __init__(self):
        self.proc = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def nextedge(t, period, phase):
    return t + (phase - t) % period


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("plan")
    ap.add_argument("log")
    ap.add_argument("--vblank", required=True)
    ap.add_argument("--x", type=int, default=4)
    ap.add_argument("--y", type=int, default=4)
    ap.add_argument("--fix")
    ap.add_argument("--on")
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--start", default="space",
                    help="key sent every 500 ms until the first fixation")
    ap.add_argument("--vorn", type=int, help="stop when this process has ended")
    a = ap.parse_args()
    lines, markers = planlines(a.plan)
    fix, on = markers or ((8, 8, 8), (16, 16, 16))
    fix = colour(a.fix) if a.fix else fix
    on = colour(a.on) if a.on else on
    plan = parseplan(lines)
    period, phase = retracegrid(a.vblank)
    pixel = Pixel(a.x, a.y)
    sender = Sender()
    log = open(a.log, "w")
    deadline = now() + int(a.timeout * 1e7)
    item = -1
    last = None
    pending = []            # (due, item, kind, key)
    lastseen = False
    nextstart = now()
    nextalive = now()
    while now() < deadline and not (lastseen and not pending):
        seen = pixel.read()
        t = now()
        if a.vorn and t >= nextalive:
            if not running(a.vorn):
                log.write("ended %d\n" % t)
                break
            nextalive = t + 2000000
        if item < 0 and a.start and t >= nextstart:
            sender.send("key %s" % a.start)
            nextstart = t + 5000000
        if seen != last and seen in (fix, on):
            kind = "fix" if seen == fix else "on"
            if kind == "fix":
                item += 1
            retrace = nextedge(t, period, phase)
            if kind == "on" and item == len(plan) - 1:
                lastseen = True
            if 0 <= item < len(plan):
                log.write("%s %d %d %d\n" % (kind, item + 1, retrace, t))
                for key, ms in plan[item][0 if kind == "fix" else 1] or []:
                    pending.append((retrace + ms * 10000, item + 1,
                                    "early" if kind == "fix" else "press", key))
                pending.sort()
        last = seen
        if pending and now() >= pending[0][0]:
            due, it, kind, key = pending.pop(0)
            sender.send(command(key))
            log.write("sent %d %s %s %d %d\n" % (it, kind, key, due, now()))
            log.flush()
    sender.close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
