#!/usr/bin/env python3
"""One unload done in plain Python: the benchmark's reference for UnloadQEB.

    reference.py SOURCE DESTINATION

Takes the lock (DESTINATION.lock, created exclusively; a failed try waits
0.5 to 1.5 s), writes the destination with the new "Subjects incorporated"
count ("%03d" of the sum), a marker line and the source's subjects
renumbered after the destination's to "~name~" beside it, flushes it to
disk, copies the old destination to its .rdb and moves the new one in,
then moves the source to its .rdb.  Lines are read as bytes and written
with CR LF, as UnloadQEB writes them; the marker's time is Python's.
"""
import os
import random
import re
import shutil
import sys
import time

COUNT = b"Subjects incorporated"
DIGITS = re.compile(rb"[0-9]+")


def rdb(name):
    base, ext = os.path.splitext(name)
    return (base if ext and ext.lower() != ".rdb" else name) + ".rdb"


def lines(f):
    for line in f:
        if line.endswith(b"\n"):
            line = line[:-1]
        if line.endswith(b"\r"):
            line = line[:-1]
        yield line


def count(line):
    m = DIGITS.search(line, 22)
    return int(m.group()) if m else 0, (m.start() if m else len(line))


def unload(source, dest):
    folder, part = os.path.split(os.path.abspath(dest))
    temp = os.path.join(folder, "~" + part + "~")
    with open(source, "rb") as src:
        srclines = lines(src)
        sourcecount, star = 0, None
        for line in srclines:
            if line.startswith(b"********"):
                star = line
                break
            if not sourcecount and line.startswith(COUNT):
                sourcecount = count(line)[0]
        if not sourcecount:
            sys.exit("no count in the source")
        with open(dest, "rb") as d, open(temp, "wb", buffering=1 << 20) as out:
            destcount, counted = 0, False
            for line in lines(d):
                if not counted and line.startswith(COUNT):
                    counted = True
                    destcount, at = count(line)
                    line = line[:at] + b"%03d" % (destcount + sourcecount)
                out.write(line + b"\r\n")
            out.write(b"\r\n!  Zuzadaduvazd by UnloadQEB 3.1 at %s\r\n"
                      % time.strftime("%H:%M:%S %m/%d/%Y").encode())
            n = destcount
            rest = [star] if star is not None else []
            for line in (l for part in (rest, srclines) for l in part):
                m = re.match(rb"Subject ([0-9]+)", line)
                if m:
                    n += 1
                    line = b"Subject %d" % n + line[m.end():]
                out.write(line + b"\r\n")
            out.flush()
            os.fsync(out.fileno())
    shutil.copyfile(dest, rdb(dest))
    os.replace(temp, dest)
    os.replace(source, rdb(source))
    return n


def main():
    source, dest = sys.argv[1], sys.argv[2]
    lock = dest + ".lock"
    rng = random.Random(os.getpid() ^ time.time_ns())
    while True:
        try:
            fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            break
        except FileExistsError:
            time.sleep(rng.uniform(0.5, 1.5))
    try:
        print(unload(source, dest))
    finally:
        os.close(fd)
        os.unlink(lock)


if __name__ == "__main__":
    main()
